/*
 * Decodes little-endian values from a byte span by moving one position forward. The fixed-size
 * reads, ReadRaw and ReadString draw their bytes through ReadBytes, whose bounds check therefore
 * covers them. Counts, doubles and strings take several steps, so a failure midway leaves the
 * earlier parts consumed.
 */
#include "platform/archive/byte_reader.h"

#include <bit>
#include <cstring>
#include <utility>

#include "platform/archive/archive_error.h"
#include "platform/text/codepage.h"

namespace wv {

ByteReader::ByteReader(std::span<const std::uint8_t> bytes, std::u16string file_name)
    : bytes_(bytes), file_name_(std::move(file_name)) {}

void ByteReader::Fail(int cause) const { throw ArchiveError(cause, file_name_); }

std::span<const std::uint8_t> ByteReader::ReadBytes(std::uint64_t count) {
  // Compared at 64 bits before the narrowing cast, so a huge count fails here instead of wrapping
  // to a small one.
  if (count > Remaining()) Fail(kArchiveEndOfFile);
  const auto n = static_cast<std::size_t>(count);
  auto result = bytes_.subspan(position_, n);
  position_ += n;
  return result;
}

void ByteReader::ReadRaw(void* out, std::size_t count) {
  auto bytes = ReadBytes(count);
  // An empty span may have a null data pointer, which memcpy does not accept even for zero bytes.
  if (count != 0) std::memcpy(out, bytes.data(), count);
}

std::uint8_t ByteReader::ReadByte() { return ReadBytes(1)[0]; }

bool ByteReader::ReadBool() { return ReadByte() != 0; }

std::uint16_t ByteReader::ReadU16() {
  auto b = ReadBytes(2);
  return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

std::int16_t ByteReader::ReadI16() { return static_cast<std::int16_t>(ReadU16()); }

std::uint32_t ByteReader::ReadU32() {
  auto b = ReadBytes(4);
  // Widened before shifting: as an int, a top byte of 0x80 or more would shift into the sign bit.
  return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
         (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

std::int32_t ByteReader::ReadInt() { return static_cast<std::int32_t>(ReadU32()); }

float ByteReader::ReadFloat() { return std::bit_cast<float>(ReadU32()); }

double ByteReader::ReadDouble() {
  const std::uint64_t low = ReadU32();
  const std::uint64_t high = ReadU32();
  return std::bit_cast<double>(low | (high << 32));
}

std::uint32_t ByteReader::ReadCount() {
  const std::uint16_t small = ReadU16();
  // 70000 is stored as FF FF 70 11 01 00: the escape word, then 0x00011170.
  if (small != 0xFFFF) return small;
  return ReadU32();
}

// Moves nothing; four elements of 3 bytes pass with 12 bytes left and throw with 11.
void ByteReader::CheckCount(std::uint64_t count, std::size_t min_bytes_each) const {
  // 64-bit product: a 32-bit count times a small size cannot overflow.
  if (count * min_bytes_each > Remaining()) Fail(kArchiveEndOfFile);
}

// The bytes FF FE FF 02 41 00 42 00 give "AB": escape, marker, length 2, then two 16-bit units.
std::u16string ByteReader::ReadString() {
  bool wide = false;
  std::uint64_t length = ReadByte();
  if (length == 0xFF) {
    std::uint16_t word = ReadU16();
    if (word == 0xFFFE) {
      // UTF-16 marker: a fresh length prefix follows, each width used below its all-ones value.
      wide = true;
      length = ReadByte();
      if (length == 0xFF) {
        word = ReadU16();
        // Once the marker has been seen, 0xFFFE is an ordinary length.
        length = word != 0xFFFF ? word : ReadU32();
      }
    } else {
      length = word != 0xFFFF ? word : ReadU32();
    }
  }
  // The all-ones 32-bit length is bad data; it and every other length that cannot fit fail here,
  // before the text is allocated.
  if (length == 0xFFFFFFFFu) Fail(kArchiveEndOfFile);
  auto bytes = ReadBytes(length * (wide ? 2 : 1));
  if (!wide) {
    return Windows1252ToUtf16(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  std::u16string text(static_cast<std::size_t>(length), u'\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  return text;
}

}  // namespace wv
