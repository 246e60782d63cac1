// "Trigger to MIDI" (`ug_cv_midi`): a gate signal as MIDI notes. Each rise of "Gate" (a sample
// above 0 after one at or below 0; NaN is low) sends a note-on at its own sample, each fall a
// note-off (velocity 64) for the note last started, even when "Pitch" has moved since.
//
// - Note: "Pitch" in volts (sample x 10). At 1 V per octave, (v - 5) x 12 + 69.5 truncated, so
//   5 V is note 69 and a pitch plays its nearest note. At 1 V per kHz, 12 x (log2(v x 1000) -
//   log2(440)) + 69 truncated, so 0.44 V is 440 Hz, note 69. Limited to 0..127 before any
//   conversion to an integer: NaN, -inf and (at 1 V per kHz) pitches at or below 0 give 0,
//   +inf gives 127.
// - Velocity: "Velocity" sample x 127 truncated, limited to 1..127 (NaN gives 1).
// - Channel: "Channel" ("All" sends on channel 1).
// Only the edge samples are looked at: a change of "Pitch", "Velocity", "Channel" or "Freq Scale"
// counts at the next edge.
//
// A streaming gate is scanned sample by sample (several edges in one sub-block each send at their
// own sample); a held gate is looked at once when it changes, and the module leaves the run list
// until the next change. Audio thread once open; never allocates.
#pragma once

#include <cstdint>

#include "engine/midi_buffer.h"
#include "kit/module_kit.h"

class ug_cv_midi : public kit::Module<ug_cv_midi> {
 public:
  enum PinId { kGate = 0, kPitch = 1, kVelocity = 2, kChannel = 3, kMidiOut = 4, kFreqScale = 5 };
  enum FreqScale : std::int16_t { kVoltPerOctave = 0, kVoltPerKHz = 1 };
  static const kit::ModuleType kType;

  void ListInterface(kit::PinList& pins) override;
  int Open() override;
  void OnPlugStateChange(SampleTime time, connector* wire, state_type state) override;

  // The note of a "Pitch" sample (1.0 = 10 V) and the velocity of a "Velocity" sample.
  static int PitchToNote(float sample, int freq_scale);
  static int SampleToVelocity(float sample);

 private:
  void ScanGate(int buffer_offset, int sample_count);
  // The edge rule at block position `position`, the clock standing on that sample.
  void OnGateSample(int position);

  float* gate_ = nullptr;
  float* pitch_ = nullptr;
  float* velocity_ = nullptr;
  midi_output midi_out_;
  bool gate_state_ = false;
  std::int16_t channel_ = 0;
  std::int32_t last_note_ = 0;
  std::int16_t freq_scale_ = kVoltPerOctave;
};
