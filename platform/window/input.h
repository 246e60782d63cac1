// Key state, cursor position and the millisecond clock, as panel code reads them.
//
// The key state and the cursor position are those of the input event being handled: the
// backends update them before each mouse or key event is dispatched, so a handler that asks
// whether Shift is down gets the answer for its own event. The clock is the system's steady
// clock unless a test installs its own. All three are process-wide, under the UI lock (each call
// takes it).
#pragma once

#include <cstdint>

#include "platform/gfx/geometry.h"

namespace wv::win {

using gfx::POINT;

// Virtual-key codes. Letters and digits are their upper-case ASCII codes ('A'..'Z', '0'..'9').
enum VirtualKey : int {
  VK_LBUTTON = 0x01,
  VK_RBUTTON = 0x02,
  VK_MBUTTON = 0x04,
  VK_BACK = 0x08,
  VK_TAB = 0x09,
  VK_RETURN = 0x0D,
  VK_SHIFT = 0x10,
  VK_CONTROL = 0x11,
  VK_MENU = 0x12,  // Alt
  VK_PAUSE = 0x13,
  VK_CAPITAL = 0x14,
  VK_ESCAPE = 0x1B,
  VK_SPACE = 0x20,
  VK_PRIOR = 0x21,  // Page Up
  VK_NEXT = 0x22,   // Page Down
  VK_END = 0x23,
  VK_HOME = 0x24,
  VK_LEFT = 0x25,
  VK_UP = 0x26,
  VK_RIGHT = 0x27,
  VK_DOWN = 0x28,
  VK_INSERT = 0x2D,
  VK_DELETE = 0x2E,
  VK_NUMPAD0 = 0x60,  // ..VK_NUMPAD9 = 0x69
  VK_MULTIPLY = 0x6A,
  VK_ADD = 0x6B,
  VK_SUBTRACT = 0x6D,
  VK_DECIMAL = 0x6E,
  VK_DIVIDE = 0x6F,
  VK_F1 = 0x70,  // ..VK_F12 = 0x7B
  VK_F4 = 0x73,
  VK_NUMLOCK = 0x90,
  VK_SCROLL = 0x91,
  // Punctuation keys of a US layout.
  VK_OEM_1 = 0xBA,  // ;
  VK_OEM_PLUS = 0xBB,
  VK_OEM_COMMA = 0xBC,
  VK_OEM_MINUS = 0xBD,
  VK_OEM_PERIOD = 0xBE,
  VK_OEM_2 = 0xBF,  // /
  VK_OEM_3 = 0xC0,  // `
  VK_OEM_4 = 0xDB,  // [
  VK_OEM_5 = 0xDC,  // backslash
  VK_OEM_6 = 0xDD,  // ]
  VK_OEM_7 = 0xDE,  // '
};

// The state of a key as of the event being handled: negative (high bit set) while it is down;
// bit 0 toggles on every press. Codes outside 0..255 answer 0.
std::int16_t GetKeyState(int virtual_key);

// The cursor's screen position as of the event being handled. Always true.
bool GetCursorPos(POINT* point);

// The key-down being handled was used: a window's OnKeyDown, or the OnChar that follows it, acted
// on it (OnPreTranslateKey answering true counts as well). In a top-level whose keyboard policy is
// KeyboardPolicy::kTypingOnly (an editor in a host's window) a key-down no window used goes on to
// the host's window as if that window had it, and its release with it: the space bar of the
// host's transport and its shortcuts keep working while a control of ours holds the keys.
// Outside the handlers of a key-down it changes nothing.
void MarkKeyUsed();

// Milliseconds of the installed clock (the steady clock by default); wraps after 49.7 days, so
// compare differences as unsigned.
std::uint32_t timeGetTime();

// A source of milliseconds. Tests install one to drive timers, tooltips, scroll-bar repeats and
// double-click times by hand.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::uint32_t Milliseconds() = 0;
};

// Installs `clock` (null: the steady clock again). The clock must outlive its installation.
void SetClock(Clock* clock);

}  // namespace wv::win
