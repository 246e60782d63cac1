// The wave-shape editors: Ctl_WaveShape ("WaveShaper": its points, drags and painting) and
// Ctl_WaveShape2 ("WaveShaper2": the formula's curve, its label and its error tooltip), on the
// panel bench, and a drag reaching the running shaper on the module bench.
#include "controls/wave_shape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "controls/text_labels.h"
#include "document/plug.h"
#include "engine/module_registry.h"
#include "modules/built_in_modules.h"
#include "panel/design_views.h"
#include "panel/groups.h"
#include "platform/gfx/device_context.h"
#include "platform/text/codepage.h"
#include "tests/support/gfx_probes.h"
#include "tests/support/module_bench.h"
#include "tests/support/panel_bench.h"

namespace wvtest {
namespace wave_shape_test {
namespace {

using wv::gfx::RECT;
using wv::gfx::SIZE;
using wv::gfx::Surface;

constexpr wv::gfx::COLORREF kWhite = 0xFFFFFF;
constexpr char16_t kDiagonal[] =
    u"(-5.0,-5.0)(-4.0,-4.0)(-3.0,-3.0)(-2.0,-2.0)(-1.0,-1.0)(0.0,0.0)(1.0,1.0)(2.0,2.0)"
    u"(3.0,3.0)(4.0,4.0)(5.0,5.0)";

// The drawer's panel object under a painted parent (its client area is its rect), painted into
// a surface over white.
class Painter {
 public:
  Painter(hasOwnerDrawn& drawer, SIZE size) : drawer_(drawer), size_(size) {
    object_ = drawer.CreatePanelGui(&parent_, VIEW_PANEL);
    if (object_ != nullptr) object_->SetRect(RECT{0, 0, size.cx, size.cy});
  }
  ~Painter() {
    if (object_ != nullptr) parent_.DeleteChild(object_);
  }
  CVisualOb* Object() const { return object_; }
  Surface Render() {
    Surface surface(size_.cx, size_.cy);
    wv::gfx::DeviceContext dc(&surface);
    dc.FillRect(RECT{0, 0, size_.cx, size_.cy}, wv::gfx::Brush(kWhite));
    drawer_.Paint(object_, dc);
    return surface;
  }
  void Drag(int x0, int y0, int x1, int y1) {
    drawer_.OnLButtonDown(object_, 0, x0, y0);
    drawer_.OnMouseMove(object_, 0, x1, y1);
    drawer_.OnLButtonUp(object_, 0, x1, y1);
  }

 private:
  std::vector<std::string> log_;
  ProbeObject parent_{"parent", &log_};
  hasOwnerDrawn& drawer_;
  CVisualOb* object_ = nullptr;
  SIZE size_;
};

// Pixels that are neither the background, the grid nor the curve: the labels' text.
int TextPixels(const Surface& s, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const wv::gfx::COLORREF c = ColorAt(s, x, y);
      n += (c != kWhite && c != Ctl_WaveShape::kGridColour && c != Ctl_WaveShape::kCurveColour);
    }
  }
  return n;
}

class WaveShape : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallPanelDesignViews();
    RegisterBuiltInModulesInto(types, {});
    RegisterBuiltInModulesInto(modules.Registry(), {});
  }
  void TearDown() override { bench_.reset(); }
  std::unique_ptr<Ctl_WaveShape> NewShaper() {
    auto shaper = std::make_unique<Ctl_WaveShape>(types.FindModule(u"WaveShaper"));
    shaper->Initialise(false);
    return shaper;
  }
  std::unique_ptr<Ctl_WaveShape2> NewFormula() {
    auto shaper = std::make_unique<Ctl_WaveShape2>(types.FindModule(u"WaveShaper2"));
    shaper->Initialise(false);
    return shaper;
  }

  ModuleDatabase types;
  std::unique_ptr<ModuleBench> bench_ = std::make_unique<ModuleBench>();
  ModuleBench& modules = *bench_;
};

TEST(WaveShapePoints, TextsReadWithinThePanelAndPrintOneDecimal) {
  struct Case {
    const char16_t* text;
    int read;
    std::vector<std::pair<int, wv::ShapePoint>> expected;  // index, point
  };
  const Case cases[] = {
      {u"(0,5)", 1, {{0, {50, 0}}, {1, {10, 90}}, {10, {100, 0}}}},  // the others as they were
      {u"(nan,inf)(1e39,-1e39)(-inf,2)", 3, {{0, {0, 100}}, {1, {10, 90}}, {2, {20, 30}}}},
      {u"(20,-20)(-9,9)", 2, {{0, {100, 100}}, {1, {0, 0}}}},
      {u"(1,1", 0, {{0, {0, 100}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(wv::Utf16ToUtf8(c.text));
    wv::ShapePoints points{};
    Ctl_WaveShape::ReadPoints(points, kDiagonal);
    EXPECT_EQ(Ctl_WaveShape::ReadPoints(points, c.text), c.read);
    for (const auto& [i, p] : c.expected) {
      EXPECT_FLOAT_EQ(points[static_cast<std::size_t>(i)].x, p.x) << i;
      EXPECT_FLOAT_EQ(points[static_cast<std::size_t>(i)].y, p.y) << i;
    }
  }
  // Twelve groups: the first eleven.
  std::u16string twelve;
  for (int i = 0; i < 12; ++i) twelve += u"(1,1)";
  twelve.replace(twelve.size() - 5, 5, u"(3,3)");
  wv::ShapePoints points{};
  EXPECT_EQ(Ctl_WaveShape::ReadPoints(points, twelve), 11);
  EXPECT_FLOAT_EQ(points[10].x, 60.0f);
  // The editor's text: "(%3.1f,%3.1f)" a point.
  Ctl_WaveShape::ReadPoints(points, kDiagonal);
  EXPECT_EQ(Ctl_WaveShape::PointText(points), kDiagonal);
  points[3] = {12.34f, 99.99f};
  EXPECT_EQ(Ctl_WaveShape::PointText(points).substr(33, 12), u"(-3.8,-5.0)(");
}

TEST_F(WaveShape, ANewModuleShowsTheDiagonalWithItsGridAndLabels) {
  auto shaper = NewShaper();
  EXPECT_EQ(shaper->GetShapeText(), kDiagonal);
  EXPECT_EQ(shaper->ShapeValue().GetValue(), kDiagonal);
  for (int i = 0; i < wv::kShapePointCount; ++i) {
    EXPECT_FLOAT_EQ(shaper->Points()[static_cast<std::size_t>(i)].x, 10.0f * i);
    EXPECT_FLOAT_EQ(shaper->Points()[static_cast<std::size_t>(i)].y, 100.0f - 10.0f * i);
  }
  Painter painter(*shaper, {200, 200});
  const Surface shot = painter.Render();
  WritePanelPng(shot, "wave_shape_default");
  // The curve on the diagonal (away from the points' squares), the axes in the grid colour.
  for (int x : {25, 75, 130, 170}) EXPECT_EQ(ColorAt(shot, x, 200 - x), 0x00FF00u) << x;
  EXPECT_EQ(ColorAt(shot, 150, 100), 0x006400u);
  EXPECT_EQ(ColorAt(shot, 100, 150), 0x006400u);
  // Labels beside the vertical axis: 1 at row 80 is written, -1 at row 120 is not.
  EXPECT_GT(TextPixels(shot, 104, 74, 130, 87), 0);
  EXPECT_EQ(TextPixels(shot, 104, 114, 130, 127), 0);
}

TEST_F(WaveShape, DragsMoveByHalfTheMouseWithinTheNeighbours) {
  auto shaper = NewShaper();
  Painter painter(*shaper, {100, 100});
  // Point 0 keeps x 0; its height follows.
  painter.Drag(0, 100, 30, 80);
  EXPECT_EQ(shaper->GetShapeText().substr(0, 11), u"(-5.0,-4.0)");
  EXPECT_EQ(shaper->DragIndex(), -1);
  // Point 5 with room to its right: 20 px on a 100-px panel move it 10 units.
  shaper->SetShapeText(u"(-5,-5)(-4,-4)(-3,-3)(-2,-2)(-1,-1)(0,0)(4,1)(4.5,2)(4.7,3)(4.9,4)(5,5)");
  painter.Drag(50, 50, 70, 50);
  EXPECT_FLOAT_EQ(shaper->Points()[5].x, 60.0f);
  EXPECT_NE(shaper->GetShapeText().find(u"(1.0,0.0)(4.0,1.0)"), std::u16string::npos);
  // ... and stops 1 unit before point 6.
  painter.Drag(60, 50, 200, 50);
  EXPECT_FLOAT_EQ(shaper->Points()[5].x, 89.0f);
  // Out of order neighbours: the lower limit wins.
  shaper->SetShapeText(u"(-5,-5)(-4,-4)(-3,-3)(-2,-2)(3,-1)(0,0)(1,1)(2,2)(3,3)(4,4)(5,5)");
  painter.Drag(50, 50, 51, 50);
  EXPECT_FLOAT_EQ(shaper->Points()[5].x, 81.0f);
  // A click off every point drags nothing.
  const std::u16string before = shaper->GetShapeText();
  painter.Drag(5, 5, 50, 50);
  EXPECT_EQ(shaper->GetShapeText(), before);
}

// A drag on the panel reaches the running shaper's table: a ramp through it follows the moved
// point.
TEST_F(WaveShape, ADragReachesTheRunningShaper) {
  auto shaper = NewShaper();
  ug_base* twin = modules.AddMade(std::unique_ptr<ug_base>(shaper->CreateDspObject()),
                                  types.FindModule(u"WaveShaper"));
  ASSERT_NE(twin, nullptr);
  modules.Drive(twin, u"Signal In").Stream([](SampleTime t) {
    return static_cast<float>(((t % 1000) - 500) / 1000.0);  // -0.5 .. 0.5
  });
  // As a built design does, a driver holds the design's text on the curve pin.
  modules.Drive(twin, u"shape").HoldText(kDiagonal);
  wvtest::Recorder& out = modules.Record(twin, u"Signal Out");
  modules.Run(1000);
  const std::size_t at = out.samples.size() - 250;  // input 0.25 at the end of the ramp
  const float straight = out.samples[at];
  Painter painter(*shaper, {100, 100});
  painter.Drag(80, 20, 80, 60);  // point 8 from +3 V to +1 V (half of 40 px)
  modules.Run(1000);
  const float bent = out.samples[out.samples.size() - 250];
  EXPECT_NEAR(straight, 0.25f, 0.01f);
  EXPECT_NEAR(bent, 0.15f, 0.01f) << "+2.5 V now lies between (2,2) and (3,1)";
  shaper->ClearDspObject();
  bench_.reset();
}

TEST_F(WaveShape, TheFormulaCurveFollowsItsFormulaAndLabel) {
  auto shaper = NewFormula();
  EXPECT_EQ(shaper->GetShapeText(), u"5 * sin(x/PI)");
  const int w = 200, h = 200;
  std::vector<int> rows;
  EXPECT_EQ(shaper->CurveRows(w, h, rows), 0);
  for (int i : {0, 37, 100, 150, 199}) {
    const double x = (i - w / 2) * 10.0 / (w * 0.95);
    const double y = 5.0 * std::sin(x / 3.141592653589793);
    EXPECT_EQ(rows[static_cast<std::size_t>(i)],
              static_cast<int>(h / 2 - y * 0.2 * h * 0.95 * 0.5 + 0.5))
        << i;
  }
  // The panel: a stack with the curve's object and the label, which shows the formula and
  // follows a change; clicks never rewrite the formula.
  std::vector<std::string> log;
  ProbeObject parent("parent", &log);
  shaper->CreatePanelGui(&parent, nullptr);
  ASSERT_EQ(parent.children.size(), 1u);
  auto* stack = dynamic_cast<CGroupStack*>(parent.children.front());
  ASSERT_NE(stack, nullptr);
  std::vector<CVisualOb*> items;
  std::unique_ptr<it_visual_ob> it(stack->NewChildIterator());
  for (it->First(); !it->IsDone(); it->Next()) items.push_back(it->CurrentItem());
  ASSERT_EQ(items.size(), 2u);
  CVisualOb* curve = items.front();
  auto* label = dynamic_cast<CMyTextLabel3*>(items.back());
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->TextControl().GetValue(), u"5 * sin(x/PI)");
  shaper->SetShapeText(u"x * x / 5");
  EXPECT_EQ(label->TextControl().GetValue(), u"x * x / 5");
  shaper->OnLButtonDown(curve, 0, 100, 100);
  shaper->OnMouseMove(curve, 0, 150, 20);
  shaper->OnLButtonUp(curve, 0, 150, 20);
  EXPECT_EQ(shaper->GetShapeText(), u"x * x / 5");
  // An edit through the label's value reaches the plug.
  label->TextControl().SetValue(u"x / 2");
  EXPECT_EQ(shaper->GetShapeText(), u"x / 2");
  curve->SetRect(RECT{0, 0, w, h});
  EXPECT_EQ(curve->GetHint(), u"");
  parent.DeleteChild(stack);
}

TEST_F(WaveShape, AFailingFormulaDrawsWhatThePlayerPlaysWithTheErrorAsTooltip) {
  auto shaper = NewFormula();
  Painter painter(*shaper, {200, 100});
  struct Case {
    const char16_t* formula;
    const char16_t* hint;
  };
  for (const Case& c :
       {Case{u"log(x)", u""}, Case{u"exp(x * 100)", u""},
        Case{u"2 + (x", u"Unbalanced parenthesis"}, Case{u"1 / x", u"Division by zero"}}) {
    SCOPED_TRACE(wv::Utf16ToUtf8(c.formula));
    shaper->SetShapeText(c.formula);
    EXPECT_EQ(painter.Object()->GetHint(), c.hint);
    const Surface shot = painter.Render();  // rows within the panel, non-finite ones undrawn
    std::vector<int> rows;
    shaper->CurveRows(200, 100, rows);
    for (int row : rows) EXPECT_TRUE(row == Ctl_WaveShape2::kNoRow || (row >= 0 && row < 100));
  }
  // log of a negative: the left half undrawn; a huge exp: held at the top row.
  shaper->SetShapeText(u"log(x)");
  std::vector<int> rows;
  shaper->CurveRows(200, 100, rows);
  EXPECT_EQ(rows[10], Ctl_WaveShape2::kNoRow);
  EXPECT_NE(rows[150], Ctl_WaveShape2::kNoRow);
  shaper->SetShapeText(u"exp(x * 100)");
  shaper->CurveRows(200, 100, rows);
  EXPECT_EQ(rows[130], Ctl_WaveShape2::kNoRow) << "beyond a float: infinite, as the shaper plays";
  EXPECT_EQ(rows[101], 0) << "exp(5.3): held at the top row";
  // A partial value: "2 + (x" stops after 2, the curve is flat at 2 V.
  shaper->SetShapeText(u"2 + (x");
  shaper->CurveRows(200, 100, rows);
  EXPECT_EQ(rows[20], static_cast<int>(50 - 2 * 0.2 * 100 * 0.95 * 0.5 + 0.5));
  WritePanelPng(painter.Render(), "wave_shape_partial");
  EXPECT_TRUE(painter.Object()->TestFlags(VO_HAS_TOOLTIP));
}

}  // namespace
}  // namespace wave_shape_test
}  // namespace wvtest
