#include "modules/midi/ug_midi_to_cv.h"

#include <algorithm>
#include <cmath>

#include "engine/float_to_int.h"
#include "engine/module_registry.h"
#include "engine/voice_list.h"
#include "modules/common/envelope_time_law.h"

namespace ug_midi_to_cv_cpp {
namespace {

// Samples left in a ramp: (target - value) / increment + 0.5, truncated, at least 0.
int RampSamplesLeft(float target, float value, float increment) {
  const float quotient = (target - value) / increment;
  return std::max(0, TruncateSaturate32(static_cast<double>(quotient) + 0.5));
}

}  // namespace
}  // namespace ug_midi_to_cv_cpp

ug_midi_to_cv::ug_midi_to_cv() { flags |= UGF_CLONED | UGF_VOICE_MUTE_NEEDED; }

// Pins. The four outputs and "Portamento Time" are reached through their plugs; "Polyphony" and
// "Polyphony Reserve" are read by the design object when the graph is built, never here.
void ug_midi_to_cv::ListInterface(kit::PinList& pins) {
  ug_notesource::ListInterface(pins);
  DeclareBendAndOutputs(pins, &bend_range_);
  kit::Declare(pins,
               {
                   kit::EnumIn(u"Mono Mode", &mono_mode_, u"On=1,Off=0", IO_IGNORE_PATCH_CHANGE)
                       .Default(u"0")
                       .Notes(u"Limit sound to one voice. Enables the Retrigger option"),
               });
  DeclareLegatoPins(pins, &retrigger_, &mono_note_priority_);
  kit::Declare(pins, {
                         kit::IntIn(u"Polyphony", nullptr, IO_HIDE_PIN).Default(u"6"),
                         kit::IntIn(u"Polyphony Reserve", nullptr, IO_HIDE_PIN).Default(u"3"),
                         kit::EnumIn(u"Polyphony Mode", &polyphony_mode_,
                                     u"Soft Steal, Hard Steal, Overlap", IO_HIDE_PIN)
                             .Default(u"1"),
                         kit::AudioOut(u"Modulation", nullptr)
                             .Default(u"0")
                             .Notes(u"The modulation wheel (CC 1) of the note's MIDI channel"),
                         kit::AudioOut(u"Volume", nullptr)
                             .Default(u"0")
                             .Notes(u"The channel volume (CC 7) of the note's MIDI channel, as a "
                                    u"gain: 10 V at 127"),
                     });
}

void ug_midi_to_cv::DeclareBendAndOutputs(kit::PinList& pins, std::int16_t* bend_range) {
  kit::Declare(pins, {
                         kit::EnumIn(u"Bend Range", bend_range, u"range 0,12")
                             .Default(u"12")
                             .Notes(u"Maximum MIDI bender range in semitones"),
                         kit::AudioOut(u"Gate", nullptr)
                             .Default(u"0")
                             .Notes(u"Use this to control an envelope (ADSR)"),
                         kit::AudioOut(u"Pitch", nullptr)
                             .Default(u"0")
                             .Notes(u"Use this to control an Oscillator or Filter Pitch"),
                         kit::AudioOut(u"Velocity", nullptr)
                             .Default(u"0")
                             .Notes(u"Provides MIDI velocity level (How fast you hit the key)"),
                         kit::AudioOut(u"Aftertouch", nullptr)
                             .Default(u"0")
                             .Notes(u"Provides MIDI Aftertouch level"),
                     });
}

void ug_midi_to_cv::DeclareLegatoPins(kit::PinList& pins, std::int16_t* retrigger,
                                      std::int16_t* mono_note_priority) {
  kit::Declare(
      pins, {
                kit::EnumIn(u"Retrigger", retrigger, u"On=1,Off=0", IO_IGNORE_PATCH_CHANGE)
                    .Default(u"1")
                    .Notes(u"Retrigger Envelopes when playing legato (you hit a note before "
                           u"releasing previous). Used with Mono Mode."),
                kit::AudioIn(u"Portamento Time", nullptr, IO_LINEAR_INPUT | IO_IGNORE_PATCH_CHANGE)
                    .Default(u"0")
                    .Notes(u"Time for pitch to slide to a new note (When you play legato)"),
                kit::EnumIn(u"Mono Note Priority", mono_note_priority, u"Off,Low,High,Last",
                            IO_IGNORE_PATCH_CHANGE)
                    .Default(u"3"),
            });
}

int ug_midi_to_cv::Open() {
  ug_notesource::Open();
  // A design may give a pin another datatype or direction; such a pin is not used.
  const auto audio_pin = [this](int id, int direction) -> UPlug* {
    UPlug* plug = FindPlugById(id);
    return plug != nullptr && plug->direction == direction && plug->datatype == DT_AUDIO ? plug
                                                                                         : nullptr;
  };
  pitch_plug_ = audio_pin(kPitch, DR_OUT);
  portamento_plug_ = audio_pin(kPortamentoTime, DR_IN);
  pitch_ = pitch_plug_ != nullptr ? pitch_plug_->GetSamplePtr() : nullptr;
  if (pitch_ == nullptr) pitch_plug_ = nullptr;
  if (pitch_plug_ != nullptr) pitch_plug_->SetState(clock, ST_STATIC);
  if (UPlug* plug = audio_pin(kVelocity, DR_OUT)) velocity_.Init(plug);
  if (UPlug* plug = audio_pin(kAftertouch, DR_OUT)) aftertouch_.Init(plug);
  if (UPlug* plug = audio_pin(kGate, DR_OUT)) gate_.Init(plug);
  if (UPlug* plug = audio_pin(kModulation, DR_OUT)) modulation_.Init(plug);
  if (UPlug* plug = audio_pin(kVolume, DR_OUT)) {
    volume_.Init(plug);
    volume_.SetValueRamped(clock, VolumeGain(NoteControls().volume), 0);
  }
  return 0;
}

void ug_midi_to_cv::Wake() {
  ug_base::Wake();
  gate_.RestartStaticFill();
  velocity_.RestartStaticFill();
  aftertouch_.RestartStaticFill();
  modulation_.RestartStaticFill();
  volume_.RestartStaticFill();
  first_note_ = true;
}

void ug_midi_to_cv::HandleEvent(WavoricEvent* event) {
  if (event->eventType == UET_PARTNER_NOTIFY) {
    if (voice_list_ != nullptr) voice_list_->RetriggerPendingNotes(event->timeStamp);
    return;
  }
  ug_notesource::HandleEvent(event);
}

float ug_midi_to_cv::KeyPitch(int key) {
  return static_cast<float>(static_cast<double>(key - 69) * static_cast<double>(1.0f / 120.0f) +
                            0.5);
}

float ug_midi_to_cv::PortamentoSeconds(float t) {
  return EnvelopeTimeLawSecondsAtVolts(static_cast<double>(t) * 10.0 - 2.0);
}

float ug_midi_to_cv::PortamentoInput() const {
  return portamento_plug_ != nullptr ? portamento_plug_->GetCurrentSample() : 0.0f;
}

float ug_midi_to_cv::SampleRate() const {
  return master != nullptr ? master->GetSampleRate() : 0.0f;
}

int ug_midi_to_cv::ControllerRampSamples() const {
  return std::max(1, TruncateSaturate32(static_cast<double>(SampleRate())) / 60);
}

void ug_midi_to_cv::NoteOn(int key, int velocity) {
  current_key_ = static_cast<std::int16_t>(key);
  SetProcess(&ug_midi_to_cv::RunProcessSamples);

  // A new note starts at its channel's bender, pressure, modulation and volume, without a ramp.
  const ChannelControls& controls = NoteControls();
  ramps_.bend_value = ramps_.bend_target = controls.bend * BendRange(NoteChannel()) / 120.0f;
  ramps_.bend_increment = 0.0f;
  aftertouch_.SetValueRamped(clock, static_cast<float>(controls.pressure) / 127.0f, 0);
  modulation_.SetValueRamped(clock, ControllerLevel(controls.modulation), 0);
  volume_.SetValueRamped(clock, VolumeGain(controls.volume), 0);

  const bool legato = mono_mode_ != 0 && gate_.GetValue() > 0.0f;
  if (retrigger_ != 0 || mono_mode_ == 0) gate_.SetValue(clock, 0.0f);

  const float v = static_cast<float>(velocity) / 127.0f;
  if (mono_mode_ != 0 && !first_note_) {
    const float distance = std::fabs(v - velocity_.GetValue());
    velocity_.SetValueRamped(clock, v, TruncateSaturate32(distance * 60.0f + 60.0f));
  } else {
    velocity_.SetValueRamped(clock, v, 0);
  }
  first_note_ = false;
  ScheduleCall(clock + 3, &ug_midi_to_cv::GateOn);

  note_pitch_ = KeyPitch(key);
  // A legato note glides on from where the glide stands at this sample (the last value written).
  const bool glides = legato && PortamentoInput() != 0.0f;
  StartGlide(glides ? ramps_.glide_value : note_pitch_, note_pitch_);
}

void ug_midi_to_cv::StartGlide(float from, float to) {
  ramps_.glide_value = from;
  ramps_.glide_target = to;
  ramps_.glide_increment = 0.0f;
  if (from != to) {
    const float seconds = PortamentoSeconds(PortamentoInput());
    ramps_.glide_increment = (to - from) / (SampleRate() * seconds);
    // A time so long that the step rounds to nothing would leave the pitch where it is: jump.
    if (ramps_.glide_increment == 0.0f) {
      ramps_.glide_value = to;
    } else {
      ramps_.glide_left = ug_midi_to_cv_cpp::RampSamplesLeft(to, from, ramps_.glide_increment);
    }
  }
  if (pitch_plug_ != nullptr) {
    const bool ramping = ramps_.glide_increment != 0.0f || ramps_.bend_increment != 0.0f;
    pitch_plug_->SetState(clock, ramping ? ST_RUN : ST_STATIC);
  }
  StartStaticCountdown();
}

void ug_midi_to_cv::NoteOff(int, int) {
  Resume();
  SetProcess(&ug_midi_to_cv::RunProcessSamples);
  ScheduleCall(clock + 3, &ug_midi_to_cv::GateOff);
}

void ug_midi_to_cv::GateOn() {
  SetProcess(&ug_midi_to_cv::RunProcessSamples);
  gate_.SetValue(clock, 1.0f);
  last_gate_on_ = clock;
}

void ug_midi_to_cv::GateOff() {
  if (last_gate_on_ == clock) {
    // The gate rose at this very sample: it falls on the next one.
    ScheduleCall(clock + 1, &ug_midi_to_cv::DeferredGateOff);
    return;
  }
  SetProcess(&ug_midi_to_cv::RunProcessSamples);
  gate_.SetValue(clock, 0.0f);
}

void ug_midi_to_cv::DeferredGateOff() {
  // A gate that rose again at this sample is a later note's, which its own note-off ends: this
  // one neither cuts it nor waits for a sample without a note (under dense MIDI that wait would
  // grow without end, and then cut the note still held).
  if (last_gate_on_ == clock) return;
  SetProcess(&ug_midi_to_cv::RunProcessSamples);
  gate_.SetValue(clock, 0.0f);
}

void ug_midi_to_cv::OnPitchBend(float bend) {
  Resume();
  const bool was_ramping = ramps_.bend_increment != 0.0f;
  ramps_.bend_target = BendRange(NoteChannel()) * bend / 120.0f;
  ramps_.bend_increment = (ramps_.bend_target - ramps_.bend_value) / (SampleRate() / 60.0f);
  if (ramps_.bend_increment != 0.0f) {
    ramps_.bend_left = ug_midi_to_cv_cpp::RampSamplesLeft(ramps_.bend_target, ramps_.bend_value,
                                                          ramps_.bend_increment);
  }
  if (!was_ramping && ramps_.bend_increment != 0.0f) {
    SetProcess(&ug_midi_to_cv::RunProcessSamples);
    StartStaticCountdown();
    if (pitch_plug_ != nullptr) pitch_plug_->SetState(clock, ST_RUN);
  }
}

float ug_midi_to_cv::BendRange(int channel) const {
  const ChannelBend* set_by_midi = RangeSetByMidi(channel);
  return set_by_midi != nullptr ? set_by_midi->range : static_cast<float>(bend_range_);
}

// The master alone keeps the table's record, at the pin change's own time (a copy may take the
// same change later, as it wakes).
void ug_midi_to_cv::OnPlugStateChange(SampleTime time, connector* wire, state_type state) {
  if (IsCloneMaster() && bend_range_ != last_bend_range_) {
    if (last_bend_range_ >= 0) ForgetRangesSetByMidi();
    last_bend_range_ = bend_range_;
  }
  ug_notesource::OnPlugStateChange(time, wire, state);
}

void ug_midi_to_cv::OnAftertouch(float pressure) {
  SetProcess(&ug_midi_to_cv::RunProcessSamples);
  aftertouch_.SetValue(clock, pressure);
}

void ug_midi_to_cv::OnChannelController(int controller, int value) {
  Resume();
  SetProcess(&ug_midi_to_cv::RunProcessSamples);
  if (controller == 1) {
    modulation_.SetValueRamped(clock, ControllerLevel(value), ControllerRampSamples());
  } else if (controller == 7) {
    volume_.SetValueRamped(clock, VolumeGain(value), ControllerRampSamples());
  }
}

void ug_midi_to_cv::OnMidiMessage(SampleTime time, std::uint32_t message) {
  if ((message & 0xFF) >= 0xF0) return;
  const std::uint32_t status = message & 0xF0;
  const int d1 = static_cast<int>((message >> 8) & 0xFF);
  const int d2 = static_cast<int>((message >> 16) & 0xFF);
  const int channel = static_cast<int>(message & 0x0F);
  if (status == 0xA0) {
    if (voice_list_ != nullptr) voice_list_->KeyPressure(time, d1, d2, channel);
    return;
  }
  if (status == 0xB0 && (d1 == 120 || d1 == 123) && voice_list_ != nullptr) {
    voice_list_->ClearHeldKeys(channel);
  }
  ug_notesource::OnMidiMessage(time, message);
}

// Process. The pitch is written while it ramps and for one sub-block after (the static countdown
// runs only while it holds); the smart outputs write while they change or fill. When nothing is
// left to write the module sleeps.
void ug_midi_to_cv::ProcessSamples(int buffer_offset, int sample_count) {
  bool all_static = true;
  if (staticCountdown > 0 && pitch_ != nullptr) {
    if (ramps_.glide_increment == 0.0f && ramps_.bend_increment == 0.0f) {
      std::fill_n(pitch_ + buffer_offset, sample_count, ramps_.glide_value + ramps_.bend_value);
      staticCountdown -= sample_count;
      if (staticCountdown > 0) all_static = false;
    } else {
      all_static = false;
      RunPitchRamps(buffer_offset, sample_count);
    }
  }

  gate_.Process(buffer_offset, sample_count, all_static);
  velocity_.Process(buffer_offset, sample_count, all_static);
  aftertouch_.Process(buffer_offset, sample_count, all_static);
  modulation_.Process(buffer_offset, sample_count, all_static);
  volume_.Process(buffer_offset, sample_count, all_static);
  if (all_static) SetProcess(&ug_midi_to_cv::SleepProcess);
}

// Each segment runs to the end of the run or of the first ramp to end, whichever comes first; a
// ramp that ends (its counted samples used up) lands on its target. Once neither runs, "Pitch"
// stops streaming one sample after the first sample that holds the settled value.
void ug_midi_to_cv::RunPitchRamps(int buffer_offset, int sample_count) {
  const SampleTime start = clock;
  int done = 0;
  while (done < sample_count) {
    int n = sample_count - done;
    const bool gliding = ramps_.glide_increment != 0.0f;
    const bool bending = ramps_.bend_increment != 0.0f;
    if (gliding) n = std::min(n, ramps_.glide_left);
    if (bending) n = std::min(n, ramps_.bend_left);
    StepPitchRamps(ramps_, pitch_ + buffer_offset + done, n);
    done += n;
    if (gliding) ramps_.glide_left -= n;
    if (bending) ramps_.bend_left -= n;
    if (gliding && ramps_.glide_left == 0) {
      ramps_.glide_value = ramps_.glide_target;
      ramps_.glide_increment = 0.0f;
    }
    if (bending && ramps_.bend_left == 0) {
      ramps_.bend_value = ramps_.bend_target;
      ramps_.bend_increment = 0.0f;
    }
    if ((gliding || bending) && ramps_.glide_increment == 0.0f && ramps_.bend_increment == 0.0f &&
        pitch_plug_ != nullptr) {
      pitch_plug_->SetState(start + done + 1, ST_STOP);
    }
  }
}

// Registration.
const kit::ModuleType ug_midi_to_cv::kType{
    .id = u"Midi to CV",
    .class_name = u"ug_midi_to_cv",
    .name_string_id = 409,
    .group_string_id = 292,
    .flags = CF_STRUCTURE_VIEW | CF_OWN_RUNTIME_CONTAINER | CF_NOTESOURCE,
};
