/*
 * Ties a vertical track bar and an up-down control to a watched parameter, in both directions.
 * OnParameterChanged moves the control when the parameter changes; the user's action comes back as
 * a reflected scroll, which the slider turns into a normalised value and the spin control answers
 * by having its buddy edit commit. The slider also holds the parameter grabbed around mouse edits,
 * with grabbed_ pairing each press with one release. Updates are ignored until a window exists, so
 * Show creates it first and then fetches the state.
 */
#include "controls/slider_spin.h"

#include <algorithm>
#include <cmath>

#include "controls/control_fonts.h"
#include "document/generic_parameter.h"
#include "platform/text/numbers.h"

// ----- CMySliderCtrl -----

// VO_FOCUSABLE as well: the track bar's window takes the keyboard, and the panel focus it then
// brings (NotifyParentClicked) would otherwise pass to the scrolling window and take the keyboard
// away from it.
CMySliderCtrl::CMySliderCtrl() { SetFlags(VO_CENTER_H | VO_FOCUSABLE, true); }

void CMySliderCtrl::Show() {
  CreateControl(wv::win::WS_CHILD | wv::win::WS_VISIBLE | wv::win::WS_CLIPSIBLINGS |
                wv::win::TBS_VERT | wv::win::TBS_AUTOTICKS);
  SetTicFreq(10);
  SetRange(0, 100, false);
  CVisualOb::Show();
  // Changes reported before the window existed were dropped by the IsWindow test, so the current
  // value is fetched now, after the range is set.
  OnParameterChanged();
}

wv::gfx::SIZE CMySliderCtrl::Measure(int, int) {
  measured_ = GetMinimumSize();
  return measured_;
}

void CMySliderCtrl::OnParameterChanged() {
  generic_parameter* parameter = GetParameter();
  if (parameter == nullptr || !IsWindow()) return;
  const float p = parameter->GetNormalised();
  // Positions outside 0..100 (and NaN) are the track bar's to clamp.
  const double position = std::isfinite(p) ? std::floor(100.0 - 100.0 * p + 0.5) : 0.0;
  // The clamp keeps the conversion to int defined for huge values. A p of 0.254 gives 100 - 25.4 +
  // 0.5 = 75.1, so the thumb goes to 75.
  SetPos(static_cast<int>(std::clamp(position, -1.0e6, 1.0e6)));
}

// The arguments are ignored and the position is read from the track bar: a thumb at 75 gives (100
// - 75) / 100 = 0.25.
bool CMySliderCtrl::OnReflectedVScroll(int, int) {
  if (generic_parameter* parameter = GetParameter())
    parameter->SetNormalised(static_cast<float>(GetRangeMax() - GetPos()) / 100.0f);
  return true;
}

void CMySliderCtrl::OnSetFocus(Window* old_focus) {
  TrackBar::OnSetFocus(old_focus);
  NotifyParentClicked();
}

// The grab comes before the base call, because the press can already scroll and so change the
// value. A disabled slider grabs nothing.
void CMySliderCtrl::OnLButtonDown(unsigned flags, wv::gfx::POINT point) {
  generic_parameter* parameter = IsWindowEnabled() ? GetParameter() : nullptr;
  if (parameter != nullptr && !grabbed_) {
    grabbed_ = true;
    parameter->SetGrabbed(true);
  }
  TrackBar::OnLButtonDown(flags, point);
  if (!IsDragging()) LetGo();
}

void CMySliderCtrl::OnLButtonUp(unsigned flags, wv::gfx::POINT point) {
  // The base goes first, so a last scroll sent by the release still falls inside the grab.
  TrackBar::OnLButtonUp(flags, point);
  LetGo();
}

void CMySliderCtrl::OnMouseCaptureCancelled() { OnLButtonUp(0, wv::gfx::POINT{}); }

void CMySliderCtrl::OnKillFocus(Window* new_focus) {
  TrackBar::OnKillFocus(new_focus);
  LetGo();
}

bool CMySliderCtrl::OnMouseWheel(unsigned flags, int delta, wv::gfx::POINT screen) {
  // Integer division drops part notches: a delta of 120 is one notch, 60 is none, and then no grab
  // is made though the base still gets the event.
  const int notches = delta / wv::win::WHEEL_DELTA;
  // Away from the user is up, towards the range's minimum: at an end nothing moves.
  const bool moves =
      notches > 0 ? GetPos() > GetRangeMin() : notches < 0 && GetPos() < GetRangeMax();
  // Non-null only when this call makes the grab itself, so the release after the base call cannot
  // end one that a drag holds.
  generic_parameter* parameter = moves && IsWindowEnabled() && !grabbed_ ? GetParameter() : nullptr;
  if (parameter != nullptr) parameter->SetGrabbed(true);
  const bool taken = TrackBar::OnMouseWheel(flags, delta, screen);
  if (parameter != nullptr) parameter->SetGrabbed(false);
  return taken;
}

// Reached from the release, the loss of focus and a press that starts no drag; the flag lets the
// first of them end the grab and the others do nothing. It is cleared before the parameter is
// called, so a nested call finds nothing left to release.
void CMySliderCtrl::LetGo() {
  if (!grabbed_) return;
  grabbed_ = false;
  if (generic_parameter* parameter = GetParameter()) parameter->SetGrabbed(false);
}

const kit::ControlType CMySliderCtrl::kType{.id = nullptr, .display_text = u"Controls/Slider"};

// ----- CMySpinButtonCtrl -----

CMyEdit* CMySpinButtonCtrl::GetBuddyEdit() const {
  // The window's link, cleared when the buddy's window object goes.
  return dynamic_cast<CMyEdit*>(GetBuddy());
}

void CMySpinButtonCtrl::Show() {
  CreateControl(wv::win::WS_CHILD | wv::win::WS_VISIBLE | wv::win::WS_CLIPSIBLINGS |
                wv::win::UDS_SETBUDDYINT | wv::win::UDS_ARROWKEYS);
  // A buddy without a window is not linked, and scrolls then find no edit to commit.
  if (buddy_ != nullptr && buddy_->IsWindow())
    UpDown::SetBuddy(static_cast<wv::win::Control*>(buddy_));
  OnParameterNotify38();
  if (generic_parameter* parameter = GetParameter()) {
    SetRange32(parameter->GetRangeMinimum(), parameter->GetRangeMaximum());
  } else {
    SetRange32(1, 128);
    SetPos32(1);
  }
  CVisualOb::Show();
}

wv::gfx::SIZE CMySpinButtonCtrl::GetMinimumSize() {
  const wv::gfx::SIZE character = controls::StyleNamed(this, u"control_edit").GetCharSize();
  // Width and height are limited separately: a character of 8 x 22 gives 18 x 22.
  return {std::max(18, character.cx), std::max(20, character.cy)};
}

void CMySpinButtonCtrl::OnParameterChanged() {
  generic_parameter* parameter = GetParameter();
  if (parameter == nullptr || !IsWindow()) return;
  SetPos32(wv::ParseInt(parameter->GetValueText()).value);
}

void CMySpinButtonCtrl::OnParameterNotify38() {
  generic_parameter* parameter = GetParameter();
  if (parameter == nullptr || !IsWindow()) return;
  EnableWindow(parameter->IsValueEditable());
}

// UDS_SETBUDDYINT makes the up-down control write its position into the buddy's text, so
// committing that text is all that is left to do.
bool CMySpinButtonCtrl::OnReflectedVScroll(int, int) {
  if (CMyEdit* buddy = GetBuddyEdit()) buddy->CommitText();
  return true;
}

void CMySpinButtonCtrl::OnLButtonDown(unsigned flags, wv::gfx::POINT point) {
  // The panel hears of the click before the press is handled, since the press itself can step the
  // value.
  NotifyParentClicked();
  UpDown::OnLButtonDown(flags, point);
}

const kit::ControlType CMySpinButtonCtrl::kType{.id = nullptr,
                                                .display_text = u"Controls/Spin Button"};
