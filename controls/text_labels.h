// Painted text objects beyond CMyTextLabel (panel/text_label.h):
// - CMyTextButton: a CMyTextLabel that is a momentary push button on a design parameter (1.0 while
//   held by the left button or the space bar, 0.0 when released) and shows the parameter's state
//   in its text colour (on above 0.5, else off). Nothing in the system makes one; its listener
//   interface (ITextButtonListener) carries its two operations.
// - CMyTextLabel2: a label whose text, text style, word wrapping and mode are observed values
//   (the features "Text", "Style", "Mode", "Multiline"), edited in place: a click (press and
//   release on it) or Enter puts a temporary CMyEdit2 over it, joined to the same values, which
//   commits and deletes itself when it loses the focus. No editor opens while the mode reads
//   "Read-Only" or the object carries VO_READ_ONLY (CanEdit).
// - CMyTextLabel3: a CMyTextLabel2 with a fixed minimum size for short numeric texts.
//
// Under the UI lock, like every panel object.
#pragma once

#include <memory>
#include <string>

#include "engine/enum_list.h"
#include "panel/control_kit.h"
#include "panel/text_label.h"
#include "values/control.h"
#include "values/feature.h"

class CMyTextButton;

// What a text button tells its owner: the state (1.0 pressed, 0.0 released) and the context-menu
// commands chosen on it.
class ITextButtonListener {
 public:
  virtual ~ITextButtonListener() = default;
  virtual void OnStateChange(float state) = 0;
  virtual void OnMenuCommand(int view_kind, int command_id) = 0;
  CMyTextButton* button = nullptr;  // written by the button that owns the listener
};

class CMyTextButton : public kit::Control<CMyTextButton, CMyTextLabel> {
 public:
  static const kit::ControlType kType;

  // A label that is not transparent; the listener (owned) learns its button.
  explicit CMyTextButton(std::u16string text = {}, const wv::gfx::RECT& rect = {},
                         wv::gfx::COLORREF on_colour = 0x00FF00,
                         wv::gfx::COLORREF off_colour = 0x808080,
                         std::unique_ptr<ITextButtonListener> listener = nullptr);
  ~CMyTextButton() override;

  bool WantsMouseClicks() override { return true; }
  // The text colour follows the parameter: on above 0.5, else off.
  void OnParameterChanged() override;
  // Unless VO_READ_ONLY: the mouse capture and a press; then the default button-down handling.
  void OnLButtonDown(unsigned flags, int x, int y) override;
  // Only after this object's own press (it holds the capture): the release.
  void OnLButtonUp(unsigned flags, int x, int y) override;
  // The space bar presses and releases (marked used, so it does not toggle the engine).
  void OnKeyDown(unsigned nChar, unsigned nRepCnt, unsigned nFlags) override;
  void OnKeyUp(unsigned nChar, unsigned nRepCnt, unsigned nFlags) override;
  // To the listener only.
  void OnContextMenuCommand(int id, int x, int y) override;

  void Press();
  void Release();

 private:
  void Drive(float state);

  wv::gfx::COLORREF on_colour_;
  wv::gfx::COLORREF off_colour_;
  std::unique_ptr<ITextButtonListener> listener_;
};

class CMyTextLabel2 : public kit::Control<CMyTextLabel2, CPaintObject>, public has_features {
 public:
  static const kit::ControlType kType;

  // Keeps its size and flexes: SetFlags(0x9B2, true).
  CMyTextLabel2();
  ~CMyTextLabel2() override;

  control_addin<short, MetaData_enum>& StyleControl() { return style_; }
  control_addin<std::u16string, MetaData_filename>& TextControl() { return text_; }
  control_addin<bool, MetaData_none>& MultilineControl() { return multiline_; }
  control_std<short, MetaData_enum>& ModeControl() { return mode_; }

  bool WantsMouseClicks() override { return true; }
  // 4 x 4 in the panel view; elsewhere the extent of "8888.8" in the style's font.
  wv::gfx::SIZE GetMinimumSize() override;
  // The minimum size; with VO_KEEP_WIDTH or VO_KEEP_HEIGHT capped by the available size and
  // then raised to at least 10 each way.
  wv::gfx::SIZE Measure(int available_width, int available_height) override;
  void OnChar(unsigned nChar, unsigned nRepCnt, unsigned nFlags) override;
  // The text in the style (by category), 3 px in from every side, word-wrapped (one line unless
  // multiline), on the style's background when it has one.
  void Paint(wv::gfx::DeviceContext& dc) override;
  void OnLButtonDown(unsigned flags, int x, int y) override;
  void OnLButtonUp(unsigned flags, int x, int y) override;

  // False while the mode reads "Read-Only" or VO_READ_ONLY is set.
  virtual bool CanEdit();
  // Puts a temporary CMyEdit2 over the label, joined to its values, and gives it the focus.
  virtual void BeginEdit();

  bool GetFeatureInfo(int index, FeatureInfo* info) override;
  // The style, text or multiline value changed: repaint (the mode does not).
  void OnControlValueChanged(generic_control* control) override;

 protected:
  wv::gfx::SIZE SampleExtent();
  // `text` in the style (by category), 3 px in from every side, word-wrapped (one line unless
  // multiline), on the style's background when it has one.
  void PaintText(wv::gfx::DeviceContext& dc, const std::u16string& text);
  // Where a temporary editor goes over the label: the view base (else the parent) that owns it,
  // and the label's rectangle in that base's coordinates. Null without a parent.
  CVisualOb* EditorBase(wv::gfx::RECT* rect);

 private:
  control_addin<short, MetaData_enum> style_{this};
  control_addin<std::u16string, MetaData_filename> text_{this};
  control_addin<bool, MetaData_none> multiline_{this};
  control_std<short, MetaData_enum> mode_;
};

class CMyTextLabel3 : public kit::Control<CMyTextLabel3, CMyTextLabel2> {
 public:
  static const kit::ControlType kType;

  // As CMyTextLabel2 without VO_FLEX_HEIGHT.
  CMyTextLabel3();
  // The extent of "8888.8" plus 6 each way, in any view.
  wv::gfx::SIZE GetMinimumSize() override;
};
