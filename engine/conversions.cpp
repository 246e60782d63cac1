/*
 * Shared conversions as free functions without state. Text and encoding calls mostly check for
 * null or a bad size here and then hand over to the wv helpers, so the parsing and encoding rules
 * live there. Several names lead to one conversion and must go on agreeing: StringToInt and
 * WStringToInt, or AnsiToWString with its two forwarding versions. The path functions build on
 * each other, with ExtensionDot alone deciding where an extension starts.
 */
#include "engine/conversions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/archive/archive.h"
#include "platform/system/message_box.h"
#include "platform/text/codepage.h"
#include "platform/text/numbers.h"
#include "platform/text/paths.h"
#include "platform/text/wide_string.h"

namespace conversions_cpp {
namespace {

// The clamp is done in 64 bits before the cast, so a result that is too large ends at the nearest
// int limit instead of wrapping.
int SaturateToInt(std::int64_t v) {
  return static_cast<int>(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
}

// A view can carry NUL characters inside its length; this cuts at the first one and copies
// nothing.
std::u16string_view UpToNul(std::u16string_view text) {
  const auto nul = text.find(u'\0');
  return nul == std::u16string_view::npos ? text : text.substr(0, nul);
}

// Index of the dot that starts the extension, scanning from the last character towards the
// second; npos when a separator comes first, no dot is found, or the dot starts a name
// (".hidden", "x\\.hidden").
std::size_t ExtensionDot(std::u16string_view path) {
  // The loop stops at index 1, so path[i - 1] is always readable and an empty path ends at once.
  // In "a.b" it tests 2, then 1, and answers 1.
  for (std::size_t i = path.size(); i-- > 1;) {
    if (wv::IsPathSeparator(path[i])) return std::u16string_view::npos;
    if (path[i] == u'.') {
      return wv::IsPathSeparator(path[i - 1]) ? std::u16string_view::npos : i;
    }
  }
  return std::u16string_view::npos;
}

}  // namespace
}  // namespace conversions_cpp

int SamplesToMilliseconds(int samples, int rate) {
  if (rate <= 0) return 0;
  const std::int64_t s = samples;
  const std::int64_t r = rate;
  // Whole seconds and the rest are converted apart; adding r / 2 rounds the rest to the nearest
  // millisecond. 120 samples at 44100 give (120000 + 22050) / 44100 = 3.
  return conversions_cpp::SaturateToInt((s / r) * 1000 + ((s % r) * 1000 + r / 2) / r);
}

int MillisecondsToSamples(int ms, int rate) {
  if (rate <= 0) return 0;
  const std::int64_t m = ms;
  const std::int64_t r = rate;
  // Unlike the other direction, the fraction is cut off: 3 ms at 44100 is 132.3 samples and gives
  // 132, which SamplesToMilliseconds turns back into 3.
  return conversions_cpp::SaturateToInt(r * (m / 1000) + r * (m % 1000) / 1000);
}

// The names are string literals: they stay valid for the whole run and must not be freed or
// changed.
const char* EventTypeName(int type) {
  // clang-format off
  switch (type) {
    case 1: return "UET_SUSPEND";
    case 3: return "UET_RUN_FUNCTION";
    case 4: return "UET_IO_FUNC";
    case 5: return "UET_UI_NOTIFY";
    case 6: return "UET_PROG_CHANGE";
    case 23: return "UET_DEACTIVATE_VOICE";
    case 100: return "UET_EVENT_SETPIN";
    case 101: return "UET_EVENT_STREAMING_START";
    case 102: return "UET_EVENT_STREAMING_STOP";
    case 103: return "UET_EVENT_MIDI";
    default: return "UnKnowen";
  }
  // clang-format on
}

void SwapEndian32(void* words, int count) {
  auto* bytes = static_cast<unsigned char*>(words);
  // Working byte by byte, the swap needs no aligned pointer. Bytes 01 02 03 04 become 04 03 02 01,
  // and a count of 0 or less changes nothing.
  for (int i = 0; i < count; ++i, bytes += 4) {
    std::swap(bytes[0], bytes[3]);
    std::swap(bytes[1], bytes[2]);
  }
}

bool IsDenormal(float value) {
  std::uint32_t bits;
  // Copies the bit pattern, because reading a float through an integer pointer is undefined
  // behaviour.
  std::memcpy(&bits, &value, sizeof bits);
  if (value == 0.0f) return false;
  return (bits & 0x7FF00000u) == 0 && (bits & 0x000FFFFFu) != 0;
}

double StringToDouble(std::u16string_view text) { return wv::ParseDouble(text).value; }

int StringToInt(std::u16string_view text, int radix) { return wv::ParseInt(text, radix).value; }

float WStringToFloat(std::u16string_view text) {
  return static_cast<float>(wv::ParseDouble(text).value);
}

int WStringToInt(std::u16string_view text, int radix) { return wv::ParseInt(text, radix).value; }

int TextToIntOrDefault(const char16_t* text, int default_value) {
  // The default stands in only for null or empty text. Text such as "abc" goes to the parser and
  // gives 0, not the default.
  if (text == nullptr || text[0] == 0) return default_value;
  return wv::ParseInt(std::u16string_view(text), 10).value;
}

int LookupNamedValue(std::u16string_view text, const NamedValue* table, int count,
                     int default_value, std::u16string_view error_text) {
  if (text.empty()) return default_value;
  // A null table skips the search but still reaches the error message below. Entries with a null
  // name are passed over, since a view cannot be built from null.
  for (int i = 0; table != nullptr && i < count; ++i) {
    if (table[i].name != nullptr && text == std::u16string_view(table[i].name)) {
      return table[i].value;
    }
  }
  wv::ShowMessage(error_text, wv::kMbOk | wv::kMbIconError);
  return default_value;
}

std::u16string IntToText(int value) { return wv::FormatWide("%d", value); }

std::u16string DoubleToTrimmedText(double value) {
  std::string text = wv::Format("%f", value);
  // "%f" writes six decimals: 2.5 goes from "2.500000" to "2.5", and 3 from "3.000000" through
  // "3." to "3". Text without a point, such as "inf", is left whole.
  if (text.find('.') != std::string::npos) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  return wv::Widen(text);
}

std::u16string FloatToText(float value, int decimals) {
  // Smaller magnitudes get more decimals: 0 shows as "0.0", 0.05 as "0.0500", 2.5 as "2.50", 50 as
  // "50.0" and 440 as "440". The upper limits belong to their step, so 10 shows as "10.00".
  if (decimals < 0) {
    const double x = std::fabs(static_cast<double>(value));
    if (x == 0.0) {
      decimals = 1;
    } else if (x < static_cast<double>(0.1f)) {
      decimals = 4;
    } else if (x <= 10.0) {
      decimals = 2;
    } else if (x <= 100.0) {
      decimals = 1;
    } else {
      decimals = 0;
    }
  }
  std::string text = wv::Format("%.*f", decimals, static_cast<double>(value));
  // A small negative value rounded to zero ("-0.00") loses its sign; "-0" alone stays.
  if (text.size() > 3 && text[0] == '-' && value > -1.0f &&
      std::all_of(text.begin() + 3, text.end(), [](char c) { return c == '0'; })) {
    text.erase(0, 1);
  }
  return wv::Widen(text);
}

int WideToAnsi(std::u16string_view text, char* buffer, int n) {
  // A null or zero-length buffer also answers 0 and is left untouched. Past this test n is
  // positive, so the cast to size_t below cannot turn a negative into a huge length.
  if (buffer == nullptr || n <= 0) return 0;
  if (text.empty()) {
    buffer[0] = 0;
    return 0;
  }
  const wv::CopyResult r = wv::CopyUtf8ToBuffer(text, buffer, static_cast<std::size_t>(n));
  // The count from the copy leaves out the terminator, hence the + 1: "abc" in a buffer of 8
  // answers 4.
  return r.complete ? static_cast<int>(r.bytes) + 1 : 0;
}

void WideToWindows1252(std::u16string_view text, char* buffer, int n) {
  if (buffer == nullptr || n <= 0) return;
  wv::CopyWindows1252ToBuffer(text, buffer, static_cast<std::size_t>(n));
}

std::u16string Windows1252ToWide(const char* text) {
  return text == nullptr ? std::u16string() : wv::Windows1252ToUtf16(text);
}

std::u16string AnsiToWString(const char* text) {
  return text == nullptr ? std::u16string() : wv::Utf8ToUtf16(text);
}

std::u16string AnsiToWString2(const char* text) { return AnsiToWString(text); }

std::u16string Utf8ToWString(const char* text) { return AnsiToWString(text); }

std::string WideToAnsiString(std::u16string_view text) { return wv::Utf16ToUtf8(text); }

std::string WideToAnsiString2(std::u16string_view text) { return wv::Utf16ToUtf8(text); }

std::string WStringToAnsiString(std::u16string_view text) { return wv::Utf16ToUtf8(text); }

std::u16string StdStringToCString(std::string_view text) { return wv::Utf8ToUtf16(text); }

// Keeps the full length, embedded NULs included, where WStringToCString cuts at the first one.
std::u16string CStringToWString(std::u16string_view text) { return std::u16string(text); }

std::u16string WStringToCString(std::u16string_view text) {
  return std::u16string(conversions_cpp::UpToNul(text));
}

void CopyToWideBuffer(std::u16string_view text, char16_t* buffer, int n) {
  if (buffer == nullptr || n <= 0) return;
  // With "abc" and n = 5, count is 4, three characters are copied and the terminator goes to index
  // 3. With n = 3, count is 3 and the text takes all the room.
  const std::size_t count = std::min(text.size() + 1, static_cast<std::size_t>(n));
  const std::size_t from_text = std::min(count, text.size());
  std::copy_n(text.data(), from_text, buffer);
  if (count > text.size()) buffer[text.size()] = 0;
}

std::int32_t MakeFourCharCode(std::u16string_view text) {
  std::u16string padded(text);
  // Four blanks are added whatever the length, so indexes 0 to 3 exist even for empty text. "ab"
  // packs to 0x61622020; characters after the fourth are ignored, and PackFourBytes keeps only the
  // low byte of each.
  padded += u"    ";
  return PackFourBytes(padded[0], padded[1], padded[2], padded[3]);
}

std::u16string FourCharCodeToText(std::int32_t code) {
  std::string bytes;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = static_cast<char>((static_cast<std::uint32_t>(code) >> shift) & 0xFF);
    // The first zero byte ends the text, so 0x61620000 gives "ab", while the blanks of 0x61622020
    // stay in the result.
    if (c == 0) break;
    bytes.push_back(c);
  }
  return wv::Windows1252ToUtf16(bytes);
}

std::int32_t PackFourBytes(int a, int b, int c, int d) {
  // Masking drops the sign bits of a negative argument, which would otherwise spill over the other
  // bytes. The shifts are unsigned because a first byte of 0x80 or more reaches the sign bit.
  const std::uint32_t packed = ((static_cast<std::uint32_t>(a) & 0xFF) << 24) |
                               ((static_cast<std::uint32_t>(b) & 0xFF) << 16) |
                               ((static_cast<std::uint32_t>(c) & 0xFF) << 8) |
                               (static_cast<std::uint32_t>(d) & 0xFF);
  return static_cast<std::int32_t>(packed);
}

std::u16string Capitalise(std::u16string_view text) {
  // The whole text is lowered first and the first character raised after it; the other order would
  // undo the capital. "hELLO" becomes "Hello".
  std::u16string result = wv::ToLower(text);
  if (!result.empty()) result[0] = wv::ToUpper(result[0]);
  return result;
}

std::u16string RemoveBlanks(std::u16string_view text) {
  std::u16string result;
  for (char16_t c : text) {
    // Only the plain space goes; tabs and other white space stay.
    if (c != u' ') result.push_back(c);
  }
  return result;
}

std::u16string UnderscoresToBlanks(std::u16string_view text) {
  std::u16string result(text);
  std::replace(result.begin(), result.end(), u'_', u' ');
  return result;
}

// Answers a pointer into the caller's array, at the first match, so it is valid only as long as
// that array. A null array or no match gives null.
const std::int16_t* FindInt16(const std::int16_t* values, std::int16_t key, int count) {
  for (int i = 0; values != nullptr && i < count; ++i) {
    if (values[i] == key) return values + i;
  }
  return nullptr;
}

bool FileExists(std::u16string_view path) {
  if (path.empty()) return false;
  const std::string native = wv::ToNativePath(path);
  // The test is a real open, so a file this process may not read counts as absent. O_CLOEXEC keeps
  // the descriptor out of programs started meanwhile.
  const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  // Asks about the descriptor, and so about the very file opened; a directory opens for reading
  // too but is refused here.
  const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  ::close(fd);
  return regular;
}

std::u16string StripExtension(std::u16string_view path) {
  // Only the last extension goes: "a.tar.gz" becomes "a.tar". A final dot counts as an extension,
  // so "name." becomes "name".
  const std::size_t dot = conversions_cpp::ExtensionDot(path);
  return std::u16string(dot == std::u16string_view::npos ? path : path.substr(0, dot));
}

std::u16string StripExtensionW(std::u16string_view path) { return StripExtension(path); }

std::u16string GetExtension(std::u16string_view path) {
  const std::size_t dot = conversions_cpp::ExtensionDot(path);
  if (dot == std::u16string_view::npos) return {};
  return wv::ToLower(path.substr(dot + 1));
}

std::u16string FileNameFromPath(std::u16string_view path) { return wv::PathFileName(path); }

std::u16string CombinePath(std::u16string_view folder, std::u16string_view name) {
  // Drops one leading separator so that "a/" and "/b" join to "a/b". An empty folder gets no
  // separator, and "/b" then yields "b".
  if (!name.empty() && wv::IsPathSeparator(name[0])) name.remove_prefix(1);
  std::u16string result(folder);
  if (!folder.empty() && !wv::IsPathSeparator(folder.back())) {
    const std::size_t sep = wv::FindLastSeparator(folder);
    result.push_back(sep == std::u16string_view::npos ? u'/' : folder[sep]);
  }
  result += name;
  return result;
}

void SplitPath(std::u16string_view path, std::u16string& title, std::u16string& folder,
               std::u16string& extension) {
  // extension is written before path is read again for the stem, so path must not be a view of
  // that string.
  extension = GetExtension(path);
  const std::u16string stem = StripExtension(path);
  title = FileNameFromPath(stem);
  // The title is the tail of the stem, so what precedes it is the folder with its separator.
  // "a/b/c.TXT" gives "txt", "c" and "a/b/".
  folder = stem.substr(0, stem.size() - title.size());
}

void ArchiveReadWString(wv::Archive& archive, std::u16string& text) { text = archive.ReadString(); }

void ArchiveWriteWString(wv::Archive& archive, std::u16string_view text) {
  archive.WriteString(text);
}
