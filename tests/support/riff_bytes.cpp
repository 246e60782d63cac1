// The byte writers of tests/support/bench_files.h (little-endian words, RIFF chunks), on their
// own so that test programs without the engine (the SoundFont writer under ThreadSanitizer) can
// link them.
#include "tests/support/bench_files.h"

namespace wvtest {

void PutLe16(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void PutLe32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  PutLe16(out, value & 0xFFFF);
  PutLe16(out, value >> 16);
}

std::vector<std::uint8_t> Chunk(std::string_view id, const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> out(id.begin(), id.end());
  PutLe32(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  if (data.size() % 2 != 0) out.push_back(0);
  return out;
}

std::vector<std::uint8_t> ListChunk(std::string_view id, std::string_view type,
                                    std::initializer_list<std::vector<std::uint8_t>> pieces) {
  std::vector<std::uint8_t> data(type.begin(), type.end());
  for (const auto& piece : pieces) data.insert(data.end(), piece.begin(), piece.end());
  return Chunk(id, data);
}

}  // namespace wvtest
