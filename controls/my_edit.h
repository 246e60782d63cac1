// Text edit controls: a value edited as text in an edit window (wv::win::Edit). Typing only marks
// the text changed (EN_CHANGE, reflected, sets `dirty`); the text is committed when the edit loses
// the keyboard focus, which Enter and Tab cause by moving the panel focus on. The whole text is
// committed, however long (text parameters store paths and notes whole). Escape cancels: the
// value's text comes back into the window, nothing is stored, and the edit ends (the focus goes
// to the window holding it; a temporary editor goes).
//
// - CMyEdit commits to a watched design parameter (generic_parameter::SetValueFromText). The
//   slider's readout and the spin control's buddy are ones. For a number (int, float, double) a
//   text that no number starts (TypedNumber) commits nothing and the value's text comes back.
// - CMyEdit2 observes a text value, a text-style index and a multi-line flag and exposes the
//   first two as the features "Text" and "Style"; the editable label makes it as a temporary
//   in-place editor over itself.
// - CMyEdit3 is the same with the style given as a style name.
//
// Typing not yet committed is committed before the program changes (CommitTyping, asked by the
// view for the editor holding the keyboard), into the program it was typed in.
//
// A temporary editor (SetDeleteOnFocusLoss) commits, then ends itself after its focus-loss
// handler (WndControl::DeleteLater: its window is destroyed and the object deleted in
// PostNcDestroy, once no handler runs).
//
// Under the UI lock, like every panel object.
#pragma once

#include <cstdint>
#include <string>

#include "engine/enum_list.h"
#include "panel/control_kit.h"
#include "panel/param_watcher.h"
#include "panel/window_control.h"
#include "values/control.h"
#include "values/feature.h"

// What the three share: the dirty flag, the keys, the focus and the commit on focus loss.
class CMyEditBase : public WndControl<wv::win::Edit> {
 public:
  bool IsDirty() const { return dirty_; }
  void SetWidthInChars(int characters) { width_in_chars_ = characters; }
  // The edit deletes itself when it loses the focus (after its commit).
  void SetDeleteOnFocusLoss(bool on) { delete_on_focus_loss_ = on; }
  // The window's text, when dirty, is committed now (before a program change) and the edit goes
  // on editing.
  void CommitTyping() override;

 protected:
  // Commits the window's text (only when dirty).
  virtual void CommitText(const std::u16string& text) = 0;
  virtual bool IsMultiline() { return false; }
  // The window's styles (ES_READONLY with VO_READ_ONLY), margins 1 px each, the object's show.
  void ShowEdit(unsigned extra_styles);
  // (n x average character width + 2, character height) of `style`.
  wv::gfx::SIZE CharacterBox(const SkinFontInfo& style, int default_chars);

  // The value's text into the window, dirty cleared (what Escape brings back).
  virtual void ShowValueText() = 0;

  bool OnReflectedNotify(unsigned code) override;
  void OnKeyDown(unsigned key, unsigned repeat, unsigned flags) override;
  void OnChar(unsigned ch, unsigned repeat, unsigned flags) override;
  void OnSetFocus(wv::win::Window* old_focus) override;
  void OnLButtonDown(unsigned flags, wv::gfx::POINT point) override;
  // The word under the point selected (a readout's number whole), then as a press.
  void OnLButtonDblClk(unsigned flags, wv::gfx::POINT point) override;
  void OnKillFocus(wv::win::Window* new_focus) override;

  int width_in_chars_ = -1;
  bool dirty_ = false;
  bool delete_on_focus_loss_ = false;
};

class CMyEdit : public kit::Control<CMyEdit, CMyEditBase>, public ParamWatcher {
 public:
  static const kit::ControlType kType;

  // VO_FOCUSABLE, and VO_FLEX_WIDTH for a text datatype, else VO_CENTER_H.
  explicit CMyEdit(int datatype = 1);
  CMyEdit(const wv::gfx::RECT& rect, int datatype);

  // Sets VO_HAS_TOOLTIP, then watches the parameter, whose datatype becomes the edit's.
  void SetParameter(generic_parameter* parameter);
  int GetDatatype() const { return datatype_; }

  std::u16string GetHint() override;
  void Show() override;
  // n = widthInChars, or 6 for text and 4 for numbers, in the skin style "control_edit".
  wv::gfx::SIZE GetMinimumSize() override;
  wv::gfx::SIZE Measure(int available_width, int available_height) override;
  // The parameter's value text into the window; dirty cleared.
  void OnParameterChanged() override;
  // Read-only when the parameter is not editable.
  void OnParameterNotify38() override;
  // The window's text to the parameter (the spin control commits its buddy so).
  void CommitText();

 protected:
  void CommitText(const std::u16string& text) override;
  void ShowValueText() override { OnParameterChanged(); }

 private:
  int datatype_;
};

class CMyEdit2 : public kit::Control<CMyEdit2, CMyEditBase>, public has_features {
 public:
  static const kit::ControlType kType;

  CMyEdit2();
  ~CMyEdit2() override;

  control_addin<std::u16string, MetaData_filename>& TextControl() { return text_control_; }
  control_addin<short, MetaData_enum>& StyleControl() { return style_control_; }
  control_addin<bool, MetaData_none>& MultilineControl() { return multiline_control_; }

  void Show() override;
  // n = widthInChars or 6, in the font of the style index.
  wv::gfx::SIZE GetMinimumSize() override;
  // "Text" (index 0) and "Style" (index 1).
  bool GetFeatureInfo(int index, FeatureInfo* info) override;
  // The text value into the window; dirty cleared.
  void OnControlValueChanged(generic_control* control) override;

  // Live instances, for the tests of the temporary editor's lifetime.
  static int InstanceCount();

 protected:
  void CommitText(const std::u16string& text) override;
  bool IsMultiline() override { return multiline_control_.GetValue(); }
  void ShowValueText() override { OnControlValueChanged(&text_control_); }

 private:
  control_addin<std::u16string, MetaData_filename> text_control_{this};
  control_addin<short, MetaData_enum> style_control_{this};
  control_addin<bool, MetaData_none> multiline_control_{this};
};

class CMyEdit3 : public kit::Control<CMyEdit3, CMyEditBase>, public has_features {
 public:
  static const kit::ControlType kType;

  CMyEdit3();
  ~CMyEdit3() override;

  control_addin<std::u16string, MetaData_none>& TextControl() { return text_control_; }
  control_addin<std::u16string, MetaData_none>& StyleControl() { return style_control_; }
  control_addin<bool, MetaData_none>& MultilineControl() { return multiline_control_; }

  // ES_CENTER when the style carries 0x8, else ES_RIGHT when it carries 0x10.
  void Show() override;
  // n = widthInChars or 6, in the font of the lower-cased style name.
  wv::gfx::SIZE GetMinimumSize() override;
  void OnControlValueChanged(generic_control* control) override;

 protected:
  void CommitText(const std::u16string& text) override;
  bool IsMultiline() override { return multiline_control_.GetValue(); }
  void ShowValueText() override { OnControlValueChanged(&text_control_); }

 private:
  std::u16string StyleName();

  control_addin<std::u16string, MetaData_none> text_control_{this};
  control_addin<std::u16string, MetaData_none> style_control_{this};
  control_addin<bool, MetaData_none> multiline_control_{this};
};
