/*
 * Draws three kinds of panel field (list, popup menu and text) and turns clicks, keys, wheel steps
 * and menu picks into pin values. The shared base attaches the common pins, measures the field and
 * pulses "Menu Selection"; the derived classes add their own pins and supply BeginEdit, which they
 * call only while CanEdit is true. The list and text fields cover themselves with one temporary
 * child editor connected to their own pins, while the popup fills the shared context-menu builder
 * and gets the pick back through OnContextMenuCommand. Menu ids carry the data: an offset from a
 * fixed first id is either an item's value or its index.
 */
#include "controls/gui_entries.h"

#include <algorithm>
#include <cstdlib>

#include "controls/control_fonts.h"
#include "controls/drop_lists.h"
#include "controls/my_edit.h"
#include "engine/enum_list.h"
#include "engine/module_registry.h"
#include "panel/context_menu.h"
#include "panel/skin.h"
#include "platform/gfx/device_context.h"
#include "platform/window/input.h"

namespace gui_entries {
namespace gui_entries_cpp {
namespace {

// Folds only A to Z, so "Normal" becomes "normal" while accented letters stay as they are. The
// argument is a copy, so the caller's style text is untouched.
std::u16string Lower(std::u16string text) {
  for (char16_t& c : text)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return text;
}

}  // namespace
}  // namespace gui_entries_cpp

void PaintStyledText(CVisualOb& object, wv::gfx::DeviceContext& dc, const std::u16string& style,
                     const std::u16string& text, bool greyed, unsigned format) {
  const std::u16string name = gui_entries_cpp::Lower(style);
  SkinFontSelector selector(controls::SkinOf(&object), dc, name, -1);
  const SkinFontInfo& info = controls::StyleNamed(&object, name);
  // Centre is tested first, so a style with both bits set is centred.
  if ((info.style & kSkinFontCentre) != 0) {
    format |= wv::gfx::DT_CENTER;
  } else if ((info.style & kSkinFontRight) != 0) {
    format |= wv::gfx::DT_RIGHT;
  }
  const wv::gfx::RECT client = object.GetClientArea();
  // The max calls keep the area from turning inside out on a tiny field: with client 0..4 the
  // right edge would be 1, left of the left edge 3, and is raised to 3, giving width 0.
  const wv::gfx::RECT area{client.left + 3, client.top + 3,
                           std::max(client.left + 3, client.right - 3),
                           std::max(client.top + 3, client.bottom - 3)};
  // A negative background also means no fill, even when the style is not marked transparent.
  if ((info.style & kSkinFontTransparent) == 0 && info.background >= 0)
    dc.FillRect(area, wv::gfx::Brush(static_cast<wv::gfx::COLORREF>(info.background)));
  dc.SetTextAlign(0);
  // The greyed branch does not pass `format`, so the alignment and line flags worked out above
  // affect only the normal branch.
  if (greyed) {
    dc.GrayString(text, area.left, area.top, area.Width(), area.Height());
  } else {
    dc.DrawText(text, area, format);
  }
  selector.Restore(dc);
}

wv::gfx::SIZE MeasureStyledText(CVisualOb& object, const std::u16string& style) {
  // A fixed sample is measured instead of the field's own text, so the size depends on the style
  // and does not change as the value does.
  const wv::gfx::SIZE text =
      controls::TextExtent(controls::StyleNamed(&object, gui_entries_cpp::Lower(style)), u"8888.8");
  // The 6 matches the 3 px that PaintStyledText takes off on each side; change both together.
  return {text.cx + 6, text.cy + 6};
}

void AddMenuItemEntries(CVisualOb& target, ContextMenuBuilder* builder,
                        const std::u16string& menu_items, int max_value) {
  if (builder == nullptr || menu_items.empty()) return;
  it_enum_list it(menu_items);
  // A "range" list of millions of values lists no more than the ids can carry.
  int listed = 0;
  // The counter advances for skipped items too, so at most 499 items are looked at, however many
  // of them get an entry.
  for (it.First(); !it.IsDone() && listed <= kLastMenuId - kMenuItemsFirstId; it.Next(), ++listed) {
    const enum_entry* e = it.CurrentItem();
    if (e->value < 0 || e->value > max_value) continue;
    // The id holds the item's value, not its position: value 7 gets 41308, and
    // OnContextMenuCommand subtracts the same base to get 7 back.
    builder->AddItem(&target, kMenuItemsFirstId + e->value, e->text, 101, kMenuItem);
  }
}

}  // namespace gui_entries

// ----- GuiEntryBase -----

GuiEntryBase::GuiEntryBase(int style_id, int writeable_id, int greyed_id, int hint_id,
                           int menu_items_id, int menu_selection_id) {
  SetFlags(VO_FOCUSABLE | VO_HAS_TOOLTIP | VO_FLEX_HEIGHT | VO_OWNED | VO_KEEP_HEIGHT |
               VO_FLEX_WIDTH | VO_KEEP_WIDTH,
           true);
  // Each call builds a new delegate, so no two pins share one.
  auto repaint = [this] { return new GuiPinUpdateDelegate_A([this] { Repaint(); }); };
  style_.Attach(this, style_id, repaint());
  writeable_.Attach(this, writeable_id, repaint());
  greyed_.Attach(this, greyed_id, repaint());
  // These three pins have no repaint delegate because none of them affects what is painted.
  hint_.Attach(this, hint_id, nullptr);
  menu_items_.Attach(this, menu_items_id, nullptr);
  menu_selection_.Attach(this, menu_selection_id, nullptr);
  // Unconnected, the pins read their declared defaults.
  style_.SetValueFromText(u"normal");
  // The "normal" and "1" here repeat the defaults declared in each kType below; keep them in step.
  writeable_.SetValueFromText(u"1");
}

void GuiEntryBase::AddContextMenuItems(ContextMenuBuilder* builder, int x, int y) {
  CPaintObject::AddContextMenuItems(builder, x, y);
  gui_entries::AddMenuItemEntries(*this, builder, menu_items_.GetValue(), MaxMenuItemValue());
}

void GuiEntryBase::OnContextMenuCommand(int id, int x, int y) {
  if (id < gui_entries::kMenuItemsFirstId || id > gui_entries::kLastMenuId) {
    CPaintObject::OnContextMenuCommand(id, x, y);
    return;
  }
  // The pulse: id 41308 writes 7 and then 0, so the pin rests at 0 between picks.
  menu_selection_ = id - gui_entries::kMenuItemsFirstId;
  menu_selection_ = 0;
}

wv::gfx::SIZE GuiEntryBase::Measure(int, int) {
  measured_ = gui_entries::MeasureStyledText(*this, style_.GetValue());
  return measured_;
}

// ----- "ListEntry3" -----

ui_list_entry3::ui_list_entry3()
    : Control(kStyle, kWriteable, kGreyed, kHint, kMenuItems, kMenuSelection) {
  choice_.Attach(this, kChoice, new GuiPinUpdateDelegate_A([this] { Repaint(); }));
  item_list_.Attach(this, kItemList, new GuiPinUpdateDelegate_A([this] { Repaint(); }));
}

// Done here rather than in a base destructor, because child_ and this class's NewChildIterator
// override are gone once the base destructors run.
ui_list_entry3::~ui_list_entry3() { DeleteOwnedChildren(); }

void ui_list_entry3::TakeFocus() {
  CPaintObject::TakeFocus();
  if (CanEdit()) BeginEdit();
}

void ui_list_entry3::Paint(wv::gfx::DeviceContext& dc) {
  gui_entries::PaintStyledText(*this, dc, style_.GetValue(),
                               EnumValueToText(item_list_.GetValue(), choice_.GetValue()),
                               greyed_.GetValue(), wv::gfx::DT_SINGLELINE);
}

void ui_list_entry3::OnLButtonDown(unsigned flags, int x, int y) {
  // The flag is up only during the base handler, so a BeginEdit reached from inside that call
  // knows a click caused it; focus gained by Tab finds it false.
  clicked_ = true;
  CPaintObject::OnLButtonDown(flags, x, y);
  clicked_ = false;
}

bool ui_list_entry3::MouseWheel(unsigned, int delta, int, int) {
  if (!CanEdit()) return false;
  // Integer division drops a partial notch: a delta smaller than WHEEL_DELTA takes no step, yet
  // the wheel still counts as handled.
  const int notches = delta / wv::win::WHEEL_DELTA;
  it_enum_list items(item_list_.GetValue());
  for (int n = 0; n < std::abs(notches); ++n) {
    // The choice is looked up again on each pass, so every step starts from the value the previous
    // one wrote. With values 5, 10, 20 and choice 10, one positive notch goes from index 1 to 0
    // and writes 5. A choice that is not in the list goes to the first item in either direction.
    const int from = items.SeekValue(choice_.GetValue()) ? items.CurrentItem()->index : -1;
    const int to = from < 0 ? 0 : from + (notches > 0 ? -1 : 1);
    if (to < 0 || !items.SeekIndex(to)) break;
    choice_ = items.CurrentItem()->value;
  }
  return true;
}

void ui_list_entry3::BeginEdit() {
  // A non-null child means an editor is already open, and a second one must not be stacked on it.
  if (child_ != nullptr) return;
  auto* combo = new CMyComboBox3();
  combo->SetRect(wv::gfx::RECT{0, 0, rect_.Width(), rect_.Height()});
  combo->SetDeleteOnFocusLoss(true);
  // The pins are joined before the combo is added and shown, so it works on this object's values
  // from the start.
  combo->ValuePin().ConnectTo(choice_.GetFeature());
  combo->ListPin().ConnectTo(item_list_.GetFeature());
  combo->StylePin().ConnectTo(style_.GetFeature());
  AddOwnedChild(combo);
  combo->Show();
  combo->NotifyParentClicked();
  // The calls above may already have removed the combo, so the pointer is compared with child_
  // before it is used again.
  if (clicked_ && child_ == combo) combo->ShowDropDown(true);
}

// ----- "WV Popup Menu" -----

ui_menu_popup::ui_menu_popup()
    : Control(kStyle, kWriteable, kGreyed, kHint, kMenuItems, kMenuSelection) {
  choice_.Attach(this, kChoice, new GuiPinUpdateDelegate_A([this] { Repaint(); }));
  item_list_.Attach(this, kItemList, new GuiPinUpdateDelegate_A([this] { Repaint(); }));
  heading_.Attach(this, kHeading, new GuiPinUpdateDelegate_A([this] { Repaint(); }));
  momentary_.Attach(this, kMomentary, nullptr);
  heading_.SetValueFromText(u"Menu");
}

void ui_menu_popup::OnContextMenuCommand(int id, int x, int y) {
  // Ids 41301 to 41550 are left to the base class, which treats them as "Menu Items" values; from
  // 41551 on they are indexes into the item list.
  if (id < gui_entries::kPopupItemFirstId || id > gui_entries::kLastMenuId) {
    GuiEntryBase::OnContextMenuCommand(id, x, y);
    return;
  }
  it_enum_list it(item_list_.GetValue());
  // The list is read afresh at the pick, so an index it no longer holds changes nothing. Id 41553
  // means index 2.
  if (!it.SeekIndex(id - gui_entries::kPopupItemFirstId)) return;
  choice_ = it.CurrentItem()->value;
  if (momentary_.GetValue()) choice_ = 0;
}

void ui_menu_popup::OnKeyDown(unsigned nChar, unsigned nRepCnt, unsigned nFlags) {
  // Space is claimed even when the field is not writeable, and the base handler does not see it;
  // the other opening keys are claimed only when editable and still reach the base.
  if (nChar == wv::win::VK_SPACE) {
    MarkKeyUsed();
    return;
  }
  // Return and the arrows open the menu at their release.
  if ((nChar == wv::win::VK_RETURN || nChar == wv::win::VK_UP || nChar == wv::win::VK_DOWN) &&
      CanEdit())
    MarkKeyUsed();
  CPaintObject::OnKeyDown(nChar, nRepCnt, nFlags);
}

void ui_menu_popup::OnKeyUp(unsigned nChar, unsigned nRepCnt, unsigned nFlags) {
  CPaintObject::OnKeyUp(nChar, nRepCnt, nFlags);
  if (nChar == wv::win::VK_RETURN || nChar == wv::win::VK_SPACE || nChar == wv::win::VK_UP ||
      nChar == wv::win::VK_DOWN) {
    if (CanEdit()) BeginEdit();
  }
}

void ui_menu_popup::Paint(wv::gfx::DeviceContext& dc) {
  gui_entries::PaintStyledText(*this, dc, style_.GetValue(), heading_.GetValue(),
                               greyed_.GetValue(), wv::gfx::DT_SINGLELINE);
}

void ui_menu_popup::OnLButtonDown(unsigned flags, int x, int y) {
  CPaintObject::OnLButtonDown(flags, x, y);
  if (CanEdit()) BeginEdit();
}

void ui_menu_popup::BeginEdit() {
  ContextMenuBuilder& builder = ContextMenuBuilder::Instance();
  // The builder is a shared instance, so entries left from an earlier menu must go first.
  builder.Clear();
  it_enum_list it(item_list_.GetValue());
  for (it.First(); !it.IsDone(); it.Next()) {
    const enum_entry* e = it.CurrentItem();
    // Items from index 249 on would get ids past the routed range.
    if (e->index >= gui_entries::kPopupMaxItems) break;
    if (e->text.empty()) continue;
    // The id uses the item's own index, not a count of entries added, so skipping an empty text at
    // index 1 still gives index 2 the id 41553 that the handler expects.
    builder.AddItem(this, gui_entries::kPopupItemFirstId + e->index, e->text, 100, kMenuItem);
  }
  const wv::gfx::POINT at = LocalToScreen(0, 0);
  builder.ShowMenu(at.x, at.y, GetHostWnd());
}

// ----- "TextEntry3" -----

ui_text_entry3::ui_text_entry3()
    : Control(kStyle, kWriteable, kGreyed, kHint, kMenuItems, kMenuSelection) {
  text_.Attach(this, kText, new GuiPinUpdateDelegate_A([this] { Repaint(); }));
  multiline_.Attach(this, kMultiline, new GuiPinUpdateDelegate_A([this] { Repaint(); }));
  mouse_down_.Attach(this, kMouseDown, nullptr);
}

ui_text_entry3::~ui_text_entry3() { DeleteOwnedChildren(); }

void ui_text_entry3::TakeFocus() {
  CPaintObject::TakeFocus();
  if (CanEdit()) BeginEdit();
}

void ui_text_entry3::Paint(wv::gfx::DeviceContext& dc) {
  unsigned format = wv::gfx::DT_WORDBREAK;
  if (!multiline_.GetValue()) format |= wv::gfx::DT_SINGLELINE;
  gui_entries::PaintStyledText(*this, dc, style_.GetValue(), text_.GetValue(), greyed_.GetValue(),
                               format);
}

void ui_text_entry3::OnLButtonDown(unsigned flags, int x, int y) {
  CPaintObject::OnLButtonDown(flags, x, y);
  // Published after the base handler, so listeners hear of the press once that handling is done.
  mouse_down_.SetValueAndNotifyAll(true);
}

void ui_text_entry3::OnLButtonUp(unsigned, int, int) { mouse_down_.SetValueAndNotifyAll(false); }

void ui_text_entry3::BeginEdit() {
  // As in the list field, one editor at a time; the pins are again joined before the editor is
  // shown.
  if (child_ != nullptr) return;
  auto* edit = new CMyEdit3();
  edit->SetRect(wv::gfx::RECT{0, 0, rect_.Width(), rect_.Height()});
  edit->SetDeleteOnFocusLoss(true);
  edit->TextControl().ConnectTo(text_.GetFeature());
  edit->StyleControl().ConnectTo(style_.GetFeature());
  edit->MultilineControl().ConnectTo(multiline_.GetFeature());
  AddOwnedChild(edit);
  edit->Show();
  edit->NotifyParentClicked();
}

// ----- Registrations -----

const kit::ControlType ui_list_entry3::kType{
    .id = u"ListEntry3",
    .display_text = u"Sub-Controls/List Entry3",
    .flags = CF_PANEL_VIEW | CF_STRUCTURE_VIEW,
    .gui_pins = {kit::IntIn(u"Choice", nullptr), kit::TextIn(u"Item List", nullptr),
                 kit::TextIn(u"Style", nullptr).Default(u"normal"),
                 kit::BoolIn(u"Writeable", nullptr).Default(u"1"), kit::BoolIn(u"Greyed", nullptr),
                 kit::TextIn(u"Hint", nullptr), kit::TextIn(u"Menu Items", nullptr),
                 kit::IntIn(u"Menu Selection", nullptr)},
};

// The order of gui_pins follows PinId, from "Choice" at 0 to "Momentary" at 9; the constructor
// attaches by those numbers, so a pin added or moved must change in both places.
const kit::ControlType ui_menu_popup::kType{
    .id = u"WV Popup Menu",
    .display_text = u"Sub-Controls/Popup Menu",
    .flags = CF_PANEL_VIEW | CF_STRUCTURE_VIEW,
    .gui_pins = {kit::IntIn(u"Choice", nullptr), kit::TextIn(u"Item List", nullptr),
                 kit::TextIn(u"Style", nullptr).Default(u"normal"),
                 kit::BoolIn(u"Writeable", nullptr).Default(u"1"), kit::BoolIn(u"Greyed", nullptr),
                 kit::TextIn(u"Hint", nullptr), kit::TextIn(u"Menu Items", nullptr),
                 kit::IntIn(u"Menu Selection", nullptr),
                 kit::TextIn(u"Heading", nullptr).Default(u"Menu"),
                 kit::BoolIn(u"Momentary", nullptr)},
};

// Here too the pin order must match this class's own PinId, which differs from the other two:
// "Text" is 0 and "Style" is 1.
const kit::ControlType ui_text_entry3::kType{
    .id = u"TextEntry3",
    .display_text = u"Sub-Controls/Text Entry3",
    .flags = CF_PANEL_VIEW | CF_STRUCTURE_VIEW,
    .gui_pins = {kit::TextIn(u"Text", nullptr), kit::TextIn(u"Style", nullptr).Default(u"normal"),
                 kit::BoolIn(u"Multiline", nullptr),
                 kit::BoolIn(u"Writeable", nullptr).Default(u"1"), kit::BoolIn(u"Greyed", nullptr),
                 kit::TextIn(u"Hint", nullptr), kit::TextIn(u"Menu Items", nullptr),
                 kit::IntIn(u"Menu Selection", nullptr), kit::BoolOut(u"Mouse Down", nullptr)},
};
