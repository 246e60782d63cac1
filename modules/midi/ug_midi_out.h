// "MIDI Out" (`ug_midi_out`): the design's end towards a MIDI device output. The plug-in has no
// MIDI device of its own (the host's MIDI leaves through "VST Output"), so the module takes MIDI
// and passes nothing on: WriteToDevice, the hand-over of a sub-block to a device, is empty. The
// module is off the run list except for the run in which a message arrives.
//
// Audio thread once open; never allocates.
#pragma once

#include "kit/module_kit.h"

class ug_midi_out : public kit::Module<ug_midi_out> {
 public:
  enum PinId { kMidiIn = 0 };
  static const kit::ModuleType kType;

  void ListInterface(kit::PinList& pins) override;
  int Open() override;
  // Where a device output would take the sub-block's MIDI; there is none.
  void WriteToDevice(int buffer_offset, int sample_count) {}

 private:
  void WriteThenSleep(int buffer_offset, int sample_count);
};
