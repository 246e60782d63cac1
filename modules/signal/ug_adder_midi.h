// "MIDI Adder2": merges MIDI from any number of wires. Every message arriving at "In" is sent on
// "Out" at its own time, so the receiving module sees the streams merged in time order. The
// engine never inserts it (MIDI inputs take any number of wires themselves); it exists so that a
// stored design naming it can be built.
//
// Audio thread once open; sleeps between messages; never allocates.
#pragma once

#include "engine/midi_buffer.h"
#include "kit/module_kit.h"

class ug_adder_midi : public kit::Module<ug_adder_midi> {
 public:
  enum PinId { kOut = 0, kIn = 1 };
  static const kit::ModuleType kType;

  void ListInterface(kit::PinList& pins) override;
  int Open() override;
  void HandleEvent(WavoricEvent* event) override;

 private:
  midi_output midi_out_;
};
