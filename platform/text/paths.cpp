/*
 * Splits and converts stored UTF-16 paths purely as text, without asking the file system;
 * PathFileName builds on FindLastSeparator.
 */
#include "platform/text/paths.h"

#include "platform/text/codepage.h"

namespace wv {

bool HasDriveLetter(std::u16string_view path) {
  if (path.size() < 2 || path[1] != u':') return false;
  const char16_t c = path[0];
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

std::size_t FindLastSeparator(std::u16string_view path) {
  for (std::size_t i = path.size(); i-- > 0;) {
    if (IsPathSeparator(path[i])) return i;
  }
  return std::u16string_view::npos;
}

std::u16string PathFileName(std::u16string_view path) {
  const std::size_t sep = FindLastSeparator(path);
  return std::u16string(sep == std::u16string_view::npos ? path : path.substr(sep + 1));
}

std::string ToNativePath(std::u16string_view path) {
  std::string native = Utf16ToUtf8(path);
  // Working on the UTF-8 bytes is enough: multi-byte sequences hold only bytes from 0x80 up, so
  // none can match a backslash.
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  return native;
}

}  // namespace wv
