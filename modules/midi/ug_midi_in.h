// "MIDI In" (`ug_midi_in`): the design's end towards a MIDI device input. The plug-in has no MIDI
// device of its own (the host's MIDI enters through "VST Input"), so in a plug-in nothing queues
// MIDI into it and it sends nothing.
//
// It sends on "MIDI Data" what QueueMidi put into its 1024-byte queue: at
// each run, every record timed before the run's end goes out in queue order, never earlier than
// the run's start nor than the record sent before it; a record timed at or after the end waits.
// QueueMidi is an audio-thread call: it puts the module back on the run list, and the module
// leaves it again once its queue is empty. A record that does not fit is dropped whole (the
// records already queued are never overwritten) and counted.
//
// Audio thread once open; nothing allocates after construction.
#pragma once

#include <cstdint>

#include "engine/midi_buffer.h"
#include "kit/module_kit.h"

class ug_midi_in : public kit::Module<ug_midi_in> {
 public:
  enum PinId { kMidiData = 0 };
  static constexpr int kQueueBytes = 1024;
  static const kit::ModuleType kType;

  void ListInterface(kit::PinList& pins) override;
  int Open() override;
  // Sends the records due in the run, then runs the module base over it.
  void DoProcess(int buffer_offset, int sample_count) override;

  // Queues one message of `length` bytes for `time` (the engine's sample clock). False when the
  // queue has no room for it (the message is dropped and counted). Audio thread.
  bool QueueMidi(SampleTime time, const std::uint8_t* bytes, int length) noexcept;
  std::int64_t DroppedRecords() const { return dropped_; }

 private:
  midi_output midi_out_;
  MidiRingBuffer queue_{kQueueBytes};
  std::int64_t dropped_ = 0;
};
