// The panel-side GUI objects that offer a choice or a text on the panel, each a painted field
// with GUI pins made by its module type's factory:
// - "ListEntry3" (ui_list_entry3): the text of the "Choice" item of "Item List"; focused (a click,
//   or Tab), it puts a temporary CMyComboBox3 over itself, joined to the same values, its list
//   open when a click brought the focus.
// - "WV Popup Menu" (ui_menu_popup): its "Heading"; a click, or Return, Space, Up or Down released
//   while focused, shows a popup menu of the "Item List" items (empty texts skipped); a choice
//   writes the item's value into "Choice", followed by 0 when "Momentary" is set.
// - "TextEntry3" (ui_text_entry3): its "Text", single line or wrapped ("Multiline"); focused, it
//   puts a temporary CMyEdit3 over itself, joined to the same text, style and multi-line values.
//   "Mouse Down" follows the left button on it.
// All three draw alike (PaintStyledText), add their "Menu Items" to the panel's right-click menu
// (a choice pulses its value, then 0, through "Menu Selection") and open no editor while
// "Writeable" is false (the default "1" keeps designs editable).
//
// Menu ids: the context-menu builder hands entry ids back to the object that added them; the
// base class sends 41300 and below to the design object and the popup takes 41551 and above for
// its item list. So a "Menu Items" value is given an entry only from 0 to 249 on the popup
// (41301..41550) and 0 to 498 on the other two (41301..41799), and the popup offers at most 249
// items (41551..41799): a value outside would land on another entry's meaning.
//
// Under the UI lock, like every panel object.
#pragma once

#include <string>

#include "panel/control_kit.h"
#include "values/gui_pin_typed.h"

class ContextMenuBuilder;

namespace gui_entries {

inline constexpr int kMenuItemsFirstId = 41301;
inline constexpr int kPopupItemFirstId = 41551;
inline constexpr int kLastMenuId = 41799;
inline constexpr int kPopupMaxItems = kLastMenuId - kPopupItemFirstId + 1;  // 249

// Draws `text` in the style named by `style` (lower-cased) inside the client area shrunk by 3 px:
// the style's background first unless it is transparent, then the text, greyed when `greyed`.
// `format` is the DrawText format without the alignment, which comes from the style (centred
// with 0x8, right with 0x10).
void PaintStyledText(CVisualOb& object, wv::gfx::DeviceContext& dc, const std::u16string& style,
                     const std::u16string& text, bool greyed, unsigned format);
// The extent of "8888.8" in the lower-cased style, plus 6 each way.
wv::gfx::SIZE MeasureStyledText(CVisualOb& object, const std::u16string& style);
// One builder entry per "Menu Items" item whose value lies in 0..max_value (id 41301 + value).
void AddMenuItemEntries(CVisualOb& target, ContextMenuBuilder* builder,
                        const std::u16string& menu_items, int max_value);

}  // namespace gui_entries

// What the three share: the pins common to all, the drawing steps, the right-click entries and
// the "Menu Selection" pulse.
class GuiEntryBase : public CPaintObject, public HasGuiPins {
 public:
  std::u16string GetHint() override { return hint_.GetValue(); }
  bool WantsMouseClicks() override { return true; }
  void AddContextMenuItems(ContextMenuBuilder* builder, int x, int y) override;
  void OnContextMenuCommand(int id, int x, int y) override;
  wv::gfx::SIZE Measure(int available_width, int available_height) override;

  // Whether the editor may open: "Writeable".
  virtual bool CanEdit() { return writeable_.GetValue(); }
  virtual void BeginEdit() = 0;

 protected:
  // Sets the flags the three share and attaches the shared pins under the given ids.
  GuiEntryBase(int style_id, int writeable_id, int greyed_id, int hint_id, int menu_items_id,
               int menu_selection_id);
  // The largest "Menu Items" value that gets an entry.
  virtual int MaxMenuItemValue() const { return gui_entries::kLastMenuId - 41301; }
  void Repaint() { InvalidateAll(false); }

  GuiPinIn<std::u16string> style_;
  GuiPinIn<bool> writeable_;
  GuiPinIn<bool> greyed_;
  GuiPinIn<std::u16string> hint_;
  GuiPinIn<std::u16string> menu_items_;
  GuiPinIn<int> menu_selection_;
};

class ui_list_entry3 : public kit::Control<ui_list_entry3, GuiEntryBase> {
 public:
  enum PinId {
    kChoice = 0,
    kItemList = 1,
    kStyle = 2,
    kWriteable = 3,
    kGreyed = 4,
    kHint = 5,
    kMenuItems = 6,
    kMenuSelection = 7
  };
  static const kit::ControlType kType;

  ui_list_entry3();
  ~ui_list_entry3() override;

  it_visual_ob* NewChildIterator() override { return new it_visual_ob_single(child_); }
  void TakeFocus() override;
  void Paint(wv::gfx::DeviceContext& dc) override;
  void OnLButtonDown(unsigned flags, int x, int y) override;
  // A notch steps "Choice" one item of "Item List", as a drop-down list steps a row: away from
  // the user the item before, towards the user the item after, none past an end. Not while
  // "Writeable" is off; an open list takes the wheel itself.
  bool MouseWheel(unsigned flags, int delta, int x, int y) override;
  void BeginEdit() override;
  CVisualOb* Editor() const { return child_; }

 private:
  GuiPinIn<int> choice_;
  GuiPinIn<std::u16string> item_list_;
  CVisualOb* child_ = nullptr;
  bool clicked_ = false;
};

class ui_menu_popup : public kit::Control<ui_menu_popup, GuiEntryBase> {
 public:
  enum PinId {
    kChoice = 0,
    kItemList = 1,
    kStyle = 2,
    kWriteable = 3,
    kGreyed = 4,
    kHint = 5,
    kMenuItems = 6,
    kMenuSelection = 7,
    kHeading = 8,
    kMomentary = 9
  };
  static const kit::ControlType kType;

  ui_menu_popup();

  void OnContextMenuCommand(int id, int x, int y) override;
  // Space pressed while focused is this object's key (the engine toggle does not get it).
  void OnKeyDown(unsigned nChar, unsigned nRepCnt, unsigned nFlags) override;
  void OnKeyUp(unsigned nChar, unsigned nRepCnt, unsigned nFlags) override;
  void Paint(wv::gfx::DeviceContext& dc) override;
  void OnLButtonDown(unsigned flags, int x, int y) override;
  // Shows the popup menu of the item list at the object's top-left.
  void BeginEdit() override;

 protected:
  int MaxMenuItemValue() const override { return gui_entries::kPopupItemFirstId - 41301 - 1; }

 private:
  GuiPinIn<int> choice_;
  GuiPinIn<std::u16string> item_list_;
  GuiPinIn<std::u16string> heading_;
  GuiPinIn<bool> momentary_;
};

class ui_text_entry3 : public kit::Control<ui_text_entry3, GuiEntryBase> {
 public:
  enum PinId {
    kText = 0,
    kStyle = 1,
    kMultiline = 2,
    kWriteable = 3,
    kGreyed = 4,
    kHint = 5,
    kMenuItems = 6,
    kMenuSelection = 7,
    kMouseDown = 8
  };
  static const kit::ControlType kType;

  ui_text_entry3();
  ~ui_text_entry3() override;

  it_visual_ob* NewChildIterator() override { return new it_visual_ob_single(child_); }
  void TakeFocus() override;
  void Paint(wv::gfx::DeviceContext& dc) override;
  void OnLButtonDown(unsigned flags, int x, int y) override;
  // Publishes "Mouse Down" false; the base's release does not run.
  void OnLButtonUp(unsigned flags, int x, int y) override;
  void BeginEdit() override;
  CVisualOb* Editor() const { return child_; }

 private:
  GuiPinIn<std::u16string> text_;
  GuiPinIn<bool> multiline_;
  GuiPinOut<bool> mouse_down_;
  CVisualOb* child_ = nullptr;
};
