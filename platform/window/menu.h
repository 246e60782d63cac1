// Popup menus.
//
// Menus live in one process-wide table (under the UI lock) and are named by handles that fit in
// 32 bits, never 0, so a handle can travel as an int32. A submenu appended with MF_POPUP belongs
// to its menu and is destroyed with it.
//
// TrackPopupMenu is not modal: it copies the menu, shows the copy and returns at once. A choice
// later posts a command message (Window::OnCommand) to the owner; Escape, a click elsewhere or the
// owner's destruction close the menu without one. One menu is open at a time: opening another
// closes the first. Items are drawn in the 12-px sans-serif face; the menu is kept on screen, and
// a level taller than the screen gets the screen's height and scrolls (keys, wheel, and arrows
// that scroll while the pointer rests on them), keeping the highlighted row in view.
// While it is open the keyboard goes to it: Up and Down move the highlight, Page Down and Page Up
// a view's worth, Right and Enter open a submenu, Left and Escape close one, Enter chooses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/gfx/geometry.h"

namespace wv::win {

class Window;

using HMENU = std::uint32_t;

// AppendMenu and CheckMenuItem flags.
inline constexpr unsigned MF_STRING = 0x0000;
inline constexpr unsigned MF_UNCHECKED = 0x0000;
inline constexpr unsigned MF_BYCOMMAND = 0x0000;
inline constexpr unsigned MF_CHECKED = 0x0008;
inline constexpr unsigned MF_POPUP = 0x0010;
inline constexpr unsigned MF_BYPOSITION = 0x0400;
inline constexpr unsigned MF_SEPARATOR = 0x0800;

// TrackPopupMenu flags: with TPM_RIGHTBUTTON either button chooses, else the left one only.
inline constexpr unsigned TPM_LEFTBUTTON = 0x0000;
inline constexpr unsigned TPM_RIGHTBUTTON = 0x0002;

// A new empty menu; 0 when the table is full.
HMENU CreatePopupMenu();
bool IsMenu(HMENU menu);
// Destroys the menu and its submenus.
bool DestroyMenu(HMENU menu);

// Appends an item: MF_STRING with command `id`, MF_SEPARATOR, or MF_POPUP with the submenu
// handle in `id` (a menu that belongs to no other menu, and not this menu or one that holds it).
// MF_CHECKED starts the item checked.
bool AppendMenu(HMENU menu, unsigned flags, std::uintptr_t id, std::u16string_view text);

// Sets or clears the check mark of the item with command `item` (MF_BYCOMMAND, searched in
// submenus too) or at position `item` (MF_BYPOSITION). Answers the previous state (MF_CHECKED or
// MF_UNCHECKED), or -1 when there is no such item.
int CheckMenuItem(HMENU menu, unsigned item, unsigned flags);

// The number of items (separators count), or -1 for no such menu.
int GetMenuItemCount(HMENU menu);

// The item at `position`: its command id (0 for a separator, -1 for a submenu or no such item);
// its submenu (0 when it has none); its text (empty for none); its state, MF_CHECKED,
// MF_SEPARATOR and MF_POPUP or'ed (-1 for no such item).
int GetMenuItemID(HMENU menu, int position);
HMENU GetSubMenu(HMENU menu, int position);
std::u16string GetMenuString(HMENU menu, int position);
int GetMenuState(HMENU menu, int position);

// Shows a copy of the menu with its top-left at screen point (x, y) (moved so that it stays on
// the screen) for the owner window. False when the menu or the owner's window does not exist.
bool TrackPopupMenu(HMENU menu, unsigned flags, int x, int y, Window* owner);

// Closes the open menu, if any, without a command.
void EndMenu();

// The screen rectangle of open menu level `level` (0: the menu, 1: its open submenu, ...);
// false when no such level is open. For tests and tools that drive menus.
bool GetOpenMenuRect(int level, gfx::RECT* rect);

}  // namespace wv::win
