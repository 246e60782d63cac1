/*
 * Turns mouse and space bar input on a button window into position changes. The input handlers
 * call Press and Release, and both go through Drive, which hands the number on to whatever is
 * bound to the button. held_ ties the two halves together, so that a grab taken by Press is given
 * back once by Release.
 */
#include "controls/my_button.h"

#include "controls/control_fonts.h"
#include "document/generic_parameter.h"
#include "engine/interface_object.h"
#include "platform/window/input.h"

CMyButton::CMyButton(std::u16string caption, const wv::gfx::RECT& rect,
                     std::unique_ptr<IButtonPositionListener> listener)
    : caption_(std::move(caption)), listener_(std::move(listener)) {
  SetFlags(VO_CENTER_H | VO_MENU_TO_PARENT | VO_HAS_TOOLTIP | VO_FOCUSABLE | VO_HINT_FROM_PARENT,
           true);
  SetRect(rect);
}

CMyButton::~CMyButton() = default;

void CMyButton::Show() {
  CreateControl(
      wv::win::WS_CHILD | wv::win::WS_VISIBLE | wv::win::WS_CLIPSIBLINGS | wv::win::WS_TABSTOP,
      caption_);
  CVisualOb::Show();
}

wv::gfx::SIZE CMyButton::GetMinimumSize() {
  if (caption_.empty()) return {20, 15};
  const wv::gfx::SIZE extent =
      controls::TextExtent(controls::StyleNamed(this, u"control_edit"), caption_);
  // A caption measuring 40 x 13 gives 48 x 17.
  return {extent.cx + 8, extent.cy + 4};
}

wv::gfx::SIZE CMyButton::Measure(int, int) {
  measured_ = GetMinimumSize();
  return measured_;
}

bool CMyButton::GetFeatureInfo(int index, FeatureInfo* info) {
  auto* position = static_cast<control_std<float, MetaData_ranged<float>>*>(this);
  const FeatureRow features[] = {{u"Position", DT_FLOAT, {}, position, nullptr, 0, 0}};
  return ReadFeatureTable(features, index, info);
}

// The button's own value is set last, so its observers run after the parameter and the listener
// have the position. Without a parameter or listener the remaining steps still run.
void CMyButton::Drive(float position) {
  if (generic_parameter* parameter = GetParameter()) parameter->SetNormalised(position);
  if (listener_ != nullptr) listener_->OnPosition(position);
  control_std<float, MetaData_ranged<float>>::SetValue(position);
}

void CMyButton::Press() {
  // Held from the press to the release: the parameter is grabbed for as long.
  if (generic_parameter* parameter = GetParameter(); parameter != nullptr && !held_) {
    // A space bar kept down repeats its key-down and comes back here; held_ lets only the first
    // one grab, while the 1.0 is driven again each time.
    held_ = true;
    parameter->SetGrabbed(true);
  }
  Drive(1.0f);
}

void CMyButton::Release() {
  // Driven before the ungrab below, so that both the 1.0 and the 0.0 fall within one grab. A
  // release with no grab behind it still drives 0.0.
  Drive(0.0f);
  if (!held_) return;
  held_ = false;
  if (generic_parameter* parameter = GetParameter()) parameter->SetGrabbed(false);
}

void CMyButton::OnLButtonDown(unsigned flags, wv::gfx::POINT point) {
  Press();
  Button::OnLButtonDown(flags, point);
}

void CMyButton::OnLButtonUp(unsigned flags, wv::gfx::POINT point) {
  Button::OnLButtonUp(flags, point);
  Release();
}

void CMyButton::OnKeyDown(unsigned key, unsigned repeat, unsigned flags) {
  if (key == wv::win::VK_SPACE) Press();
  Button::OnKeyDown(key, repeat, flags);
}

void CMyButton::OnKeyUp(unsigned key, unsigned repeat, unsigned flags) {
  if (key == wv::win::VK_SPACE) Release();
  Button::OnKeyUp(key, repeat, flags);
}

void CMyButton::OnChar(unsigned ch, unsigned repeat, unsigned flags) { DoChar(ch, repeat, flags); }

void CMyButton::OnSetFocus(wv::win::Window* old_focus) {
  Button::OnSetFocus(old_focus);
  NotifyParentClicked();
}

const kit::ControlType CMyButton::kType{
    .id = nullptr,
    .display_text = u"Controls/Button",
    .flags = 0,
    .gui_pins = {},
};
