// The files of a skin folder: reading its text files ("global.txt" and image descriptors), cutting
// their lines into words, and finding files by the names that designs and skins give them.
//
// Names come from designs made on Windows: '\' separates like '/', and names match files without
// regard to case (ASCII and Latin-1 letters), so "Sub\KNOB.PNG" finds sub/knob.png. A name never
// leaves the folder it is looked up in: ".." finds nothing, and "." and empty parts are skipped.
//
// Any thread; these functions share no state.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace wv::skins {

// Text files larger than this are not read (as if they could not be opened).
inline constexpr std::size_t kMaxSkinTextBytes = std::size_t{1} << 20;

// The lines of a skin text file: UTF-8 when the bytes are valid UTF-8, else Windows-1252. A
// UTF-8 byte-order mark is dropped; lines end at a line feed, and a carriage return before it
// is dropped.
std::vector<std::u16string> DecodeSkinTextLines(std::span<const std::uint8_t> bytes);
// Reads a text file (a native path); nothing when it cannot be opened or is too large.
std::optional<std::vector<std::u16string>> ReadSkinTextFile(const std::string& path);

// Words of a "global.txt" line: a word runs to a blank or comma; a word that opens with a
// double or single quote runs to the same quote first, which lets it hold blanks, and loses its
// quotes; words are trimmed of white space (tabs do not separate); a word that begins with ';'
// ends the line; empty words are dropped.
std::vector<std::u16string> SplitGlobalLine(std::u16string_view line);
// Words of an image descriptor line: a word runs to the first blank or comma at position 1 or
// later, untrimmed, and the rest is trimmed of leading white space; a word that begins with ';'
// then ends the line. When the rest has no separator after its first character, the whole rest
// is one last word (so ",20" stays one word and reads as 0).
std::vector<std::u16string> SplitDescriptorLine(std::u16string_view line);

// Finds `name` (a relative path with '\' or '/') below the native folder `folder`, matching each
// part without regard to case (an exact match first; otherwise the first in name order). Answers
// the native path of a regular file (or, for FindSkinFolder, a folder), or nothing.
std::optional<std::string> FindSkinFile(const std::string& folder, std::u16string_view name);
std::optional<std::string> FindSkinFolder(const std::string& folder, std::u16string_view name);

// The name without its extension: without the part from the last '.' on, unless a separator
// comes after that '.'.
std::u16string_view WithoutExtension(std::u16string_view name);
// The extension after the last '.' (empty when there is none).
std::u16string_view ExtensionOf(std::u16string_view name);

// A native path cut into its folder and its last part (the folder is "." for a bare name).
struct NativePathParts {
  std::string folder;
  std::string file;
};
NativePathParts SplitNativePath(const std::string& path);

}  // namespace wv::skins
