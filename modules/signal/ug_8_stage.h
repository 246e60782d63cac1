// "8 Stage Env": an envelope of up to eight segments, each with its own rate pin and end-level
// pin, a selectable sustain segment and a selectable end segment. It is an eight-segment
// ug_envelope:
//
//   segment i (0..7): rate "Rate i", target "Level i"; segments run in order from a gate rise
//   "Sus Seg":        the segment that holds its end level while the gate is high ("None" = 10,
//                     or any value not below "End Seg": no hold)
//   "End Seg":        the segment that ramps to 0 at its own rate whatever its level pin says,
//                     and where the envelope rests; segments after it are never used
//
// A fall during or at the end of the sustain segment runs the segments after it; a fall anywhere
// else starts the end segment at once from the present level. "Sus Seg" and "End Seg" are read at
// every gate edge and segment boundary, so a change while the envelope runs takes effect at the
// next boundary.
//
// The two enum pins may carry any 16-bit value (a stored design, a wired enum): "End Seg" is
// limited to 0..7 and a "Sus Seg" below 0 means "None" before the segment machine sees them, so no
// segment index ever leaves the arrays. When "End Seg" moves to or below the running segment,
// the end segment ramps to 0 from where the running segment ends.
//
// Audio thread once open.
#pragma once

#include <cstdint>

#include "kit/module_kit.h"
#include "modules/signal/ug_envelope.h"

class ug_8_stage : public kit::Module<ug_8_stage, ug_envelope> {
 public:
  // Pin ids: "Gate", then "Rate i" = 2i + 1 and "Level i" = 2i + 2, then the rest.
  enum PinId {
    kGate = 0,
    kOverallLevel = 17,
    kSignalOut = 18,
    kSustainSegment = 19,
    kEndSegment = 20,
  };
  static constexpr int RatePin(int segment) { return 2 * segment + 1; }
  static constexpr int LevelPin(int segment) { return 2 * segment + 2; }
  // "Sus Seg" "None".
  static constexpr std::int16_t kNoSustain = 10;
  static const kit::ModuleType kType;

  ug_8_stage();
  void ListInterface(kit::PinList& pins) override;
  // Binds each segment to its rate and level pins, then opens the envelope at rest.
  int Open() override;
  void OnPlugStateChange(SampleTime time, connector* wire, state_type state) override;
  void EndSegment() override;

 private:
  // The enum pins' values as the engine writes them; TakeSegmentPins limits them into the
  // sustain and end segments of the machine.
  void TakeSegmentPins();

  std::int16_t sustain_pin_ = 2;
  std::int16_t end_pin_ = 4;
};
