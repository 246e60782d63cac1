/*
 * Turns drum notes into trigger and velocity signals, with one record in drums_ for each drum.
 * AssignOutputVoices numbers the wired drums and must run before Open, which enters just those
 * drums in key_table_. OnMidiMessage maps a key to a drum note and passes it to the voice list;
 * NoteOn and NoteOff then set the velocity and post timed events, and HandleEvent switches the
 * trigger level. ProcessSamples writes the changed outputs and puts the module to sleep when
 * nothing is left to write. Whatever changes an output must therefore restart its fill and set the
 * process function again.
 */
#include "modules/midi/ug_drum_trigger.h"

#include <algorithm>

#include "engine/conversions.h"
#include "engine/float_to_int.h"
#include "engine/module_registry.h"
#include "engine/voice_list.h"

namespace ug_drum_trigger_cpp {
namespace {

constexpr int kTriggerDelay = 3;       // samples from a note to its trigger edge
constexpr int kMinimumTriggerMs = 20;  // the shortest trigger

}  // namespace
}  // namespace ug_drum_trigger_cpp

ug_drum_trigger::ug_drum_trigger() {
  // Not cloned: the drums' voices hold the modules behind the outputs; voice mutes go behind them.
  flags &= ~UGF_POLYPHONIC;
  flags |= UGF_VOICE_MUTE_NEEDED;
  // Record 0 is a real drum, so an empty entry has to be -1 and not 0.
  key_table_.fill(-1);
}

void ug_drum_trigger::ListInterface(kit::PinList& pins) {
  // The inherited pins come first and take ids 0 and 1. The order of the list below must match
  // PinId and kTriggerPins, and each "Vel" must directly follow its trigger, because Open finds it
  // at the trigger's id plus 1.
  ug_notesource::ListInterface(pins);
  constexpr char16_t kNoteNotes[] =
      u"Set this to the MIDI note number of the percussion you want to use";
  const auto out = [](const char16_t* name) { return kit::AudioOut(name, nullptr).Default(u"0"); };
  kit::Declare(
      pins,
      {
          kit::AudioIn(u"Open HH Decay", nullptr)
              .Default(u"5")
              .Notes(u"Three different MIDI notes can trigger a hi-hat, but each one will vary the "
                     u"'Hi Hat Decay' output, which you can connect to an envelope generator"),
          kit::AudioIn(u"Pedal HH Decay", nullptr).Default(u"3.5"),
          kit::AudioIn(u"Close HH Decay", nullptr).Default(u"2.5"),
          out(u"Kick Trig"),
          out(u"Vel"),
          out(u"Snare Trig"),
          out(u"Vel"),
          out(u"Hi Hat Trig"),
          out(u"Vel"),
          out(u"Hi Hat Decay"),
          out(u"Cow Bell Trig"),
          out(u"Vel"),
          out(u"Tom1 Trig"),
          out(u"Vel"),
          out(u"Tom2 Trig"),
          out(u"Vel"),
          out(u"Tom3 Trig"),
          out(u"Vel"),
          out(u"Clap Trig"),
          out(u"Vel"),
          out(u"Crash Trig"),
          out(u"Vel"),
          out(u"Tamb Trig"),
          out(u"Vel"),
          out(u"Ride Trig"),
          out(u"Vel"),
          out(u"User1 Trig"),
          out(u"Vel"),
          out(u"User2 Trig"),
          out(u"Vel"),
          kit::EnumIn(u"User1 Note #", &user_notes_[0], u"range 0,127", IO_MINIMISED)
              .Default(u"62")
              .Notes(kNoteNotes),
          kit::EnumIn(u"User2 Note #", &user_notes_[1], u"range 0,127", IO_MINIMISED)
              .Default(u"64"),
          kit::EnumIn(u"User3 Note #", &user_notes_[2], u"range 0,127", IO_MINIMISED)
              .Default(u"70")
              .Notes(kNoteNotes),
          kit::EnumIn(u"User4 Note #", &user_notes_[3], u"range 0,127", IO_MINIMISED)
              .Default(u"37"),
          out(u"User3 Trig"),
          out(u"Vel"),
          out(u"User4 Trig"),
          out(u"Vel"),
      });
}

// Each drum's group of outputs (its trigger and "Vel"; the hi-hat's "Hi Hat Decay" too) numbers
// the modules it feeds in this container with the next voice number, when it feeds any.
void ug_drum_trigger::AssignOutputVoices() {
  // With the kick and hi-hat wired but not the snare, the three get voices 1, -1 and 2: a number
  // is used up only by a drum that has a wire.
  int next_voice = 1;
  for (int r = 0; r < kDrumCount; ++r) {
    const int trigger = kTriggerPins[r];
    const int group[3] = {trigger, trigger + 1, r == 2 ? kHiHatDecay : -1};
    bool wired = false;
    for (const int id : group) {
      UPlug* plug = id >= 0 ? FindPlugById(id) : nullptr;
      if (plug == nullptr || plug->direction != DR_OUT) continue;
      for (connector* wire : plug->connectors) {
        // A wire into another container still counts as wired and earns the drum a voice, but the
        // module behind it is not numbered.
        wired = true;
        ug_base* to = wire->to->owner;
        if (to->parent == parent) to->StartVoiceDownstream(next_voice);
      }
    }
    drums_[r].voice_number = wired ? next_voice++ : -1;
  }
}

int ug_drum_trigger::KeyToDrumNote(int key) const {
  // User notes are tested before the fixed keys, so a user drum set to 38 takes that key from the
  // snare. When two user drums share a key, the lower one wins.
  for (int u = 0; u < 4; ++u) {
    if (key == user_notes_[u]) return u;
  }
  switch (key) {
    case 36:
      return 35;
    case 40:
      return 38;
    case 41:
    case 43:
      return 45;
    case 44:
    case 46:
      return 42;
    case 48:
      return 47;
    case 57:
      return 49;
    default:
      return key >= 0 && key < kDrumNoteCount ? key : -1;
  }
}

// The range test comes first because callers pass -1 for no drum. An unwired drum also gives -1,
// as Open leaves its entry unset.
int ug_drum_trigger::RecordOf(int drum_note) const {
  if (drum_note < 0 || drum_note >= kDrumNoteCount) return -1;
  return key_table_[drum_note];
}

int ug_drum_trigger::Open() {
  ug_notesource::Open();
  const auto audio_out = [this](int id) -> UPlug* {
    UPlug* plug = FindPlugById(id);
    return plug != nullptr && plug->direction == DR_OUT && plug->datatype == DT_AUDIO ? plug
                                                                                      : nullptr;
  };
  key_table_.fill(-1);
  for (int r = 0; r < kDrumCount; ++r) {
    DrumTriggerOutput& drum = drums_[r];
    drum.drum_note = kDrumNotes[r];
    drum.trigger_plug = audio_out(kTriggerPins[r]);
    drum.trigger_block = drum.trigger_plug != nullptr ? drum.trigger_plug->GetSamplePtr() : nullptr;
    // A pin without a block is treated as absent, so the plug and block pointers are either both
    // set or both null.
    if (drum.trigger_block == nullptr) drum.trigger_plug = nullptr;
    if (UPlug* vel = audio_out(kTriggerPins[r] + 1)) drum.velocity.Init(vel);
    drum.trigger_level = 0.0f;
    drum.last_trigger_time = clock;
    // Only drums with a voice enter the table, which is how notes of unwired drums come to be
    // ignored.
    if (drum.voice_number > 0) key_table_[drum.drum_note] = r;
    // The fill writes the starting level of 0 through the whole block, so modules behind the
    // output do not read old contents.
    StartFill(drum);
    if (drum.trigger_plug != nullptr) drum.trigger_plug->SetState(clock, ST_STATIC);
  }
  hh_decay_plug_ = audio_out(kHiHatDecay);
  hh_decay_block_ = hh_decay_plug_ != nullptr ? hh_decay_plug_->GetSamplePtr() : nullptr;
  if (hh_decay_block_ == nullptr) hh_decay_plug_ = nullptr;
  if (hh_decay_plug_ != nullptr) hh_decay_plug_->SetState(clock, ST_STATIC);
  hh_decay_value_ = 0.0f;
  hh_decay_countdown_ = BlockSize();
  const int rate = master != nullptr ? TruncateSaturate32(master->GetSampleRate()) : 0;
  // At 44100 Hz, 20 ms is 882 samples.
  minimum_trigger_length_ = MillisecondsToSamples(ug_drum_trigger_cpp::kMinimumTriggerMs, rate);
  SetProcess(&ug_drum_trigger::RunProcessSamples);
  return 0;
}

void ug_drum_trigger::StartFill(DrumTriggerOutput& drum) {
  // The velocity's ramp and its hold of one sub-block.
  drum.fill_countdown = BlockSize() + 4;
  drum.active = true;
}

void ug_drum_trigger::Wake() {
  ug_base::Wake();
  for (DrumTriggerOutput& drum : drums_) {
    drum.velocity.RestartStaticFill();
    // A fill that was cut short starts over in full; a finished one already left its level
    // throughout the block.
    if (drum.active) StartFill(drum);
  }
}

void ug_drum_trigger::OnMidiMessage(SampleTime time, std::uint32_t message) {
  // The status is in the lowest byte, then key, then velocity; the mask drops the channel. For
  // 0x642490 that gives a note-on, key 36 and velocity 100, and key 36 becomes drum note 35, the
  // kick.
  int status = static_cast<int>(message & 0xF0);
  const int key = static_cast<int>((message >> 8) & 0xFF);
  const int velocity = static_cast<int>((message >> 16) & 0xFF);
  // MIDI defines a note-on with velocity 0 as a note-off.
  if (status == 0x90 && velocity == 0) status = 0x80;
  if (voice_list_ == nullptr) return;
  const int note = KeyToDrumNote(key);
  const int record = RecordOf(note);
  if (record < 0) return;
  if (status == 0x80) {
    // The note-off passes through the same key mapping as the note-on, so it names the drum note
    // the voice was started with.
    voice_list_->NoteOff(time, note, velocity);
    return;
  }
  if (status != 0x90 || drums_[record].voice_number < 0) return;
  float decay = hh_decay_value_;
  // The played key is tested, not the drum note, because keys 44 and 46 are both mapped to 42 and
  // could no longer be told apart. Other keys keep the present decay.
  if (key == 42) decay = GetPlug(kCloseHhDecay)->GetCurrentSample();
  if (key == 44) decay = GetPlug(kPedalHhDecay)->GetCurrentSample();
  if (key == 46) decay = GetPlug(kOpenHhDecay)->GetCurrentSample();
  const bool decay_changed = decay != hh_decay_value_;
  if (decay_changed) {
    hh_decay_value_ = decay;
    hh_decay_countdown_ = BlockSize();
    SetProcess(&ug_drum_trigger::RunProcessSamples);
  }
  voice_list_->NoteOn(time, note, velocity, -1, drums_[record].voice_number);
  if (decay_changed && hh_decay_plug_ != nullptr) hh_decay_plug_->SetState(clock, ST_STATIC);
}

void ug_drum_trigger::NoteOn(int key, int velocity) {
  // The key arriving here is already a drum note, so it indexes the table without another mapping.
  const int record = RecordOf(key);
  if (record < 0) return;
  current_key_ = static_cast<std::int16_t>(key);
  SetProcess(&ug_drum_trigger::RunProcessSamples);
  DrumTriggerOutput& drum = drums_[record];
  // Going low first gives a drum whose trigger is still high a fresh rising edge when the posted
  // event raises it again.
  drum.trigger_level = 0.0f;
  if (drum.trigger_plug != nullptr) drum.trigger_plug->SetState(clock, ST_STATIC);
  drum.velocity.SetValue(clock, static_cast<float>(velocity) / 127.0f);
  StartFill(drum);
  drum.last_trigger_time = clock;
  PostEvent(clock + ug_drum_trigger_cpp::kTriggerDelay, UET_DRUM_TRIGGER, record, 1, 0, 0, true);
}

// A note-off of no drum (the all-voices note-off's key -1 among them) is ignored.
void ug_drum_trigger::NoteOff(int key, int) {
  const int record = RecordOf(key);
  if (record < 0) return;
  // For a note at 1000 with a minimum of 882, an off at 1100 takes effect at 1882, the later of
  // 1103 and 1882. An off at 5000 takes effect at 5003.
  const SampleTime due = std::max(clock + ug_drum_trigger_cpp::kTriggerDelay,
                                  drums_[record].last_trigger_time + minimum_trigger_length_);
  PostEvent(due, UET_DRUM_TRIGGER, record, 0, 0, 0, true);
}

void ug_drum_trigger::HandleEvent(WavoricEvent* event) {
  if (event->eventType != UET_DRUM_TRIGGER) {
    ug_notesource::HandleEvent(event);
    return;
  }
  const int record = event->parm1;
  if (record < 0 || record >= kDrumCount) return;
  // Take an off due at 1882 for a note at 1000, with a minimum of 882. If the drum was struck
  // again at 1500, the test below is 1500 > 1000 and the off is dropped. Without a new note it is
  // 1000 > 1000, which is false, so the comparison must stay strict.
  DrumTriggerOutput& drum = drums_[record];
  // The off of an older note, while a newer note of the drum is within its shortest trigger.
  if (event->parm2 == 0 && drum.last_trigger_time > clock - minimum_trigger_length_) return;
  SetProcess(&ug_drum_trigger::RunProcessSamples);
  drum.trigger_level = event->parm2 != 0 ? 1.0f : 0.0f;
  StartFill(drum);
  if (drum.trigger_plug != nullptr) drum.trigger_plug->SetState(clock, ST_STATIC);
}

void ug_drum_trigger::ProcessSamples(int buffer_offset, int sample_count) {
  bool all_static = true;
  for (int r = kDrumCount - 1; r >= 0; --r) {
    DrumTriggerOutput& drum = drums_[r];
    if (!drum.active) continue;
    bool velocity_static = true;
    drum.velocity.Process(buffer_offset, sample_count, velocity_static);
    if (drum.trigger_block != nullptr) {
      std::fill_n(drum.trigger_block + buffer_offset, sample_count, drum.trigger_level);
    }
    drum.fill_countdown -= sample_count;
    // A drum stays active until its trigger block is filled and its velocity has settled. The
    // countdown may pass below 0, as only its sign is tested.
    drum.active = drum.fill_countdown > 0 || !velocity_static;
    if (drum.active) all_static = false;
  }
  if (hh_decay_countdown_ > 0) {
    if (hh_decay_block_ != nullptr) {
      std::fill_n(hh_decay_block_ + buffer_offset, sample_count, hh_decay_value_);
    }
    hh_decay_countdown_ -= sample_count;
  } else if (all_static) {
    // Sleep waits for a call that begins with the decay fill complete and leaves no drum active. A
    // note, a trigger event or a changed decay sets RunProcessSamples again.
    SetProcess(&ug_base::SleepProcess);
  }
}

// Registration.
const kit::ModuleType ug_drum_trigger::kType{
    .id = u"Drum Trigger",
    .class_name = u"ug_drum_trigger",
    .name_string_id = 414,
    .group_string_id = 292,
    .flags = CF_STRUCTURE_VIEW | CF_OWN_RUNTIME_CONTAINER | CF_NOTESOURCE,
};
