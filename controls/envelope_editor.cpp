/*
 * Draws and edits an envelope of time and level points that is stored as text per program. The
 * working copy is shape_: the text is parsed into it, mouse, key and menu edits change it, and
 * WriteShape prints it back, which leads through OnValueChanged to a new parse, a published
 * segment table and a repaint. During a drag only the table is published; the text is written
 * once, in EndDrag. Release, hiding, loss of the panel and loss of the capture all go there,
 * because idle repeats and the drag must not outlive the press.
 */
#include "controls/envelope_editor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "panel/context_menu.h"
#include "panel/skin.h"
#include "panel/visual_ob.h"
#include "platform/archive/archive.h"
#include "platform/gfx/device_context.h"
#include "platform/gfx/surface.h"
#include "platform/text/numbers.h"
#include "platform/window/input.h"

namespace envelope_editor_cpp {
namespace {

constexpr wv::gfx::COLORREF kEnvGridColour = 0x006400;
constexpr wv::gfx::COLORREF kEnvEnvelopeColour = 0x00FF00;
constexpr wv::gfx::COLORREF kEnvSelectedColour = 0xFFFFFF;
// Set in the key flags when the key was already down, which marks an auto-repeat.
constexpr unsigned kEnvRepeatFlag = 0x4000;
constexpr int kEnvZoomWidth = 24;
constexpr int kEnvZoomHeight = 20;
constexpr int kEnvMaxTicks = 10000;  // a span too wide to show ticks still ends the scale
// Far beyond a window's size yet well inside int, so adding a few pixels to a limited position
// cannot overflow.
constexpr double kEnvPixelLimit = 1.0e6;

// A position in pixels as an integer: limited first, so that no span, offset or time can make
// the conversion overflow; a position that is not a number is 0.
int EnvPx(double position) {
  // std::clamp lets a NaN through, and converting one to int is undefined.
  if (std::isnan(position)) return 0;
  return static_cast<int>(std::clamp(position, -kEnvPixelLimit, kEnvPixelLimit));
}

// The zoom buttons, one character a pixel: '#' frame, '.' face, '+' sign. Left: narrow (minus),
// right: widen (plus).
constexpr const char* kEnvZoomArt[kEnvZoomHeight] = {
    "########################", "#..........##..........#", "#..........##..........#",
    "#..........##..........#", "#..........##....++....#", "#..........##....++....#",
    "#..........##....++....#", "#..........##....++....#", "#..........##....++....#",
    "#..++++++..##.++++++++.#", "#..++++++..##.++++++++.#", "#..........##....++....#",
    "#..........##....++....#", "#..........##....++....#", "#..........##....++....#",
    "#..........##....++....#", "#..........##..........#", "#..........##..........#",
    "#..........##..........#", "########################",
};

}  // namespace
}  // namespace envelope_editor_cpp

const wv::gfx::Surface& Ctl_Env_Edit::ZoomImage() {
  // Drawn on first use and then shared by all editors.
  static const wv::gfx::Surface image = [] {
    wv::gfx::Surface surface(envelope_editor_cpp::kEnvZoomWidth,
                             envelope_editor_cpp::kEnvZoomHeight);
    wv::gfx::DeviceContext dc(&surface);
    for (int y = 0; y < envelope_editor_cpp::kEnvZoomHeight; ++y) {
      for (int x = 0; x < envelope_editor_cpp::kEnvZoomWidth; ++x) {
        const char c = envelope_editor_cpp::kEnvZoomArt[y][x];
        const wv::gfx::COLORREF colour = c == '#' ? 0x808080 : c == '+' ? 0xFFFFFF : 0x303030;
        dc.FillRect(wv::gfx::RECT{x, y, x + 1, y + 1}, wv::gfx::Brush(colour));
      }
    }
    return surface;
  }();
  return image;
}

Ctl_Env_Edit::Ctl_Env_Edit(Module_Info* type) : Ctl_SelfDrawing(type) {
  SetDatatype(DT_TEXT);
  // Puts a shape in force from the start, so that Initialise has one to print.
  OnValueChanged(false);
}

Ctl_Env_Edit::~Ctl_Env_Edit() {
  // Observers are told while the object is still whole, then idle calls stop, and last the module
  // gives up its pointer to link_, a member that dies with this object.
  CDocOb::NotifyRelease(kDocObGoingAway);
  StopIdle();
  Detach();
}

const wv::ClassRecord& Ctl_Env_Edit::RuntimeClass() {
  static const wv::ClassRecord record{"Ctl_Env_Edit", 1, false, &Ctl_SelfDrawing::RuntimeClass(),
                                      &MakeDesignObject<Ctl_Env_Edit>};
  return record;
}

void Ctl_Env_Edit::Serialize(wv::Archive& archive) {
  Ctl_SelfDrawing::Serialize(archive);
  // Loading refreshes only the working shape; publishing and repainting are left to
  // OnValueChanged.
  if (!archive.IsStoring()) ParseValueText();
}

void Ctl_Env_Edit::Initialise(bool loaded) {
  Ctl_SelfDrawing::Initialise(loaded);
  // The shape in force (the default: the stored design holds none) is every program's at first.
  text_.Attach(GetPatchCount() <= 1, PrintEnvelopeText(shape_));
  OnValueChanged(false);
}

void Ctl_Env_Edit::OnPlugValueChanged(IPlug* plug) {
  Ctl_SelfDrawing::OnPlugValueChanged(plug);
  if (plug != nullptr && plug->GetName() == u"Ignore Program Change") {
    text_.SetOneProgram(GetPatchCount() <= 1);
  }
}

std::u16string Ctl_Env_Edit::GetValueText(int patch) { return text_.Get(patch); }

void Ctl_Env_Edit::SetValueFromText(int patch, const std::u16string& text) {
  text_.Set(patch, text);
  // Patch -1 stands for the text in force. Writing another program's text leaves the shape, the
  // table and the display alone.
  if (text_.Index(patch) == text_.Index(-1)) OnValueChanged(true);
}

void Ctl_Env_Edit::OnValueChanged(bool value_set) {
  if (GetValueText(-1).empty()) {
    // This calls back into OnValueChanged with the default text in place, and that inner call does
    // the parsing, publishing and repainting; hence the return.
    SetValueFromText(-1, PrintEnvelopeText(DefaultEnvelopeShape()));
    return;
  }
  ParseValueText();
  PublishTable();
  CControl::OnValueChanged(value_set);
  Repaint();
}

// The text is parsed again on the way, so afterwards shape_ holds the points as the text expresses
// them.
void Ctl_Env_Edit::WriteShape() { SetValueFromText(-1, PrintEnvelopeText(shape_)); }

void Ctl_Env_Edit::Zoom(bool widen) {
  // span_ is the time in seconds across the whole width: widening turns 2.0 into 2.2 and shows
  // more, narrowing divides by the same factor.
  span_ = std::clamp(widen ? span_ * 1.1f : span_ / 1.1f, kMinSpan, kMaxSpan);
}

void Ctl_Env_Edit::ParseValueText() {
  shape_ = ParseEnvelopeText(GetValueText(-1));
  // The selection is an index and survives a new text only while that text has enough points.
  if (selected_ >= static_cast<int>(shape_.points.size())) selected_ = -1;
}

void Ctl_Env_Edit::Detach() {
  ug_base* module = GetDspObject();
  // The comparison leaves a link alone that some other object has set on the module.
  if (module != nullptr && module->designObject == &link_) module->designObject = nullptr;
}

ug_base* Ctl_Env_Edit::CreateDspObject() {
  // The former module must lose its link while GetDspObject can still find it.
  Detach();
  ug_base* module = CUG::CreateDspObject();
  if (module != nullptr) {
    module->designObject = &link_;
    PublishTable();
  }
  return module;
}

void Ctl_Env_Edit::ClearDspObject() {
  Detach();
  CUG::ClearDspObject();
}

void Ctl_Env_Edit::PublishTable() {
  if (GetDspObject() == nullptr) return;
  // The table is published before the clones are notified, so that a clone acting on the message
  // finds the new one.
  publisher_.Publish(BuildEnvelopeSegmentTable(shape_));
  ForEachDspClone(kTableChanged, 0);
}

double Ctl_Env_Edit::PreviousTime(int index) const {
  return index > 0 ? shape_.points[static_cast<std::size_t>(index) - 1].time : 0.0;
}

double Ctl_Env_Edit::NextTime(int index) const {
  const std::size_t next = static_cast<std::size_t>(index) + 1;
  return next < shape_.points.size() ? shape_.points[next].time : kEnvelopeLongestTime;
}

void Ctl_Env_Edit::MoveSelected(double dt, double dlevel) {
  if (selected_ < 0 || selected_ >= static_cast<int>(shape_.points.size())) return;
  EnvelopePoint& point = shape_.points[static_cast<std::size_t>(selected_)];
  const bool last = selected_ + 1 == static_cast<int>(shape_.points.size());
  if (last) {
    // The last point stays at level 0, whatever the vertical movement; only its time can change.
    point.level = 0.0f;
  } else if (std::isfinite(dlevel)) {
    // Screen y grows downwards, so a positive dlevel lowers the level. From 0.9 a dlevel of -0.3
    // would give 1.2 and is held at 1.0.
    point.level = static_cast<float>(std::clamp(point.level - dlevel, -1.0, 1.0));
  }
  double time = point.time + (std::isfinite(dt) ? dt : 0.0);
  // A point cannot pass its neighbours: between points at 0.4 and 0.6, moving 0.5 by 0.3 stops at
  // 0.6.
  time = std::min(time, NextTime(selected_));
  time = std::max(time, PreviousTime(selected_));
  point.time = static_cast<float>(time);
}

int Ctl_Env_Edit::HitTest(int x, int y, int w, int h) const {
  if (w <= 0 || !(span_ > 0.0f)) return -1;
  // The view offset is taken off the pointer once instead of being added to each point. With a
  // width of 200, a span of 2 and an offset of 0.5, a click at 75 becomes 25 and hits a point at
  // time 0.25, whose box covers 22 to 28. Where boxes overlap, the lower index wins.
  const double shifted_x = x - static_cast<double>(offset_) * w / span_;
  for (std::size_t i = 0; i < shape_.points.size(); ++i) {
    const EnvelopePoint& p = shape_.points[i];
    const double px = static_cast<double>(w) * p.time / span_;
    const double py = h / 2 - static_cast<double>(p.level) * (h / 2);
    const int left = envelope_editor_cpp::EnvPx(px - 3.0);
    const int top = envelope_editor_cpp::EnvPx(py - 3.0);
    if (shifted_x >= left && shifted_x < left + 7 && y >= top && y < top + 7) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

void Ctl_Env_Edit::OnLButtonDown(CVisualOb* visual, unsigned, int x, int y) {
  const wv::gfx::SIZE size = ClientSizeOf(visual);
  width_ = std::max(size.cx, 1);
  height_ = std::max(size.cy, 1);
  last_x_ = x;
  last_y_ = y;
  repeat_mode_ = kRepeatNone;
  dragging_ = false;
  const int hit = HitTest(x, y, size.cx, size.cy);
  point_clicked_ = hit >= 0;
  // The focus first: the scrolling window that loses it cancels the capture it saw.
  if (point_clicked_ && visual != nullptr) visual->TakeFocus();
  // The capture is taken on a miss too, because a drag that starts beside the points pans the
  // view.
  if (visual != nullptr) visual->SetMouseCapture();
  if (hit >= 0) {
    dragging_ = true;
    if (hit != selected_) {
      selected_ = hit;
      Repaint();
    }
    // The time that five pixels cover, used as the step of each idle call while the pointer is in
    // a margin: a span of 2 over 200 pixels gives 0.05.
    drag_step_ = span_ * 5.0f / width_;
    return;
  }
  if (y <= 11 && x > size.cx - envelope_editor_cpp::kEnvZoomWidth) {
    // The right half widens and the left half narrows. One step happens at once, and idle calls
    // repeat it while the button is held.
    if (x > size.cx - envelope_editor_cpp::kEnvZoomWidth / 2) {
      repeat_mode_ = kWiden;
      Zoom(true);
    } else {
      repeat_mode_ = kNarrow;
      Zoom(false);
    }
    Repaint();
    StartIdle();
  }
}

void Ctl_Env_Edit::OnMouseMove(CVisualOb* visual, unsigned, int x, int y) {
  if (visual == nullptr || CVisualOb::GetMouseCapture() != visual) return;
  const wv::gfx::SIZE size = ClientSizeOf(visual);
  const int w = std::max(size.cx, 1);
  const int half = std::max(size.cy / 2, 1);
  width_ = w;
  height_ = std::max(size.cy, 1);
  if (!dragging_) {
    const double panned = offset_ - static_cast<double>(last_x_ - x) * span_ / w;
    // The limit keeps time zero at most ten pixels from the left edge; there is none towards later
    // times.
    offset_ = static_cast<float>(std::min(panned, static_cast<double>(span_) * 10.0 / w));
    Repaint();
  } else {
    // Following starts when the pointer crosses into a margin, not on each move within it. Back in
    // the middle the mode is reset, and the next OnIdle returns false.
    if (x < 10 && last_x_ > 9) {
      repeat_mode_ = kFollowLeft;
      StartIdle();
    } else if (x > w - 10 && last_x_ < w - 9) {
      repeat_mode_ = kFollowRight;
      StartIdle();
    } else if (x > 10 && x < w - 9) {
      repeat_mode_ = kRepeatNone;
    }
    if (selected_ >= 0 && selected_ < static_cast<int>(shape_.points.size())) {
      const double time = shape_.points[static_cast<std::size_t>(selected_)].time;
      // Time follows the pointer's absolute position while level follows its movement. At x 150 of
      // 200, with a span of 2 and an offset of 0.5, the pointer is at 1.0, so a point at 0.9 gets
      // a dt of 0.1.
      const double dt = (static_cast<double>(span_) * x / w - offset_) - time;
      MoveSelected(dt, static_cast<double>(y - last_y_) / half);
    }
    Repaint();
    PublishTable();
  }
  last_x_ = x;
  last_y_ = y;
}

void Ctl_Env_Edit::OnLButtonUp(CVisualOb*, unsigned, int, int) { EndDrag(); }

void Ctl_Env_Edit::EndDrag() {
  // Stopped before the drag test, because a held zoom button repeats without a drag.
  StopIdle();
  if (!dragging_) return;
  // Cleared before the write, so that a capture loss following the release finds no drag and does
  // not store the shape twice.
  dragging_ = false;
  WriteShape();
}

void Ctl_Env_Edit::OnHide(CVisualOb*) { EndDrag(); }

void Ctl_Env_Edit::OnPanelDestroyed(CVisualOb*) { EndDrag(); }

void Ctl_Env_Edit::OnCaptureLost(CVisualOb*) { EndDrag(); }

void Ctl_Env_Edit::OnKeyDown(CVisualOb* visual, unsigned key, unsigned, unsigned flags) {
  const int count = static_cast<int>(shape_.points.size());
  if (selected_ < 0 || selected_ >= count) return;
  // A selected point's keys are its own, their auto-repeats too (which change nothing); any
  // other key (the space bar among them) goes on to the host.
  if (key != wv::win::VK_ESCAPE && key != wv::win::VK_RETURN && key != wv::win::VK_TAB &&
      key != wv::win::VK_DELETE && key != wv::win::VK_LEFT && key != wv::win::VK_RIGHT &&
      key != wv::win::VK_UP && key != wv::win::VK_DOWN)
    return;
  CVisualOb::MarkKeyUsed();
  if ((flags & envelope_editor_cpp::kEnvRepeatFlag) != 0) return;
  // Escape and Return end the point's keyboard edit: the keys go back to the host (what the
  // arrows moved is stored already).
  if (key == wv::win::VK_ESCAPE || key == wv::win::VK_RETURN) {
    point_clicked_ = false;
    return;
  }
  // Delete removes the point's segment, as "Del Segment" does (not the last one); nothing is
  // selected afterwards, so the keys go back to the host.
  if (key == wv::win::VK_DELETE) {
    OnMenuCommand(VIEW_PANEL, kDeleteSegment);
    return;
  }
  const wv::gfx::SIZE size = ClientSizeOf(visual);
  const double w = std::max(size.cx, 1);
  const double half = std::max(size.cy / 2, 1);
  switch (key) {
    case wv::win::VK_TAB:
      // Tab stops at either end without wrapping. It changes only the selection, so it returns
      // before the write below.
      if (ShiftOrCtrlHeld()) {
        if (selected_ > 0) --selected_;
      } else if (selected_ + 1 < count) {
        ++selected_;
      }
      Repaint();
      return;
    case wv::win::VK_LEFT:
      // An arrow moves the point by one pixel's worth: 0.01 seconds for a span of 2 over 200
      // pixels, and 0.02 of level for a height of 100.
      MoveSelected(-span_ / w, 0.0);
      break;
    case wv::win::VK_RIGHT:
      MoveSelected(span_ / w, 0.0);
      break;
    case wv::win::VK_UP:
      MoveSelected(0.0, -1.0 / half);
      break;
    case wv::win::VK_DOWN:
      MoveSelected(0.0, 1.0 / half);
      break;
    default:
      return;
  }
  WriteShape();
}

bool Ctl_Env_Edit::TakesTypedInput(CVisualOb*) {
  // Selecting a point through the context menu does not set point_clicked_, so that alone does not
  // claim the keys.
  return point_clicked_ && selected_ >= 0 && selected_ < static_cast<int>(shape_.points.size());
}

bool Ctl_Env_Edit::OnIdle() {
  const int count = static_cast<int>(shape_.points.size());
  const bool has_point = selected_ >= 0 && selected_ < count;
  switch (repeat_mode_) {
    case kWiden:
      Zoom(true);
      Repaint();
      return true;
    case kNarrow:
      Zoom(false);
      Repaint();
      return true;
    case kFollowLeft:
    case kFollowRight: {
      if (!has_point) return true;
      EnvelopePoint& point = shape_.points[static_cast<std::size_t>(selected_)];
      double amount = 0.0;
      if (repeat_mode_ == kFollowLeft) {
        // The step shrinks to the gap left before the neighbour: with 0.02 left, a step of 0.05
        // moves 0.02 and later calls move nothing. The offset changes by the opposite amount, so
        // the point stays still on screen while the scale slides past.
        amount = std::min<double>(drag_step_, point.time - PreviousTime(selected_));
        point.time = static_cast<float>(point.time - amount);
        offset_ = static_cast<float>(offset_ + amount);
      } else {
        amount = std::min<double>(drag_step_, NextTime(selected_) - point.time);
        point.time = static_cast<float>(point.time + amount);
        offset_ = static_cast<float>(offset_ - amount);
      }
      if (amount > 0.0) Repaint();
      return true;
    }
    default:
      return false;
  }
}

void Ctl_Env_Edit::AddContextMenuItems(CVisualOb* visual, ContextMenuBuilder* builder, int x,
                                       int y) {
  if (builder == nullptr) return;
  const wv::gfx::SIZE size = ClientSizeOf(visual);
  const int hit = HitTest(x, y, size.cx, size.cy);
  if (hit < 0) return;
  // The menu commands act on selected_ and get no position, so the point under the pointer must be
  // selected before the menu is used.
  if (hit != selected_) {
    selected_ = hit;
    Repaint();
  }
  if (hit + 1 < static_cast<int>(shape_.points.size())) {
    builder->AddItemWithId(visual, kDeleteSegment, u"Del Segment", kMenuGroup);
  }
  builder->AddItemWithId(visual, kInsertSegment, u"Ins Segment", kMenuGroup);
  builder->AddItemWithId(visual, kSustainSegment, u"Sustain Seg", kMenuGroup,
                         hit == shape_.sustain_point ? kMenuItemChecked : kMenuItem);
}

void Ctl_Env_Edit::OnMenuCommand(int view_kind, int command_id) {
  const int count = static_cast<int>(shape_.points.size());
  const bool has_point = selected_ >= 0 && selected_ < count;
  auto& points = shape_.points;
  switch (command_id) {
    case kDeleteSegment:
      // The last point cannot be removed, so deleting never empties the shape.
      if (!has_point || selected_ + 1 >= count) return;
      points.erase(points.begin() + selected_);
      // The sustain mark is an index too: deleting its own point clears it, and deleting an
      // earlier one moves it from 3 to 2, say.
      if (shape_.sustain_point == selected_) {
        shape_.sustain_point = -1;
      } else if (shape_.sustain_point > selected_) {
        --shape_.sustain_point;
      }
      selected_ = -1;
      break;
    case kInsertSegment: {
      if (!has_point) return;
      const EnvelopePoint previous =
          selected_ > 0 ? points[static_cast<std::size_t>(selected_) - 1] : EnvelopePoint{0, 0};
      // Both neighbours are copied, because the insertion moves the elements. Points at 0.2 with
      // level 1.0 and 0.6 with level 0.5 get a new one at 0.4 with level 0.75; before the first
      // point the origin serves as neighbour.
      const EnvelopePoint here = points[static_cast<std::size_t>(selected_)];
      points.insert(points.begin() + selected_, EnvelopePoint{(previous.time + here.time) / 2,
                                                              (previous.level + here.level) / 2});
      // The new point goes in before the selected one, so both indexes move up to stay on their
      // points. This test needs the old selected_.
      if (shape_.sustain_point >= selected_) ++shape_.sustain_point;
      ++selected_;
      break;
    }
    case kSustainSegment:
      if (!has_point) return;
      shape_.sustain_point = shape_.sustain_point == selected_ ? -1 : selected_;
      break;
    default:
      Ctl_SelfDrawing::OnMenuCommand(view_kind, command_id);
      return;
  }
  WriteShape();
}

void Ctl_Env_Edit::Paint(CVisualOb* visual, wv::gfx::DeviceContext& dc) {
  const wv::gfx::SIZE size = ClientSizeOf(visual);
  const int w = size.cx;
  const int h = size.cy;
  if (w <= 0 || h <= 0) return;
  width_ = w;
  height_ = h;
  const int mid = h / 2;
  const wv::gfx::Pen old_pen =
      dc.SelectObject(wv::gfx::Pen(1, envelope_editor_cpp::kEnvGridColour));
  const wv::gfx::Brush old_brush = dc.SelectObject(wv::gfx::Brush::Hollow());
  dc.MoveTo(0, mid);
  dc.LineTo(w, mid);
  dc.MoveTo(w / 2, 0);
  dc.LineTo(w / 2, h);

  SkinFontSelector style(visual != nullptr ? visual->GetSkin() : nullptr, dc, u"tty",
                         wv::gfx::TA_CENTER);
  const int text_height = dc.GetTextMetrics().height;
  // The time scale: ticks every 0.1 s (0.01 s beyond 400 pixels a second), a label every v.
  const double p = w / static_cast<double>(span_);
  const bool fine = p > 400.0;
  const double step = fine ? 0.01 : 0.1;
  const char* format = fine ? "%2.2f" : "%2.1f";
  const double per_tick = p * step;
  const double ticks_per_label =
      per_tick > 0.0 ? 50.0 / per_tick : envelope_editor_cpp::kEnvPixelLimit;
  // Rounds to a multiple of five ticks, but at least one, for labels about 50 pixels apart. A
  // width of 200 and a span of 2 give 10 pixels a tick, so v is 5 and a label stands every 0.5
  // seconds.
  const int v = std::max(1, 5 * ((envelope_editor_cpp::EnvPx(ticks_per_label) + 3) / 5));
  for (int n = 0; n < envelope_editor_cpp::kEnvMaxTicks; ++n) {
    const double x = p * (offset_ + n * step);
    // Written as a negation so that a NaN position ends the loop as well.
    if (!(x < w)) break;
    const int length = n % 10 == 0 ? 4 : 2;
    const int tx = envelope_editor_cpp::EnvPx(x);
    dc.MoveTo(tx, mid - length);
    dc.LineTo(tx, mid + length + 1);
    if (n % v == 0) dc.TextOut(tx, mid - length - text_height, wv::FormatWide(format, n * step));
  }
  // The level scale.
  dc.SetTextAlign(wv::gfx::TA_LEFT);
  // Labels show ten times the level, so 10 stands for level 1.0: at a height of 100 each unit is 5
  // pixels and the label sits 50 above the middle.
  for (int value : {-10, -5, 0, 5, 10}) {
    dc.TextOut(w / 2 + 2, mid - value * (h / 20) - text_height / 2,
               wv::FormatWide("%2.1f", static_cast<double>(value)));
  }
  style.Restore(dc);

  // The envelope.
  const wv::gfx::Pen normal(1, envelope_editor_cpp::kEnvEnvelopeColour);
  const wv::gfx::Pen selected(1, envelope_editor_cpp::kEnvSelectedColour);
  // The curve starts at time zero on the middle line, the level 0 from which the first segment
  // rises or falls.
  dc.MoveTo(envelope_editor_cpp::EnvPx(static_cast<double>(offset_) * w / span_), mid);
  for (std::size_t i = 0; i < shape_.points.size(); ++i) {
    const EnvelopePoint& point = shape_.points[i];
    const double x = (static_cast<double>(offset_) + point.time) * w / span_;
    const double y = mid - static_cast<double>(point.level) * mid;
    // Chosen before the line is drawn, so the segment leading to the selected point is highlighted
    // along with its box.
    dc.SelectObject(static_cast<int>(i) == selected_ ? selected : normal);
    const int px = envelope_editor_cpp::EnvPx(x);
    const int py = envelope_editor_cpp::EnvPx(y);
    dc.LineTo(px, py);
    const int left = envelope_editor_cpp::EnvPx(x - 3.0);
    const int top = envelope_editor_cpp::EnvPx(y - 3.0);
    dc.Rectangle(left, top, left + 6, top + 6);
    if (static_cast<int>(i) == shape_.sustain_point) {
      // The sustain mark, an S, sits above the box, or below it when there is no room at the top.
      const int gy = top < 7 ? top + 8 : top - 8;
      const wv::gfx::POINT s[6] = {{left + 5, gy},     {left, gy},         {left, gy + 3},
                                   {left + 5, gy + 3}, {left + 5, gy + 6}, {left - 1, gy + 6}};
      dc.Polyline(s);
    }
    dc.MoveTo(px, py);
  }
  dc.SelectObject(old_brush);
  dc.SelectObject(old_pen);

  // The zoom buttons.
  wv::gfx::Surface& image = const_cast<wv::gfx::Surface&>(ZoomImage());
  // The shared image serves only as the source of the copy; the cast is needed because the device
  // context takes a surface it could draw on.
  wv::gfx::DeviceContext source(&image);
  dc.BitBlt(w - 25, 1, envelope_editor_cpp::kEnvZoomWidth, envelope_editor_cpp::kEnvZoomHeight,
            source, 0, 0);
}

void Ctl_Env_Edit::GetPanelSize(wv::gfx::SIZE* size) {
  if (size != nullptr) *size = wv::gfx::SIZE{100, 50};
}
