// A bounded reader of Standard MIDI Files (formats 0, 1 and 2) for the offline render host.
// Every length and count is checked against the bytes that are really there; a malformed file
// gives one line of error text, never a read past the end.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace wv::render {

// One channel message (2 or 3 bytes) or SysEx message (starting with F0) at a time in seconds.
struct MidiFileEvent {
  double seconds = 0.0;
  std::vector<std::uint8_t> bytes;
};

// Reads the file's channel and SysEx messages, merged across tracks in time order (messages at
// one time keep their track and file order), with ticks turned into seconds by the tempo map
// (default 120 beats per minute) or by the SMPTE division. Meta events other than tempo and
// end of track, and F7 escape packets, are skipped. Answers false with a line in `error`.
bool ReadMidiFile(std::span<const std::uint8_t> bytes, std::vector<MidiFileEvent>* events,
                  std::string* error);

// Reads the file at `path` (at most 64 MiB) and parses it as above.
bool ReadMidiFileAt(const std::string& path, std::vector<MidiFileEvent>* events,
                    std::string* error);

}  // namespace wv::render
