// Path pieces on wide text. Paths stored in designs may come from Windows: both '\' and '/'
// separate, and a leading drive letter ("C:") marks a path from another machine.
#pragma once

#include <string>
#include <string_view>

namespace wv {

constexpr bool IsPathSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// "C:" or "c:\..." at the start.
bool HasDriveLetter(std::u16string_view path);

// Index of the last separator, or npos.
std::size_t FindLastSeparator(std::u16string_view path);

// The part after the last separator (the whole text when there is none).
std::u16string PathFileName(std::u16string_view path);

// A stored path as a Linux file name: UTF-8, with '\' turned into '/'. A drive letter is kept
// as it stands, so such a path simply does not exist here and callers fall back.
std::string ToNativePath(std::u16string_view path);

}  // namespace wv
