// "MIDI Automator": the run-time module of the design's MIDI Automator object. It carries that
// object's pins at run time and does nothing of its own: MIDI reaching it goes to the base's empty
// handler and its outputs stay silent. Its automator flag gives it the automators' place in the
// sort order. "Send All On Patch Change" keeps a value of its own that nothing reads.
//
// Audio thread once open (asleep between messages); never allocates.
#pragma once

#include "engine/midi_buffer.h"
#include "kit/ug_midi_device.h"

class ug_midi_automator : public kit::Module<ug_midi_automator, ug_midi_device> {
 public:
  enum PinId { kChannel = 0, kMidiIn = 1, kMidiOut = 2, kHiddenOutput = 3, kSendAll = 4 };
  static const kit::ModuleType kType;

  ug_midi_automator();
  void ListInterface(kit::PinList& pins) override;

 private:
  midi_output midiOut_;
  midi_output hiddenOut_;
};
