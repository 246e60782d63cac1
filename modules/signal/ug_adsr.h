// "ADSR": the four-stage envelope. A gate above 0 V starts an attack to 10 V, a decay to the
// sustain level, a hold there while the gate stays high, and a release to 0 V when it falls. It
// is a three-segment ug_envelope:
//
//   segment 0, attack:  rate "Attack",  target 1.0 (10 V)
//   segment 1, decay:   rate "Decay",   target "Sustain"; the sustain segment, held while the
//                       gate is high (a streaming "Sustain" is followed)
//   segment 2, release: rate "Release", target 0; the end segment, where the envelope rests
//
// A fall during the attack goes straight to the release; a rise during the release starts the
// attack again from the level reached. Output = level x "Overall Level". Durations follow
// EnvelopeTimeLaw, scaled by the distance travelled.
//
// Audio thread once open.
#pragma once

#include "kit/module_kit.h"
#include "modules/signal/ug_envelope.h"

class ug_adsr : public kit::Module<ug_adsr, ug_envelope> {
 public:
  enum PinId {
    kGate = 0,
    kAttack = 1,
    kDecay = 2,
    kSustain = 3,
    kRelease = 4,
    kOverallLevel = 5,
    kSignalOut = 6,
  };
  static const kit::ModuleType kType;

  ug_adsr();
  void ListInterface(kit::PinList& pins) override;
  // Binds the segments to their rate and level pins, then opens the envelope at rest.
  int Open() override;
};
