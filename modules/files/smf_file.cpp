/*
 * Turns the bytes of a MIDI file into a list of messages timed in seconds. ReadLayout cuts the
 * file into track spans, and a TrackReader steps through each span, resolving running status and
 * stopping at the first fault. GatherTrack collects the events of every track with absolute ticks
 * into one shared buffer, and ReadMidiFile sorts them by tick and converts ticks to seconds while
 * applying tempo changes. Spans and payloads point into the caller's bytes, which must outlive
 * them; only the final list holds copies.
 */
#include "modules/files/smf_file.h"

#include <algorithm>
#include <string_view>

#include "platform/system/byte_source.h"

namespace wv::smf {
namespace smf_file_cpp {
namespace {

// Most significant byte first: 00 00 01 E0 gives 480. The caller checks that 4 bytes are present.
std::uint32_t Big32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}
std::uint16_t Big16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
// Compares as many bytes as `id` has and checks no length, so the caller must know that they are
// there.
bool IdIs(const std::uint8_t* p, std::string_view id) {
  return std::equal(id.begin(), id.end(), p,
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

}  // namespace
}  // namespace smf_file_cpp

LayoutStatus ReadLayout(std::span<const std::uint8_t> file, Layout* layout,
                        std::size_t max_tracks) {
  *layout = Layout{};
  const std::uint8_t* p = file.data();
  const std::size_t size = file.size();
  // 14 bytes are the 8-byte chunk header and the three 16-bit fields, so the fixed reads below
  // stay in bounds and size - 8 cannot wrap.
  if (size < 14 || !smf_file_cpp::IdIs(p, "MThd")) return LayoutStatus::kNotSmf;
  layout->header_length = smf_file_cpp::Big32(p + 4);
  layout->format = smf_file_cpp::Big16(p + 8);
  layout->declared_tracks = smf_file_cpp::Big16(p + 10);
  layout->division = smf_file_cpp::Big16(p + 12);
  if (layout->header_length < 6 || layout->header_length > size - 8) {
    return LayoutStatus::kShortHeader;
  }
  if (layout->division == 0) return LayoutStatus::kZeroDivision;
  if ((layout->division & 0x8000) != 0 && TimeCodeTicksPerSecond(layout->division) == 0) {
    return LayoutStatus::kBadTimeCode;
  }
  // Follows the stored header length, so a longer header is skipped whole: a length of 10 puts the
  // first chunk at byte 18.
  std::size_t pos = 8 + std::size_t{layout->header_length};
  while (pos < size && layout->tracks.size() < max_tracks) {
    // Limits are tested by subtracting from the size, as pos is below it here; adding an untrusted
    // length to pos first could overflow.
    if (size - pos < 8) {
      layout->cut = layout->cut_in_header = true;
      layout->cut_offset = pos;
      break;
    }
    const std::uint32_t length = smf_file_cpp::Big32(p + pos + 4);
    if (length > size - pos - 8) {
      // A track cut by the end of the file keeps the bytes present.
      if (smf_file_cpp::IdIs(p + pos, "MTrk"))
        layout->tracks.push_back({file.subspan(pos + 8), pos + 8});
      layout->cut = true;
      layout->cut_offset = pos;
      break;
    }
    if (smf_file_cpp::IdIs(p + pos, "MTrk")) {
      layout->tracks.push_back({file.subspan(pos + 8, length), pos + 8});
    } else {
      ++layout->unknown_chunks;
    }
    // Chunks follow each other without a pad byte: a length of 5 moves on by 13.
    pos += 8 + std::size_t{length};
  }
  return LayoutStatus::kOk;
}

int TimeCodeTicksPerSecond(std::uint16_t division) {
  if ((division & 0x8000) == 0) return 0;
  // The high byte is a negative frame rate: 0xE728 has 0xE7, or -25, and 0x28, or 40, giving 25 *
  // 40 = 1000 ticks per second.
  const int frames = -static_cast<std::int8_t>(division >> 8);
  return frames * (division & 0xFF);
}

// Records a position in the file, not in the track, and ends the reader for good. It returns false
// so that callers can pass the failure straight on.
bool TrackReader::Fail(TrackFault fault, std::size_t pos) {
  fault_ = fault;
  fault_offset_ = base_ + pos;
  ended_ = true;
  return false;
}

// At most four bytes, as the file format allows (values up to 0x0FFFFFFF).
bool TrackReader::Vlq(std::uint32_t* value) {
  // Each byte adds seven bits, high bits first, and a clear top bit marks the last one: 81 48
  // gives (1 << 7) | 0x48 = 200.
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    if (pos_ >= size_) return Fail(TrackFault::kTruncated, pos_);
    const std::uint8_t b = data_[pos_++];
    v = (v << 7) | (b & 0x7F);
    if ((b & 0x80) == 0) {
      *value = v;
      return true;
    }
  }
  // The fourth byte still asked for another, so the fault points at that byte.
  return Fail(TrackFault::kLongVlq, pos_ - 1);
}

bool TrackReader::Next(Event* event) {
  if (ended_) return false;
  // Running out of bytes between two events is a plain end and sets no fault; running out inside
  // one is kTruncated.
  if (pos_ >= size_) {
    ended_ = true;
    return false;
  }
  std::uint32_t delta = 0;
  if (!Vlq(&delta)) return false;
  if (pos_ >= size_) return Fail(TrackFault::kTruncated, pos_);
  const std::size_t at = pos_;
  std::uint8_t status = data_[pos_++];
  event->delta = delta;
  event->offset = base_ + at;
  event->payload = {};
  event->meta_type = 0;
  bool first_given = false;
  // A first byte below 0x80 is already data, and the event reuses the last channel status. A
  // running_ of 0 means that there is none to reuse.
  if (status < 0x80) {
    if (running_ == 0) return Fail(TrackFault::kNoRunningStatus, at);
    first_given = true;
    status = running_;
  }
  event->status = status;
  if (status < 0xF0) {
    running_ = status;
    const int kind = status & 0xF0;
    const int count = kind == 0xC0 || kind == 0xD0 ? 1 : 2;
    // Under running status the byte at `at` is the first data byte, so reading starts there and
    // not after it. After 90 3C 40, an event of delta 00 and bytes 3E 40 reads both bytes from
    // `at` and is again a 90 message.
    std::size_t read = first_given ? at : pos_;
    if (size_ - read < static_cast<std::size_t>(count)) return Fail(TrackFault::kTruncated, size_);
    for (int i = 0; i < count; ++i) {
      if (data_[read + i] >= 0x80) return Fail(TrackFault::kStatusInData, read + i);
      event->data[i] = data_[read + i];
    }
    pos_ = read + count;
    event->kind = EventKind::kChannel;
    // A one-byte message leaves data[1] as it was, so users must go by data_size.
    event->data_size = static_cast<std::uint8_t>(count);
    return true;
  }
  // Meta and SysEx events cancel the running status.
  running_ = 0;
  event->data_size = 0;
  if (status == 0xFF) {
    if (pos_ >= size_) return Fail(TrackFault::kTruncated, pos_);
    event->meta_type = data_[pos_++];
    event->kind = EventKind::kMeta;
  } else if (status == 0xF0 || status == 0xF7) {
    event->kind = status == 0xF0 ? EventKind::kSysex : EventKind::kEscape;
  } else {
    return Fail(TrackFault::kUndefinedStatus, at);
  }
  std::uint32_t length = 0;
  if (!Vlq(&length)) return false;
  if (length > size_ - pos_) return Fail(TrackFault::kTruncated, size_);
  // A view into the track's bytes, not a copy. The length was checked against what remains, so it
  // cannot run past the track.
  event->payload = std::span<const std::uint8_t>(data_ + pos_, length);
  pos_ += length;
  // The End-of-Track event ends the track; bytes after it are not events.
  if (event->kind == EventKind::kMeta && event->meta_type == 0x2F) ended_ = true;
  return true;
}

const char* FaultText(TrackFault fault) {
  switch (fault) {
    case TrackFault::kNone:
      return "no fault";
    case TrackFault::kTruncated:
      return "truncated event";
    case TrackFault::kLongVlq:
      return "delta time or length longer than four bytes";
    case TrackFault::kNoRunningStatus:
      return "data byte without a running status";
    case TrackFault::kStatusInData:
      return "status byte where a data byte belongs";
    case TrackFault::kUndefinedStatus:
      return "unexpected status byte";
  }
  return "unknown fault";
}

namespace smf_file_cpp {
// The timed list of the render tool.
namespace {

// An event while the tracks are read: its bytes are in the shared buffer at `offset`.
struct RawEvent {
  // Absolute, counted from the start of the track; 64 bits because many deltas of up to 28 bits
  // are summed.
  std::uint64_t tick = 0;
  std::uint32_t tempo = 0;  // microseconds per quarter note; 0 when this is a message
  // An index rather than a pointer, because the buffer moves as it grows.
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
};

// What the tracks gather: the events and their bytes.
struct Gathered {
  std::vector<RawEvent> events;
  std::vector<std::uint8_t> bytes;
};

std::string Error(const std::string& what, std::size_t offset) {
  return "bad MIDI file: " + what + " at byte " + std::to_string(offset);
}

// Makes room for one more event of `size` bytes; false (with the reason) past the limits.
bool Room(Gathered& out, std::size_t size, std::size_t offset, std::string* error) {
  if (out.events.size() >= kMaxMidiFileEvents) {
    *error = Error("more than " + std::to_string(kMaxMidiFileEvents) + " events", offset);
    return false;
  }
  // Keeps offsets and sizes within the 32-bit fields of the records.
  if (out.bytes.size() + size > UINT32_MAX) {
    *error = Error("more message bytes than a file may hold", offset);
    return false;
  }
  return true;
}

// Appends one track to what earlier tracks gathered, with ticks starting again from 0. On failure
// `out` may hold part of the track, so the caller has to give up the whole result.
bool GatherTrack(const TrackBytes& bytes, Gathered* out, std::string* error) {
  TrackReader track(bytes);
  std::uint64_t tick = 0;
  Event e;
  while (track.Next(&e)) {
    // Added before the event is looked at, so skipped events still move the time of those after
    // them.
    tick += e.delta;
    switch (e.kind) {
      case EventKind::kChannel: {
        // The status is already resolved, so messages sent under running status are stored
        // complete, each with its own status byte.
        const std::uint8_t message[3] = {e.status, e.data[0], e.data[1]};
        const std::size_t n = 1 + std::size_t{e.data_size};
        if (!Room(*out, n, e.offset, error)) return false;
        out->events.push_back({tick, 0, static_cast<std::uint32_t>(out->bytes.size()),
                               static_cast<std::uint32_t>(n)});
        out->bytes.insert(out->bytes.end(), message, message + n);
        break;
      }
      case EventKind::kSysex: {
        // One byte more than the payload, for the F0 that the reader leaves out of it.
        const std::size_t n = e.payload.size() + 1;
        if (!Room(*out, n, e.offset, error)) return false;
        out->events.push_back({tick, 0, static_cast<std::uint32_t>(out->bytes.size()),
                               static_cast<std::uint32_t>(n)});
        out->bytes.push_back(0xF0);
        out->bytes.insert(out->bytes.end(), e.payload.begin(), e.payload.end());
        break;
      }
      case EventKind::kEscape:
        break;
      case EventKind::kMeta: {
        if (e.meta_type != 0x51) break;
        if (e.payload.size() != 3) {
          *error = Error("tempo event of the wrong length", e.offset);
          return false;
        }
        // Three bytes, high first: 07 A1 20 is 500000 microseconds per quarter note, or 120 beats
        // per minute.
        const std::uint32_t tempo =
            (std::uint32_t{e.payload[0]} << 16) | (e.payload[1] << 8) | e.payload[2];
        // Zero also marks a message in RawEvent, so a tempo of zero could not be told from one.
        if (tempo == 0) {
          *error = Error("tempo of zero", e.offset);
          return false;
        }
        // A tempo change stores no bytes but counts towards the event limit.
        if (!Room(*out, 0, e.offset, error)) return false;
        out->events.push_back({tick, tempo, 0, 0});
        break;
      }
    }
  }
  // Next answers false both at a normal end and at a malformed event; only the fault tells them
  // apart.
  if (track.fault() != TrackFault::kNone) {
    *error = Error(FaultText(track.fault()), track.fault_offset());
    return false;
  }
  // A track that ends without its end-of-track event is accepted: the chunk length bounds it.
  return true;
}

}  // namespace
}  // namespace smf_file_cpp

void MidiFileEvents::clear() {
  // Gives the memory back: the render host drops the events once it has made its own.
  records_ = {};
  bytes_ = {};
}

// The list is emptied first and filled only after every check has passed, so a refused file leaves
// it empty.
bool ReadMidiFile(std::span<const std::uint8_t> bytes, MidiFileEvents* events, std::string* error) {
  events->clear();
  Layout layout;
  switch (ReadLayout(bytes, &layout)) {
    case LayoutStatus::kOk:
      break;
    case LayoutStatus::kNotSmf:
      *error = bytes.size() >= 4 && smf_file_cpp::IdIs(bytes.data(), "MThd")
                   ? smf_file_cpp::Error("truncated header", bytes.size())
                   : "bad MIDI file: no MThd header";
      return false;
    case LayoutStatus::kShortHeader:
      *error = smf_file_cpp::Error("truncated header", 4);
      return false;
    case LayoutStatus::kZeroDivision:
      *error = smf_file_cpp::Error("division of zero ticks", 12);
      return false;
    case LayoutStatus::kBadTimeCode:
      *error = smf_file_cpp::Error("bad SMPTE division", 12);
      return false;
  }
  if (layout.format > 2) {
    *error = smf_file_cpp::Error("unknown format " + std::to_string(layout.format), 8);
    return false;
  }
  // ReadLayout accepts a cut file and keeps the bytes present; here it is refused.
  if (layout.cut) {
    *error = smf_file_cpp::Error(
        layout.cut_in_header ? "truncated chunk header" : "chunk longer than the file",
        layout.cut_offset);
    return false;
  }
  const int time_code = TimeCodeTicksPerSecond(layout.division);
  // Zero here also means that the division counts ticks per quarter note, which the tempo code
  // below tests.
  const double smpte_seconds_per_tick = time_code > 0 ? 1.0 / time_code : 0.0;

  smf_file_cpp::Gathered raw;
  for (const TrackBytes& track : layout.tracks) {
    if (!smf_file_cpp::GatherTrack(track, &raw, error)) return false;
  }
  // Only too few tracks are refused; more than declared are all used. Faults inside a track are
  // reported before this one.
  if (layout.tracks.size() < layout.declared_tracks) {
    *error = "bad MIDI file: " + std::to_string(layout.declared_tracks) + " tracks declared, " +
             std::to_string(layout.tracks.size()) + " found";
    return false;
  }

  // Merge the tracks by tick; the sort is stable, so tempo changes of the first track come before
  // messages of later tracks at the same tick.
  std::stable_sort(raw.events.begin(), raw.events.end(),
                   [](const smf_file_cpp::RawEvent& a, const smf_file_cpp::RawEvent& b) {
                     // Compares ticks alone: a tie must count as equal for the stable sort to keep
                     // track and file order.
                     return a.tick < b.tick;
                   });
  double seconds = 0.0;
  std::uint64_t last_tick = 0;
  double seconds_per_tick =
      smpte_seconds_per_tick > 0.0 ? smpte_seconds_per_tick : 0.5 / layout.division;
  events->records_.reserve(raw.events.size());
  for (const smf_file_cpp::RawEvent& event : raw.events) {
    // The time since the last event is charged at the old rate before a tempo change takes effect.
    // With 480 ticks per quarter, tick 480 falls at 0.5 s; a tempo of 250000 there puts tick 960
    // at 0.75 s.
    seconds += static_cast<double>(event.tick - last_tick) * seconds_per_tick;
    last_tick = event.tick;
    if (event.tempo != 0) {
      // Time-code ticks have a fixed length, so tempo changes do not affect them.
      if (smpte_seconds_per_tick == 0.0) seconds_per_tick = event.tempo * 1e-6 / layout.division;
      continue;
    }
    events->records_.push_back({seconds, event.offset, event.size});
  }
  // The sort moved only the records, so their offsets still fit the buffer handed over here.
  events->bytes_ = std::move(raw.bytes);
  return true;
}

bool ReadMidiFileAt(const std::string& path, MidiFileEvents* events, std::string* error) {
  const std::unique_ptr<DiskSource> source = DiskSource::Open(path);
  if (source == nullptr) {
    *error = "cannot open MIDI file " + path;
    return false;
  }
  std::optional<std::vector<std::uint8_t>> bytes = ReadWhole(*source, kMaxFileBytes);
  if (!bytes) {
    *error = "cannot read MIDI file " + path + " (not a regular file of at most 64 MiB)";
    return false;
  }
  // The parser's message knows only byte positions, so the path is added to it here.
  if (!ReadMidiFile(*bytes, events, error)) {
    *error += " (" + path + ")";
    return false;
  }
  return true;
}

}  // namespace wv::smf
