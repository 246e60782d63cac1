#include "panel/context_menu.h"

#include <algorithm>
#include <vector>

#include "document/doc_ob.h"
#include "panel/ui_lock.h"
#include "panel/visual_ob.h"

ContextMenuBuilder& ContextMenuBuilder::Instance() {
  // Never destroyed: panel objects that outlive static destruction still forget themselves here.
  static ContextMenuBuilder* builder = new ContextMenuBuilder();
  return *builder;
}

void ContextMenuBuilder::Add(CVisualOb* target, int id, std::u16string_view text, int group,
                             int kind, bool own_id) {
  wv::panel::UiLock lock;
  auto entry = std::make_unique<ContextMenuEntry>();
  entry->group = group;
  entry->id = id;
  entry->text = std::u16string(text);
  entry->target = target;
  entry->kind = kind;
  entry->own_id = own_id;
  entries_.push_back(std::move(entry));
}

void ContextMenuBuilder::AddItem(CVisualOb* target, int id, std::u16string_view text, int group,
                                 int kind) {
  Add(target, id, text, group, kind, false);
}

void ContextMenuBuilder::AddItemWithId(CVisualOb* target, int id, std::u16string_view text,
                                       int group, int kind) {
  Add(target, id, text, group, kind, true);
}

void ContextMenuBuilder::AddSubmenu(wv::win::HMENU popup, std::u16string_view text, int group) {
  Add(nullptr, static_cast<int>(popup), text, group, kMenuExistingPopup, false);
}

// 1. Entries sorted by group, stable.
// 2. For each: a separator where the group changes and the menu the entry joins already has items
//    (the top-level menu for kind 2, else the current one); every entry takes the next generated
//    id; kind 2 goes to the top-level menu, 3 opens a submenu in the current one, 4 closes the
//    innermost (ignored when none is open), the others are items with their own or the
//    generated id, checked for kind 1.
// 3. The menu is shown; the choice comes back to the owner as a command. A menu without items
//    (nothing under the click offered an entry) is not shown: it would be an empty sliver.
bool ContextMenuBuilder::ShowMenu(int x, int y, wv::win::Window* owner) {
  wv::panel::UiLock lock;
  if (menu_ == 0 || !wv::win::IsMenu(menu_)) menu_ = wv::win::CreatePopupMenu();
  if (menu_ == 0) return false;
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const auto& a, const auto& b) { return a->group < b->group; });
  wv::win::HMENU current = menu_;
  std::vector<wv::win::HMENU> open;
  int previous_group = -1;
  int next_id = kFirstGeneratedId;
  for (const auto& entry : entries_) {
    const int generated = next_id++;
    const wv::win::HMENU joins = entry->kind == kMenuExistingPopup ? menu_ : current;
    if (entry->kind != kMenuCloseSubmenu && entry->group != previous_group &&
        wv::win::GetMenuItemCount(joins) > 0) {
      wv::win::AppendMenu(joins, wv::win::MF_SEPARATOR, 0, u"");
    }
    previous_group = entry->group;
    switch (entry->kind) {
      case kMenuExistingPopup:
        wv::win::AppendMenu(menu_, wv::win::MF_POPUP, static_cast<std::uint32_t>(entry->id),
                            entry->text);
        break;
      case kMenuOpenSubmenu: {
        const wv::win::HMENU submenu = wv::win::CreatePopupMenu();
        if (submenu == 0) break;
        if (!wv::win::AppendMenu(current, wv::win::MF_POPUP, submenu, entry->text)) {
          wv::win::DestroyMenu(submenu);
          break;
        }
        open.push_back(submenu);
        current = submenu;
        break;
      }
      case kMenuCloseSubmenu:
        if (open.empty()) break;  // nothing open: a stray closing marker changes nothing
        open.pop_back();
        current = open.empty() ? menu_ : open.back();
        break;
      default: {
        const int id = entry->own_id ? entry->id : generated;
        const unsigned checked = entry->kind == kMenuItemChecked ? wv::win::MF_CHECKED : 0u;
        wv::win::AppendMenu(current, wv::win::MF_STRING | checked, static_cast<std::uint32_t>(id),
                            entry->text);
        break;
      }
    }
  }
  if (wv::win::GetMenuItemCount(menu_) <= 0) return false;
  return wv::win::TrackPopupMenu(menu_, wv::win::TPM_RIGHTBUTTON, x, y, owner);
}

void ContextMenuBuilder::Clear() {
  wv::panel::UiLock lock;
  entries_.clear();
  if (menu_ != 0) wv::win::DestroyMenu(menu_);
  menu_ = wv::win::CreatePopupMenu();
}

CVisualOb* ContextMenuBuilder::FindTarget(int id) {
  wv::panel::UiLock lock;
  for (const auto& entry : entries_)
    if (entry->id == id) return entry->target;
  return nullptr;
}

void ContextMenuBuilder::InvokeEntry(int index, int x, int y) {
  wv::panel::UiLock lock;
  if (index < 0 || static_cast<std::size_t>(index) >= entries_.size()) return;
  const ContextMenuEntry& entry = *entries_[static_cast<std::size_t>(index)];
  if (entry.target != nullptr) entry.target->OnContextMenuCommand(entry.id, x, y);
}

void ContextMenuBuilder::ForgetTarget(CVisualOb* target) {
  wv::panel::UiLock lock;
  for (const auto& entry : entries_)
    if (entry->target == target) entry->target = nullptr;
}

wv::win::HMENU ContextMenuBuilder::GetMenu() const {
  wv::panel::UiLock lock;
  return menu_;
}

std::vector<ContextMenuEntry> ContextMenuBuilder::Entries() const {
  wv::panel::UiLock lock;
  std::vector<ContextMenuEntry> copy;
  copy.reserve(entries_.size());
  for (const auto& entry : entries_) copy.push_back(*entry);
  return copy;
}

void MenuCommandRouter::RouteCommand(CVisualOb* target, int id, const std::u16string&, int x,
                                     int y) {
  if (target != nullptr) target->OnContextMenuCommand(id, x, y);
}

void MenuCommandRouter::ForwardToDesignObject(CDocOb* object, int view_kind, int id) {
  if (object != nullptr) object->OnMenuCommand(view_kind, id);
}
