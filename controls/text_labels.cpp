/*
 * Implements a push button that drives a parameter and a label that is edited in place, with a
 * variant of the label for short numbers. Mouse and keys reach the button's Drive through Press
 * and Release, and its colour follows from the parameter's change. The label keeps text, style and
 * wrapping in observed controls; BeginEdit joins a temporary editor to the same controls, so an
 * edit returns as a value change and a repaint. In both, a mouse release counts only while the
 * object holds the capture taken at the press.
 */
#include "controls/text_labels.h"

#include <algorithm>

#include "controls/control_fonts.h"
#include "controls/my_edit.h"
#include "document/doc_ob.h"
#include "document/generic_parameter.h"
#include "engine/interface_object.h"
#include "panel/my_view.h"
#include "panel/skin.h"
#include "platform/gfx/device_context.h"
#include "platform/window/input.h"

// ----- CMyTextButton -----

CMyTextButton::CMyTextButton(std::u16string text, const wv::gfx::RECT& rect,
                             wv::gfx::COLORREF on_colour, wv::gfx::COLORREF off_colour,
                             std::unique_ptr<ITextButtonListener> listener)
    : kit::Control<CMyTextButton, CMyTextLabel>(std::move(text), rect, false),
      on_colour_(on_colour),
      off_colour_(off_colour),
      listener_(std::move(listener)) {
  // The button owns the listener, so this plain pointer is not left behind in a listener that
  // outlives its button.
  if (listener_ != nullptr) listener_->button = this;
}

CMyTextButton::~CMyTextButton() = default;

void CMyTextButton::OnParameterChanged() {
  generic_parameter* parameter = GetParameter();
  if (parameter == nullptr) return;
  SetTextColour(parameter->GetNormalised() > 0.5f ? on_colour_ : off_colour_);
}

// Parameter and listener are each optional; with both, the parameter is set before the listener
// hears of it. The colour is not touched here, so a button without a parameter keeps its colour.
void CMyTextButton::Drive(float state) {
  if (generic_parameter* parameter = GetParameter()) parameter->SetNormalised(state);
  if (listener_ != nullptr) listener_->OnStateChange(state);
}

void CMyTextButton::Press() { Drive(1.0f); }

void CMyTextButton::Release() { Drive(0.0f); }

void CMyTextButton::OnLButtonDown(unsigned flags, int x, int y) {
  if (!TestFlags(VO_READ_ONLY)) {
    // The capture marks the press as this button's own; OnLButtonUp tests for it before it
    // releases.
    SetMouseCapture();
    Press();
  }
  CPaintObject::OnLButtonDown(flags, x, y);
}

void CMyTextButton::OnLButtonUp(unsigned, int, int) {
  // Without this test, a release after a read-only press, or one begun elsewhere, would set the
  // parameter to 0.
  if (s_mouseCapture != this) return;
  ReleaseMouseCapture();
  Release();
}

void CMyTextButton::OnKeyDown(unsigned nChar, unsigned, unsigned) {
  if (nChar != wv::win::VK_SPACE) return;
  MarkKeyUsed();
  Press();
}

void CMyTextButton::OnKeyUp(unsigned nChar, unsigned, unsigned) {
  if (nChar == wv::win::VK_SPACE) Release();
}

void CMyTextButton::OnContextMenuCommand(int id, int, int) {
  if (listener_ != nullptr) listener_->OnMenuCommand(GetViewFlags(), id);
}

const kit::ControlType CMyTextButton::kType{.id = nullptr, .display_text = u"Controls/Text Button"};

// ----- CMyTextLabel2 -----

CMyTextLabel2::CMyTextLabel2() {
  SetFlags(VO_KEEP_WIDTH | VO_FLEX_WIDTH | VO_KEEP_HEIGHT | 0x80 | VO_OWNED | VO_FLEX_HEIGHT, true);
}

CMyTextLabel2::~CMyTextLabel2() = default;

// Measures a fixed sample instead of the current text, so the size depends on the style and does
// not jump while the text changes.
wv::gfx::SIZE CMyTextLabel2::SampleExtent() {
  return controls::TextExtent(controls::StyleOfCategory(this, style_.GetValue()), u"8888.8");
}

wv::gfx::SIZE CMyTextLabel2::GetMinimumSize() {
  if (GetViewFlags() == VIEW_PANEL) return {4, 4};
  return SampleExtent();
}

wv::gfx::SIZE CMyTextLabel2::Measure(int available_width, int available_height) {
  wv::gfx::SIZE size = GetMinimumSize();
  if (TestFlags(VO_KEEP_WIDTH | VO_KEEP_HEIGHT)) {
    // The floor of 10 is applied last and wins over the available space: a sample 40 wide becomes
    // 25 when 25 is available, but 10 when only 6 is. The 4 of the panel view also becomes 10.
    size.cx = std::max(std::min(size.cx, available_width), 10);
    size.cy = std::max(std::min(size.cy, available_height), 10);
  }
  measured_ = size;
  return measured_;
}

void CMyTextLabel2::OnChar(unsigned nChar, unsigned nRepCnt, unsigned nFlags) {
  if (nChar == '\r' && CanEdit()) {
    MarkKeyUsed();
    BeginEdit();
    return;
  }
  CPaintObject::OnChar(nChar, nRepCnt, nFlags);
}

void CMyTextLabel2::Paint(wv::gfx::DeviceContext& dc) { PaintText(dc, text_.GetValue()); }

void CMyTextLabel2::PaintText(wv::gfx::DeviceContext& dc, const std::u16string& text) {
  const int category = style_.GetValue();
  SkinFontSelector selector(controls::SkinOf(this), dc, category, -1);
  const SkinFontInfo& style = controls::StyleOfCategory(this, category);
  const wv::gfx::RECT client = GetClientArea();
  // The maxima stop the area from turning inside out in a tiny label: a client 4 wide would run
  // from 3 to 1, and is made empty at 3 instead.
  const wv::gfx::RECT area{client.left + 3, client.top + 3,
                           std::max(client.left + 3, client.right - 3),
                           std::max(client.top + 3, client.bottom - 3)};
  unsigned format = wv::gfx::DT_WORDBREAK;
  // Centring wins when a style carries both flags; with neither, the text is left-aligned.
  if ((style.style & kSkinFontCentre) != 0) {
    format |= wv::gfx::DT_CENTER;
  } else if ((style.style & kSkinFontRight) != 0) {
    format |= wv::gfx::DT_RIGHT;
  }
  if (!multiline_.GetValue()) format |= wv::gfx::DT_SINGLELINE;
  // A negative background means that the style has none. The fill has to come before the text or
  // it would cover it.
  if (style.background >= 0)
    dc.FillRect(area, wv::gfx::Brush(static_cast<wv::gfx::COLORREF>(style.background)));
  dc.SetTextAlign(wv::gfx::TA_LEFT);
  dc.DrawText(text, area, format);
  // Has to follow the drawing, which relies on the font that the selector put into the device
  // context.
  selector.Restore(dc);
}

void CMyTextLabel2::OnLButtonDown(unsigned flags, int x, int y) {
  // The capture is taken only when editing is allowed. OnLButtonUp relies on this and does not ask
  // CanEdit again.
  if (CanEdit()) SetMouseCapture();
  CPaintObject::OnLButtonDown(flags, x, y);
}

void CMyTextLabel2::OnLButtonUp(unsigned, int, int) {
  if (s_mouseCapture != this) return;
  // Given up before the editor opens, so that the label no longer holds the mouse when the editor
  // takes over.
  ReleaseMouseCapture();
  BeginEdit();
}

// Mode 1 is "Read-Only", the second item of the feature's list counted from 0.
bool CMyTextLabel2::CanEdit() { return mode_.GetValue() != 1 && !TestFlags(VO_READ_ONLY); }

CVisualOb* CMyTextLabel2::EditorBase(wv::gfx::RECT* rect) {
  CVisualOb* parent = GetParent();
  if (parent == nullptr) return nullptr;
  CVisualOb* base = FindMyViewBase(parent);
  if (base == nullptr) base = parent;
  const wv::gfx::RECT r = GetRect();
  wv::gfx::POINT origin{r.left, r.top};
  // The label's rectangle is in its parent's coordinates. If the parent lies at (100, 50) in the
  // base, a label at (10, 20) maps to (110, 70), and the whole rectangle moves by the difference,
  // keeping its size.
  parent->MapPointTo(base, &origin);
  *rect = wv::gfx::Offset(r, origin.x - r.left, origin.y - r.top);
  return base;
}

void CMyTextLabel2::BeginEdit() {
  wv::gfx::RECT r;
  CVisualOb* base = EditorBase(&r);
  // The rectangle is filled only when there is a base, so it must not be used before this test.
  if (base == nullptr) return;
  auto* edit = new CMyEdit2();
  edit->SetRect(r);
  edit->SetDeleteOnFocusLoss(true);
  // The editor is joined to the label's own features before it is added and shown, so it appears
  // with the current text, style and wrapping.
  edit->TextControl().ConnectTo(text_.GetFeature());
  edit->StyleControl().ConnectTo(style_.GetFeature());
  edit->MultilineControl().ConnectTo(multiline_.GetFeature());
  // Ownership passes to the base here. The editor may delete itself on losing the focus, so no
  // pointer to it is kept.
  base->AddOwnedChild(edit);
  edit->Show();
  edit->NotifyParentClicked();
}

bool CMyTextLabel2::GetFeatureInfo(int index, FeatureInfo* info) {
  // clang-format off
  const FeatureRow features[] = {
      {u"Text",      DT_TEXT, {},                    &text_,      nullptr, 1, 0},
      {u"Style",     DT_ENUM, GetFontCategoryList(), &style_,     nullptr, 0, 0},
      {u"Mode",      DT_ENUM, u"Normal,Read-Only",   &mode_,      nullptr, 0, 0},
      {u"Multiline", DT_BOOL, {},                    &multiline_, nullptr, 0, 0},
  };
  // clang-format on
  return ReadFeatureTable(features, index, info);
}

void CMyTextLabel2::OnControlValueChanged(generic_control* control) {
  // The mode is left out because PaintText does not use it; CanEdit reads it afresh each time.
  if (control == &style_ || control == &text_ || control == &multiline_) InvalidateAll(false);
}

const kit::ControlType CMyTextLabel2::kType{.id = nullptr, .display_text = u"Controls/Label 2"};

// ----- CMyTextLabel3 -----

CMyTextLabel3::CMyTextLabel3() { SetFlags(VO_FLEX_HEIGHT, false); }

wv::gfx::SIZE CMyTextLabel3::GetMinimumSize() {
  const wv::gfx::SIZE extent = SampleExtent();
  // The 6 makes up for the 3 px margin that PaintText leaves on each side, so the sample fits
  // whole: 40 x 14 becomes 46 x 20.
  return {extent.cx + 6, extent.cy + 6};
}

const kit::ControlType CMyTextLabel3::kType{.id = nullptr, .display_text = u"Controls/Label 3"};
