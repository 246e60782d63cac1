/*
 * Plays SoundFont notes from MIDI, with one zone and one linear envelope per copy of the module.
 * Messages pass the bank's channel filter into ug_notesource; NoteOn then sets up zone, pitch and
 * envelope, and Read renders up to each segment end, where NextSegment moves the envelope on.
 * EndNote hands over to StopProcess, which leads to Silence and then to sleep, so an ended note
 * passes through all three. Bank and program selections are made on the clone master, while a new
 * bank from the design object is attached to every player copy in the clone chain.
 */
#include "modules/files/ug_sample_player2.h"

#include <algorithm>
#include <cmath>

#include "engine/lookup_table.h"
#include "engine/module_registry.h"
#include "engine/uplug.h"
#include "engine/voice_list.h"
#include "modules/common/sound_off.h"
#include "modules/files/soundfont_design.h"

namespace ug_sample_player2_cpp {
namespace {

constexpr char16_t kSamplePlayerFileNotes[] =
    u"A Soundfont-2 (*.sf2) file. (Use a 'Audio In' module for wave files, *.wav)";

// The longest envelope segment in samples: far beyond any play time, far below the end of the
// 64-bit clock.
constexpr float kLongestSegment = 4.0e18f;

}  // namespace
}  // namespace ug_sample_player2_cpp

ug_sample_player2::ug_sample_player2() {
  flags |= UGF_CLONED;
  midi_channel_ = -1;
  SetProcess(&ug_sample_player2::Silence);
}

ug_sample_player2::~ug_sample_player2() {
  if (bank != nullptr) bank->Release();
  bank = nullptr;
}

// Pins. The note source's "Channel" is not among them: the player takes every channel and
// filters by the bank's channel table.
void ug_sample_player2::ListInterface(kit::PinList& pins) {
  kit::Declare(
      pins, {
                kit::MidiIn(u"MIDI In").Default(u"0"),
                kit::AudioOut(u"Left Out", &left_),
                kit::AudioOut(u"Right Out", &right_),
                kit::EnumIn(u"Bank", &bank_choice_, u"1,2,3")
                    .Default(u"0")
                    .Notes(u"Provides external choice of bank. NOTE: Changing bank via external "
                           u"control only works while audio engine is running"),
                kit::EnumIn(u"Patch", &patch_choice_, u"1,2,3")
                    .Default(u"0")
                    .Notes(u"Provides external choice of patch. NOTE: Changing patch via external "
                           u"control only works while audio engine is running"),
                kit::IntIn(u"Polyphony", &polyphony_, IO_HIDE_PIN).Default(u"6"),
                kit::IntIn(u"Polyphony Reserve", &polyphony_reserve_, IO_HIDE_PIN).Default(u"3"),
                kit::TextOut(u"File Name", nullptr,
                             IO_PRIVATE_PARAMETER | IO_PATCH_STORE | IO_UI_COMMUNICATION |
                                 IO_PRIVATE | IO_FILENAME | IO_IGNORE_PATCH_CHANGE)
                    .Metadata(u"sf2"),
            });
}

void ug_sample_player2::ListFileInterface(kit::PinList& pins) {
  kit::Declare(pins, {
                         kit::TextIn(u"File Name", &file_name_, IO_FILENAME)
                             .Default(u"SoundFont")
                             .Metadata(u"sf2")
                             .Notes(ug_sample_player2_cpp::kSamplePlayerFileNotes),
                         kit::AudioOut(u"Left Out", &left_),
                         kit::AudioOut(u"Right Out", &right_),
                     });
}

// State.
int ug_sample_player2::Open() {
  ug_notesource::Open();
  const auto* master_player = dynamic_cast<const ug_sample_player2*>(cloneMaster);
  bend_ = master_player != nullptr ? master_player->bend_ : 0.0f;
  envelope_state_ = kIdle;
  level_ = 0.0f;
  rate_ = 0.0f;
  // A value of -1 means that the present envelope state has no scheduled end; Read tests for it
  // before it compares times.
  segment_end_ = -1;
  if (ULookup* table = GetSincInterpolationTable()) interpolation_table = table->data();
  Attach();
  SetProcess(&ug_sample_player2::Silence);
  silence_countdown_ = BlockSize();
  outputs_running_ = false;
  if (UPlug* out = GetPlug(kLeftOut)) out->SetState(clock, ST_STATIC);
  if (UPlug* out = GetPlug(kRightOut)) out->SetState(clock, ST_STATIC);
  return 0;
}

ISoundFontDesign* ug_sample_player2::Design() const {
  return dynamic_cast<ISoundFontDesign*>(designObject);
}

// Maps timecents to a scale where 10 units span 12000 timecents and 0 is -8000. A time of 0
// timecents (one second) gives 6.67, and the limits -12000 and 8000 give -3.33 and 13.33.
// StartSegment undoes exactly this mapping, so the two must change together.
float ug_sample_player2::TimecentsToVolts(int timecents) {
  const int tc = std::clamp(timecents, -12000, 8000);
  return static_cast<float>(tc + 8000) * 10.0f / 12000.0f;
}

// Linear in centibels, not a decibel gain: 0 gives 10, 200 gives 8 and 1000 gives 0. NextSegment
// multiplies by 0.1, so 200 centibels hold the level at 0.8.
float ug_sample_player2::SustainToVolts(int centibels) {
  const int cb = std::clamp(centibels, 0, 1000);
  return 10.0f - static_cast<float>(cb) / 100.0f;
}

// Notes.
void ug_sample_player2::NoteOn(int key, int velocity) {
  current_key_ = static_cast<std::int16_t>(key);
  Resume();
  bend_ = NoteControls().bend;
  segment_end_ = -1;
  StartZone(0, key, velocity);
  const bool rom = zone != nullptr && IsRomSample();
  // Without a playable zone the copy must still come to rest, since Resume has just been called.
  // Running outputs go through StopProcess; otherwise Silence gets a fresh block to count down, as
  // the old count may already be used up.
  if (zone == nullptr || rom) {
    if (rom && Master()->SetRomFlag(1)) RequestUiRefresh();
    zone = nullptr;
    envelope_state_ = kIdle;
    level_ = 0.0f;
    if (outputs_running_) {
      SetProcess(&ug_sample_player2::StopProcess);
    } else {
      SetProcess(&ug_sample_player2::Silence);
      silence_countdown_ = BlockSize();
    }
    return;
  }
  if (Master()->SetRomFlag(0)) RequestUiRefresh();
  if (partner != nullptr) {
    SetProcess(&ug_sample_player2::Read<true>);
  } else {
    SetProcess(&ug_sample_player2::Read<false>);
  }
  // The SoundFont volume envelope: generators 34, 36 and 38 are the attack, decay and release
  // times in timecents, and 37 is the sustain attenuation in centibels.
  attack_ = TimecentsToVolts(zone->GetGen(34));
  decay_ = TimecentsToVolts(zone->GetGen(36));
  sustain_ = SustainToVolts(zone->GetGen(37));
  release_ = TimecentsToVolts(zone->GetGen(38));
  if (UPlug* out = GetPlug(kLeftOut)) out->SetState(clock, ST_RUN);
  if (UPlug* out = GetPlug(kRightOut)) out->SetState(clock, ST_RUN);
  outputs_running_ = true;
  // Needs zone, current_key_ and bend_, all set above.
  UpdateIncrement();
  BeginNote();
  // From kIdle, NextSegment enters the attack and sets the level to 0, so a copy taken over while
  // still sounding does not carry its old level into the new note.
  envelope_state_ = kIdle;
  NextSegment();
}

// A note-off during attack, decay or sustain releases from the level reached.
void ug_sample_player2::NoteOff(int, int) {
  Resume();
  if (envelope_state_ < kRelease) {
    // Set so that NextSegment takes its kSustain branch, which starts the release, whichever
    // earlier segment was running.
    envelope_state_ = kSustain;
    NextSegment();
  }
}

void ug_sample_player2::OnPitchBend(float value) {
  // A bend that arrives without a note need not be kept here: NoteOn reads the present one from
  // NoteControls.
  if (zone == nullptr) return;
  bend_ = value;
  UpdateIncrement();
}

void ug_sample_player2::UpdateIncrement() {
  if (zone == nullptr || sample == nullptr) return;
  const float engine_rate = master != nullptr ? master->GetSampleRate() : 0.0f;
  const int root_generator = zone->GetGen(58);
  const int root = root_generator >= 0 ? root_generator : sample->original_key;
  const float range = NoteChannelEntry().range;
  // Sums the transposition in semitones. Generator 52 and the sample's correction are cents, 51 is
  // semitones, and the distance from the root is scaled by 56. Key 69 on root 60 gives 9 at scale
  // tuning 100 and 4.5 at 50; a range of 2 with a bend of 0.5 adds 1.
  const float semitones =
      static_cast<float>(zone->GetGen(52) + sample->correction) * 0.01f +
      static_cast<float>(zone->GetGen(51)) +
      static_cast<float>(current_key_ - root) * static_cast<float>(zone->GetGen(56)) * 0.01f +
      range * bend_;
  const auto ratio = static_cast<float>(std::exp2(static_cast<double>(semitones * 0.0833333358f)) *
                                        static_cast<double>(sample->sample_rate) /
                                        static_cast<double>(engine_rate));
  // Converts to 8.24 fixed point. Nine semitones up at equal rates is a ratio of about 1.68, a
  // step of roughly 28.2 million. The limit below is applied before the cast, which would be
  // undefined for a larger value.
  const float step = ratio * 16777216.0f;
  if (!(step > 0.0f)) {  // NaN too (a rate of 0)
    SetIncrement(0);
  } else {
    SetIncrement(step >= static_cast<float>(kMaxIncrement) ? kMaxIncrement
                                                           : static_cast<std::uint32_t>(step));
  }
}

// Envelope.
void ug_sample_player2::StartSegment(float target, float time_volts) {
  // Back from the scale of TimecentsToVolts to seconds: 6.67 gives one second, and -3.33 gives
  // 2^-10 seconds, about 43 samples at 44100 Hz.
  const double seconds =
      std::exp2((static_cast<double>(time_volts) * 12000.0 / 10.0 - 8000.0) / 1200.0);
  const float rate = master != nullptr ? master->GetSampleRate() : 0.0f;
  float n = static_cast<float>(seconds * static_cast<double>(rate));
  // At least one sample, which keeps the division below from dividing by zero; the negated test
  // catches NaN as well.
  if (!(n >= 1.0f)) n = 1.0f;
  // Limited before it is converted, whatever rate the engine runs at: the end stays a valid
  // 64-bit time (a segment of 4e18 samples never ends).
  n = std::min(n, ug_sample_player2_cpp::kLongestSegment);
  // The slope starts from the level reached, and the length does not depend on the distance: a
  // release from 0.3 takes as long as one from 1.0, only less steeply.
  rate_ = (target - level_) / n;
  segment_end_ = clock + static_cast<SampleTime>(n);
}

void ug_sample_player2::NextSegment() {
  segment_end_ = -1;
  switch (envelope_state_) {
    case kIdle:
      envelope_state_ = kAttack;
      level_ = 0.0f;
      StartSegment(1.0f, attack_);
      break;
    case kAttack:
      // The level is not set to 1 here. The decay starts from where the attack really ended, which
      // can fall slightly short because the segment length is cut to whole samples.
      envelope_state_ = kDecay;
      StartSegment(sustain_ * 0.1f, decay_);
      break;
    case kDecay:
      envelope_state_ = kSustain;
      rate_ = 0.0f;
      // Removes the rounding left by the decay, so the sustain holds its exact level. A sustain of
      // 0 ends the note at once, without waiting for a note-off.
      level_ = sustain_ * 0.1f;
      if (level_ <= 0.0f) EndNote();
      break;
    case kSustain:
      envelope_state_ = kRelease;
      StartSegment(0.0f, release_);
      break;
    default:  // release done
      rate_ = 0.0f;
      level_ = 0.0f;
      envelope_state_ = kIdle;
      EndNote();
      break;
  }
}

// All Sound Off: a release from the level reached to 0 in kSoundOffSeconds, whatever the zone's
// own release; a note-off that follows changes nothing.
void ug_sample_player2::SoundOff() {
  if (zone == nullptr) return;
  Resume();
  envelope_state_ = kRelease;
  const int n = SoundOffSamples(master != nullptr ? master->GetSampleRate() : 0.0f);
  rate_ = -level_ / static_cast<float>(n);
  // When this end is reached, NextSegment finds kRelease, takes its default branch and ends the
  // note.
  segment_end_ = clock + n;
}

// Does not touch the outputs: they stay marked as running until StopProcess has written its zeros.
// The cleared zone is how Read learns that NextSegment ended the note.
void ug_sample_player2::EndNote() {
  SetProcess(&ug_sample_player2::StopProcess);
  if (voice_list_ != nullptr) voice_list_->ForgetVoiceKey(this);
  zone = nullptr;
}

// MIDI, on the clone master: channels the bank marks as off are dropped whole; system messages
// carry no channel and pass.
void ug_sample_player2::OnMidiMessage(SampleTime time, std::uint32_t message) {
  if (bank == nullptr) return;
  const std::uint32_t status = message & 0xFF;
  // The low four bits of the status are the channel: 0x93 is a note-on for channel index 3. A
  // status from 0xF0 up uses those bits for the message type, so it must not be tested as a
  // channel.
  if (status < 0xF0 && !bank->ChannelOn(static_cast<int>(status & 0x0F))) return;
  ug_notesource::OnMidiMessage(time, message);
}

void ug_sample_player2::OnBankSelect(int channel, int bank_number) {
  SelectChannelBank(Master(), channel, bank_number);
  RequestUiRefresh();
}

void ug_sample_player2::OnBankProgramChange(int channel, int program) {
  SelectChannelProgram(Master(), channel, program);
  RequestUiRefresh();
}

void ug_sample_player2::OnChannelChange() { RequestUiRefresh(); }

void ug_sample_player2::HandleEvent(WavoricEvent* event) {
  if (event->eventType == UET_PARTNER_NOTIFY) {
    if (voice_list_ != nullptr) voice_list_->RetriggerPendingNotes(event->timeStamp);
    return;
  }
  if (event->eventType == UET_SOUND_OFF) {
    SoundOff();
    return;
  }
  ug_notesource::HandleEvent(event);
}

void ug_sample_player2::OnPlugStateChange(SampleTime time, connector* wire, state_type state) {
  const UPlug* input = wire != nullptr ? wire->to : nullptr;
  const int pin = (input != nullptr && input->owner == this) ? input->index : -1;
  if (pin == kBank || pin == kPatch) {
    // The selection is made on the clone master, so the other copies return here instead of
    // repeating it. Unlike in ug_osc_sf, this method restarts no note.
    if (!IsCloneMaster()) return;
    const int channel = DesignChannel(Design());
    if (pin == kBank) {
      OnBankSelect(channel, bank_choice_);
    } else {
      OnBankProgramChange(channel, patch_choice_);
    }
    return;
  }
  ug_notesource::OnPlugStateChange(time, wire, state);
}

// Notifications from the design object, which reach the clone master: code 9 (a new bank) is
// passed to every copy, so that none keeps playing or holding the bank the panel gave up.
void ug_sample_player2::OnNotify(int code, int value) {
  if (code == 1) {
    TakeChannelTable(Design(), SoundFontBank::kChannels);
    RequestUiRefresh();
  } else if (code == 9) {
    for (ug_base* m = cloneMaster; m != nullptr; m = m->nextClone) {
      auto* copy = dynamic_cast<ug_sample_player2*>(m);
      if (copy == nullptr) continue;
      // Notes end before Attach takes the new bank. Copies with running outputs are included even
      // without a zone, so that StopProcess still marks them as stopped; a silent copy keeps its
      // process function and may go on sleeping.
      if (copy->zone != nullptr || copy->outputs_running_) copy->EndNote();
      copy->envelope_state_ = kIdle;
      copy->Attach();
    }
  } else {
    ug_notesource::OnNotify(code, value);
  }
}

// Process.
void ug_sample_player2::WriteZeros(int buffer_offset, int sample_count) {
  if (left_ != nullptr) std::fill_n(left_ + buffer_offset, sample_count, 0.0f);
  if (right_ != nullptr) std::fill_n(right_ + buffer_offset, sample_count, 0.0f);
}

// Zeros for the call, then the outputs stop; one sub-block of silence follows before the copy
// sleeps.
void ug_sample_player2::StopProcess(int buffer_offset, int sample_count) {
  WriteZeros(buffer_offset, sample_count);
  clock += sample_count;
  // The stop is stamped after clock has moved past the zeros just written, so they still belong to
  // the running stretch.
  if (UPlug* out = GetPlug(kLeftOut)) out->SetState(clock, ST_STOP);
  if (UPlug* out = GetPlug(kRightOut)) out->SetState(clock, ST_STOP);
  outputs_running_ = false;
  silence_countdown_ = BlockSize();
  SetProcess(&ug_sample_player2::Silence);
}

void ug_sample_player2::Silence(int buffer_offset, int sample_count) {
  WriteZeros(buffer_offset, sample_count);
  clock += sample_count;
  // Counts samples, not calls, because a block may arrive in several parts: with a block of 96,
  // calls of 40 and 56 use it up and the copy sleeps.
  silence_countdown_ -= sample_count;
  if (silence_countdown_ <= 0) SetProcess(&ug_base::SleepProcess);
}

// Runs to each segment end, where the next segment starts; a note that ends inside the call
// leaves zeros for the rest of it.
template <bool kStereo>
void ug_sample_player2::Read(int buffer_offset, int sample_count) {
  const int end = buffer_offset + sample_count;
  int i = buffer_offset;
  while (i < end) {
    int stop = end;
    // Cuts the run at the segment end. In a call of 64 samples with an attack ending after 20, the
    // first pass renders 20, NextSegment starts the decay and the second pass renders 44. An end
    // already reached gives a run of 0 samples, and the segment changes below.
    if (segment_end_ >= 0) {
      const SampleTime left = std::max<SampleTime>(segment_end_ - clock, 0);
      if (left < stop - i) stop = i + static_cast<int>(left);
    }
    const bool held = envelope_state_ < kRelease;
    float level = level_;
    const float rate = rate_;
    const int from = i;
    const int read = Run<kStereo>(stop - i, held, [&](int k, float value, float partner_value) {
      // The level steps before it is used, so the first sample of an attack is already one step
      // above 0. It is a local copy and must go back to level_ before NextSegment runs.
      level += rate;
      if constexpr (kStereo) {
        left_[from + k] = level * partner_value;
        right_[from + k] = level * value;
      } else {
        left_[from + k] = right_[from + k] = level * value;
      }
    });
    i += read;
    if (i < stop) {  // the sample ended
      level_ = level;
      EndNote();
      WriteZeros(i, end - i);
      // Counts from the start of this run, since clock has not yet moved for the samples just
      // read. In the other early exit below it has, so only the zeroed rest is added there.
      clock += end - from;
      return;
    }
    level_ = level;
    clock += stop - from;
    if (segment_end_ >= 0 && clock >= segment_end_) {
      NextSegment();
      if (zone == nullptr) {  // the note ended here
        WriteZeros(i, end - i);
        clock += end - i;
        return;
      }
    }
  }
}

// Registration, last.
const kit::ModuleType ug_sample_player2::kType{
    .id = u"Soundfont Player",
    .class_name = u"ug_sample_player2",
    .name_string_id = 486,
    .group_string_id = 144,
    .flags = CF_STRUCTURE_VIEW | CF_PANEL_VIEW | CF_OWN_RUNTIME_CONTAINER | CF_NOTESOURCE,
};
