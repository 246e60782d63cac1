// Calls into a newer-interface module library. A module is outside this system: an exception
// that leaves it must not go further (the audio thread lets none out), so every call is made
// through these guards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace sdk3 {

// The most a module may hand the host at once: bytes of a pin value or of a message (either
// way), floats of a shared table (64 MiB). Sized like the files a design carries (images and
// MIDI files are read up to 64 MiB): a module asking more is refused, not served with an
// allocation and a copy of that size on the audio thread.
inline constexpr std::int32_t kMaxValueBytes = std::int32_t{1} << 24;
inline constexpr std::int32_t kMaxSharedTableFloats = std::int32_t{1} << 24;
// The requests refused for these bounds, each reported once per module type (and a message to the
// panel that its queue could not take).
enum Limit : unsigned {
  kLimitSharedTable = 1,
  kLimitPinValue = 2,
  kLimitMessageToPanel = 4,
  kLimitMessageToDsp = 8,
  kLimitPanelQueueFull = 16,
};
// The most pins of each section (run-time, panel) and parameters a module's XML may describe.
inline constexpr int kMaxPins = 1024;
inline constexpr int kMaxParameters = 1024;
// The longest name (of a module, its id and group, a pin, a parameter, a host control) a module's
// XML may give, in UTF-16 code units: the older module interface hands a module's id and name in
// 100-byte buffers, 99 characters and the terminator, and a module library's names are held to
// that whichever interface it uses.
inline constexpr int kMaxNameLength = 99;
// The most modules one description may hold: the first ones in the text are read, the rest left
// out with one message. Each keeps at most kMaxPins pins of each section and kMaxParameters
// parameters, so this bounds what a description's records take (about 2 MB a full module).
inline constexpr int kMaxModules = 64;
// The longest module library path a record keeps, in UTF-16 code units: Linux opens no longer
// path (PATH_MAX, 4096 bytes). A stored design's longer one is shortened in its middle, which
// keeps the file name its library is found by.
inline constexpr std::size_t kMaxLibraryPathLength = 4096;

// Runs `call`; true when it returned without an exception and, for an integer result, answered
// 0 (success).
template <typename Call>
bool CallModule(Call call) noexcept {
  try {
    if constexpr (std::is_void_v<decltype(call())>) {
      call();
      return true;
    } else {
      return call() == 0;
    }
  } catch (...) {
    return false;
  }
}

// Runs `call` for its side effects; false only when an exception left it.
template <typename Call>
bool CallModuleIgnoringResult(Call call) noexcept {
  try {
    call();
    return true;
  } catch (...) {
    return false;
  }
}

// Copies `text` into a module's buffer of `capacity` characters: at most capacity - 1
// characters and a terminating zero; nothing for a capacity of 0 or less or a null buffer.
inline void CopyToModule(std::u16string_view text, std::int32_t capacity,
                         char16_t* buffer) noexcept {
  if (buffer == nullptr || capacity <= 0) return;
  const std::size_t room = static_cast<std::size_t>(capacity) - 1;
  const std::size_t count = text.size() < room ? text.size() : room;
  for (std::size_t i = 0; i < count; ++i) buffer[i] = text[i];
  buffer[count] = u'\0';
}

}  // namespace sdk3
