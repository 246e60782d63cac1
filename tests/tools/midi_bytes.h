// Builds Standard MIDI File bytes for the reader and render tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace wvtest {

using Bytes = std::vector<std::uint8_t>;

// An MTrk chunk around `events`.
inline Bytes Track(const Bytes& events) {
  const auto n = static_cast<std::uint32_t>(events.size());
  Bytes chunk = {'M',
                 'T',
                 'r',
                 'k',
                 std::uint8_t(n >> 24),
                 std::uint8_t(n >> 16),
                 std::uint8_t(n >> 8),
                 std::uint8_t(n)};
  chunk.insert(chunk.end(), events.begin(), events.end());
  return chunk;
}
inline Bytes Track(std::initializer_list<std::uint8_t> events) { return Track(Bytes(events)); }

// A header declaring `tracks.size()` tracks, followed by the tracks.
inline Bytes SmfFile(int format, int division, std::initializer_list<Bytes> tracks) {
  const auto count = static_cast<std::uint16_t>(tracks.size());
  Bytes file = {'M',
                'T',
                'h',
                'd',
                0,
                0,
                0,
                6,
                0,
                std::uint8_t(format),
                std::uint8_t(count >> 8),
                std::uint8_t(count),
                std::uint8_t(division >> 8),
                std::uint8_t(division)};
  for (const Bytes& t : tracks) file.insert(file.end(), t.begin(), t.end());
  return file;
}

}  // namespace wvtest
