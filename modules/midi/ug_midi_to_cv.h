// "Midi to CV": the note source that turns the notes of one voice into control voltages: "Gate",
// "Pitch" in 1 V per octave, "Velocity", "Aftertouch", and the note's channel's "Modulation" and
// "Volume". The container clones it once per voice
// (see ug_notesource for the division of work with the voice list) and the modules it feeds
// are cloned with it.
//
// - Pitch: key k gives (k - 69) x (1/120) + 0.5 (key 69 = 5 V = 440 Hz); "Pitch" = glide value +
//   bend value.
// - Gate: a note-on drops the gate at its sample (in poly mode, or with "Retrigger") and raises it
//   to 10 V 3 samples later; a note-off drops it 3 samples later. A note-off whose fall lands on
//   the very sample the gate rose falls one sample later, so a gate is high for at least one
//   sample.
// - Velocity: velocity / 127, a jump; in mono mode, except on the first note after a wake, a
//   smooth ramp over 60 to 120 samples.
// - Mono mode (voice 0 only, with the container's note priority): a note played while the gate is
//   high is legato; without "Retrigger" the gate stays high, and with a "Portamento Time" t above
//   0 the pitch glides from where it stands to the new key in T seconds, T being the envelope
//   time law at 10 t - 2 volts (1 V 4.92 ms, 5 V 78.7 ms, 10 V 2.52 s), however large the step.
//   Poly mode never glides.
// - Bend: every change of the bender of the note's channel is reached in 1/60 s (a ramp re-aimed
//   from where it stands when the bender moves again); a new note starts at its channel's bender
//   at once. Full bend = the bend range in semitones: "Bend Range", or the range RPN 0 set for
//   the note's channel since "Bend Range" last changed; whichever was set last holds.
// - "Aftertouch": the pressure of the note's channel, or the note's own key pressure; a new note
//   starts at its channel's pressure.
// - "Modulation" (pin 14): the modulation wheel of the note's channel (CC 1 and 33), 0 to 10 V;
//   "Volume" (pin 15): the channel volume of the note's channel (CC 7 and 39) as a gain on MIDI's
//   curve, 10 V at 127 (VolumeGain: 100 gives -4.15 dB, 0 silence), 10 V until a controller sets
//   it. A change is reached in a straight line over (integer sample rate) / 60 samples; a new
//   note starts at its channel's values at once. Both are appended after the pins every design
//   stores, so stored designs keep their plug indices.
//
// Outputs are written only while they change: the gate, velocity and aftertouch through
// smart_output, the pitch for one sub-block after its last change; then the module leaves the run
// list until its next event. Glide and bend ramps run in segments between their end points
// (StepPitchRamps), with no per-sample test of their targets: each ramp counts its samples once,
// as it starts, and lands on its target when they are used up, so it ends on the same sample
// whatever the runs; a legato note glides on from the glide's value at its own sample.
//
// Audio thread once open; never allocates.
#pragma once

#include <cstdint>

#include "engine/smart_output.h"
#include "kit/module_kit.h"
#include "modules/common/ug_notesource.h"

// The two ramps of the pitch: the portamento glide and the bend, each a value stepping towards
// its target by a fixed increment (increment 0: not running).
struct PitchRamps {
  float glide_target = 0.5f;
  float glide_increment = 0.0f;
  float glide_value = 0.5f;
  float bend_value = 0.0f;
  float bend_target = 0.0f;
  float bend_increment = 0.0f;
  // Samples left in each ramp, counted when it starts.
  std::int32_t glide_left = 0;
  std::int32_t bend_left = 0;
};

// `count` samples of both ramps: bend += bend increment; glide += glide increment;
// out = glide + bend.
inline void StepPitchRamps(PitchRamps& ramps, float* out, int count) {
  float glide = ramps.glide_value;
  float bend = ramps.bend_value;
  const float glide_increment = ramps.glide_increment;
  const float bend_increment = ramps.bend_increment;
  for (int i = 0; i < count; ++i) {
    bend += bend_increment;
    glide += glide_increment;
    out[i] = glide + bend;
  }
  ramps.glide_value = glide;
  ramps.bend_value = bend;
}

class ug_midi_to_cv : public kit::Module<ug_midi_to_cv, ug_notesource> {
 public:
  enum PinId {
    kMidiIn = 0,
    kChannel = 1,
    kBendRange = 2,
    kGate = 3,
    kPitch = 4,
    kVelocity = 5,
    kAftertouch = 6,
    kMonoMode = 7,
    kRetrigger = 8,
    kPortamentoTime = 9,
    kMonoNotePriority = 10,
    kPolyphony = 11,
    kPolyphonyReserve = 12,
    kPolyphonyMode = 13,
    kModulation = 14,
    kVolume = 15,
  };
  static const kit::ModuleType kType;

  ug_midi_to_cv();
  void ListInterface(kit::PinList& pins) override;
  // The note source's Open; then "Pitch" announced static (the first sub-block holds 0.5) and
  // the three smart outputs bound, each at 0.
  int Open() override;
  // A voice taken again: the held outputs are written for one more sub-block, and the next note
  // is a first note (its velocity jumps).
  void Wake() override;
  // UET_PARTNER_NOTIFY (a voice was freed while keys wait): the waiting keys are tried again.
  void HandleEvent(WavoricEvent* event) override;
  void ProcessSamples(int buffer_offset, int sample_count) override;
  void NoteOff(int key, int velocity) override;
  void NoteOn(int key, int velocity) override;
  // Polyphonic key pressure goes to the voice playing the note; CC 120 and 123 forget the held
  // keys of their channel before its voices are stopped (so no earlier mono key comes back); the
  // rest to the decoder.
  void OnMidiMessage(SampleTime time, std::uint32_t message) override;
  void OnAftertouch(float pressure) override;
  void OnPitchBend(float bend) override;
  void OnChannelController(int controller, int value) override;
  // On the clone master, a new "Bend Range" holds for every channel until RPN 0 sets a channel's
  // range again.
  void OnPlugStateChange(SampleTime time, connector* wire, state_type state) override;
  // Semitones of a full bend on `channel` (0..15; see the header).
  float BendRange(int channel) const;

  // The pins "Midi to CV mono" declares alike, in their order: "Bend Range" (bound to
  // `bend_range`) and the four outputs ("Gate", "Pitch", "Velocity", "Aftertouch"); and the
  // legato pins "Retrigger", "Portamento Time" and "Mono Note Priority".
  static void DeclareBendAndOutputs(kit::PinList& pins, std::int16_t* bend_range);
  static void DeclareLegatoPins(kit::PinList& pins, std::int16_t* retrigger,
                                std::int16_t* mono_note_priority);

  // Scheduled 3 samples after a note-on / note-off.
  void GateOn();
  void GateOff();
  // GateOff put off by a sample because the gate rose at the sample it was due.
  void DeferredGateOff();
  // Starts the glide from `from` to `to` in the portamento time; announces "Pitch" streaming
  // while a ramp runs, static otherwise.
  void StartGlide(float from, float to);

  // (key - 69) x (1/120 as a float) + 0.5, in double precision, rounded to a float.
  static float KeyPitch(int key);
  // The glide time T for a "Portamento Time" t (1.0 = 10 V): the envelope time law at 10 t - 2
  // volts.
  static float PortamentoSeconds(float t);

  const PitchRamps& Ramps() const { return ramps_; }

 private:
  float PortamentoInput() const;
  float SampleRate() const;
  // The samples a controller's change takes: (integer sample rate) / 60, at least 1.
  int ControllerRampSamples() const;
  // The pitch ramps over the run, segment by segment.
  void RunPitchRamps(int buffer_offset, int sample_count);

  std::int16_t bend_range_ = 12;
  std::int16_t last_bend_range_ = -1;  // the "Bend Range" seen last; -1 before the first
  smart_output gate_{smart_output::kJump, 4};
  smart_output velocity_{smart_output::kCubic, 8};
  smart_output aftertouch_{smart_output::kLinear, 4};
  smart_output modulation_{smart_output::kLinear, 4};
  smart_output volume_{smart_output::kLinear, 4};
  UPlug* pitch_plug_ = nullptr;
  UPlug* portamento_plug_ = nullptr;
  float* pitch_ = nullptr;
  PitchRamps ramps_;
  float note_pitch_ = 0.5f;
  SampleTime last_gate_on_ = -1;
  bool first_note_ = true;
};
