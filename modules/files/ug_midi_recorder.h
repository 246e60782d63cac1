// "MIDI Recorder" (`ug_midi_recorder`): writes the channel messages reaching "MIDI In" to a
// Standard MIDI File of format 0 with one track, timed in milliseconds of the engine's sample
// clock (the time-code division E7 28: 25 frames of 40 ticks per second). Each event is a delta
// (a VLQ of at most four bytes: gaps beyond 2^28 - 1 ms are capped), the status byte with its
// channel (a note-on of velocity 0 stored as a note-off) and its data bytes; no running status.
// System messages (clock, start, stop, SysEx) are not recorded. The file is standard: a 6-byte
// header and a closing End-of-Track event.
//
// The file follows the file rule: created at the start under the data folder through a
// temporary file, completed and renamed over its name at Close, so an unfinished or failed run
// leaves the previous file intact. A write failure shows "Error writing file", asks the engine
// to stop and ends the recording. "Channel" is declared and not used.
//
// Set-up and Close allocate and do file I/O, as Open's file does; events go into a fixed buffer
// written out when full.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "kit/module_kit.h"
#include "platform/system/file_rule.h"

class ug_midi_recorder : public kit::Module<ug_midi_recorder> {
 public:
  enum PinId { kFileName = 0, kMidiIn = 1, kChannel = 2 };
  static constexpr std::size_t kHeaderBytes = 22;  // the header chunk and the track's header
  static const kit::ModuleType kType;

  ~ug_midi_recorder() override;

  void ListInterface(kit::PinList& pins) override;
  int Open() override;
  int Close() override;
  void HandleEvent(WavoricEvent* event) override;

  // Creates the file (scheduled by Open at its own sample, once "File Name" holds its start-up
  // value); 0 on success, 1 on failure.
  int OpenFile();
  // One short message (status in bits 0-7, data bytes above) at a sample time.
  void WriteEvent(SampleTime time, std::uint32_t message);
  // Writes the End-of-Track event and the header, and puts the file in place.
  void FinishFile();

 private:
  void Begin() { OpenFile(); }
  bool Put(const std::uint8_t* bytes, std::size_t count);
  bool Flush();
  void Fail();

  std::uint32_t event_bytes_ = 0;
  std::u16string file_name_;
  std::unique_ptr<wv::ReplacingWriter> file_;
  std::int64_t last_ms_ = 0;
  std::int16_t channel_ = -1;
  std::size_t buffered_ = 0;
  std::array<std::uint8_t, 4096> buffer_{};
};
