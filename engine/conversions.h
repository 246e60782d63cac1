// Small conversions every subsystem shares: times, event names, byte order, numbers from and to
// text, wide and 8-bit text, four-character codes and path pieces. None holds state.
//
// Text is wide (std::u16string). "ANSI" text on this platform is UTF-8, the encoding hosts and
// file names use here; text cut to a host's buffer is cut on a character boundary.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace wv {
class Archive;
}

// Time. A rate of 0 or less gives 0. Both use 64-bit intermediates; results saturate to int.
int SamplesToMilliseconds(int samples, int rate);
int MillisecondsToSamples(int ms, int rate);

// Event type names for diagnostics; "UnKnowen" for types without a name.
const char* EventTypeName(int type);

// Reverses the byte order of `count` consecutive 32-bit words in place.
void SwapEndian32(void* words, int count);

// True for a non-zero value whose bits 20 to 30 are all clear and some bit of 0 to 19 is set.
bool IsDenormal(float value);

// Numbers from text (C rules without the C locale: leading white space skipped, reading stops at
// the first character that does not fit, no digits give 0). Integers saturate to int.
double StringToDouble(std::u16string_view text);
int StringToInt(std::u16string_view text, int radix = 10);
float WStringToFloat(std::u16string_view text);
int WStringToInt(std::u16string_view text, int radix = 10);
int TextToIntOrDefault(const char16_t* text, int default_value);

struct NamedValue {
  const char16_t* name;
  int value;
};
// The value of the first entry named exactly `text`; an empty text gives the default; an unknown
// name shows `error_text` as an error message and gives the default.
int LookupNamedValue(std::u16string_view text, const NamedValue* table, int count,
                     int default_value, std::u16string_view error_text);

// Numbers to text.
std::u16string IntToText(int value);               // "%d"
std::u16string DoubleToTrimmedText(double value);  // "%f" without trailing zeros or bare point
// "%.*f"; a negative `decimals` chooses them from the magnitude; a small negative value never
// shows as minus zero with decimals.
std::u16string FloatToText(float value, int decimals);

// Wide and 8-bit text. Buffers of n bytes receive at most n - 1 bytes and a terminator.
// Answers the bytes written with the terminator, or 0 when the text had to be cut or was empty.
int WideToAnsi(std::u16string_view text, char* buffer, int n);
void WideToWindows1252(std::u16string_view text, char* buffer, int n);
std::u16string Windows1252ToWide(const char* text);
std::u16string AnsiToWString(const char* text);
std::u16string AnsiToWString2(const char* text);
std::u16string Utf8ToWString(const char* text);
std::string WideToAnsiString(std::u16string_view text);
std::string WideToAnsiString2(std::u16string_view text);
std::string WStringToAnsiString(std::u16string_view text);
std::u16string StdStringToCString(std::string_view text);
std::u16string CStringToWString(std::u16string_view text);
// Up to the first NUL character.
std::u16string WStringToCString(std::u16string_view text);
// Copies min(length + 1, n) characters; no terminator is added when the text fills the buffer.
// Callers pass the buffer length and must not assume termination.
void CopyToWideBuffer(std::u16string_view text, char16_t* buffer, int n);

// Four-character codes: the text padded with blanks, first character in the high byte.
std::int32_t MakeFourCharCode(std::u16string_view text);
std::u16string FourCharCodeToText(std::int32_t code);
std::int32_t PackFourBytes(int a, int b, int c, int d);

// Other text operations.
std::u16string Capitalise(std::u16string_view text);
std::u16string RemoveBlanks(std::u16string_view text);
std::u16string UnderscoresToBlanks(std::u16string_view text);
const std::int16_t* FindInt16(const std::int16_t* values, std::int16_t key, int count);

// Paths: '\' and '/' both separate.
bool FileExists(std::u16string_view path);
std::u16string StripExtension(std::u16string_view path);
std::u16string StripExtensionW(std::u16string_view path);
std::u16string GetExtension(std::u16string_view path);  // lower case, without the dot
std::u16string FileNameFromPath(std::u16string_view path);
// Joins with the separator the folder already uses ('/' when it has none).
std::u16string CombinePath(std::u16string_view folder, std::u16string_view name);
void SplitPath(std::u16string_view path, std::u16string& title, std::u16string& folder,
               std::u16string& extension);

// Archives. Reads one class-library string (either form) into wide text; throws the archive error
// on short data. Writes wide text in the UTF-16 form (marker, length, code units, no terminator).
void ArchiveReadWString(wv::Archive& archive, std::u16string& text);
void ArchiveWriteWString(wv::Archive& archive, std::u16string_view text);
