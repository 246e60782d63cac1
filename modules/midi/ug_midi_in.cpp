/*
 * Buffers timed MIDI messages and sends them from the audio run that covers their time. QueueMidi
 * writes to queue_ and wakes the module; DoProcess drains what is due and goes back to sleep once
 * the queue is empty.
 */
#include "modules/midi/ug_midi_in.h"

#include <algorithm>

#include "engine/module_registry.h"

void ug_midi_in::ListInterface(kit::PinList& pins) {
  kit::Declare(pins, {
                         kit::MidiOut(u"MIDI Data", &midi_out_).Default(u""),
                     });
}

int ug_midi_in::Open() {
  SetProcess(&ug_base::SleepProcess);
  return ug_base::Open();
}

bool ug_midi_in::QueueMidi(SampleTime time, const std::uint8_t* bytes, int length) noexcept {
  if (!queue_.Write(time, bytes, length)) {
    ++dropped_;
    return false;
  }
  SetProcess(&ug_base::ProcessNothing);  // stays on the run list while records wait
  if (suspended) Resume();
  return true;
}

void ug_midi_in::DoProcess(int buffer_offset, int sample_count) {
  const SampleTime end = clock + sample_count;
  SampleTime time = clock;
  while (!queue_.IsEmpty() && queue_.PeekTime() < end) {
    const MidiRingBuffer::Record record = queue_.Read();
    // Times never run backwards: with clock 1000, records timed 990, 1010 and 1005 go out at 1000,
    // 1010 and 1010.
    time = std::max(time, record.time);
    midi_out_.SendBytes(time, record.data1, record.size1, record.data2, record.size2);
  }
  if (queue_.IsEmpty()) SetProcess(&ug_base::SleepProcess);
  ug_base::DoProcess(buffer_offset, sample_count);
}

// Registration.
const kit::ModuleType ug_midi_in::kType{
    .id = u"MIDI In",
    .class_name = u"ug_midi_in",
    .name_string_id = 416,
    .group_string_id = 292,
    .flags = CF_STRUCTURE_VIEW,
};
