// The writing side of the archive's primitives: little-endian numbers, both count encodings and
// both string forms, appended to a growing byte buffer. Used by storing archives (the host's
// chunk) and by the design writer of the tools.
//
// Any thread; not shared between threads. Allocates as the buffer grows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace wv {

class ByteWriter {
 public:
  void WriteBytes(std::span<const std::uint8_t> bytes);
  void WriteRaw(const void* data, std::size_t count);
  void WriteByte(std::uint8_t value);
  void WriteBool(bool value);  // one byte, 0 or 1
  void WriteU16(std::uint16_t value);
  void WriteI16(std::int16_t value);
  void WriteU32(std::uint32_t value);
  void WriteInt(std::int32_t value);
  void WriteFloat(float value);
  void WriteDouble(double value);

  // 16 bits below 0xFFFF, else 0xFFFF and 32 bits.
  void WriteCount(std::uint32_t count);

  // The wide form: FF, FE FF, then the length in UTF-16 code units (one byte below 0xFF, else FF
  // and 16 bits below 0xFFFE, else FF FF FF and 32 bits), then the code units.
  void WriteString(std::u16string_view text);
  // The single-byte form in Windows-1252 (characters without a byte become '?'): the length as
  // one byte below 0xFF, else FF and 16 bits below 0xFFFE, else FF FF FF and 32 bits.
  void WriteSingleByteString(std::u16string_view text);

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::vector<std::uint8_t> TakeBytes() { return std::move(bytes_); }
  std::size_t size() const { return bytes_.size(); }

 private:
  void WriteLength(std::uint32_t length);

  std::vector<std::uint8_t> bytes_;
};

}  // namespace wv
