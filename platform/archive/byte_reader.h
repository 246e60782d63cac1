// A bounded reader over bytes in memory: every read is checked against what remains and a short
// read throws the end-of-file archive error, so no caller can read past the end. Stored lengths
// and counts are checked here before anything is sized from them.
//
// Any thread; not shared between threads. Never allocates except ReadString's result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace wv {

class ByteReader {
 public:
  // `bytes` must outlive the reader. `file_name` goes into the errors it throws.
  explicit ByteReader(std::span<const std::uint8_t> bytes, std::u16string file_name = {});

  std::size_t Remaining() const { return bytes_.size() - position_; }
  std::size_t Position() const { return position_; }
  std::size_t Size() const { return bytes_.size(); }
  const std::u16string& file_name() const { return file_name_; }

  // The next `count` bytes, or the end-of-file error when fewer remain.
  std::span<const std::uint8_t> ReadBytes(std::uint64_t count);
  void ReadRaw(void* out, std::size_t count);

  std::uint8_t ReadByte();
  bool ReadBool();  // true when not 0
  std::uint16_t ReadU16();
  std::int16_t ReadI16();
  std::uint32_t ReadU32();
  std::int32_t ReadInt();
  float ReadFloat();
  double ReadDouble();

  // A count of list or string-array elements: 16 bits, or 0xFFFF and 32 bits.
  std::uint32_t ReadCount();
  // Throws the end-of-file error unless `count` elements of at least `min_bytes_each` bytes can
  // still follow. Callers check a stored count with this before they reserve or loop.
  void CheckCount(std::uint64_t count, std::size_t min_bytes_each) const;

  // A class-library string in either form (single-byte Windows-1252, or UTF-16 after the
  // 0xFFFE marker). A length that cannot fit in what remains, the 32-bit all-ones length
  // included, throws the end-of-file error before anything is allocated.
  std::u16string ReadString();

  [[noreturn]] void Fail(int cause) const;

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
  std::u16string file_name_;
};

}  // namespace wv
