// The Standard MIDI File reader shared by "MIDI Player" and the render tool. It needs nothing of
// the engine, so the tool and the fuzzer link it alone.
//
// ReadLayout walks the header and the chunks: "MTrk" chunks are tracks, any other chunk is
// counted and skipped. TrackReader decodes one track an event at a time: running status, VLQs of
// at most four bytes, F0 and F7 SysEx, meta events; it ends the track at its End-of-Track event
// or at its first malformed event, and says where and why. ReadMidiFile builds the timed list of
// the render tool on both: every message of every track in time order, in seconds, refusing any
// malformed file with one line of error text.
//
// No read ever reaches past the bytes given. Any thread; the readers allocate only where they
// return lists (ReadLayout's track list, ReadMidiFile's events).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace wv::smf {

// Files above this size are refused before they are read.
constexpr std::uint64_t kMaxFileBytes = std::uint64_t{64} << 20;

// One track's bytes (the data of its "MTrk" chunk) and their offset in the file.
struct TrackBytes {
  std::span<const std::uint8_t> bytes;
  std::size_t offset = 0;
};

struct Layout {
  std::uint32_t header_length = 0;
  std::uint16_t format = 0;
  std::uint16_t declared_tracks = 0;  // the header's track count
  std::uint16_t division = 0;         // ticks per quarter, or a time code when bit 15 is set
  std::vector<TrackBytes> tracks;     // the "MTrk" chunks present, in file order
  int unknown_chunks = 0;             // other chunks, skipped
  // The walk stopped at a chunk whose header or data runs past the end: where that chunk starts,
  // and whether its header was cut. A cut "MTrk" chunk is the last of `tracks`, with the bytes
  // present.
  bool cut = false;
  bool cut_in_header = false;
  std::size_t cut_offset = 0;
};

enum class LayoutStatus {
  kOk,
  kNotSmf,        // under 14 bytes, or no "MThd" at the start
  kShortHeader,   // a header length under 6, or a header running past the end
  kZeroDivision,  // 0 ticks per quarter
  kBadTimeCode,   // a time-code division of 0 frames or 0 ticks per frame
};

// Reads the header and walks the chunks up to the end of the bytes, or up to `max_tracks` tracks.
LayoutStatus ReadLayout(std::span<const std::uint8_t> file, Layout* layout,
                        std::size_t max_tracks = SIZE_MAX);

// A time-code division: frames per second (from the negative high byte) times ticks per frame,
// the ticks per second; 0 for a division in ticks per quarter.
int TimeCodeTicksPerSecond(std::uint16_t division);

enum class EventKind : std::uint8_t { kChannel, kSysex, kEscape, kMeta };

struct Event {
  std::uint32_t delta = 0;  // ticks since the previous event of the track
  EventKind kind = EventKind::kChannel;
  std::uint8_t status = 0;     // the channel status (running status resolved), F0, F7 or FF
  std::uint8_t meta_type = 0;  // meta events
  std::uint8_t data[2] = {0, 0};
  std::uint8_t data_size = 0;             // channel events: 1 (0xC0, 0xD0) or 2
  std::span<const std::uint8_t> payload;  // SysEx and meta events: the bytes after the length
  std::size_t offset = 0;                 // in the file, of the event's status byte
};

enum class TrackFault : std::uint8_t {
  kNone,
  kTruncated,        // an event or delta cut by the end of the track
  kLongVlq,          // a delta or length of more than four bytes
  kNoRunningStatus,  // a data byte where no running status holds (also after SysEx or meta)
  kStatusInData,     // a status byte where a data byte belongs
  kUndefinedStatus,  // F1 to FE as an event
};

// Decodes one track. Next answers the next event, or false at the end of the track: its bytes
// ran out, its End-of-Track event came, or a malformed event (fault() says which, fault_offset()
// where) ends it there.
class TrackReader {
 public:
  TrackReader() = default;
  explicit TrackReader(const TrackBytes& track)
      : data_(track.bytes.data()), size_(track.bytes.size()), base_(track.offset) {}

  bool Next(Event* event);
  TrackFault fault() const { return fault_; }
  std::size_t fault_offset() const { return fault_offset_; }
  bool ended() const { return ended_; }

 private:
  bool Fail(TrackFault fault, std::size_t pos);
  bool Vlq(std::uint32_t* value);

  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t base_ = 0;
  std::size_t pos_ = 0;
  std::uint8_t running_ = 0;
  bool ended_ = false;
  TrackFault fault_ = TrackFault::kNone;
  std::size_t fault_offset_ = 0;
};

// The text of a fault, for one-line errors.
const char* FaultText(TrackFault fault);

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
// (default 120 beats per minute) or by the time-code division. Meta events other than tempo and
// end of track, and F7 escape packets, are skipped. Any malformed part of the file refuses it:
// answers false with a line in `error`.
bool ReadMidiFile(std::span<const std::uint8_t> bytes, MidiFileEvents* events, std::string* error);

// Reads the file at `path` (at most 64 MiB) and parses it as above.
bool ReadMidiFileAt(const std::string& path, MidiFileEvents* events, std::string* error);

}  // namespace wv::smf
