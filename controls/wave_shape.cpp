/*
 * Keeps the transfer curve of a wave shaper as one text and draws it on the panel, as draggable
 * points or as an evaluated formula. The "shape" plug holds the text, shape_value_ mirrors it for
 * the label, and points_ is read from it. A drag, a label edit or a program change reaches the
 * plug; OnPlugValueChanged then passes the text to the running module, updates the mirror and
 * calls LoadShape, which reads the points and asks for a repaint. The handlers compare before they
 * write, which ends the round trip between plug and mirror.
 */
#include "controls/wave_shape.h"

#include <algorithm>
#include <cmath>

#include "controls/program_text.h"
#include "controls/text_labels.h"
#include "document/file_version.h"
#include "engine/uplug.h"
#include "panel/groups.h"
#include "panel/visual_ob.h"
#include "platform/archive/archive.h"
#include "platform/gfx/device_context.h"
#include "platform/text/numbers.h"

namespace wave_shape_cpp {
namespace {

constexpr int kWaveShapeRepaint = kDocObProgramsChanged;  // 28
constexpr char16_t kShapePin[] = u"shape";
constexpr unsigned kTextCentre = 6;  // TA_CENTER

// A panel coordinate (0..100) scaled to `pixels` and truncated; the coordinates are limited, so
// the product is small.
int ToPixel(float units, int pixels) { return static_cast<int>(units * pixels / 100.0f); }

}  // namespace
}  // namespace wave_shape_cpp

// Ctl_WaveShape

Ctl_WaveShape::Ctl_WaveShape(Module_Info* type) : Ctl_SelfDrawing2(type) {}

// Done in the body because shape_value_, which the label is connected to, is destroyed once the
// body ends. For a Ctl_WaveShape2 the derived part is already gone here, so virtual calls made
// meanwhile reach this class's versions.
Ctl_WaveShape::~Ctl_WaveShape() {
  // The panel objects (and the label watching the shape value) leave while this part answers.
  CDocOb::NotifyRelease(kDocObGoingAway);
}

const wv::ClassRecord& Ctl_WaveShape::RuntimeClass() {
  static const wv::ClassRecord record{"Ctl_WaveShape", 1, false, &Ctl_SelfDrawing2::RuntimeClass(),
                                      &MakeDesignObject<Ctl_WaveShape>};
  return record;
}

void Ctl_WaveShape::Serialize(wv::Archive& archive) {
  if (get_file_version() < kRectFileVersion) {
    CUG::Serialize(archive);
  } else {
    Ctl_SelfDrawing2::Serialize(archive);
  }
}

// LoadShape comes before the programs are filled: it swaps an empty text for the default, so
// FillEmptyPrograms gets the curve that is really shown.
void Ctl_WaveShape::Initialise(bool loaded) {
  Ctl_SelfDrawing2::Initialise(loaded);
  LoadShape();
  // The design's curve is every program's that holds none; then the current program's shows.
  IPlug* plug = ShapePlug();
  if (PatchParameterText* parameter =
          plug != nullptr ? BoundTextParameter(*this, *plug) : nullptr) {
    FillEmptyPrograms(*parameter, GetShapeText());
  }
}

IPlug* Ctl_WaveShape::ShapePlug() const { return FindPlugByName(wave_shape_cpp::kShapePin); }

std::u16string Ctl_WaveShape::GetShapeText() {
  IPlug* plug = ShapePlug();
  return plug != nullptr ? plug->GetDefaultValue() : shape_value_.GetValue();
}

// Goes through the plug when there is one, so that OnPlugValueChanged updates points, mirror and
// running module; without it, OnFeatureChanged for shape_value_ does the reload.
void Ctl_WaveShape::SetShapeText(const std::u16string& text) {
  IPlug* plug = ShapePlug();
  if (plug == nullptr) {  // a stored module without its pin: the value alone
    shape_value_.SetValue(text, nullptr);
    return;
  }
  plug->SetValueText(text);  // tells OnPlugValueChanged
}

void Ctl_WaveShape::OnPlugValueChanged(IPlug* plug) {
  CUG::OnPlugValueChanged(plug);
  if (plug == nullptr || plug != ShapePlug()) return;
  const std::u16string text = plug->GetDefaultValue();
  // The curve pin is a GUI plug, which CUG leaves alone: the running module gets it here.
  if (UPlug* dsp = GetDspPlug(plug)) dsp->SetDefault(text);
  // OnFeatureChanged then finds the plug holding the same text and does not write back, so the
  // exchange stops after one round.
  if (shape_value_.GetValue() != text) shape_value_.SetValue(text, nullptr);
  LoadShape();
}

void Ctl_WaveShape::OnFeatureChanged(generic_feature* feature) {
  // The plug's GUI value holds the curve of the current program (a program change, a chunk): the
  // plug follows it, and with the plug the curve and the running module.
  if (FollowGuiValue(ShapePlug(), feature)) return;
  if (feature != &shape_value_) {
    CUG::OnFeatureChanged(feature);
    return;
  }
  const std::u16string text = shape_value_.GetValue();
  IPlug* plug = ShapePlug();
  if (plug != nullptr && plug->GetDefaultValue() != text) {
    plug->SetValueText(text);
  } else {
    LoadShape();
  }
}

std::u16string Ctl_WaveShape::GetDefaultShape() {
  return u"(-5.0,-5.0)(-4.0,-4.0)(-3.0,-3.0)(-2.0,-2.0)(-1.0,-1.0)(0.0,0.0)(1.0,1.0)(2.0,2.0)"
         u"(3.0,3.0)(4.0,4.0)(5.0,5.0)";
}

void Ctl_WaveShape::LoadShape() {
  std::u16string text = GetShapeText();
  if (text.empty()) {
    SetShapeText(GetDefaultShape());  // comes back here with the default
    text = GetShapeText();
    if (text.empty()) return;
  }
  // Silent, because SetValue would come back through OnFeatureChanged and read the same text
  // again.
  if (shape_value_.GetValue() != text) shape_value_.SetValueSilent(text);
  ReadPoints(points_, text);
  CDocOb::Notify(wave_shape_cpp::kWaveShapeRepaint, nullptr);
}

// Parses into a copy, so raw numbers never reach `points`; points past the groups read keep their
// values. A coordinate read as 130 becomes 100, one read as -2 becomes 0, and a NaN leaves the old
// one. The finite test precedes the clamp because std::clamp hands a NaN through.
int Ctl_WaveShape::ReadPoints(wv::ShapePoints& points, std::u16string_view text) {
  wv::ShapePoints read = points;
  const int count = wv::ParseShapePoints(read, text);
  const auto limit = [](float value, float kept) {
    if (!std::isfinite(value)) return kept;
    return std::clamp(value, 0.0f, 100.0f);
  };
  for (int i = 0; i < count; ++i) {
    const auto n = static_cast<std::size_t>(i);
    points[n] = {limit(read[n].x, points[n].x), limit(read[n].y, points[n].y)};
  }
  return count;
}

// The y axis runs downwards, hence the reversed sign: the point (50, 25) gives "(0.0,2.5)". One
// decimal is 0.1 V, which is one panel unit, so finer positions are rounded in the text.
std::u16string Ctl_WaveShape::PointText(const wv::ShapePoints& points) {
  std::u16string text;
  for (const wv::ShapePoint& p : points) {
    text += wv::FormatWide("(%3.1f,%3.1f)", p.x / 10.0 - 5.0, 5.0 - p.y / 10.0);
  }
  return text;
}

void Ctl_WaveShape::OnLButtonDown(CVisualOb* visual, unsigned, int x, int y) {
  if (visual == nullptr) return;
  const wv::gfx::SIZE size = ClientSizeOf(visual);
  // Searched from the last point down, so where squares overlap the higher index is taken. The hit
  // area is 6 by 6 pixels: a point drawn at 50 answers to 47 up to 52.
  for (int i = wv::kShapePointCount - 1; i >= 0; --i) {
    const wv::ShapePoint& p = points_[static_cast<std::size_t>(i)];
    const int px = wave_shape_cpp::ToPixel(p.x, size.cx);
    const int py = wave_shape_cpp::ToPixel(p.y, size.cy);
    if (x >= px - 3 && x < px + 3 && y >= py - 3 && y < py + 3) {
      drag_index_ = i;
      break;
    }
  }
  last_x_ = x;
  last_y_ = y;
  visual->SetMouseCapture();
  visual->Select(true);
}

void Ctl_WaveShape::OnMouseMove(CVisualOb* visual, unsigned, int x, int y) {
  if (drag_index_ < 0 || visual == nullptr) return;
  const wv::gfx::SIZE size = ClientSizeOf(visual);
  if (size.cx <= 0 || size.cy <= 0) return;
  wv::ShapePoint& p = points_[static_cast<std::size_t>(drag_index_)];
  // On a panel 200 pixels wide a unit is 200 * 0.02 = 4 pixels of mouse travel but 2 pixels of
  // drawing, so an 8 pixel move shifts the point by 2 units, 4 pixels.
  p.x += static_cast<float>((x - last_x_) / (size.cx * 0.02));
  p.y += static_cast<float>((y - last_y_) / (size.cy * 0.02));
  if (drag_index_ == 0) {
    p.x = 0.0f;
  } else if (drag_index_ == wv::kShapePointCount - 1) {
    p.x = 100.0f;
  } else {
    // Upper limit first: with points out of order the lower one wins.
    const float lower = points_[static_cast<std::size_t>(drag_index_ - 1)].x + 1.0f;
    const float upper = points_[static_cast<std::size_t>(drag_index_ + 1)].x - 1.0f;
    // Neighbours at 40 and 60 give 41 to 59. Neighbours out of order, say 60 and 40, give a lower
    // limit of 61 above the upper of 39; std::clamp is undefined for that, so min and max are
    // nested and 61 results.
    p.x = std::max(std::min(p.x, upper), lower);
  }
  p.y = std::clamp(p.y, 0.0f, 100.0f);
  last_x_ = x;
  last_y_ = y;
  SetShapeText(PointText(points_));
}

void Ctl_WaveShape::OnLButtonUp(CVisualOb* visual, unsigned, int, int) { EndDrag(visual); }

// Several events can end the same drag. The index is cleared before the capture is released, so a
// call that arrives through OnCaptureLost meanwhile returns at the first test. The repaint removes
// the readout that Paint shows during a drag.
void Ctl_WaveShape::EndDrag(CVisualOb* visual) {
  if (drag_index_ < 0) return;
  drag_index_ = -1;
  if (visual != nullptr && CVisualOb::GetMouseCapture() == visual) {
    CVisualOb::ReleaseMouseCapture();
  }
  CDocOb::Notify(wave_shape_cpp::kWaveShapeRepaint, nullptr);
}

void Ctl_WaveShape::OnHide(CVisualOb* visual) { EndDrag(visual); }

void Ctl_WaveShape::OnPanelDestroyed(CVisualOb* visual) { EndDrag(visual); }

void Ctl_WaveShape::OnCaptureLost(CVisualOb* visual) { EndDrag(visual); }

// `zoom` scales the ticks and labels alone; axes and diagonal span the full area. Ticks stand 1 V
// apart: with h 100 and zoom 1, i = 2 lies 2 * 50 / 10 = 10 pixels from the centre, and the label
// 3 lies 30 pixels above it.
void Ctl_WaveShape::PaintGrid(CVisualOb* visual, wv::gfx::DeviceContext& dc, int w, int h,
                              double zoom) {
  const wv::gfx::Pen old_pen = dc.SelectObject(wv::gfx::Pen(1, kGridColour));
  const int cx = w / 2;
  const int cy = h / 2;
  dc.MoveTo(0, cy);
  dc.LineTo(w, cy);
  dc.MoveTo(cx, 0);
  dc.LineTo(cx, h);
  dc.MoveTo(0, h);
  dc.LineTo(w, 0);
  const double half_h = h * zoom * 0.5;
  const double half_w = w * zoom * 0.5;
  for (int i = -10; i <= 10; i += 2) {
    const int reach = i % 5 == 0 ? 4 : 2;
    const int ty = cy + static_cast<int>(i * half_h / 10.0);
    dc.MoveTo(cx - reach, ty);
    dc.LineTo(cx + reach + 1, ty);
    const int tx = cx + static_cast<int>(i * half_w / 10.0);
    dc.MoveTo(tx, cy - reach);
    dc.LineTo(tx, cy + reach + 1);
  }
  {
    OwnerDrawnTextStyle style(visual, dc, u"tty", -1);
    const int text_h = dc.GetTextMetrics().height;
    for (int value : {-5, -3, 1, 3, 5}) {
      const int y = cy - static_cast<int>(value * half_h / 5.0);
      dc.TextOut(cx + 3, y - text_h / 2, wv::FormatWide("%2.0f", static_cast<double>(value)));
    }
  }
  {
    OwnerDrawnTextStyle style(visual, dc, u"tty", wave_shape_cpp::kTextCentre);
    for (int value : {-4, -2, 0, 2, 4}) {
      const int x = cx + static_cast<int>(value * half_w / 5.0);
      dc.TextOut(x, cy + 2, wv::FormatWide("%2.0f", static_cast<double>(value)));
    }
  }
  dc.SelectObject(old_pen);
}

void Ctl_WaveShape::Paint(CVisualOb* visual, wv::gfx::DeviceContext& dc) {
  if (visual == nullptr) return;
  const wv::gfx::SIZE size = ClientSizeOf(visual);
  PaintGrid(visual, dc, size.cx, size.cy, 1.0);
  const wv::gfx::Pen old_pen = dc.SelectObject(wv::gfx::Pen(1, kCurveColour));
  for (int i = wv::kShapePointCount - 1; i >= 0; --i) {
    const wv::ShapePoint& p = points_[static_cast<std::size_t>(i)];
    const int px = wave_shape_cpp::ToPixel(p.x, size.cx);
    const int py = wave_shape_cpp::ToPixel(p.y, size.cy);
    if (i == wv::kShapePointCount - 1) {
      dc.MoveTo(px, py);
    } else {
      dc.LineTo(px, py);
    }
  }
  for (const wv::ShapePoint& p : points_) {
    const int px = wave_shape_cpp::ToPixel(p.x, size.cx);
    const int py = wave_shape_cpp::ToPixel(p.y, size.cy);
    // Five corners close the square, and the reach of 3 pixels matches the hit test in
    // OnLButtonDown.
    const wv::gfx::POINT square[] = {
        {px - 3, py - 3}, {px + 3, py - 3}, {px + 3, py + 3}, {px - 3, py + 3}, {px - 3, py - 3}};
    dc.Polyline(square);
  }
  if (drag_index_ >= 0) {
    const wv::ShapePoint& p = points_[static_cast<std::size_t>(drag_index_)];
    OwnerDrawnTextStyle style(visual, dc, u"tty", -1);
    dc.TextOut(0, 0, wv::FormatWide("%3.1f,%3.1f", p.x / 10.0 - 5.0, 5.0 - p.y / 10.0));
  }
  dc.SelectObject(old_pen);
}

void Ctl_WaveShape::GetPanelSize(wv::gfx::SIZE* size) {
  if (size != nullptr) *size = wv::gfx::SIZE{100, 100};
}

// Ctl_WaveShape2

const wv::ClassRecord& Ctl_WaveShape2::RuntimeClass() {
  static const wv::ClassRecord record{"Ctl_WaveShape2", 1, false, &Ctl_WaveShape::RuntimeClass(),
                                      &MakeDesignObject<Ctl_WaveShape2>};
  return record;
}

void Ctl_WaveShape2::CreatePanelGui(CVisualOb* view, std::map<int, HasGuiPins*>*) {
  if (view == nullptr) return;
  KeepStoredSize(view);
  auto* stack = new CGroupStack();
  stack->SetFlags(VO_HINT_FROM_PARENT | VO_OWNED | VO_CENTER_H | VO_KEEP_WIDTH | VO_KEEP_HEIGHT,
                  true);
  view->AddOwnedChild(stack);
  hasOwnerDrawn::CreatePanelGui(stack, view->GetViewFlags());
  auto* label = new CMyTextLabel3();
  label->SetFlags(VO_OWNED, true);
  label->TextControl().ConnectTo(&ShapeValue());
  stack->AddChild(label);
}

void Ctl_WaveShape2::OnPanelCreated(CVisualOb* visual) {
  if (visual != nullptr) visual->SetFlags(VO_HAS_TOOLTIP, true);
}

// drag_index_ stays -1 here, so the inherited OnHide, OnPanelDestroyed and OnCaptureLost find no
// drag to end.
void Ctl_WaveShape2::OnLButtonDown(CVisualOb* visual, unsigned, int, int) {
  if (visual != nullptr) visual->Select(true);
}

int Ctl_WaveShape2::CurveRows(int w, int h, std::vector<int>& rows) {
  rows.assign(static_cast<std::size_t>(std::max(w, 0)), kNoRow);
  char bytes[wv::kShapeFormulaBytes];
  const std::string_view formula(bytes, wv::ShapeFormulaText(GetShapeText(), bytes));
  int first_error = 0;
  // Pixels per volt: with h 100 this is 0.2 * 47.5 = 9.5, so 2 V lands on row 50 - 19 + 0.5, cut
  // to 31.
  const double scale = 0.2 * (h * kZoom * 0.5);
  for (int i = 0; i < w; ++i) {
    // The zoom leaves a margin, so the outer columns lie beyond 5 V: with w 100, column 0 is x =
    // -500 / 95, about -5.26, and column 50 is 0.
    const double x = (i - w / 2) * 10.0 / (w * kZoom);
    evaluator_.SetVariable("x", x);
    double result = 0.0;
    int assigned = 0;
    const int error = evaluator_.Evaluate(formula, result, assigned);
    if (error != 0 && first_error == 0) first_error = error;
    // What the shaper plays: the evaluation's value as a float.
    const float y = static_cast<float>(result);
    if (!std::isfinite(y)) continue;
    const double row = h / 2 - y * scale + 0.5;
    // Limited before the cast, since converting a double outside int's range is undefined. The
    // larger of h - 1 and 0 keeps the limits in order for an empty panel.
    rows[static_cast<std::size_t>(i)] =
        static_cast<int>(std::clamp(row, 0.0, static_cast<double>(std::max(h - 1, 0))));
  }
  return first_error;
}

void Ctl_WaveShape2::Paint(CVisualOb* visual, wv::gfx::DeviceContext& dc) {
  if (visual == nullptr) return;
  const wv::gfx::SIZE size = ClientSizeOf(visual);
  PaintGrid(visual, dc, size.cx, size.cy, kZoom);
  std::vector<int> rows;
  CurveRows(size.cx, size.cy, rows);
  const wv::gfx::Pen old_pen = dc.SelectObject(wv::gfx::Pen(1, kCurveColour));
  bool drawing = false;
  for (int i = 0; i < size.cx; ++i) {
    const int row = rows[static_cast<std::size_t>(i)];
    // A gap ends the stroke; the next finite column starts a new one with MoveTo, so no line is
    // drawn across undefined values.
    if (row == kNoRow) {
      drawing = false;
      continue;
    }
    if (drawing) {
      dc.LineTo(i, row);
    } else {
      dc.MoveTo(i, row);
      drawing = true;
    }
  }
  dc.SelectObject(old_pen);
}

std::u16string Ctl_WaveShape2::GetHint(CVisualOb* visual) {
  const wv::gfx::SIZE size = ClientSizeOf(visual);
  std::vector<int> rows;
  const std::string_view text = wv::Evaluator::ErrorText(CurveRows(size.cx, size.cy, rows));
  return std::u16string(text.begin(), text.end());
}
