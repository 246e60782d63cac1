/*
 * Appends values to a growing byte buffer in the little-endian layout that ByteReader decodes.
 * Wider values go through WriteU16 and WriteU32, and both string forms share WriteLength. The
 * escape values for counts and lengths have to match the reader's, or whatever follows them is
 * misread.
 */
#include "platform/archive/byte_writer.h"

#include <bit>

#include "platform/text/codepage.h"

namespace wv {

void ByteWriter::WriteBytes(std::span<const std::uint8_t> bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

void ByteWriter::WriteRaw(const void* data, std::size_t count) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  bytes_.insert(bytes_.end(), p, p + count);
}

void ByteWriter::WriteByte(std::uint8_t value) { bytes_.push_back(value); }

void ByteWriter::WriteBool(bool value) { bytes_.push_back(value ? 1 : 0); }

void ByteWriter::WriteU16(std::uint16_t value) {
  bytes_.push_back(static_cast<std::uint8_t>(value & 0xFF));
  bytes_.push_back(static_cast<std::uint8_t>(value >> 8));
}

void ByteWriter::WriteI16(std::int16_t value) { WriteU16(static_cast<std::uint16_t>(value)); }

void ByteWriter::WriteU32(std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) {
    bytes_.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFF));
  }
}

void ByteWriter::WriteInt(std::int32_t value) { WriteU32(static_cast<std::uint32_t>(value)); }

void ByteWriter::WriteFloat(float value) { WriteU32(std::bit_cast<std::uint32_t>(value)); }

void ByteWriter::WriteDouble(double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  // Low half first, the order ReadDouble expects.
  WriteU32(static_cast<std::uint32_t>(bits));
  WriteU32(static_cast<std::uint32_t>(bits >> 32));
}

void ByteWriter::WriteCount(std::uint32_t count) {
  // 0xFFFF itself needs the long form, since as a plain word it would read as the escape.
  if (count < 0xFFFF) {
    WriteU16(static_cast<std::uint16_t>(count));
  } else {
    WriteU16(0xFFFF);
    WriteU32(count);
  }
}

// 254 takes one byte and 255 becomes FF FF 00. The 16-bit form stops at 0xFFFD because 0xFFFE in
// that place marks UTF-16 text.
void ByteWriter::WriteLength(std::uint32_t length) {
  if (length < 0xFF) {
    WriteByte(static_cast<std::uint8_t>(length));
  } else if (length < 0xFFFE) {
    WriteByte(0xFF);
    WriteU16(static_cast<std::uint16_t>(length));
  } else {
    WriteByte(0xFF);
    WriteU16(0xFFFF);
    WriteU32(length);
  }
}

void ByteWriter::WriteString(std::u16string_view text) {
  WriteByte(0xFF);
  WriteU16(0xFFFE);
  // Counts 16-bit units, not bytes; an empty text is stored as FF FE FF 00.
  WriteLength(static_cast<std::uint32_t>(text.size()));
  for (char16_t c : text) WriteU16(static_cast<std::uint16_t>(c));
}

void ByteWriter::WriteSingleByteString(std::u16string_view text) {
  const std::string bytes = Utf16ToWindows1252(text);
  // Measured after conversion, since the length must count the bytes that follow.
  WriteLength(static_cast<std::uint32_t>(bytes.size()));
  WriteRaw(bytes.data(), bytes.size());
}

}  // namespace wv
