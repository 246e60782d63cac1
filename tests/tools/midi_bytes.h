// Builds Standard MIDI File bytes for the reader and render tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace wvtest {

using MidiBytes = std::vector<std::uint8_t>;

// An MTrk chunk around `events`.
inline MidiBytes Track(const MidiBytes& events) {
  const auto n = static_cast<std::uint32_t>(events.size());
  MidiBytes chunk = {'M',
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
inline MidiBytes Track(std::initializer_list<std::uint8_t> events) {
  return Track(MidiBytes(events));
}

// A header declaring `tracks.size()` tracks, followed by the tracks.
inline MidiBytes SmfFile(int format, int division, std::initializer_list<MidiBytes> tracks) {
  const auto count = static_cast<std::uint16_t>(tracks.size());
  MidiBytes file = {'M',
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
  for (const MidiBytes& t : tracks) file.insert(file.end(), t.begin(), t.end());
  return file;
}

}  // namespace wvtest
