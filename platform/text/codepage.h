// Conversions between the system's UTF-16 text and the 8-bit encodings it meets:
// Windows-1252 (single-byte text stored in designs, chunks and program files) and
// UTF-8 (text handed to a host, file names).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace wv {

// Invalid input becomes U+FFFD; a lone surrogate is written as U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view text);

// The longest prefix of `utf8` that fits in `max_bytes` without splitting a character.
std::size_t Utf8CutLength(std::string_view utf8, std::size_t max_bytes);

// Windows-1252. The five bytes the code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D)
// map to the C1 controls of the same number, as Windows does, so every byte round-trips.
// Characters without a byte become '?'.
char16_t Windows1252ToChar(unsigned char byte);
std::u16string Windows1252ToUtf16(std::string_view bytes);
std::string Utf16ToWindows1252(std::u16string_view text);

// Copies `text` into an 8-bit buffer of `size` bytes: at most size - 1 bytes (cut on a character
// boundary for UTF-8) and always terminated when size > 0. Answers the bytes written, without
// the terminator, and whether everything fitted.
struct CopyResult {
  std::size_t bytes = 0;
  bool complete = true;
};
CopyResult CopyUtf8ToBuffer(std::u16string_view text, char* buffer, std::size_t size);
CopyResult CopyWindows1252ToBuffer(std::u16string_view text, char* buffer, std::size_t size);

}  // namespace wv
