/*
 * Reads and writes a byte vector like a file; every operation leaves the position between zero and
 * the length, so the subtractions below cannot wrap.
 */
#include "platform/archive/memory_file.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace wv {

std::size_t MemoryFile::Read(void* out, std::size_t count) {
  const std::size_t n = std::min(count, bytes_.size() - position_);
  if (n != 0) std::memcpy(out, bytes_.data() + position_, n);
  position_ += n;
  return n;
}

void MemoryFile::Write(const void* data, std::size_t count) {
  if (count == 0) return;
  // Only the part past the end grows the file: length 10, position 8 and count 5 give length 13.
  if (bytes_.size() - position_ < count) bytes_.resize(position_ + count);
  std::memcpy(bytes_.data() + position_, data, count);
  position_ += count;
}

std::size_t MemoryFile::Seek(std::size_t position) {
  position_ = std::min(position, bytes_.size());
  return position_;
}

void MemoryFile::SetLength(std::size_t length) {
  bytes_.resize(length);
  position_ = std::min(position_, length);
}

std::vector<std::uint8_t> MemoryFile::Detach() {
  position_ = 0;
  return std::exchange(bytes_, {});
}

}  // namespace wv
