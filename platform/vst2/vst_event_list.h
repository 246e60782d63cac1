// The VST 2 event block one side hands the other (effProcessEvents, audioMasterProcessEvents),
// and the one filler of its MIDI and SysEx records that every caller uses.
//
// Threads: a list belongs to one thread at a time. Construction and Reserve allocate (set-up
// only); Clear and Add never allocate, lock or throw, so the audio thread fills a list freely.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/vst2/aeffect.h"

namespace wv::vst2 {

// Fills one event record from one MIDI message (`length` bytes at `bytes`, at `deltaFrames`):
// - a message starting with 0xF0 becomes a VstMidiSysexEvent (type 6) whose sysexDump points at
//   `bytes` (not copied: the bytes must outlive the call that reads the event);
// - any other message of 1 to 4 bytes becomes a VstMidiEvent (type 1) whose midiData is preset
//   to xx FF FF 00 and then overwritten by the message from its first byte, so a program change
//   C0 05 arrives as C0 05 FF 00.
// Both carry byteSize 24, flags 0 and every other field 0. Answers false (the record untouched)
// for an empty message, a null pointer, or a message over 4 bytes that is not SysEx: such a
// message has no VST 2 event form.
union VstEventRecord {
  VstEvent event;
  VstMidiEvent midi;
  VstMidiSysexEvent sysex;
};
bool FillVstEvent(VstEventRecord& record, std::int32_t deltaFrames, const std::uint8_t* bytes,
                  int length) noexcept;

// A VstEvents block and its records, allocated up front: `Capacity()` records, never more. A
// message past the capacity, or without an event form, is dropped and counted.
class VstEventList {
 public:
  static constexpr int kDefaultCapacity = 10;
  explicit VstEventList(int capacity = kDefaultCapacity);  // allocates
  VstEventList(const VstEventList&) = delete;
  VstEventList& operator=(const VstEventList&) = delete;

  // Makes room for `capacity` records (at least 1), keeping the records held. Allocates: set-up
  // only, never on the audio thread.
  void Reserve(int capacity);
  // Empties the list (numEvents 0). Never allocates.
  void Clear() noexcept;
  // Appends one message through FillVstEvent; false (counted in Dropped) when the list is full or
  // the message has no event form. Never allocates.
  bool Add(std::int32_t deltaFrames, const std::uint8_t* bytes, int length) noexcept;

  VstEvents* Block() noexcept { return reinterpret_cast<VstEvents*>(block_.get()); }
  int Size() const noexcept { return reinterpret_cast<const VstEvents*>(block_.get())->numEvents; }
  int Capacity() const noexcept { return capacity_; }
  bool Empty() const noexcept { return Size() == 0; }
  // Messages refused since construction.
  std::uint64_t Dropped() const noexcept { return dropped_; }

 private:
  int capacity_ = 0;
  std::uint64_t dropped_ = 0;
  std::unique_ptr<VstEventRecord[]> records_;
  // The VstEvents block: a header and `capacity_` pointers (room for at least 2, as the
  // interface declares two).
  std::unique_ptr<std::uintptr_t[]> block_;
};

}  // namespace wv::vst2
