/*
 * Shows enum lists in drop-down windows and writes the chosen entry's value back to a parameter, a
 * control value or a GUI pin. The shared base fills the list, selects by item value, and turns a
 * selection notice or a wheel notch into OnSelectionChosen, which each class answers with its own
 * write. Changes from the other side arrive through the parameter, control and pin handlers, which
 * touch the list only while a window exists. Show has to create the window before it fills the
 * list and selects.
 */
#include "controls/drop_lists.h"

#include <algorithm>
#include <cstdlib>

#include "controls/control_fonts.h"
#include "document/generic_parameter.h"
#include "engine/conversions.h"
#include "engine/interface_object.h"
#include "panel/skin.h"
#include "platform/gfx/system_tables.h"
#include "platform/text/numbers.h"

namespace drop_lists_cpp {
namespace {

// Raised in the constructor and lowered in the destructor of CMyComboBox2. It is a plain int, so
// instances must not be made or destroyed on two threads at once.
int g_combo2_instances = 0;

// Changes A to Z only; accented and other letters pass through as they are.
std::u16string Lower(std::u16string text) {
  for (char16_t& c : text)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return text;
}

}  // namespace
}  // namespace drop_lists_cpp

// ----- CMyDropListBase -----

void CMyDropListBase::FillFromEnumList(std::u16string_view enum_list) {
  ResetContent();
  it_enum_list it(enum_list);
  int listed = 0;
  // The counter stops a list of 20000 entries after the first 16384.
  for (it.First(); !it.IsDone() && listed < kMaxItems; it.Next(), ++listed) {
    const enum_entry* entry = it.CurrentItem();
    // The value goes to the index AddString returns, so text and value stay paired wherever the
    // item lands.
    const int index = AddString(entry->text);
    SetItemData(index, entry->value);
  }
}

// Scans from the top, so the first of several equal values wins: with values 5, 7, 7 a request for
// 7 selects item 1, and a request for 9 falls back to item 0.
void CMyDropListBase::SelectByValue(int value) {
  for (int i = 0; i < GetCount(); ++i) {
    if (GetItemData(i) == value) {
      SetCurSel(i);
      return;
    }
  }
  SetCurSel(0);
}

// The 0 for no selection looks the same as an item whose value is 0; a caller that must tell them
// apart tests GetCurSel first, as CMyCombobox::OnSelectionChosen does.
int CMyDropListBase::SelectedValue() const {
  const int selected = GetCurSel();
  return selected >= 0 ? static_cast<int>(GetItemData(selected)) : 0;
}

void CMyDropListBase::CreateDropList(const wv::gfx::Font& font) {
  CreateControl(wv::win::WS_CHILD | wv::win::WS_VISIBLE | wv::win::WS_CLIPSIBLINGS |
                wv::win::WS_TABSTOP | wv::win::CBS_DROPDOWNLIST);
  SetFont(font);
}

void CMyDropListBase::WriteChoiceKeepingTheEditor(const std::function<void(int)>& write) {
  const bool keep = delete_on_focus_loss_;
  // The flag stays down through the write and the return of the focus, so an OnKillFocus caused by
  // either does not call DeleteLater on the editor. It gets its former value back last.
  delete_on_focus_loss_ = false;
  write(SelectedValue());
  FocusWindow();
  delete_on_focus_loss_ = keep;
}

// Three characters of width 7, a character height of 16 and an edge of 2 give a box of 21 by 24.
wv::gfx::SIZE CMyDropListBase::CharacterBox(const SkinFontInfo& style) {
  const wv::gfx::SIZE character = style.GetCharSize();
  return {width_in_chars_ * character.cx,
          character.cy + 4 * wv::gfx::GetSystemMetrics(wv::gfx::SM_CYEDGE)};
}

bool CMyDropListBase::OnReflectedNotify(unsigned code) {
  if (code != wv::win::CBN_SELCHANGE) return false;
  OnSelectionChosen();
  return true;
}

bool CMyDropListBase::OnMouseWheel(unsigned, int delta, wv::gfx::POINT) {
  if (!IsWindowEnabled()) return false;
  // Only whole notches count: a delta of -240 makes two steps down, while 60 makes none and is
  // still reported as handled.
  const int notches = delta / wv::win::WHEEL_DELTA;
  // The count is read again on each pass because OnSelectionChosen runs code that may refill the
  // list.
  for (int n = 0; n < std::abs(notches) && GetCount() > 0; ++n) {
    const int from = GetCurSel();
    // With nothing selected, from is -1 and either direction lands on item 0.
    const int to = std::clamp(from + (notches > 0 ? -1 : 1), 0, GetCount() - 1);
    if (to == from) break;
    SetCurSel(to);
    OnSelectionChosen();
  }
  return true;
}

void CMyDropListBase::OnKillFocus(Window* new_focus) {
  ComboBox::OnKillFocus(new_focus);
  OnLoseFocus();
  // Deletion is deferred because this handler is still running on the object.
  if (delete_on_focus_loss_) DeleteLater();
}

// ----- CMyCombobox -----

CMyCombobox::CMyCombobox(const wv::gfx::RECT& rect) {
  SetFlags(VO_FOCUSABLE | VO_FLEX_WIDTH, true);
  SetRect(rect);
}

std::u16string CMyCombobox::GetHint() {
  generic_parameter* parameter = GetParameter();
  return parameter != nullptr ? parameter->GetHint() : std::u16string();
}

void CMyCombobox::Show() {
  CreateDropList(controls::StyleNamed(this, u"control_edit").GetFont());
  // Without a parameter the window still appears, but with an empty list and no tooltip flag.
  if (generic_parameter* parameter = GetParameter()) {
    FillFromEnumList(parameter->GetEnumList());
    SelectByValue(wv::ParseInt(parameter->GetValueText()).value);
    SetFlags(VO_HAS_TOOLTIP, true);
  }
  CVisualOb::Show();
}

wv::gfx::SIZE CMyCombobox::Measure(int available_width, int available_height) {
  const wv::gfx::SIZE character = controls::StyleNamed(this, u"control_edit").GetCharSize();
  const int bar = wv::gfx::GetSystemMetrics(wv::gfx::SM_CXHSCROLL);
  const int height = character.cy + 4 * wv::gfx::GetSystemMetrics(wv::gfx::SM_CYEDGE);
  // Minimum and maximum height are the same, so only the width can flex: with a scroll bar width
  // of 17 and three characters of 7 it runs from 17 to 38.
  measured_ = ClampMeasuredSize(available_width, available_height,
                                bar + width_in_chars_ * character.cx, height, bar, height);
  return measured_;
}

void CMyCombobox::OnParameterChanged() {
  generic_parameter* parameter = GetParameter();
  // A change that comes before the window exists can be dropped, since Show reads the parameter's
  // list and value itself.
  if (parameter == nullptr || !IsWindow()) return;
  SelectByValue(wv::ParseInt(parameter->GetValueText()).value);
}

void CMyCombobox::OnParameterRangeChanged() {
  generic_parameter* parameter = GetParameter();
  if (parameter == nullptr || !IsWindow()) return;
  // Read before the refill, which empties the list and the selection with it.
  const int kept = SelectedValue();
  FillFromEnumList(parameter->GetEnumList());
  SelectByValue(kept);
}

void CMyCombobox::OnSelectionChosen() {
  generic_parameter* parameter = GetParameter();
  if (parameter == nullptr || GetCurSel() < 0) return;
  // A choice is one edit: the parameter is grabbed around it.
  parameter->SetGrabbed(true);
  parameter->SetValueFromText(IntToText(SelectedValue()));
  // The parameter is fetched again because the write may have changed the binding; the pointer
  // from before it is not relied on.
  if (generic_parameter* chosen = GetParameter()) chosen->SetGrabbed(false);
}

void CMyCombobox::OnLButtonDown(unsigned flags, wv::gfx::POINT point) {
  FocusWindow();
  ComboBox::OnLButtonDown(flags, point);
  NotifyParentClicked();
}

void CMyCombobox::OnChar(unsigned ch, unsigned repeat, unsigned flags) {
  if (CharTakenByList()) return;
  DoChar(ch, repeat, flags);
  ComboBox::OnChar(ch, repeat, flags);
}

const kit::ControlType CMyCombobox::kType{.id = nullptr, .display_text = u"Controls/Combobox"};

// ----- CMyComboBox2 -----

CMyComboBox2::CMyComboBox2() {
  ++drop_lists_cpp::g_combo2_instances;
  SetFlags(VO_FOCUSABLE | VO_FLEX_HEIGHT, true);
}

CMyComboBox2::~CMyComboBox2() { --drop_lists_cpp::g_combo2_instances; }

int CMyComboBox2::InstanceCount() { return drop_lists_cpp::g_combo2_instances; }

void CMyComboBox2::Show() {
  CreateDropList(controls::StyleOfCategory(this, style_control_.GetValue()).GetFont());
  FillFromEnumList(list_control_.GetVariable()->GetMetaData()->GetEnumList());
  SelectByValue(list_control_.GetValue());
  CVisualOb::Show();
}

wv::gfx::SIZE CMyComboBox2::GetMinimumSize() {
  return CharacterBox(controls::StyleOfCategory(this, style_control_.GetValue()));
}

bool CMyComboBox2::GetFeatureInfo(int index, FeatureInfo* info) {
  // clang-format off
  const FeatureRow features[] = {
      {u"List",  DT_ENUM, {},                    &list_control_,  nullptr, 1, 0},
      {u"Style", DT_ENUM, GetFontCategoryList(), &style_control_, nullptr, 0, 0},
  };
  // clang-format on
  return ReadFeatureTable(features, index, info);
}

void CMyComboBox2::OnControlValueChanged(generic_control* control) {
  if (control == &list_control_ && IsWindow()) SelectByValue(list_control_.GetValue());
}

void CMyComboBox2::OnControlMetaDataChanged(generic_control* control) {
  if (control == &list_control_ && IsWindow())
    FillFromEnumList(list_control_.GetVariable()->GetMetaData()->GetEnumList());
}

void CMyComboBox2::OnSelectionChosen() {
  WriteChoiceKeepingTheEditor(
      [this](int value) { list_control_.SetValue(static_cast<short>(value)); });
}

void CMyComboBox2::OnLButtonDown(unsigned flags, wv::gfx::POINT point) {
  NotifyParentClicked();
  FocusWindow();
  ComboBox::OnLButtonDown(flags, point);
}

void CMyComboBox2::OnChar(unsigned ch, unsigned repeat, unsigned flags) {
  if (CharTakenByList()) return;
  ComboBox::OnChar(ch, repeat, flags);
  // The base handler may have led to the window's end, so the window is checked before the key is
  // passed on.
  if (IsWindow()) DoChar(ch, repeat, flags);
}

const kit::ControlType CMyComboBox2::kType{.id = nullptr, .display_text = u"Controls/Combobox 2"};

// ----- CMyComboBox3 -----

CMyComboBox3::CMyComboBox3() {
  SetFlags(VO_FOCUSABLE | VO_FLEX_HEIGHT, true);
  // The ids passed here are the ones OnGuiPinUpdate receives; 0, 1 and 2 also match the order of
  // gui_pins in kType.
  value_.Attach(this, kValue, new GuiPinUpdateDelegate_C(this, kValue));
  list_.Attach(this, kListOfValues, new GuiPinUpdateDelegate_C(this, kListOfValues));
  style_.Attach(this, kStyle, new GuiPinUpdateDelegate_C(this, kStyle));
}

CMyComboBox3::~CMyComboBox3() = default;

std::u16string CMyComboBox3::StyleName() { return drop_lists_cpp::Lower(style_.GetValue()); }

void CMyComboBox3::Show() {
  CreateDropList(controls::StyleNamed(this, StyleName()).GetFont());
  FillFromEnumList(list_.GetValue());
  SelectByValue(value_.GetValue());
  CVisualOb::Show();
}

wv::gfx::SIZE CMyComboBox3::GetMinimumSize() {
  return CharacterBox(controls::StyleNamed(this, StyleName()));
}

void CMyComboBox3::OnGuiPinUpdate(int pin_id, int) {
  if (!IsWindow()) return;
  // The refill has to come before the selection, because it clears the list and the value must
  // then be found among the new items.
  if (pin_id == kListOfValues) FillFromEnumList(list_.GetValue());
  if (pin_id == kListOfValues || pin_id == kValue) SelectByValue(value_.GetValue());
}

void CMyComboBox3::OnSelectionChosen() {
  WriteChoiceKeepingTheEditor([this](int value) { value_.SetValue(value); });
}

void CMyComboBox3::OnLButtonDown(unsigned flags, wv::gfx::POINT point) {
  NotifyParentClicked();
  FocusWindow();
  ComboBox::OnLButtonDown(flags, point);
}

void CMyComboBox3::OnChar(unsigned ch, unsigned repeat, unsigned flags) {
  if (CharTakenByList()) return;
  ComboBox::OnChar(ch, repeat, flags);
  if (IsWindow()) DoChar(ch, repeat, flags);
}

const kit::ControlType CMyComboBox3::kType{
    .id = nullptr,
    .display_text = u"Controls/Combobox 3",
    .gui_pins = {kit::IntIn(u"Value", nullptr), kit::TextIn(u"List of Values", nullptr),
                 kit::TextIn(u"Style", nullptr)},
};
