/*
 * Turns the bytes of a skin's text files into lines and words, and maps a name from a design to an
 * existing native path. ReadSkinTextFile bounds the size and hands the bytes to
 * DecodeSkinTextLines; the two splitters then cut a line by different rules. Both lookups share
 * Find, which walks the name one part at a time from the given folder. Nothing is kept between
 * calls.
 */
#include "panel/skin_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/text/codepage.h"
#include "platform/text/paths.h"
#include "platform/text/wide_string.h"

namespace wv::skins {

namespace skin_files_cpp {
namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::span<const std::uint8_t> bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::uint8_t b = bytes[i];
    std::size_t extra = 0;
    // The smallest code point that needs this sequence length; a smaller decoded value is an
    // overlong form. C0 AF decodes to 0x2F, below 0x80, and is refused.
    std::uint32_t min = 0;
    std::uint32_t code = 0;
    if (b < 0x80) {
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      extra = 1, min = 0x80, code = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2, min = 0x800, code = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3, min = 0x10000, code = b & 0x07;
    } else {
      return false;
    }
    // i is below the size here, so the subtraction cannot wrap; a sequence cut off by the end of
    // the bytes is invalid.
    if (bytes.size() - i - 1 < extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
      code = (code << 6) | (bytes[i + k] & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

bool IsWordEnd(char16_t c) { return c == u' ' || c == u','; }
bool IsQuote(char16_t c) { return c == u'"' || c == u'\''; }

std::u16string_view TrimLeft(std::u16string_view text) {
  std::size_t start = 0;
  while (start < text.size() && IsSpace(text[start])) ++start;
  return text.substr(start);
}

enum class Kind { kFile, kFolder };

std::optional<std::string> Find(const std::string& folder, std::u16string_view name, Kind kind) {
  namespace fs = std::filesystem;
  std::vector<std::u16string_view> parts;
  std::size_t start = 0;
  // Runs one step past the last character so that the final part is closed without a trailing
  // separator: "Sub\KNOB.PNG" gives "Sub" and "KNOB.PNG".
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || IsPathSeparator(name[i])) {
      const std::u16string_view part = name.substr(start, i - start);
      start = i + 1;
      if (part.empty() || part == u".") continue;
      if (part == u"..") return std::nullopt;
      parts.push_back(part);
    }
  }
  std::string path = folder.empty() ? std::string(".") : folder;
  std::error_code error;
  for (std::size_t p = 0; p < parts.size(); ++p) {
    const std::string exact = Utf16ToUtf8(parts[p]);
    std::string found;
    const fs::path candidate = fs::path(path) / exact;
    // The exact spelling wins over names that differ only in case and saves listing the folder.
    if (fs::exists(candidate, error)) {
      found = candidate.string();
    } else {
      std::vector<std::string> matches;
      for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
        const std::string entry = it->path().filename().string();
        if (EqualsNoCase(Utf8ToUtf16(entry), parts[p])) matches.push_back(entry);
      }
      // A folder that cannot be listed counts as one without further matches, and the error must
      // not linger.
      error.clear();
      if (matches.empty()) return std::nullopt;
      // Directory order is unspecified; sorting makes the choice repeatable. "KNOB.png" comes
      // before "knob.png", since capitals have lower byte values.
      std::sort(matches.begin(), matches.end());
      found = (fs::path(path) / matches.front()).string();
    }
    path = found;
  }
  const bool want_folder = kind == Kind::kFolder;
  // The kind is tested only on the finished path. A name without parts leaves the folder itself,
  // which a folder lookup accepts and a file lookup refuses.
  if (want_folder ? !fs::is_directory(path, error) : !fs::is_regular_file(path, error))
    return std::nullopt;
  return path;
}

}  // namespace
}  // namespace skin_files_cpp

std::vector<std::u16string> DecodeSkinTextLines(std::span<const std::uint8_t> bytes) {
  // Dropped before decoding, or the mark would become the first character of the first line.
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
    bytes = bytes.subspan(3);
  const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // The choice is made for the whole text: one invalid sequence anywhere sends all of it through
  // Windows-1252.
  const std::u16string text =
      skin_files_cpp::IsValidUtf8(bytes) ? Utf8ToUtf16(raw) : Windows1252ToUtf16(raw);
  std::vector<std::u16string> lines;
  std::size_t start = 0;
  // A final line feed adds no empty line: "a\r\nb\n" gives "a" and "b", while "\n\n" gives two
  // empty lines.
  while (start < text.size()) {
    std::size_t end = text.find(u'\n', start);
    if (end == std::u16string::npos) end = text.size();
    std::size_t cut = end;
    if (cut > start && text[cut - 1] == u'\r') --cut;
    lines.emplace_back(text, start, cut - start);
    start = end + 1;
  }
  return lines;
}

std::optional<std::vector<std::u16string>> ReadSkinTextFile(const std::string& path) {
  std::error_code error;
  // Tested first because on some platforms a folder can be opened as a stream.
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return std::nullopt;
  // The file was opened at its end, so the position is its size; a failed query gives -1.
  const std::streamoff size = file.tellg();
  if (size < 0 || static_cast<std::uint64_t>(size) > kMaxSkinTextBytes) return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  file.seekg(0);
  // A short read fails the stream, so a file that shrank meanwhile gives nothing instead of zero
  // padding.
  if (!file.read(reinterpret_cast<char*>(bytes.data()), size)) return std::nullopt;
  return DecodeSkinTextLines(bytes);
}

// For the line "Big Knob", 12 ;x with its quotes, the first pass takes the quoted part up to the
// comma, the second takes 12, and the third stops at ;x, leaving the words Big Knob and 12.
std::vector<std::u16string> SplitGlobalLine(std::u16string_view line) {
  std::vector<std::u16string> words;
  std::u16string_view rest = line;
  while (!rest.empty()) {
    std::size_t from = 0;
    if (skin_files_cpp::IsQuote(rest[0])) {
      const std::size_t close = rest.find(rest[0], 1);
      // An unclosed quote takes the rest of the line.
      from = close == std::u16string_view::npos ? rest.size() : close;
    }
    std::size_t end = from;
    while (end < rest.size() && !skin_files_cpp::IsWordEnd(rest[end])) ++end;
    std::u16string word = Trim(rest.substr(0, end));
    // Each pass uses up one separator or the whole rest, so the loop ends; "a,,b" yields an empty
    // word in the middle, dropped below.
    rest = end < rest.size() ? rest.substr(end + 1) : std::u16string_view();
    // Tested while the quotes are still on, so a quoted word may begin with ';'.
    if (!word.empty() && word[0] == u';') break;
    rest = skin_files_cpp::TrimLeft(rest);
    if (!word.empty() && skin_files_cpp::IsQuote(word[0])) {
      word.erase(0, 1);
      if (!word.empty() && skin_files_cpp::IsQuote(word.back())) word.pop_back();
    }
    if (!word.empty()) words.push_back(std::move(word));
  }
  return words;
}

std::vector<std::u16string> SplitDescriptorLine(std::u16string_view line) {
  std::vector<std::u16string> words;
  std::u16string_view rest = line;
  while (!rest.empty()) {
    std::size_t separator = 0;
    while (separator < rest.size() && !skin_files_cpp::IsWordEnd(rest[separator])) ++separator;
    // "10,,20" gives "10" and then ",20" here. This exit comes before the ';' test, so a last word
    // that begins with ';' is kept.
    if (separator == 0 || separator == rest.size()) {
      words.emplace_back(rest);
      break;
    }
    std::u16string word(rest.substr(0, separator));
    rest = skin_files_cpp::TrimLeft(rest.substr(separator + 1));
    if (word[0] == u';') break;
    words.push_back(std::move(word));
  }
  return words;
}

std::optional<std::string> FindSkinFile(const std::string& folder, std::u16string_view name) {
  return skin_files_cpp::Find(folder, name, skin_files_cpp::Kind::kFile);
}

std::optional<std::string> FindSkinFolder(const std::string& folder, std::u16string_view name) {
  return skin_files_cpp::Find(folder, name, skin_files_cpp::Kind::kFolder);
}

std::u16string_view WithoutExtension(std::u16string_view name) {
  const std::size_t dot = name.rfind(u'.');
  if (dot == std::u16string_view::npos) return name;
  const std::size_t separator = FindLastSeparator(name);
  // In "a.b\knob" the dot belongs to the folder, so the name has no extension.
  if (separator != std::u16string_view::npos && separator > dot) return name;
  return name.substr(0, dot);
}

std::u16string_view ExtensionOf(std::u16string_view name) {
  const std::u16string_view stem = WithoutExtension(name);
  // A shorter stem means a dot follows it, so skipping one character stays within the name.
  return stem.size() == name.size() ? std::u16string_view() : name.substr(stem.size() + 1);
}

NativePathParts SplitNativePath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  // "/knob.png" keeps "/" as its folder, since an empty string would lose the root; "skins/a/"
  // gives "skins/a" and an empty file.
  return {slash == 0 ? std::string("/") : path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace wv::skins
