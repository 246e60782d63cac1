/*
 * Plays one SoundFont zone at a time, steered by gate, pitch and velocity buffers. ScanGate
 * watches a streaming gate and OnPlugStateChange handles one that holds still; a rise in either
 * leads to NoteOn, which finds the zone, works out its pitch reference and lets ChooseProcess pick
 * the reader. Read turns pitch into a step through the sample and calls StopNote when the sample
 * runs out. ChooseProcess depends on playing_, partner and the states of the pitch and gate plugs,
 * so it must run again after one of them changes. Buffers carry a tenth of the voltage: 5 V is
 * 0.5.
 */
#include "modules/files/ug_osc_sf.h"

#include <algorithm>
#include <cmath>

#include "engine/lookup_table.h"
#include "engine/module_registry.h"
#include "engine/uplug.h"
#include "modules/common/filter_frame.h"
#include "modules/files/soundfont_design.h"

ug_osc_sf::ug_osc_sf() { SetProcess(&ug_osc_sf::Silence); }

ug_osc_sf::~ug_osc_sf() {
  if (bank != nullptr) bank->Release();
  bank = nullptr;
}

// Pins.
void ug_osc_sf::ListInterface(kit::PinList& pins) {
  // The entries stand in the order of PinId, and GetPlug and the switch in OnPlugStateChange work
  // with those numbers, so a pin inserted or moved here needs the same change in the enum.
  kit::Declare(
      pins,
      {
          kit::TextIn(u"Unused", &file_name_, IO_PRIVATE | IO_FILENAME | IO_IGNORE_PATCH_CHANGE)
              .Metadata(u"sf2")
              .Notes(u"A Soundfont-2 (*.sf2) file. (Use a 'Audio In' module for wave files, "
                     u"*.wav)"),
          kit::EnumIn(u"Bank", &bank_choice_, u"1,2,3")
              .Default(u"0")
              .Notes(u"Provides external choice of bank. NOTE: Changing bank via external "
                     u"control only works while audio engine is running"),
          kit::EnumIn(u"Patch", &patch_choice_, u"1,2,3")
              .Default(u"0")
              .Notes(u"Provides external choice of patch. NOTE: Changing patch via external "
                     u"control only works while audio engine is running"),
          kit::AudioIn(u"Gate", &gate_)
              .Default(u"0")
              .Notes(u"Triggers the sample when greater then 0 V "),
          kit::AudioIn(u"Pitch", &pitch_)
              .Default(u"5")
              .Metadata(u"100, 0, 10, 0")
              .Notes(u"1 Volt per Octave, 5V = Middle A"),
          kit::AudioIn(u"Velocity", &velocity_)
              .Default(u"8")
              .Metadata(u"100, 0, 10, 0")
              .Notes(u"Chooses between velocity-split samples in soundfont file (if any)"),
          kit::AudioOut(u"Left (mono)", &left_),
          kit::AudioOut(u"Right", &right_),
          kit::BoolIn(u"Ignore Program Change", &ignore_program_change_, IO_MINIMISED)
              .Default(u"1")
              .Notes(u"Prevents this control responding to patch changes from 'Patch Select' "
                     u"module"),
          kit::TextOut(u"File Name", nullptr,
                       IO_PRIVATE_PARAMETER | IO_PATCH_STORE | IO_UI_COMMUNICATION | IO_PRIVATE |
                           IO_FILENAME | IO_IGNORE_PATCH_CHANGE)
              .Metadata(u"sf2"),
      });
}

// State.
int ug_osc_sf::Open() {
  ug_base::Open();
  if (ULookup* table = GetSincInterpolationTable()) interpolation_table = table->data();
  AttachBank();
  playing_ = false;
  ChooseProcess();
  ScheduleCall(clock, &ug_osc_sf::CheckGateAtStart);
  return 0;
}

ISoundFontDesign* ug_osc_sf::Design() const {
  return dynamic_cast<ISoundFontDesign*>(designObject);
}

int ug_osc_sf::CurrentChannel() const { return DesignChannel(Design()); }

// The base class must be named in the call: this member hides the base's AttachBank, so an
// unqualified call with two arguments would not compile.
void ug_osc_sf::AttachBank() { ug_soundfont_user::AttachBank(Design(), 1); }

// Reads the sample at the present block position. The fallback covers an absent buffer and a
// position outside the block; callers pass 0.5 for pitch (key 69) and 0.8 for velocity (101).
float ug_osc_sf::Current(float* buffer, float fallback) const {
  if (buffer == nullptr) return fallback;
  const int at = GetBlockPosition();
  return at >= 0 && at < BlockSize() ? buffer[at] : fallback;
}

// Scheduled by Open for its own clock. A gate that is already high returns early, so the running
// state a starting note gives the outputs is not overwritten with a static one.
void ug_osc_sf::CheckGateAtStart() {
  if (Current(gate_, 0.0f) > 0.0f) return;
  if (UPlug* out = GetPlug(kLeft)) out->SetState(clock, ST_STATIC);
  if (UPlug* out = GetPlug(kRight)) out->SetState(clock, ST_STATIC);
}

// Adding 69.5 before the floor rounds to the nearest key: 0.5 gives 69.5 and so 69, and 0.54 gives
// 74.3 and so 74. The negated comparison also sends NaN to 0, before a cast to int that would be
// undefined for it.
int ug_osc_sf::PitchToKey(float pitch) {
  const float key = std::floor(static_cast<float>((pitch - 0.5f) * 120.0f + 69.5f));
  if (!(key > 0.0f)) return 0;
  return key >= 127.0f ? 127 : static_cast<int>(key);
}

// Truncates instead of rounding: 0.8 gives 101.6 and so 101. Negative values and NaN become 0.
int ug_osc_sf::VelocityToMidi(float velocity) {
  const float v = velocity * 127.0f;
  if (!(v > 0.0f)) return 0;
  return v >= 127.0f ? 127 : static_cast<int>(v);
}

// The factor 16777216 is 2^24, one whole source sample in 8.24 fixed point. A 22050 Hz sample in a
// 44100 Hz engine gives 8388608, half a source sample per output sample.
float ug_osc_sf::IncrementScale() const {
  const float rate = master != nullptr ? master->GetSampleRate() : 0.0f;
  if (sample == nullptr || !(rate > 0.0f)) return 0.0f;
  return static_cast<float>(sample->sample_rate) / rate * 16777216.0f;
}

// At pitch_reference_ the exponent is 0 and the step equals scale; with pitch_scale_ at 10, a
// pitch 0.1 higher doubles it. The upper limit is tested before the cast, because converting a
// float beyond the range of the integer type is undefined.
std::uint32_t ug_osc_sf::IncrementAt(float pitch, float scale) const {
  const float octaves = (pitch - pitch_reference_) * pitch_scale_;
  if (std::isnan(octaves)) return 0;
  const float step = filter::Exp2(octaves) * scale;
  if (!(step > 0.0f)) return 0;
  if (step >= static_cast<float>(kMaxIncrement)) return kMaxIncrement;
  return static_cast<std::uint32_t>(step);
}

// Must give the same limits as IncrementAt, which handles the last one to three samples when count
// is not a multiple of four; a difference would make the pitch depend on a sample's place in the
// chunk.
void ug_osc_sf::IncrementsAt(const float* pitch, int count, float scale,
                             std::uint32_t* increments) const {
  int k = 0;
  for (; k + 4 <= count; k += 4) {
    const filter::Lanes4 octaves =
        (filter::Lanes4::Load(pitch + k) - filter::Lanes4(pitch_reference_)) *
        filter::Lanes4(pitch_scale_);
    // A NaN lane steps 0: its mask clears the step.
    const __m128 steps = _mm_and_ps(_mm_cmpord_ps(octaves.v, octaves.v),
                                    (filter::Exp2(octaves) * filter::Lanes4(scale)).v);
    float step[4];
    _mm_storeu_ps(step, steps);
    for (int j = 0; j < 4; ++j) {
      increments[k + j] = !(step[j] > 0.0f) ? 0
                          : step[j] >= static_cast<float>(kMaxIncrement)
                              ? kMaxIncrement
                              : static_cast<std::uint32_t>(step[j]);
    }
  }
  for (; k < count; ++k) increments[k] = IncrementAt(pitch[k], scale);
}

std::uint32_t ug_osc_sf::PitchToIncrement(float pitch) const {
  return IncrementAt(pitch, IncrementScale());
}

void ug_osc_sf::NoteOn(float pitch, float velocity) {
  if (bank == nullptr) return;
  Resume();
  // Tested before StartZone, so a NaN at a rise leaves a note that is already playing untouched.
  if (std::isnan(pitch) || std::isnan(velocity)) return;
  const int key = PitchToKey(pitch);
  StartZone(0, key, VelocityToMidi(velocity));
  if (zone == nullptr) {
    playing_ = false;
    ChooseProcess();
    return;
  }
  // A ROM sample has a zone but no note is played from it: zone is cleared and Silence chosen. The
  // refresh is requested only when SetRomFlag returns nonzero.
  if (IsRomSample()) {
    if (Master()->SetRomFlag(1)) RequestUiRefresh();
    zone = nullptr;
    playing_ = false;
    ChooseProcess();
    return;
  }
  if (Master()->SetRomFlag(0)) RequestUiRefresh();
  playing_ = true;
  const int root_gen = zone->GetGen(58);
  const int root = root_gen >= 0 ? root_gen : sample->original_key;
  // Generator 56 is the scale tuning in cents per key. At 100 the factor is 10 octaves per unit of
  // pitch, so 0.1 in the buffer (1 V) is one octave.
  pitch_scale_ = static_cast<float>(zone->GetGen(56)) * 0.1f;
  const float v = static_cast<float>(key - 69) / 120.0f + 0.5f;
  const float w = (static_cast<float>(zone->GetGen(52) + sample->correction) / 100.0f +
                   static_cast<float>(zone->GetGen(51)) + static_cast<float>(key - root)) /
                  120.0f;
  // The reference is the pitch at which the sample runs at its recorded speed. For key 69, root
  // 60, scale tuning 100 and no other tuning, v is 0.5, w is 9 / 120 = 0.075 and the reference
  // 0.425; a pitch of 0.5 then lies 0.075 * 10 = 0.75 octaves above it, the nine semitones from
  // root to key.
  pitch_reference_ = v - w;
  SetIncrement(PitchToIncrement(pitch));
  BeginNote();
  ChooseProcess();
  if (UPlug* out = GetPlug(kLeft)) out->SetState(clock, ST_RUN);
  if (UPlug* out = GetPlug(kRight)) out->SetState(clock, ST_RUN);
}

// The outputs are stamped with the present clock, so a caller that stops in mid-call must first
// advance clock to the sample where the note ends, as Read does.
void ug_osc_sf::StopNote() {
  if (UPlug* out = GetPlug(kLeft)) out->SetState(clock, ST_STOP);
  if (UPlug* out = GetPlug(kRight)) out->SetState(clock, ST_STOP);
  playing_ = false;
  ChooseProcess();
  zone = nullptr;
}

void ug_osc_sf::Retrigger() {
  if (!playing_) return;
  StopNote();
  NoteOn(Current(pitch_, 0.5f), Current(velocity_, 0.8f));
}

// Does not compare with the earlier gate value: a plug notification that finds the gate still high
// starts the note again.
void ug_osc_sf::OnGate(float value) {
  gate_high_ = value > 0.0f;
  if (gate_high_) NoteOn(Current(pitch_, 0.5f), Current(velocity_, 0.8f));
}

void ug_osc_sf::ChooseProcess() {
  const UPlug* pitch = GetPlug(kPitch);
  const bool streaming = pitch != nullptr && pitch->state == ST_RUN;
  const bool stereo = partner != nullptr;
  if (!playing_) {
    inner_ = static_cast<ProcessFunction>(&ug_osc_sf::Silence);
  } else if (streaming) {
    inner_ = stereo ? static_cast<ProcessFunction>(&ug_osc_sf::Read<true, true>)
                    : static_cast<ProcessFunction>(&ug_osc_sf::Read<false, true>);
  } else {
    // The readers for a held pitch get no increments of their own, so the step is fixed here. A
    // later change of the held value takes effect when OnPlugStateChange calls this method again.
    SetIncrement(PitchToIncrement(Current(pitch_, 0.5f)));
    inner_ = stereo ? static_cast<ProcessFunction>(&ug_osc_sf::Read<true, false>)
                    : static_cast<ProcessFunction>(&ug_osc_sf::Read<false, false>);
  }
  // A streaming gate puts ScanGate in front, which calls the chosen reader through inner_;
  // otherwise the reader runs directly.
  const UPlug* gate = GetPlug(kGate);
  if (gate != nullptr && gate->state == ST_RUN) {
    SetProcess(&ug_osc_sf::ScanGate);
  } else {
    SetProcess(inner_);
  }
}

// Notifications from the design object.
void ug_osc_sf::OnNotify(int code, int value) {
  if (code == 1) {
    TakeChannelTable(Design(), 1);
    RequestUiRefresh();
  } else if (code == 9) {
    // The note ends before the bank is exchanged, so no zone is carried over from one bank to the
    // next.
    StopNote();
    AttachBank();
  } else {
    ug_base::OnNotify(code, value);
  }
}

void ug_osc_sf::OnBankProgramChange(int channel, int program) {
  SelectChannelProgram(Master(), channel, program);
  RequestUiRefresh();
}

void ug_osc_sf::SelectBank(int channel, int bank_number) {
  SelectChannelBank(Master(), channel, bank_number);
  RequestUiRefresh();
}

void ug_osc_sf::OnPlugStateChange(SampleTime time, connector* wire, state_type state) {
  const UPlug* input = wire != nullptr ? wire->to : nullptr;
  // -1: an input without a wire, which cannot be told apart; only the process is chosen anew.
  const int pin = (input != nullptr && input->owner == this) ? input->index : -1;
  switch (pin) {
    case kGate:
      if (state == ST_RUN) {
        // gate_high_ keeps its old value here, so ScanGate finds the edge itself, even on the
        // first sample of the stream.
        SetProcess(&ug_osc_sf::ScanGate);
      } else {
        OnGate(Current(gate_, 0.0f));
        ChooseProcess();
      }
      break;
    case kBank:
      SelectBank(CurrentChannel(), bank_choice_);
      Retrigger();
      break;
    case kPatch:
      OnBankProgramChange(CurrentChannel(), patch_choice_);
      Retrigger();
      break;
    default:
      ChooseProcess();
      break;
  }
}

// Process.
void ug_osc_sf::Silence(int buffer_offset, int sample_count) {
  for (int i = buffer_offset; i < buffer_offset + sample_count; ++i) {
    if (left_ != nullptr) left_[i] = 0.0f;
    if (right_ != nullptr) right_[i] = 0.0f;
  }
  clock += sample_count;
}

// Runs the reader up to each change of (gate > 0); a rise starts the note with the "Pitch" and
// "Velocity" samples at the change.
void ug_osc_sf::ScanGate(int buffer_offset, int sample_count) {
  const int end = buffer_offset + sample_count;
  int i = buffer_offset;
  while (i < end) {
    const int from = i;
    if (gate_high_) {
      while (i < end && gate_[i] > 0.0f) ++i;
    } else {
      while (i < end && !(gate_[i] > 0.0f)) ++i;
    }
    // The samples before the edge are rendered first, which also moves clock up to the edge;
    // NoteOn then stamps the output states at the right time. NoteOn may replace inner_, and the
    // next pass uses the new reader.
    if (i > from) RunInner(from, i - from);
    if (i == end) break;
    gate_high_ = gate_[i] > 0.0f;
    if (gate_high_)
      NoteOn(pitch_ != nullptr ? pitch_[i] : 0.5f, velocity_ != nullptr ? velocity_[i] : 0.8f);
  }
}

// A held pitch runs the zone reader over the call; a streaming one takes a chunk's increments
// first.
template <bool kStereo, bool kStreaming>
void ug_osc_sf::Read(int buffer_offset, int sample_count) {
  float* left = left_ + buffer_offset;
  float* right = right_ + buffer_offset;
  // One value serves the whole call, because ScanGate splits its calls at each gate change.
  const bool held = gate_high_;
  const auto write = [left, right](int i, float value, float partner_value) {
    if constexpr (kStereo) {
      left[i] = partner_value;
      right[i] = value;
    } else {
      left[i] = right[i] = value;
    }
  };
  int done = 0;
  if constexpr (kStreaming) {
    const float* pitch = pitch_ + buffer_offset;
    const float scale = IncrementScale();
    constexpr int kChunk = 32;
    std::uint32_t increments[kChunk];
    while (done < sample_count) {
      const int n = std::min(kChunk, sample_count - done);
      IncrementsAt(pitch + done, n, scale, increments);
      const int read = Run<kStereo>(
          n, held,
          [&](int k, float value, float partner_value) { write(done + k, value, partner_value); },
          increments);
      done += read;
      // A short read means the sample has ended, so no further chunk is asked for.
      if (read < n) break;
    }
  } else {
    done = Run<kStereo>(sample_count, held, write);
  }
  if (done < sample_count) {  // the sample ended
    // Clock moves in two parts so that StopNote stamps the true end. If 40 of 64 samples were
    // read, the outputs stop at clock + 40, samples 40 to 63 are zeroed and the last 24 are added
    // afterwards.
    clock += done;
    StopNote();
    for (int j = done; j < sample_count; ++j) left[j] = right[j] = 0.0f;
    clock += sample_count - done;
    return;
  }
  clock += sample_count;
}

// Registration, last.
const kit::ModuleType ug_osc_sf::kType{
    .id = u"Soundfont Oscillator",
    .class_name = u"ug_osc_sf",
    .name_string_id = 514,
    .group_string_id = 144,
    .flags = CF_PANEL_VIEW | CF_STRUCTURE_VIEW,
};
