/*
 * Carries text between an edit window and the value behind it. ShowEdit makes the window, typing
 * raises dirty_, and a focus loss or CommitTyping passes the window's text to the virtual
 * CommitText, which each class directs to its own store, a parameter or a text value. In the other
 * direction a change of the value, or Escape through ShowValueText, writes the text into the
 * window and clears dirty_. The clearing has to follow SetWindowText, because setting the text can
 * itself raise EN_CHANGE, which marks the edit dirty.
 */
#include "controls/my_edit.h"

#include <algorithm>

#include "controls/control_fonts.h"
#include "document/generic_parameter.h"
#include "engine/interface_object.h"
#include "panel/skin.h"
#include "platform/window/input.h"
#include "values/value_from_text.h"

namespace my_edit_cpp {
namespace {

// A plain int with no lock of its own, so editors must be made and destroyed under the UI lock.
int g_edit2_instances = 0;

}  // namespace
}  // namespace my_edit_cpp

// ----- CMyEditBase -----

void CMyEditBase::ShowEdit(unsigned extra_styles) {
  unsigned style = wv::win::WS_CHILD | wv::win::WS_VISIBLE | wv::win::WS_CLIPSIBLINGS |
                   wv::win::WS_BORDER | wv::win::WS_TABSTOP | wv::win::ES_AUTOHSCROLL |
                   extra_styles;
  // Read once, while the window is being made. Changing the multi-line value later alters how
  // OnChar treats Enter, but not the style of a window already made.
  if (IsMultiline())
    style |= wv::win::ES_MULTILINE | wv::win::ES_AUTOVSCROLL | wv::win::ES_WANTRETURN;
  if (TestFlags(VO_READ_ONLY)) style |= wv::win::ES_READONLY;
  CreateControl(style);
  SetMargins(wv::win::EC_LEFTMARGIN | wv::win::EC_RIGHTMARGIN, 1, 1);
  CVisualOb::Show();
}

wv::gfx::SIZE CMyEditBase::CharacterBox(const SkinFontInfo& style, int default_chars) {
  // -1 means that no width was set. Six characters of 7 x 13 pixels give 6 * 7 + 2 = 44 by 13.
  const int n = width_in_chars_ == -1 ? default_chars : width_in_chars_;
  const wv::gfx::SIZE character = style.GetCharSize();
  return {n * character.cx + 2, character.cy};
}

bool CMyEditBase::OnReflectedNotify(unsigned code) {
  if (code == wv::win::EN_CHANGE) dirty_ = true;
  return code == wv::win::EN_CHANGE;
}

void CMyEditBase::OnKeyDown(unsigned key, unsigned repeat, unsigned flags) {
  if (key != wv::win::VK_ESCAPE) {
    Edit::OnKeyDown(key, repeat, flags);
    return;
  }
  MarkKeyUsed();
  ShowValueText();
  // Must be down before the focus moves, since OnKillFocus commits whatever is still dirty.
  // ShowValueText alone is not enough: without a parameter CMyEdit returns before it clears the
  // flag.
  dirty_ = false;
  // The edit ends: the window holding it takes the focus (it types nothing, so in a host the
  // keys go back), and a temporary editor goes with its focus loss.
  if (CWndOb* window = FindWndOb()) window->TakeFocus();
}

void CMyEditBase::OnChar(unsigned ch, unsigned repeat, unsigned flags) {
  // In a multi-line edit Enter is part of the text, so it must not reach DoChar, which would move
  // the focus on and end the edit. Tab still does that.
  if (ch == '\r' && IsMultiline()) {
    Edit::OnChar(ch, repeat, flags);
    dirty_ = true;
    return;
  }
  DoChar(ch, repeat, flags);  // Tab and Enter move the panel focus
  // By now the focus may have moved and OnKillFocus may have committed the text, so neither
  // character is passed to the edit.
  if (ch == '\r' || ch == '\t') return;
  Edit::OnChar(ch, repeat, flags);
  // Control characters are keys the edit handled at their key-down; only typed characters mark
  // the text (a change sends EN_CHANGE as well).
  if (ch >= 0x20) dirty_ = true;
}

void CMyEditBase::OnSetFocus(Window* old_focus) {
  TakeFocus();  // the panel focus follows the window's
  Edit::OnSetFocus(old_focus);
  // 0 to -1 selects the whole text, so the first character typed replaces it.
  SetSel(0, -1);
  ScrollCaret();
}

void CMyEditBase::OnLButtonDown(unsigned flags, wv::gfx::POINT point) {
  Edit::OnLButtonDown(flags, point);
  NotifyParentClicked();
}

void CMyEditBase::OnLButtonDblClk(unsigned flags, wv::gfx::POINT point) {
  Edit::OnLButtonDblClk(flags, point);
  NotifyParentClicked();
}

void CMyEditBase::CommitTyping() {
  if (!dirty_ || !IsWindow()) return;
  // Lowered before the commit, so that a call coming back here while the text is being stored
  // finds nothing left to commit.
  dirty_ = false;
  CommitText(GetWindowText());
}

void CMyEditBase::OnKillFocus(Window* new_focus) {
  Edit::OnKillFocus(new_focus);
  OnLoseFocus();
  const std::u16string text = GetWindowText();  // whole, however long
  // An edit that was only passed through stores nothing. The text is read and committed before
  // DeleteLater, while the window still exists to supply it.
  if (dirty_) CommitText(text);
  dirty_ = false;
  if (delete_on_focus_loss_) DeleteLater();
}

// ----- CMyEdit -----

CMyEdit::CMyEdit(int datatype) : datatype_(datatype) {
  SetFlags(VO_FOCUSABLE | (datatype == DT_TEXT ? VO_FLEX_WIDTH : VO_CENTER_H), true);
}

CMyEdit::CMyEdit(const wv::gfx::RECT& rect, int datatype) : CMyEdit(datatype) { SetRect(rect); }

void CMyEdit::SetParameter(generic_parameter* parameter) {
  SetFlags(VO_HAS_TOOLTIP, true);
  ParamWatcher::SetParameter(parameter);
  // From here on this decides the minimum width and whether CommitText insists on a number. A null
  // parameter leaves the previous datatype in place.
  if (parameter != nullptr) datatype_ = parameter->GetDatatype();
}

std::u16string CMyEdit::GetHint() {
  generic_parameter* parameter = GetParameter();
  return parameter != nullptr ? parameter->GetHint() : std::u16string();
}

void CMyEdit::Show() {
  ShowEdit(0);
  // Comes after ShowEdit, so that the read-only state also reaches the new window and not just the
  // flag.
  OnParameterNotify38();
  if (generic_parameter* parameter = GetParameter()) {
    SetWindowText(parameter->GetValueText());
    dirty_ = false;
  }
}

wv::gfx::SIZE CMyEdit::GetMinimumSize() {
  return CharacterBox(controls::StyleNamed(this, u"control_edit"), datatype_ == DT_TEXT ? 6 : 4);
}

wv::gfx::SIZE CMyEdit::Measure(int, int) {
  measured_ = GetMinimumSize();
  return measured_;
}

void CMyEdit::OnParameterChanged() {
  generic_parameter* parameter = GetParameter();
  if (parameter == nullptr) return;
  if (IsWindow()) SetWindowText(parameter->GetValueText());
  // Typing not yet committed has just been replaced by the parameter's text, so there is nothing
  // left to commit.
  dirty_ = false;
}

void CMyEdit::OnParameterNotify38() {
  generic_parameter* parameter = GetParameter();
  if (parameter == nullptr) return;
  const bool editable = parameter->IsValueEditable();
  SetFlags(VO_READ_ONLY, !editable);
  if (IsWindow()) SetReadOnly(!editable);
}

void CMyEdit::CommitText() { CommitText(GetWindowText()); }

void CMyEdit::CommitText(const std::u16string& text) {
  generic_parameter* parameter = GetParameter();
  if (parameter == nullptr) return;
  // A number's text that no number starts (a typo, an emptied field) changes nothing: the edit
  // shows the value again.
  const bool number = datatype_ == DT_INT || datatype_ == DT_FLOAT || datatype_ == DT_DOUBLE;
  // Only the verdict is wanted here, hence the null; the parameter converts the text itself. Other
  // datatypes skip the test, so an emptied text field is passed on as an empty text.
  if (number && !TypedNumber(text, nullptr)) {
    ShowValueText();
    return;
  }
  parameter->SetValueFromText(text);
}

const kit::ControlType CMyEdit::kType{.id = nullptr, .display_text = u"Controls/Edit"};

// ----- CMyEdit2 -----

CMyEdit2::CMyEdit2() {
  ++my_edit_cpp::g_edit2_instances;
  SetFlags(VO_FOCUSABLE | VO_FLEX_WIDTH, true);
}

CMyEdit2::~CMyEdit2() { --my_edit_cpp::g_edit2_instances; }

int CMyEdit2::InstanceCount() { return my_edit_cpp::g_edit2_instances; }

void CMyEdit2::Show() {
  ShowEdit(0);
  SetFont(controls::StyleOfCategory(this, style_control_.GetValue()).GetFont());
  // Called by hand to load the text: changes made before the window existed had nowhere to show.
  OnControlValueChanged(&text_control_);
}

wv::gfx::SIZE CMyEdit2::GetMinimumSize() {
  return CharacterBox(controls::StyleOfCategory(this, style_control_.GetValue()), 6);
}

bool CMyEdit2::GetFeatureInfo(int index, FeatureInfo* info) {
  // clang-format off
  const FeatureRow features[] = {
      {u"Text",  DT_TEXT, {},                    &text_control_,  nullptr, 1, 0},
      {u"Style", DT_ENUM, GetFontCategoryList(), &style_control_, nullptr, 0, 0},
  };
  // clang-format on
  return ReadFeatureTable(features, index, info);
}

void CMyEdit2::OnControlValueChanged(generic_control* control) {
  // Only the text is mirrored in the window; the style value is read when the edit is shown or
  // measured.
  if (control != &text_control_) return;
  if (IsWindow()) SetWindowText(text_control_.GetValue());
  dirty_ = false;
}

void CMyEdit2::CommitText(const std::u16string& text) { text_control_.SetValue(text); }

const kit::ControlType CMyEdit2::kType{.id = nullptr, .display_text = u"Controls/Edit 2"};

// ----- CMyEdit3 -----

CMyEdit3::CMyEdit3() { SetFlags(VO_FOCUSABLE | VO_FLEX_WIDTH, true); }

CMyEdit3::~CMyEdit3() = default;

std::u16string CMyEdit3::StyleName() {
  std::u16string name = style_control_.GetValue();
  // Folds just A to Z, so "Control_Edit" becomes "control_edit" whatever the locale; other
  // letters, accented ones included, stay as they are.
  for (char16_t& c : name)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return name;
}

void CMyEdit3::Show() {
  const SkinFontInfo& style = controls::StyleNamed(this, StyleName());
  // Worked out before ShowEdit because the alignment is passed as a creation style, whereas the
  // font is applied to the finished window.
  unsigned align = 0;
  if ((style.style & kSkinFontCentre) != 0) {
    align = wv::win::ES_CENTER;
  } else if ((style.style & kSkinFontRight) != 0) {
    align = wv::win::ES_RIGHT;
  }
  ShowEdit(align);
  SetFont(style.GetFont());
  OnControlValueChanged(&text_control_);
}

wv::gfx::SIZE CMyEdit3::GetMinimumSize() {
  return CharacterBox(controls::StyleNamed(this, StyleName()), 6);
}

void CMyEdit3::OnControlValueChanged(generic_control* control) {
  if (control != &text_control_) return;
  if (IsWindow()) SetWindowText(text_control_.GetValue());
  dirty_ = false;
}

void CMyEdit3::CommitText(const std::u16string& text) { text_control_.SetValue(text); }

const kit::ControlType CMyEdit3::kType{.id = nullptr, .display_text = u"Controls/Edit 3"};
