// A file in memory: a byte buffer with a position, read and written like a file. The document
// keeps the unscrambled design in one and reads it with a loading archive; chunks are built in
// one.
//
// Any thread; not shared between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace wv {

class MemoryFile {
 public:
  MemoryFile() = default;
  explicit MemoryFile(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

  // Reads up to `count` bytes at the position; answers how many were read.
  std::size_t Read(void* out, std::size_t count);
  // Writes at the position, growing the file as needed.
  void Write(const void* data, std::size_t count);
  // Moves the position; a position past the end is clamped to the end. Answers the position.
  std::size_t Seek(std::size_t position);
  void SetLength(std::size_t length);  // also clamps the position

  std::size_t GetLength() const { return bytes_.size(); }
  std::size_t GetPosition() const { return position_; }
  std::span<const std::uint8_t> bytes() const { return bytes_; }
  // Hands the bytes over and leaves the file empty.
  std::vector<std::uint8_t> Detach();

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

}  // namespace wv
