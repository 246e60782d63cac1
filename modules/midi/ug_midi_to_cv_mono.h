// "Midi to CV mono": a module type kept so that designs naming it load. It declares the pins of a
// one-voice "Midi to CV" and does nothing with them: it ignores MIDI and its outputs hold 0 for
// the life of the engine. It is no note source.
#pragma once

#include <cstdint>

#include "kit/module_kit.h"

class ug_midi_to_cv_mono : public kit::Module<ug_midi_to_cv_mono> {
 public:
  enum PinId {
    kMidiIn = 0,
    kChannel = 1,
    kBendRange = 2,
    kGate = 3,
    kPitch = 4,
    kVelocity = 5,
    kAftertouch = 6,
    kRetrigger = 7,
    kPortamentoTime = 8,
    kMonoNotePriority = 9,
  };
  static const kit::ModuleType kType;

  void ListInterface(kit::PinList& pins) override;

 private:
  std::int16_t bend_range_ = 12;
  std::int16_t midi_channel_ = -1;
  std::int16_t retrigger_ = 1;
  std::int16_t mono_note_priority_ = 3;
};
