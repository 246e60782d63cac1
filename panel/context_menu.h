// Context menus: the process-wide collector of menu entries and the router of commands that carry
// their own ids.
//
// A right click asks the object under the mouse and each of its ancestors for entries
// (CVisualOb::AddContextMenuItems); they land in the ContextMenuBuilder, which sorts them into
// groups (a separator between groups), gives every entry a generated command id (41301 + its
// position after sorting), shows the menu and, when the command comes back to the view, delivers
// the chosen entry to the object that added it (InvokeEntry), or finds the object that added an
// entry with an id of its own (FindTarget). Entries live from the Clear that starts a menu until
// the next Clear; a panel object destroyed meanwhile is forgotten, so no late command reaches it.
//
// Entry kinds: 0 an item, 1 an item with a check mark, 2 an existing popup menu appended as a
// submenu of the top-level menu (its handle in the id), 3 opens a nested submenu labelled with the
// entry's text, 4 closes the innermost nested submenu.
//
// The builder is made on first use and lives until the process ends. Every call takes the UI lock.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window/menu.h"

class CDocOb;
class CVisualOb;

namespace wv::win {
class Window;
}

enum ContextMenuKind : int {
  kMenuItem = 0,
  kMenuItemChecked = 1,
  kMenuExistingPopup = 2,
  kMenuOpenSubmenu = 3,
  kMenuCloseSubmenu = 4,
};

class IContextMenuBuilder {
 public:
  virtual ~IContextMenuBuilder() = default;
  // Sorts, builds and shows the menu at a screen point for `owner`, whose OnCommand receives the
  // choice; answers whether the menu was shown (a menu without items is not).
  virtual bool ShowMenu(int x, int y, wv::win::Window* owner) = 0;
  // An entry with a generated command id; `id` is what the target's OnContextMenuCommand gets.
  virtual void AddItem(CVisualOb* target, int id, std::u16string_view text, int group,
                       int kind = kMenuItem) = 0;
  // An entry whose menu item carries `id` itself.
  virtual void AddItemWithId(CVisualOb* target, int id, std::u16string_view text, int group,
                             int kind = kMenuItem) = 0;
  // An existing popup menu, appended to the top-level menu as a submenu.
  virtual void AddSubmenu(wv::win::HMENU popup, std::u16string_view text, int group) = 0;
};

struct ContextMenuEntry {
  int group = 0;
  int id = 0;  // kind 2: the popup menu's handle
  std::u16string text;
  CVisualOb* target = nullptr;
  int kind = kMenuItem;
  bool own_id = false;
};

class ContextMenuBuilder final : public IContextMenuBuilder {
 public:
  // Generated command ids: 41301 + an entry's position after sorting; the views route 41301 to
  // 41800 back to the builder.
  static constexpr int kFirstGeneratedId = 41301;
  static constexpr int kLastRoutedId = 41800;

  static ContextMenuBuilder& Instance();

  bool ShowMenu(int x, int y, wv::win::Window* owner) override;
  void AddItem(CVisualOb* target, int id, std::u16string_view text, int group,
               int kind = kMenuItem) override;
  void AddItemWithId(CVisualOb* target, int id, std::u16string_view text, int group,
                     int kind = kMenuItem) override;
  void AddSubmenu(wv::win::HMENU popup, std::u16string_view text, int group) override;

  // Deletes the entries and starts a new empty menu.
  void Clear();
  // The target of the first entry whose id is `id`, or null.
  CVisualOb* FindTarget(int id);
  // Entry `index` (in sorted order) delivered to its target's OnContextMenuCommand(entry id, x,
  // y); an index outside the entries, or an entry without target, does nothing.
  void InvokeEntry(int index, int x, int y);
  // Entries of `target` keep their places and lose their target.
  void ForgetTarget(CVisualOb* target);

  // The menu as last built (0 before the first Clear), and a copy of the entries in their current
  // order; for tests and tools.
  wv::win::HMENU GetMenu() const;
  std::vector<ContextMenuEntry> Entries() const;

 private:
  ContextMenuBuilder() = default;
  ~ContextMenuBuilder() override = default;
  void Add(CVisualOb* target, int id, std::u16string_view text, int group, int kind, bool own_id);

  wv::win::HMENU menu_ = 0;
  std::vector<std::unique_ptr<ContextMenuEntry>> entries_;
};

// Delivers menu commands that carry their own ids: a member of the application object.
class MenuCommandRouter {
 public:
  MenuCommandRouter() = default;
  MenuCommandRouter(const MenuCommandRouter&) = delete;
  MenuCommandRouter& operator=(const MenuCommandRouter&) = delete;

  // target->OnContextMenuCommand(id, x, y); the text is not used. A null target does nothing.
  void RouteCommand(CVisualOb* target, int id, const std::u16string& text, int x, int y);
  // object->OnMenuCommand(view_kind, id).
  void ForwardToDesignObject(CDocOb* object, int view_kind, int id);
  // Two queries the application may ask; both answer false.
  bool ReservedQuery1() const { return false; }
  bool ReservedQuery2() const { return false; }
};
