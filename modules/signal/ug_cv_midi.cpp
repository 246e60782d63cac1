/*
 * Turns a gate signal into MIDI note messages, with pitch and velocity sampled at the moment the
 * gate rises. The module sleeps until the gate changes; a streaming gate is scanned for edges by
 * ScanGate, while a held one is checked once in OnPlugStateChange. Both paths end in OnGateSample,
 * which keeps gate_state_ and last_note_ so that note-ons and note-offs alternate.
 */
#include "modules/signal/ug_cv_midi.h"

#include <cmath>

#include "engine/module_registry.h"
#include "kit/ug_midi_device.h"

void ug_cv_midi::ListInterface(kit::PinList& pins) {
  kit::Declare(
      pins,
      {
          kit::AudioIn(u"Gate", &gate_).Default(u"0").Notes(u"Triggers the Note on message"),
          kit::AudioIn(u"Pitch", &pitch_).Default(u"5").Notes(u"Sets the note pitch"),
          kit::AudioIn(u"Velocity", &velocity_).Default(u"5").Notes(u"Sets the note velocity"),
          kit::EnumIn(u"Channel", &channel_, ug_midi_device::kChannelList,
                      IO_NON_LINEAR_AUDIO_IN | IO_IGNORE_PATCH_CHANGE)
              .Default(u"0")
              .Notes(u"MIDI Channel"),
          kit::MidiOut(u"MIDI Out", &midi_out_),
          kit::EnumIn(u"Freq Scale", &freq_scale_, u"1 Volt/Octave, 1 Volt/kHz ", IO_MINIMISED)
              .Default(u"0")
              .Notes(u"Switches between 1 Volt per Octave or 1 Volt per kHz response."),
      });
}

int ug_cv_midi::Open() {
  SetProcess(&ug_base::SleepProcess);  // nothing to do until "Gate" changes
  return ug_base::Open();
}

int ug_cv_midi::PitchToNote(float sample, int freq_scale) {
  const float volts = sample * 10.0f;
  float note;
  if (freq_scale == kVoltPerKHz) {
    // The logarithm needs a positive argument; zero, negative and NaN input give note 0.
    if (!(volts > 0.0f)) return 0;
    const float ln2 = std::log(2.0f);
    const float octaves = std::log(volts * 1000.0f) / ln2 - std::log(440.0f) / ln2;
    // 1 V means 1000 Hz, about 1.18 octaves above 440 Hz, which gives 83.2 and so note 83.
    note = 12.0f * octaves + 69.0f;
  } else {
    // The extra half turns the cut to int into rounding: 5 V gives 69.5 and so note 69.
    note = (volts - 5.0f) * 12.0f + 69.5f;
  }
  // The limits come before the cast, because converting an out-of-range float to int is undefined.
  if (note >= 127.0f) return 127;
  if (!(note > 0.0f)) return 0;  // NaN and -inf too
  return static_cast<int>(note);
}

int ug_cv_midi::SampleToVelocity(float sample) {
  const float velocity = sample * 127.0f;
  if (velocity >= 127.0f) return 127;
  // The floor is 1 because MIDI reads a note-on with velocity 0 as a note-off.
  if (!(velocity >= 1.0f)) return 1;  // NaN too
  return static_cast<int>(velocity);
}

void ug_cv_midi::OnGateSample(int position) {
  const bool high = gate_ != nullptr && gate_[position] > 0.0f;
  if (high == gate_state_) return;
  gate_state_ = high;
  // Negative values mean channel 0, and others keep their low four bits, so 17 becomes 1.
  const std::uint32_t channel = channel_ < 0 ? 0u : static_cast<std::uint32_t>(channel_ & 0x0F);
  if (high) {
    const int velocity = SampleToVelocity(velocity_ != nullptr ? velocity_[position] : 0.5f);
    // Kept for the note-off, which must name the same note even if "Pitch" has moved since.
    last_note_ = PitchToNote(pitch_ != nullptr ? pitch_[position] : 0.5f, freq_scale_);
    // The status byte is lowest: channel 0, note 69 and velocity 63 pack to 0x3F4590.
    midi_out_.Send(clock, (0x90u | channel) | static_cast<std::uint32_t>(last_note_) << 8 |
                              static_cast<std::uint32_t>(velocity) << 16);
  } else {
    midi_out_.Send(clock,
                   (0x80u | channel) | static_cast<std::uint32_t>(last_note_) << 8 | 0x40u << 16);
  }
}

// Skips the samples on the side of the present gate state; the first one across is an edge, sent
// with the clock on that sample.
void ug_cv_midi::ScanGate(int buffer_offset, int sample_count) {
  const SampleTime start = clock;
  const int end = buffer_offset + sample_count;
  int i = buffer_offset;
  while (i < end) {
    if (gate_state_) {
      while (i < end && gate_[i] > 0.0f) ++i;
    } else {
      while (i < end && !(gate_[i] > 0.0f)) ++i;
    }
    if (i == end) break;
    // Counted from the saved start, so several edges in one call do not add up their offsets.
    clock = start + (i - buffer_offset);
    OnGateSample(i);
  }
}

void ug_cv_midi::OnPlugStateChange(SampleTime time, connector* wire, state_type state) {
  Resume();
  UPlug* gate = GetPlug(kGate);
  // Without a wire, the change counts as the gate's only if "Gate" is unconnected.
  const bool is_gate = wire != nullptr ? wire->to == gate : gate != nullptr && !gate->IsConnected();
  if (!is_gate || gate_ == nullptr) return;
  if (state == ST_RUN) {
    SetProcess(&ug_cv_midi::ScanGate);
  } else {
    // The gate may change level just as it stops streaming, so its present sample is checked
    // before sleeping.
    OnGateSample(GetBlockPosition());
    SetProcess(&ug_base::SleepProcess);
  }
}

// Registration.
const kit::ModuleType ug_cv_midi::kType{
    .id = u"Trigger to MIDI",
    .class_name = u"ug_cv_midi",
    .name_string_id = 484,
    .group_string_id = 292,
    .flags = CF_STRUCTURE_VIEW,
};
