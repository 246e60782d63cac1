/*
 * Keeps the panel's view of keys, cursor and clock in the shared state of detail::G(), reached
 * under the UI lock.
 */
#include "platform/window/input.h"

#include "platform/window/core.h"
#include "platform/window/ui_lock.h"

namespace wv::win {

std::int16_t GetKeyState(int virtual_key) {
  UiLock lock;
  if (virtual_key < 0 || virtual_key > 255) return 0;
  const auto k = static_cast<std::size_t>(virtual_key);
  const auto& g = detail::G();
  // 0x8000 lands in the sign bit, so a held key reads negative: down and toggled gives 0x8001,
  // which is -32767.
  return static_cast<std::int16_t>((g.key_down[k] ? 0x8000 : 0) | (g.key_toggled[k] ? 1 : 0));
}

bool GetCursorPos(POINT* point) {
  UiLock lock;
  if (point != nullptr) *point = detail::G().cursor;
  return true;
}

void MarkKeyUsed() {
  UiLock lock;
  detail::G().key_used = true;
}

std::uint32_t timeGetTime() {
  UiLock lock;
  return detail::Now();
}

void SetClock(Clock* clock) {
  UiLock lock;
  detail::G().clock = clock;
}

}  // namespace wv::win
