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
// The bytes live in the MidiFileEvents that answered it.
struct MidiFileEvent {
  double seconds = 0.0;
  std::span<const std::uint8_t> bytes;
};

// The messages of a file, stored compactly: a small record per message and every message's bytes
// in one buffer, so memory stays near the file's own size.
class MidiFileEvents {
 public:
  std::size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  MidiFileEvent operator[](std::size_t i) const {
    const Record& r = records_[i];
    return {r.seconds, std::span<const std::uint8_t>(bytes_.data() + r.offset, r.size)};
  }
  // Empties the list and gives its memory back.
  void clear();

 private:
  friend bool ReadMidiFile(std::span<const std::uint8_t>, MidiFileEvents*, std::string*);
  struct Record {
    double seconds;
    std::uint32_t offset;
    std::uint32_t size;
  };
  std::vector<Record> records_;
  std::vector<std::uint8_t> bytes_;
};

// A file with more events than this (messages and tempo changes, all tracks together) is
// refused: a small file of running-status events could otherwise ask for gigabytes.
constexpr std::size_t kMaxMidiFileEvents = std::size_t{1} << 20;

// Reads the file's channel and SysEx messages, merged across tracks in time order (messages at
// one time keep their track and file order), with ticks turned into seconds by the tempo map
// (default 120 beats per minute) or by the SMPTE division. Meta events other than tempo and
// end of track, and F7 escape packets, are skipped. Answers false with a line in `error`.
bool ReadMidiFile(std::span<const std::uint8_t> bytes, MidiFileEvents* events, std::string* error);

// Reads the file at `path` (at most 64 MiB) and parses it as above.
bool ReadMidiFileAt(const std::string& path, MidiFileEvents* events, std::string* error);

}  // namespace wv::render
