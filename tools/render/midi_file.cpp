/*
 * Turns the bytes of a Standard MIDI File into one list of messages timed in seconds.
 * ReadMidiFileAt loads the file, and ReadMidiFile checks the header, walks the chunks and hands
 * each MTrk body to ReadTrack through a Reader of its own. The tracks append to one shared
 * Gathered, with times still in ticks. Seconds are worked out only after all the tracks are read
 * and sorted, because a tempo change in one track also governs the others. ReadMidiFile clears the
 * list first and fills it after its last check, so a refused file leaves it empty.
 */
#include "tools/render/midi_file.h"

#include <algorithm>
#include <cstdint>
#include <fstream>

#include "platform/text/numbers.h"

namespace wv::render {
namespace {

constexpr std::size_t kMaxFileBytes = std::size_t{64} << 20;

// Reads big-endian numbers and variable-length quantities inside [begin, end); every read checks
// what remains first.
class Reader {
 public:
  // `base` is where the data starts in the whole file, so a track's reader still reports file
  // positions in its errors.
  Reader(const std::uint8_t* data, std::size_t size, std::size_t base)
      : data_(data), size_(size), base_(base) {}

  // Cannot wrap below zero: pos_ advances only after a check against this value.
  std::size_t remaining() const { return size_ - pos_; }
  std::size_t offset() const { return base_ + pos_; }
  bool done() const { return pos_ >= size_; }

  bool Byte(std::uint8_t* out) {
    if (remaining() < 1) return false;
    *out = data_[pos_++];
    return true;
  }
  bool Uint(int bytes, std::uint32_t* out) {
    // A short read fails before anything is consumed. `bytes` must be at most 4 to fit the result.
    if (remaining() < static_cast<std::size_t>(bytes)) return false;
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | data_[pos_++];
    *out = v;
    return true;
  }
  // At most four bytes, as the file format allows (values up to 0x0FFFFFFF).
  bool VarLen(std::uint32_t* out, bool* too_long) {
    // On failure the bytes already read stay consumed. `too_long` is set but never cleared here,
    // so the caller must start it at false.
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      std::uint8_t b;
      if (!Byte(&b)) return false;
      // Seven bits per byte, high group first: 0x81 0x48 gives (1 << 7) | 0x48 = 200.
      v = (v << 7) | (b & 0x7F);
      if ((b & 0x80) == 0) {
        *out = v;
        return true;
      }
    }
    *too_long = true;
    return false;
  }
  // Answers a pointer into the reader's data, not a copy, so it is valid only while the input
  // bytes live.
  bool Bytes(std::size_t count, const std::uint8_t** out) {
    if (remaining() < count) return false;
    *out = data_ + pos_;
    pos_ += count;
    return true;
  }
  bool Skip(std::size_t count) {
    const std::uint8_t* ignored;
    return Bytes(count, &ignored);
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t base_;
  std::size_t pos_ = 0;
};

// An event while the tracks are read: its bytes are in the shared buffer at `offset`.
struct RawEvent {
  // Counted from the start of the track. 64 bits, since seventeen of the largest delta times
  // already pass 32 bits.
  std::uint64_t tick = 0;
  std::uint32_t tempo = 0;  // microseconds per quarter note; 0 when this is a message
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
  // Keeps RawEvent's 32-bit offset and size from being cut short when they are cast.
  if (out.bytes.size() + size > UINT32_MAX) {
    *error = Error("more message bytes than a file may hold", offset);
    return false;
  }
  return true;
}

// The reader is taken by value and tick and running status start at zero, so tracks share nothing
// but `out`.
bool ReadTrack(Reader track, Gathered* out, std::string* error) {
  std::uint64_t tick = 0;
  std::uint8_t running = 0;
  while (!track.done()) {
    std::uint32_t delta = 0;
    bool too_long = false;
    if (!track.VarLen(&delta, &too_long)) {
      *error =
          Error(too_long ? "delta time longer than four bytes" : "truncated event", track.offset());
      return false;
    }
    // Added before the event is looked at, so skipped events still move the time of later ones.
    tick += delta;
    std::uint8_t status;
    if (!track.Byte(&status)) {
      *error = Error("truncated event", track.offset());
      return false;
    }
    const std::size_t status_offset = track.offset() - 1;
    std::uint8_t first_data = 0;
    bool have_first = false;
    // Running status: after 90 3C 64, the bytes 00 40 50 are a delta of 0 and then 0x40, which is
    // taken as the first data byte of another 0x90 message.
    if (status < 0x80) {
      if (running == 0) {
        *error = Error("data byte without a running status", status_offset);
        return false;
      }
      first_data = status;
      have_first = true;
      status = running;
    }

    if (status < 0xF0) {
      running = status;
      // Program change (0xC0) and channel pressure (0xD0) carry one data byte, the other channel
      // messages two.
      const int length = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
      std::uint8_t message[3] = {status, 0, 0};
      for (int i = 0; i < length; ++i) {
        std::uint8_t b;
        if (i == 0 && have_first) {
          b = first_data;
        } else if (!track.Byte(&b)) {
          *error = Error("truncated event", track.offset());
          return false;
        }
        if (b >= 0x80) {
          *error = Error("status byte where a data byte belongs", track.offset() - 1);
          return false;
        }
        message[i + 1] = b;
      }
      if (!Room(*out, 1 + length, status_offset, error)) return false;
      // The offset is the buffer's size before the bytes go in, so this must come before the
      // insert.
      out->events.push_back({tick, 0, static_cast<std::uint32_t>(out->bytes.size()),
                             static_cast<std::uint32_t>(1 + length)});
      out->bytes.insert(out->bytes.end(), message, message + 1 + length);
      continue;
    }

    // Meta and SysEx events cancel the running status.
    running = 0;
    if (status == 0xFF) {
      std::uint8_t type;
      std::uint32_t length = 0;
      bool too_long_meta = false;
      const std::uint8_t* data = nullptr;
      if (!track.Byte(&type) || !track.VarLen(&length, &too_long_meta) ||
          !track.Bytes(length, &data)) {
        *error = Error("truncated meta event", status_offset);
        return false;
      }
      // Whatever follows in the chunk is ignored; the caller's reader has already moved past the
      // whole body.
      if (type == 0x2F) return true;  // end of track
      if (type == 0x51) {
        if (length != 3) {
          *error = Error("tempo event of the wrong length", status_offset);
          return false;
        }
        // Big-endian: 07 A1 20 is 500000 microseconds per quarter note, 120 beats per minute. Zero
        // is refused because it marks a message in RawEvent.
        const std::uint32_t tempo = (std::uint32_t{data[0]} << 16) | (data[1] << 8) | data[2];
        if (tempo == 0) {
          *error = Error("tempo of zero", status_offset);
          return false;
        }
        // A tempo change stores no bytes but counts towards the event limit.
        if (!Room(*out, 0, status_offset, error)) return false;
        out->events.push_back({tick, tempo, 0, 0});
      }
      continue;
    }
    if (status == 0xF0 || status == 0xF7) {
      std::uint32_t length = 0;
      bool too_long_sysex = false;
      const std::uint8_t* data = nullptr;
      if (!track.VarLen(&length, &too_long_sysex) || !track.Bytes(length, &data)) {
        *error = Error("truncated SysEx event", status_offset);
        return false;
      }
      // The length in the file leaves out the F0 itself, so it is put back in front and the size
      // is length + 1. An F7 packet is read past and dropped.
      if (status == 0xF0) {
        if (!Room(*out, std::size_t{length} + 1, status_offset, error)) return false;
        out->events.push_back({tick, 0, static_cast<std::uint32_t>(out->bytes.size()), length + 1});
        out->bytes.push_back(0xF0);
        out->bytes.insert(out->bytes.end(), data, data + length);
      }
      continue;
    }
    *error = Error("unexpected status byte", status_offset);
    return false;
  }
  // A track that ends without its end-of-track event is accepted: the chunk length bounds it.
  return true;
}

}  // namespace

void MidiFileEvents::clear() {
  // Gives the memory back: the render host drops the events once it has made its own.
  records_ = {};
  bytes_ = {};
}

bool ReadMidiFile(std::span<const std::uint8_t> bytes, MidiFileEvents* events, std::string* error) {
  events->clear();
  Reader file(bytes.data(), bytes.size(), 0);
  const std::uint8_t* id = nullptr;
  std::uint32_t header_length = 0;
  if (!file.Bytes(4, &id) || std::string_view(reinterpret_cast<const char*>(id), 4) != "MThd") {
    *error = "bad MIDI file: no MThd header";
    return false;
  }
  std::uint32_t format = 0, tracks = 0, division = 0;
  // A header longer than 6 bytes is accepted and its extra bytes skipped.
  if (!file.Uint(4, &header_length) || header_length < 6 || !file.Uint(2, &format) ||
      !file.Uint(2, &tracks) || !file.Uint(2, &division) || !file.Skip(header_length - 6)) {
    *error = Error("truncated header", file.offset());
    return false;
  }
  // The format is only checked: tracks of all three formats are merged alike.
  if (format > 2) {
    *error = Error("unknown format " + std::to_string(format), 8);
    return false;
  }
  double smpte_seconds_per_tick = 0.0;
  // The high byte is a negative frame rate: 0xE728 gives 25 frames of 40 ticks, or 0.001 s per
  // tick.
  if (division & 0x8000) {
    const int fps = -static_cast<std::int8_t>(division >> 8);
    const int ticks_per_frame = division & 0xFF;
    if (fps <= 0 || ticks_per_frame == 0) {
      *error = Error("bad SMPTE division", 12);
      return false;
    }
    smpte_seconds_per_tick = 1.0 / (fps * ticks_per_frame);
  } else if (division == 0) {
    *error = Error("division of zero ticks", 12);
    return false;
  }

  Gathered raw;
  std::uint32_t tracks_read = 0;
  while (!file.done()) {
    const std::size_t chunk_offset = file.offset();
    const std::uint8_t* type = nullptr;
    std::uint32_t length = 0;
    const std::uint8_t* body = nullptr;
    if (!file.Bytes(4, &type) || !file.Uint(4, &length)) {
      *error = Error("truncated chunk header", chunk_offset);
      return false;
    }
    const std::size_t body_offset = file.offset();
    if (!file.Bytes(length, &body)) {
      *error = Error("chunk longer than the file", chunk_offset);
      return false;
    }
    // The body is already consumed, so an unknown chunk is simply passed over.
    if (std::string_view(reinterpret_cast<const char*>(type), 4) != "MTrk") continue;
    if (!ReadTrack(Reader(body, length, body_offset), &raw, error)) return false;
    ++tracks_read;
  }
  // More tracks than declared are accepted, fewer are not.
  if (tracks_read < tracks) {
    *error = "bad MIDI file: " + std::to_string(tracks) + " tracks declared, " +
             std::to_string(tracks_read) + " found";
    return false;
  }

  // Merge the tracks by tick; the sort is stable, so tempo changes of the first track come before
  // messages of later tracks at the same tick.
  std::stable_sort(raw.events.begin(), raw.events.end(),
                   [](const RawEvent& a, const RawEvent& b) { return a.tick < b.tick; });
  double seconds = 0.0;
  std::uint64_t last_tick = 0;
  double seconds_per_tick = smpte_seconds_per_tick > 0.0 ? smpte_seconds_per_tick : 0.5 / division;
  events->records_.reserve(raw.events.size());
  for (const RawEvent& event : raw.events) {
    // The gap is charged at the old tempo before a change takes effect. With 480 ticks per quarter
    // and a tempo of 250000 at tick 480, that tick falls at 0.5 s and tick 960 at 0.75 s.
    seconds += static_cast<double>(event.tick - last_tick) * seconds_per_tick;
    last_tick = event.tick;
    if (event.tempo != 0) {
      // With an SMPTE division ticks have a fixed length, so tempo changes are ignored.
      if (smpte_seconds_per_tick == 0.0) seconds_per_tick = event.tempo * 1e-6 / division;
      continue;
    }
    events->records_.push_back({seconds, event.offset, event.size});
  }
  // Sorting moved only the records, so their offsets still fit this buffer.
  events->bytes_ = std::move(raw.bytes);
  return true;
}

bool ReadMidiFileAt(const std::string& path, MidiFileEvents* events, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot open MIDI file " + path;
    return false;
  }
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  // tellg answers -1 on failure, which the first test catches before the size is used for the
  // allocation.
  if (size < 0 || static_cast<std::uint64_t>(size) > kMaxFileBytes) {
    *error = "cannot read MIDI file " + path + " (not a regular file of at most 64 MiB)";
    return false;
  }
  in.seekg(0, std::ios::beg);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  // An empty file skips the read and is refused by ReadMidiFile for its missing header.
  if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), size)) {
    *error = "cannot read MIDI file " + path;
    return false;
  }
  if (!ReadMidiFile(bytes, events, error)) {
    *error += " (" + path + ")";
    return false;
  }
  return true;
}

}  // namespace wv::render
