// The envelope editor (Ctl_Env_Edit, "Multistage Env"): its value text, its table, its window on
// the panel bench (hits, drags, zoom, keys, the segment commands through the real menu, painting)
// and its run-time twin on the module bench.
#include "controls/envelope_editor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/envelope_text.h"
#include "engine/module_registry.h"
#include "modules/built_in_modules.h"
#include "modules/signal/ug_envelope_ms.h"
#include "panel/context_menu.h"
#include "panel/design_views.h"
#include "platform/gfx/device_context.h"
#include "platform/window/input.h"
#include "platform/window/menu.h"
#include "tests/support/gfx_probes.h"
#include "tests/support/module_bench.h"
#include "tests/support/panel_bench.h"

namespace wvtest {
namespace envelope_editor_test {
namespace {

using wv::gfx::RECT;
using wv::gfx::SIZE;
using wv::gfx::Surface;
namespace win = wv::win;

constexpr char16_t kDefaultText[] = u"(0.100000,1.000000)S(0.400000,0.800000)(1.000000,0.000000)";

bool SameEntries(std::span<const ug_env_seg> a, const std::vector<ug_env_seg>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].level != b[i].level || a[i].rate != b[i].rate || a[i].kind != b[i].kind) return false;
  }
  return true;
}

TEST(EnvelopeText, ReadsGroupsWithinTheirLimitsAndPrintsSixDecimals) {
  struct Case {
    const char16_t* text;
    std::vector<EnvelopePoint> points;
    int sustain;
  };
  const Case cases[] = {
      {u"(0.1,1.0)S(0.4,0.8)(1.0,0.0)", {{0.1f, 1.0f}, {0.4f, 0.8f}, {1.0f, 0.0f}}, 1},
      {u"", {}, -1},
      {u"(0.5,0.5", {}, -1},                                     // no ")": nothing
      {u")(1,1)", {}, -1},                                       // ")" first: the end
      {u"(2,-3)(5000,7)", {{2.0f, -1.0f}, {999.0f, 1.0f}}, -1},  // limited
      {u"(-4,0.5)", {{0.0f, 0.5f}}, -1},
      {u"(nan,inf)(inf,-nan)(1e999,-1e999)", {{0, 0}, {0, 0}, {0, 0}}, -1},  // not finite: 0
      {u"(0.5)", {{0.0f, 0.0f}}, -1},       // no ",": what the rule finds
      {u"0.5,0.25)", {{0.5f, 0.25f}}, -1},  // no "("
      {u"S(1,0.5)junk", {{1.0f, 0.5f}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(wv::Utf16ToUtf8(c.text));
    const EnvelopeShape shape = ParseEnvelopeText(c.text);
    ASSERT_EQ(shape.points.size(), c.points.size());
    for (std::size_t i = 0; i < c.points.size(); ++i) {
      EXPECT_FLOAT_EQ(shape.points[i].time, c.points[i].time) << i;
      EXPECT_FLOAT_EQ(shape.points[i].level, c.points[i].level) << i;
    }
    EXPECT_EQ(shape.sustain_point, c.sustain);
  }
  EXPECT_EQ(PrintEnvelopeText(DefaultEnvelopeShape()), kDefaultText);
}

// A long stored text whose "(" and "," lie far behind many ")" (each ")" ends a group): every
// group reads the same far time text, and the whole text is read in one pass rather than once a
// group, so a few megabytes come back at once instead of hanging the loading.
TEST(EnvelopeText, ALongTextOfGroupsWithFarDelimitersReadsInOnePass) {
  std::u16string text;
  for (int i = 0; i < 1000000; ++i) text += u"x)";
  text += u"(" + std::u16string(100000, u'0') + u"2.5,0.5)";
  const EnvelopeShape shape = ParseEnvelopeText(text);
  ASSERT_EQ(shape.points.size(), kMaxSegmentTableEntries);
  EXPECT_FLOAT_EQ(shape.points.front().time, 2.5f);  // the far "(0...02.5,"
  EXPECT_FLOAT_EQ(shape.points.back().time, 2.5f);
  EXPECT_FLOAT_EQ(shape.points.back().level, 0.0f);  // "x"
  EXPECT_EQ(shape.sustain_point, -1);
}

// A twin's module bench goes before the editors a test makes (EndRuns).
class EnvelopeEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallPanelDesignViews();
    RegisterBuiltInModulesInto(types, {});
    RegisterBuiltInModulesInto(modules.Registry(), {});
    env = std::make_unique<Ctl_Env_Edit>(types.FindModule(u"Multistage Env"));
  }
  void TearDown() override { EndRuns(); }
  // As the application stops its engine: the design objects forget their twins, then the twins
  // go (giving back what they held to the still living editor).
  void EndRuns() {
    if (env != nullptr) env->ClearDspObject();
    bench_.reset();
  }

  // The run-time twin, made by the editor, its output recorded.
  void MakeTwin() {
    twin = modules.AddMade(std::unique_ptr<ug_base>(env->CreateDspObject()),
                           types.FindModule(u"Multistage Env"));
    ASSERT_NE(twin, nullptr);
  }
  // The editor's window on the panel bench at (10, 10), w x h.
  void Show(int w = 300, int h = 100) {
    panel.Open();
    env->CreatePanelGui(panel.background, nullptr);
    ASSERT_EQ(panel.background->children.size(), 1u);
    window = panel.background->children.front();
    window->SetRect(RECT{10, 10, 10 + w, 10 + h});
    window->Show();
    panel.Pump();
  }
  win::POINT At(int x, int y) { return panel.At(10 + x, 10 + y); }
  void Press(int x, int y) {
    panel.screen.Press(win::MouseButton::kLeft, At(x, y));
    panel.Pump();
  }
  void MoveTo(int x, int y) {
    panel.screen.MoveTo(At(x, y));
    panel.Pump();
  }
  void Release(int x, int y) {
    panel.screen.Release(win::MouseButton::kLeft, At(x, y));
    panel.Pump();
    panel.clock.now += 1000;
  }
  const EnvelopeSegmentTable* Newest() {
    const EnvelopeSegmentTable* table = env->Publisher().TakeNewestSegments();
    env->Publisher().ReleaseSegments(table);
    return table;
  }
  // The entries of the newest table, compared with the shared rule's table of the shape.
  void ExpectPublishedShape() {
    const EnvelopeSegmentTable* table = Newest();
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(SameEntries(table->Entries(), BuildEnvelopeSegmentTable(env->Shape())));
  }

  ModuleDatabase types;
  std::unique_ptr<Ctl_Env_Edit> env;
  std::unique_ptr<ModuleBench> bench_ = std::make_unique<ModuleBench>();
  ModuleBench& modules = *bench_;
  ug_base* twin = nullptr;
  PanelBench panel{{500, 200}};
  CVisualOb* window = nullptr;
};

TEST_F(EnvelopeEditor, TheDefaultShapeItsTextAndItsTable) {
  EXPECT_EQ(env->GetDatatype(), DT_TEXT);
  EXPECT_EQ(env->GetValueText(-1), kDefaultText);
  ASSERT_EQ(env->Shape().points.size(), 3u);
  EXPECT_EQ(env->Shape().sustain_point, 1);
  EXPECT_EQ(Newest(), nullptr) << "nothing published without a twin";
  MakeTwin();
  const EnvelopeSegmentTable* table = Newest();
  ASSERT_NE(table, nullptr);
  const auto entries = table->Entries();
  EXPECT_TRUE(SameEntries(entries, BuildEnvelopeSegmentTable(env->Shape())));
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[1].kind, kSegmentSustain);
  EXPECT_EQ(entries[2].kind, kSegmentLast);
  EXPECT_EQ(entries[3].level, 0.0f);
  EXPECT_EQ(entries[3].rate, 10.0f);
  EXPECT_EQ(entries[3].kind, 2);
  // An empty value text brings the default back; another text is read.
  env->SetValueFromText(-1, u"(0.2,0.5)(0.3,0)");
  EXPECT_EQ(env->Shape().points.size(), 2u);
  env->SetValueFromText(-1, u"");
  EXPECT_EQ(env->GetValueText(-1), kDefaultText);
  EndRuns();
}

// Squares 7 x 7 from int(p - 3), right and bottom edges out; the offset shifts the hit back.
TEST_F(EnvelopeEditor, HitTestsAtTheSquaresEdgesWithAnOffset) {
  // w 300, h 100, span 3: point 0 (0.1 s, 1.0) at (10, 0), point 1 (0.4 s, 0.8) at (40, 10).
  struct Case {
    int x, y;
    int hit;
  };
  const Case cases[] = {
      {7, 0, 0},   {13, 0, 0}, {14, 0, -1}, {6, 0, -1},   {10, -3, 0},  {10, 3, 0},
      {10, 4, -1}, {37, 7, 1}, {43, 12, 1}, {44, 10, -1}, {40, 14, -1}, {36, 10, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(env->HitTest(c.x, c.y, 300, 100), c.hit) << c.x << "," << c.y;
  // Panned left by 20 px (0.2 s): the squares move with the envelope. Panned right, the start
  // stays within 10 px of the left edge.
  Show();
  Press(170, 60);  // nothing there: a pan
  MoveTo(150, 60);
  Release(150, 60);
  EXPECT_FLOAT_EQ(env->Offset(), -0.2f);
  EXPECT_EQ(env->HitTest(20, 10, 300, 100), 1);
  EXPECT_EQ(env->HitTest(40, 10, 300, 100), -1);
  Press(100, 60);
  MoveTo(160, 60);
  Release(160, 60);
  EXPECT_FLOAT_EQ(env->Offset(), 0.1f);
  EXPECT_EQ(env->HitTest(20, 0, 300, 100), 0);
}

// A drag publishes on every move and writes the text on the button-up only; the last point's
// level stays 0; times stay between the neighbours and below 999.
TEST_F(EnvelopeEditor, DragsPublishOnEachMoveAndWriteTheTextOnRelease) {
  MakeTwin();
  Show();
  const EnvelopeSegmentTable* before = Newest();
  Press(40, 10);
  EXPECT_EQ(env->Selected(), 1);
  MoveTo(60, 20);
  EXPECT_NEAR(env->Shape().points[1].time, 0.6f, 1e-5);
  EXPECT_NEAR(env->Shape().points[1].level, 0.6f, 1e-5);
  const EnvelopeSegmentTable* first = Newest();
  EXPECT_NE(first, before);
  ExpectPublishedShape();
  MoveTo(80, 20);
  EXPECT_NE(Newest(), first) << "each move publishes";
  EXPECT_EQ(env->GetValueText(-1), kDefaultText) << "not before the release";
  Release(80, 20);
  EXPECT_EQ(env->GetValueText(-1), u"(0.100000,1.000000)S(0.800000,0.600000)(1.000000,0.000000)");

  // Past the following point's time: held there; the last point: level 0, time below 999.
  Press(80, 20);
  MoveTo(200, 20);
  Release(200, 20);
  EXPECT_FLOAT_EQ(env->Shape().points[1].time, 1.0f);
  env->SetValueFromText(-1, u"(0.1,1.0)(1.0,0.0)");
  Press(100, 50);
  EXPECT_EQ(env->Selected(), 1);
  MoveTo(120, 5);
  EXPECT_EQ(env->Shape().points[1].level, 0.0f) << "the last point's level stays 0";
  EXPECT_NEAR(env->Shape().points[1].time, 1.2f, 1e-5);
  MoveTo(0, 20);
  EXPECT_FLOAT_EQ(env->Shape().points[1].time, 0.1f) << "not before the previous point";
  Release(0, 20);
  // A last point dragged far right stops at 999 s.
  env->SetValueFromText(-1, u"(0.1,1.0)(1.0,0.0)");
  Press(100, 50);
  for (int i = 0; i < 40; ++i) {
    MoveTo(299, 50);
    env->OnIdle();  // following the point at the right edge
  }
  EXPECT_LE(env->Shape().points[1].time, 999.0f);
  for (int i = 0; i < 200000 && env->Shape().points[1].time < 999.0f; ++i) env->OnIdle();
  EXPECT_FLOAT_EQ(env->Shape().points[1].time, 999.0f);
  Release(299, 50);
  EndRuns();
}

TEST_F(EnvelopeEditor, TheRightZoomButtonWidensTenPercentEachIdlePassUntilReleased) {
  Show();
  Press(295, 5);  // the right half of the buttons
  EXPECT_EQ(env->RepeatModeNow(), Ctl_Env_Edit::kWiden);
  EXPECT_FLOAT_EQ(env->Span(), 3.0f * 1.1f);
  for (int pass = 0; pass < 3; ++pass) EXPECT_TRUE(env->OnIdle());
  EXPECT_NEAR(env->Span(), 3.0f * std::pow(1.1f, 4.0f), 1e-4);
  Release(295, 5);
  Press(280, 5);  // the left half narrows
  EXPECT_EQ(env->RepeatModeNow(), Ctl_Env_Edit::kNarrow);
  EXPECT_NEAR(env->Span(), 3.0f * std::pow(1.1f, 3.0f), 1e-4);
  Release(280, 5);
  // A click away from the points and the buttons clears the repeat mode the zoom button left and
  // selects nothing: the next idle pass asks for no more idle calls and leaves the span.
  const int selected = env->Selected();
  const float span = env->Span();
  Press(150, 80);
  EXPECT_EQ(env->RepeatModeNow(), Ctl_Env_Edit::kRepeatNone);
  EXPECT_FALSE(env->OnIdle());
  Release(150, 80);
  EXPECT_EQ(env->Span(), span);
  EXPECT_EQ(env->Selected(), selected);
  // Held for very long (here a thousand passes, the span past every float): painting still ends
  // and draws the grid.
  Press(295, 5);
  for (int pass = 0; pass < 1000; ++pass) env->OnIdle();
  Release(295, 5);
  window->InvalidateAll(true);
  panel.Pump();
  const Surface shot = panel.Snapshot();
  EXPECT_EQ(ColorAt(shot, 10 + 100, 10 + 50), 0x006400u);
}

TEST_F(EnvelopeEditor, KeysTabAndArrows) {
  Show();
  Press(40, 10);
  Release(40, 10);
  window->TakeFocus();
  panel.Pump();
  panel.screen.Key(win::VK_TAB);
  panel.Pump();
  EXPECT_EQ(env->Selected(), 2);
  panel.screen.KeyDown(win::VK_SHIFT);
  panel.screen.Key(win::VK_TAB);
  panel.screen.KeyUp(win::VK_SHIFT);
  panel.Pump();
  EXPECT_EQ(env->Selected(), 1);
  panel.screen.Key(win::VK_RIGHT);
  panel.screen.Key(win::VK_UP);
  panel.Pump();
  EXPECT_NEAR(env->Shape().points[1].time, 0.41f, 1e-5);
  EXPECT_NEAR(env->Shape().points[1].level, 0.82f, 1e-5);
}

// In a host's editor the selected point's keys are its own, an arrow's auto-repeats too (which
// move nothing more), and Delete removes its segment as "Del Segment" does (nothing stays
// selected); the host hears only the keys the point does not use, the space bar among them.
TEST_F(EnvelopeEditor, APointsKeysAreItsOwnAndTheOthersGoOnToTheHost) {
  Show();
  Press(40, 10);
  Release(40, 10);
  window->TakeFocus();
  panel.top->SetKeyboardPolicy(win::KeyboardPolicy::kTypingOnly);
  panel.screen.ClearHostKeys();
  panel.screen.KeyDown(win::VK_UP);
  panel.screen.KeyDown(win::VK_UP);  // held: an auto-repeat
  panel.screen.KeyUp(win::VK_UP);
  panel.Pump();
  EXPECT_NEAR(env->Shape().points[1].level, 0.82f, 1e-5);
  panel.screen.Key(win::VK_SPACE, u' ');
  panel.screen.Key(win::VK_F1);
  panel.screen.Key(win::VK_DELETE);
  panel.Pump();
  EXPECT_EQ(env->Shape().points.size(), 2u);
  EXPECT_EQ(env->Shape().sustain_point, -1) << "the sustain point went with its segment";
  EXPECT_EQ(env->Selected(), -1);
  EXPECT_EQ(env->GetValueText(-1), PrintEnvelopeText(env->Shape()));
  using HostKey = win::HeadlessScreen::HostKey;
  EXPECT_EQ(
      panel.screen.HostKeys(),
      (std::vector<HostKey>{
          {win::VK_SPACE, true}, {win::VK_SPACE, false}, {win::VK_F1, true}, {win::VK_F1, false}}));
}

// The three commands, each chosen through the real menu: the entries on a point, their effect,
// a publication and a repaint each.
TEST_F(EnvelopeEditor, SegmentCommandsThroughTheMenuPublishAndRepaint) {
  MakeTwin();
  Show();
  struct Watcher : Notifiable {
    void OnNotify(Notifier*, int code, void*) override { repaints += code == 28 ? 1 : 0; }
    int repaints = 0;
  } watcher;
  env->CDocOb::Attach(&watcher);
  auto choose = [&](int x, int y, const std::vector<std::u16string>& texts, int index) {
    panel.screen.Click(win::MouseButton::kRight, At(x, y));
    panel.Pump();
    const std::vector<ContextMenuEntry> entries = ContextMenuBuilder::Instance().Entries();
    std::vector<std::u16string> shown;
    for (const ContextMenuEntry& e : entries) shown.push_back(e.text);
    EXPECT_EQ(shown, texts);
    RECT r;
    ASSERT_TRUE(win::GetOpenMenuRect(0, &r));
    const int height = (r.Height() - 6) / static_cast<int>(texts.size());
    const win::POINT at{r.left + 30, r.top + 3 + index * height + height / 2};
    panel.screen.MoveTo(at);
    panel.screen.Click(win::MouseButton::kLeft, at);
    panel.Pump();
  };
  const EnvelopeSegmentTable* table = Newest();
  // "Sustain Seg" on the sustain point is checked: choosing it clears the mark.
  choose(40, 10, {u"Del Segment", u"Ins Segment", u"Sustain Seg"}, 2);
  EXPECT_EQ(env->Shape().sustain_point, -1);
  EXPECT_NE(Newest(), table);
  ExpectPublishedShape();
  EXPECT_GE(watcher.repaints, 1);
  // "Ins Segment" on point 1: a point midway to point 0.
  table = Newest();
  watcher.repaints = 0;
  choose(40, 10, {u"Del Segment", u"Ins Segment", u"Sustain Seg"}, 1);
  ASSERT_EQ(env->Shape().points.size(), 4u);
  EXPECT_NEAR(env->Shape().points[1].time, 0.25f, 1e-6);
  EXPECT_NEAR(env->Shape().points[1].level, 0.9f, 1e-6);
  EXPECT_NE(Newest(), table);
  EXPECT_GE(watcher.repaints, 1);
  // The last point offers no "Del Segment"; "Del Segment" on point 1 leaves nothing selected.
  choose(100, 50, {u"Ins Segment", u"Sustain Seg"}, 1);
  EXPECT_EQ(env->Shape().sustain_point, 3);
  table = Newest();
  choose(25, 5, {u"Del Segment", u"Ins Segment", u"Sustain Seg"}, 0);
  EXPECT_EQ(env->Shape().points.size(), 3u);
  EXPECT_EQ(env->Shape().sustain_point, 2);
  EXPECT_EQ(env->Selected(), -1);
  EXPECT_NE(Newest(), table);
  ExpectPublishedShape();
  env->CDocOb::Detach(&watcher);
  EndRuns();
}

// Holding either zoom button keeps the span within its limits: held long enough to pass every
// float, the span stays finite, narrowing brings it back and the points draw at their places.
TEST_F(EnvelopeEditor, TheSpanStaysWithinItsLimitsHowLongAZoomButtonIsHeld) {
  Show();
  Press(295, 5);
  for (int pass = 0; pass < 2000; ++pass) env->OnIdle();  // 50 s of idle passes
  Release(295, 5);
  EXPECT_EQ(env->Span(), Ctl_Env_Edit::kMaxSpan);
  Press(280, 5);
  for (int pass = 0; pass < 200 && env->Span() > 3.0f; ++pass) env->OnIdle();
  Release(280, 5);
  ASSERT_LE(env->Span(), 3.0f) << "narrowing brings the span back";
  const int x = static_cast<int>(300 * 0.1 / env->Span());  // point 0: 0.1 s, level 1
  EXPECT_GT(x, 0);
  EXPECT_EQ(env->HitTest(x, 0, 300, 100), 0);
  Press(280, 5);
  for (int pass = 0; pass < 2000; ++pass) env->OnIdle();
  Release(280, 5);
  EXPECT_EQ(env->Span(), Ctl_Env_Edit::kMinSpan);
  EXPECT_EQ(env->HitTest(0, 0, 300, 100), -1) << "point 0 lies far right of the window";
}

// A value set from outside (the host, a program, automation) is read and its table published:
// a held note moves to the new sustain level.
TEST_F(EnvelopeEditor, AValueSetFromOutsidePublishesItsTable) {
  MakeTwin();
  Recorder& out = modules.Record(twin, u"Signal Out");
  modules.Drive(twin, u"Gate").Hold(0.5);
  modules.Drive(twin, u"Overall Level").Hold(1.0);
  modules.Run(44100);
  ASSERT_FALSE(out.samples.empty());
  EXPECT_NEAR(out.samples.back(), 0.8f, 1e-3);
  const EnvelopeSegmentTable* before = Newest();
  env->SetValueFromText(-1, u"(0.1,1.0)S(0.2,0.3)(1.0,0.0)");
  EXPECT_NE(Newest(), before);
  ExpectPublishedShape();
  modules.Run(44100);
  EXPECT_NEAR(out.samples.back(), 0.3f, 1e-3);
  EndRuns();
}

// The segment commands and the arrow keys write the value text (read back, it gives the same
// shape) and publish the table; a value change after them keeps what they did.
TEST_F(EnvelopeEditor, SegmentCommandsAndArrowKeysWriteTheValueText) {
  MakeTwin();
  Show();
  struct Case {
    const char* what;
    std::function<void()> act;
  };
  const Case cases[] = {
      {"Ins Segment", [&] { env->OnMenuCommand(VIEW_PANEL, Ctl_Env_Edit::kInsertSegment); }},
      {"Sustain Seg", [&] { env->OnMenuCommand(VIEW_PANEL, Ctl_Env_Edit::kSustainSegment); }},
      {"Del Segment", [&] { env->OnMenuCommand(VIEW_PANEL, Ctl_Env_Edit::kDeleteSegment); }},
      {"Right",
       [&] {
         panel.screen.Key(win::VK_RIGHT);
         panel.Pump();
       }},
      {"Up",
       [&] {
         panel.screen.Key(win::VK_UP);
         panel.Pump();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    env->SetValueFromText(-1, u"(0.100000,1.000000)S(0.400000,0.800000)(1.000000,0.000000)");
    Press(40, 10);  // point 1 selected
    Release(40, 10);
    window->TakeFocus();
    panel.Pump();
    ASSERT_EQ(env->Selected(), 1);
    const std::u16string before = env->GetValueText(-1);
    const EnvelopeSegmentTable* table = Newest();
    c.act();
    const std::u16string written = env->GetValueText(-1);
    EXPECT_NE(written, before);
    EXPECT_EQ(written, PrintEnvelopeText(env->Shape()));
    EXPECT_NE(Newest(), table);
    ExpectPublishedShape();
    env->OnValueChanged(false);  // the text read again
    EXPECT_EQ(PrintEnvelopeText(env->Shape()), written);
  }
  EndRuns();
}

// The panel: grid, envelope, the selected segment, squares, the S, the zoom buttons; labels.
TEST_F(EnvelopeEditor, PaintsTheGridTheEnvelopeAndTheSelection) {
  Show();
  Press(40, 10);
  Release(40, 10);
  const Surface shot = panel.Snapshot();
  WritePanelPng(shot, "envelope_editor");
  auto at = [&](int x, int y) { return ColorAt(shot, 10 + x, 10 + y); };
  EXPECT_EQ(at(290 - 150, 50), 0x006400u) << "the middle line";
  EXPECT_EQ(at(150, 90), 0x006400u) << "the vertical line";
  EXPECT_EQ(at(7, 0), 0x00FF00u) << "point 0's square";
  EXPECT_EQ(at(37, 8), 0xFFFFFFu) << "the selected point's square";
  EXPECT_EQ(at(42, 8), 0xFFFFFFu);
  EXPECT_EQ(at(25, 5), 0xFFFFFFu) << "the selected segment";
  EXPECT_EQ(at(97, 47), 0x00FF00u) << "the last point's square";
  EXPECT_EQ(at(1, 45), 0x00FF00u) << "the first segment leaves (0, h/2)";
  int s_pixels = 0;  // the S above or below the sustain square
  for (int y = 15; y < 25; ++y) {
    for (int x = 36; x < 44; ++x) s_pixels += at(x, y) == 0xFFFFFFu ? 1 : 0;
  }
  EXPECT_GT(s_pixels, 5);
  EXPECT_EQ(at(275, 1), 0x808080u) << "the zoom buttons' frame";
  EXPECT_EQ(at(275 + 23, 20), 0x808080u);
}

// With "Multistage Env" holding a note, dragging the sustain point moves the held level.
TEST_F(EnvelopeEditor, DraggingTheSustainPointMovesTheHeldLevel) {
  MakeTwin();
  Recorder& out = modules.Record(twin, u"Signal Out");
  modules.Drive(twin, u"Gate").Hold(0.5);
  modules.Drive(twin, u"Overall Level").Hold(1.0);
  modules.Run(44100);  // up, then down to the sustain level, held
  ASSERT_FALSE(out.samples.empty());
  EXPECT_NEAR(out.samples.back(), 0.8f, 1e-3);
  Show();
  Press(40, 10);
  MoveTo(40, 30);  // level 0.8 - 20 / 50 = 0.4
  Release(40, 30);
  modules.Run(44100);
  EXPECT_NEAR(out.samples.back(), 0.4f, 1e-3);
  EndRuns();
}

}  // namespace
}  // namespace envelope_editor_test
}  // namespace wvtest
