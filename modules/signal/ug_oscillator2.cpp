#include "modules/signal/ug_oscillator2.h"

#include <algorithm>
#include <bit>
#include <iterator>

#include "engine/module_registry.h"
#include "engine/samp_block.h"
#include "engine/uplug.h"
#include "modules/common/voice_start.h"

// Pins.
void ug_oscillator2::ListInterface(kit::PinList& pins) {
  kit::Declare(
      pins,
      {
          kit::AudioIn(u"Pitch", &pitch_, IO_NON_LINEAR_AUDIO_IN)
              .Default(u"5")
              .Metadata(u"100, 0, 10, 0")
              .Notes(u"1 Volt per Octave, 5V = Middle A"),
          kit::AudioIn(u"Pulse Width", &pulse_width_, IO_NON_LINEAR_AUDIO_IN)
              .Default(u"5")
              .Notes(u"Width of rectangular pulse. -10 to 10 Volts = 0 to 100%"),
          kit::EnumIn(u"Waveform", &waveform_,
                      u"Sine, Saw, Ramp, Triangle, Pulse,White Noise,Pink Noise",
                      IO_NON_LINEAR_AUDIO_IN)
              .Default(u"1")
              .Notes(u"Selects different wave shapes"),
          kit::AudioOut(u"Audio Out", &out_).Default(u"0"),
          kit::AudioIn(u"Sync", &sync_, IO_NON_LINEAR_AUDIO_IN)
              .Default(u"0")
              .Metadata(u"100, 0, 5, -5")
              .Notes(u"Syncs this Oscillator to an external signal, usually another oscillator to "
                     u"produce a gnarly sound."),
          kit::AudioIn(u"Phase Mod", &phase_mod_, IO_NON_LINEAR_AUDIO_IN)
              .Default(u"0")
              .Metadata(u"100, 0, 10, 0")
              .Notes(u"Varies the phase (-5 to +5 Volts), used for yamaha style frequency "
                     u"modulation.  Don't work on Pulse waveform."),
          kit::EnumIn(u"Freq Scale", &freq_scale_, u"1 Volt/Octave, 1 Volt/kHz ", IO_MINIMISED)
              .Default(u"0")
              .Notes(u"Switches between 1 Volt per Octave or 1 Volt per kHz response."),
          kit::AudioIn(u"PM Depth", &pm_depth_, IO_NON_LINEAR_AUDIO_IN)
              .Default(u"5")
              .Metadata(u"100, 0, 10, 0")
              .Notes(u"Varies the phase modulation depth (0 to 10 Volts)"),
          kit::BoolIn(u"Smooth Peaks (Gibbs Effect)", &smooth_peaks_, IO_MINIMISED)
              .Default(u"1")
              .Notes(u"Improves the Wave Appearance by rolling off upper harmonics, reduces wave "
                     u"'brightness' though."),
          kit::BoolIn(u"Sync X-Fade (Anti Alias)", &sync_xfade_, IO_MINIMISED)
              .Default(u"1")
              .Notes(u"Reduces Alias noise when Syncing at Audio rates. Can be disabled to "
                     u"provide precise note-on phase sync (usefull for phase modulation "
                     u"patches)"),
      });
}

// State. The banks are built by the first Open in the process; the pitch lookup and the noise
// state are the engine's. Until "Waveform" is known the module reads the silence table.
int ug_oscillator2::Open() {
  sample_rate_ = master != nullptr ? master->GetSampleRate() : 0.0f;
  ULookup_Integer* lookup = GetOscPitchLookup(this);
  if (lookup == nullptr) {
    FillOscPitchLookup(own_pitch_lookup_, sample_rate_);
    lookup = &own_pitch_lookup_;
  }
  pitch_lookup_ = lookup->data();
  SineBank();
  SawBankSmooth();
  SawBank();
  TriangleBank();
  current_table_ = target_table_ = &SilenceTable();
  table_data_ = current_table_->data();
  // The oscillators of an engine count themselves as they open (the engine's shared counter),
  // and the n-th takes the seed n x 0x9E3779B9: the first starts from 0, the others each at a
  // point of the generator's cycle of their own.
  std::uint32_t opened = 0;
  if (ULookup_Integer* count = GetSharedLookupInteger(u"osc noise seed", -1)) {
    if (!count->initialised) {
      count->SetSize(1);  // starts at 0
      count->initialised = true;
    }
    opened = static_cast<std::uint32_t>(count->data()[0]);
    count->data()[0] = static_cast<std::int32_t>(opened + 1u);
  }
  noise_state_ = opened * 0x9E3779B9u;

  ug_base::Open();
  noise_clock_ = clock;
  const float* zeros = SharedZeros(std::max(BlockSize(), 1));
  if (zeros == nullptr) {
    zeros_.assign(static_cast<std::size_t>(std::max(BlockSize(), 1)), 0.0f);
    zeros = zeros_.data();
  }
  // Read only: an input without a sample block reads zeros.
  for (float** input : {&pitch_, &pulse_width_, &sync_, &phase_mod_, &pm_depth_}) {
    if (*input == nullptr) *input = const_cast<float*>(zeros);
  }
  ScheduleCall(clock, &ug_oscillator2::OnStart);
  return 0;
}

void ug_oscillator2::OnStart() {
  if (UPlug* out = GetPlug(kAudioOut)) out->SetState(clock, ST_RUN);
  state_.pm_offset = PhaseModOffset(PlugSample(kPhaseMod), PlugSample(kPmDepth));
  state_.phase = 0u - static_cast<std::uint32_t>(state_.pm_offset);
  sync_low_ = PlugSample(kSync) <= 0.0f;  // NaN counts as above 0
}

void ug_oscillator2::Wake() {
  const bool asleep = IsAsleep();
  ug_base::Wake();
  if (asleep) ScheduleCall(VoiceNoteTime(*this), &ug_oscillator2::StartFromRest);
}

void ug_oscillator2::StartFromRest() {
  state_.phase = 0u - static_cast<std::uint32_t>(state_.pm_offset);
  std::fill(std::begin(pink_), std::end(pink_), 0.0f);
  sync_fade_count_ = 0;
  table_fade_count_ = 0;
  if (bank_ != nullptr) {
    // The table the present pitch needs, at once: nothing sounds yet to fade from.
    keep_min_ = keep_max_ = 0xFFFFFFFFu;
    increment_ = PitchToIncrement(PlugSample(kPitch));
    SelectTable(increment_);
    table_fade_count_ = 0;
    current_table_ = target_table_;
    table_data_ = current_table_->data();
  }
  ChooseProcess();
}

void ug_oscillator2::OnPlugStateChange(SampleTime, connector* wire, state_type state) {
  const UPlug* input = wire != nullptr ? wire->to : nullptr;
  // -1: an input without a wire, which cannot be told apart; only the pitch is taken anew.
  const int pin = (input != nullptr && input->owner == this) ? input->index : -1;
  if (state != ST_RUN) {
    if (pin == kPhaseMod) {
      state_.phase +=
          static_cast<std::uint32_t>(StepPmOffset(PlugSample(kPhaseMod), PlugSample(kPmDepth)));
    }
    if (pin == kSync) {
      const bool low = PlugSample(kSync) <= 0.0f;
      if (low != sync_low_) {
        sync_low_ = low;
        if (!low) SyncReset(PlugSample(kPhaseMod), PlugSample(kPmDepth), 0);
      }
    }
    if ((pin == kPitch || pin == kFreqScale || pin < 0) && waveform_ >= kSine &&
        waveform_ <= kPulse) {
      increment_ = PitchToIncrement(PlugSample(kPitch));
      SelectTable(increment_);
    }
  }
  if (pin == kWaveform || pin == kSmoothPeaks) SelectWaveformBank();
  ChooseProcess();
}

std::uint32_t ug_oscillator2::PitchToIncrement(float pitch) const noexcept {
  return freq_scale_ == 1 ? KilohertzPitchToIncrement(pitch, sample_rate_)
                          : OctavePitchToIncrement(pitch_lookup_, pitch);
}

std::int32_t ug_oscillator2::StepPmOffset(float pm, float depth) noexcept {
  const std::int32_t offset = PhaseModOffset(pm, depth);
  const auto change = static_cast<std::int32_t>(static_cast<std::uint32_t>(state_.pm_offset) -
                                                static_cast<std::uint32_t>(offset));
  state_.pm_offset = offset;
  return change;
}

void ug_oscillator2::SyncReset(float pm, float depth, std::uint32_t new_phase) noexcept {
  const std::int32_t offset = PhaseModOffset(pm, depth);
  const std::uint32_t phase = new_phase - static_cast<std::uint32_t>(offset);
  sync_phase_difference_ = state_.phase - phase;
  state_.pm_offset = offset;
  state_.phase = phase;
  if (sync_xfade_) {
    sync_fade_count_ = kSyncFadeSamples;
    sync_fade_weight_ = 1.0f;
  }
}

// A waveform out of the list plays the silence table.
void ug_oscillator2::SelectWaveformBank() {
  switch (waveform_) {
    case kSine:
      bank_ = &SineBank();
      break;
    case kTriangle:
      bank_ = &TriangleBank();
      break;
    case kSaw:
    case kRamp:
    case kPulse:
      bank_ = smooth_peaks_ ? &SawBankSmooth() : &SawBank();
      break;
    default:
      bank_ = nullptr;
      break;
  }
  keep_max_ = keep_min_ = 0xFFFFFFFFu;
  if (bank_ != nullptr) {
    current_table_ = target_table_ = &bank_->front();
    table_data_ = current_table_->data();
    increment_ = PitchToIncrement(PlugSample(kPitch));
    SelectTable(increment_);
  } else {
    const bool noise = waveform_ == kWhiteNoise || waveform_ == kPinkNoise;
    current_table_ = target_table_ = noise ? &SineBank().front() : &SilenceTable();
    increment_ = 0;
    SelectTable(0);
  }
}

// Takes the richest table that can play the increment (silence above the poorest) and starts a
// fade to it, unless a fade runs or the table in use may be kept.
void ug_oscillator2::SelectTable(std::uint32_t increment) {
  if (table_fade_count_ <= 0 && !(keep_min_ <= increment && increment <= keep_max_) &&
      target_table_ != nullptr && bank_ != nullptr && !bank_->empty()) {
    std::size_t index = bank_->size() - 1;
    const Uwavetable* chosen = &SilenceTable();
    if ((*bank_)[index].max_increment >= increment) {
      while (index > 0 && (*bank_)[index].min_increment > increment) --index;
      chosen = &(*bank_)[index];
    }
    target_table_ = chosen;
    table_fade_count_ = kTableFadeSamples;
    table_fade_weight_ = 1.0f;
    ChooseProcess();
    keep_min_ = chosen->keep_min_increment;
    keep_max_ = chosen->max_increment;
  }
  if (current_table_ != nullptr) table_data_ = current_table_->data();
}

template <ug_oscillator2::Family kFamily, ug_oscillator2::PitchMode kPitchMode>
ug_oscillator2::Generator ug_oscillator2::PickFor(bool phase_mod, bool width_streams) noexcept {
  if constexpr (kFamily == Family::kPulse) {
    if (phase_mod) {
      return width_streams ? &ug_oscillator2::Generate<kFamily, kPitchMode, true, true>
                           : &ug_oscillator2::Generate<kFamily, kPitchMode, true, false>;
    }
    return width_streams ? &ug_oscillator2::Generate<kFamily, kPitchMode, false, true>
                         : &ug_oscillator2::Generate<kFamily, kPitchMode, false, false>;
  } else {
    return phase_mod ? &ug_oscillator2::Generate<kFamily, kPitchMode, true, false>
                     : &ug_oscillator2::Generate<kFamily, kPitchMode, false, false>;
  }
}

ug_oscillator2::Generator ug_oscillator2::PickGenerator() const noexcept {
  const bool phase_mod = PhaseModulates();
  const bool width = PlugStreams(kPulseWidth);
  const PitchMode pitch = !PlugStreams(kPitch) ? PitchMode::kHeld
                          : freq_scale_ == 1   ? PitchMode::kKilohertz
                                               : PitchMode::kOctave;
  auto pick = [&]<Family kFamily>() -> Generator {
    switch (pitch) {
      case PitchMode::kHeld:
        return PickFor<kFamily, PitchMode::kHeld>(phase_mod, width);
      case PitchMode::kOctave:
        return PickFor<kFamily, PitchMode::kOctave>(phase_mod, width);
      case PitchMode::kKilohertz:
        break;
    }
    return PickFor<kFamily, PitchMode::kKilohertz>(phase_mod, width);
  };
  if (waveform_ == kRamp) return pick.template operator()<Family::kInverted>();
  if (waveform_ == kPulse) return pick.template operator()<Family::kPulse>();
  return pick.template operator()<Family::kWave>();
}

void ug_oscillator2::ChooseProcess() {
  if (waveform_ == kWhiteNoise) {
    SetProcess(&ug_oscillator2::ProcessWhiteNoise);
    return;
  }
  if (waveform_ == kPinkNoise) {
    SetProcess(&ug_oscillator2::ProcessPinkNoise);
    return;
  }
  if (waveform_ == kPulse && !PlugStreams(kPulseWidth)) {
    pulse_offset_ = PulseOffset(PlugSample(kPulseWidth));
  }
  basic_ = PickGenerator();
  basic_group_ = PickGroupForm();
  inner_ = basic_;
  Generator chosen = basic_;
  if (PlugStreams(kSync) || sync_fade_count_ > 0) {
    chosen = &ug_oscillator2::ProcessSync;
    if (table_fade_count_ > 0) inner_ = &ug_oscillator2::ProcessTableFade;
  } else if (table_fade_count_ > 0) {
    chosen = &ug_oscillator2::ProcessTableFade;
  }
  if (chosen == basic_ && basic_group_ != nullptr) {
    SetProcess(chosen, basic_group_);
  } else {
    SetProcess(chosen);
  }
}

// Process functions.

template <ug_oscillator2::Family kFamily, ug_oscillator2::PitchMode kPitchMode, bool kPhaseMod,
          bool kWidthStreams>
void ug_oscillator2::Generate(int buffer_offset, int sample_count) {
  if (sample_count <= 0) return;
  const float* pitch = pitch_ + buffer_offset;
  const float* table = table_data_;
  const std::uint32_t held_offset = pulse_offset_;
  const float* width = pulse_width_ + buffer_offset;
  const float* pm = phase_mod_ + buffer_offset;
  const float* depth = pm_depth_ + buffer_offset;
  float* out = out_ + buffer_offset;
  OscillatorState s = state_;
  // A streaming pitch is converted a chunk at a time ahead of the phase loop: the conversions do
  // not depend on each other, so they overlap instead of waiting on the phase.
  constexpr int kChunk = kPitchMode == PitchMode::kHeld ? 1 : kPitchChunk;
  std::uint32_t steps[kChunk];
  const auto render = [&](int done, int from, int to) {
    for (int i = from; i < to; ++i) {
      const int k = done + i;
      const std::uint32_t step = kPitchMode == PitchMode::kHeld ? increment_ : steps[i];
      float value;
      if constexpr (kFamily == Family::kWave) {
        value = WaveStep(s, table, step);
      } else if constexpr (kFamily == Family::kInverted) {
        value = RampStep(s, table, step);
      } else {
        value = PulseStep(s, table, step, kWidthStreams ? PulseOffset(width[k]) : held_offset);
      }
      if constexpr (kPhaseMod) PhaseModStep(s, pm[k], depth[k]);
      out[k] = value;
    }
  };
  if constexpr (kPitchMode == PitchMode::kHeld) {
    render(0, 0, sample_count);
  } else {
    // A streaming pitch takes another table at the first sample whose increment leaves the range
    // the table in use keeps (never during a fade): the fade to the new table starts at that
    // sample, wherever the runs begin.
    bool choose = table_fade_count_ <= 0;
    for (int done = 0; done < sample_count; done += kChunk) {
      const int n = std::min(kChunk, sample_count - done);
      ConvertPitch<kPitchMode>(pitch + done, steps, n);
      const int until = choose ? FirstStepOutsideKept(steps, n) : n;
      render(done, 0, until);
      if (until == n) continue;
      state_ = s;
      SelectTable(steps[until]);
      if (table_fade_count_ > 0) {
        ProcessTableFade(buffer_offset + done + until, sample_count - done - until);
        return;
      }
      // No table to take (no bank): the call goes on with the one in use.
      choose = false;
      render(done, until, n);
    }
  }
  state_ = s;
}

int ug_oscillator2::FirstStepOutsideKept(const std::uint32_t* steps, int n) const noexcept {
  for (int i = 0; i < n; ++i) {
    if (steps[i] < keep_min_ || steps[i] > keep_max_) return i;
  }
  return n;
}

template <ug_oscillator2::PitchMode kPitchMode>
void ug_oscillator2::ConvertPitch(const float* pitch, std::uint32_t* steps, int n) const noexcept {
  if constexpr (kPitchMode == PitchMode::kOctave) {
    const std::int32_t* lookup = pitch_lookup_;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(steps + i),
                       OctavePitchToIncrement4(lookup, _mm_loadu_ps(pitch + i)));
    }
    for (; i < n; ++i) steps[i] = OctavePitchToIncrement(lookup, pitch[i]);
  } else {
    const float rate = sample_rate_;
    for (int i = 0; i < n; ++i) steps[i] = KilohertzPitchToIncrement(pitch[i], rate);
  }
}

// The group road: Generate's loop with a clone in every lane.
template <ug_oscillator2::Family kFamily, ug_oscillator2::PitchMode kPitchMode, bool kWidthStreams>
struct ug_oscillator2::Lanes {
  template <typename V>
  static void Run(ug_oscillator2* const* lanes, int count, int buffer_offset, int n) {
    using T = ug_oscillator2;
    using P = typename PhaseLanes<V>::Type;
    constexpr int kWidth = V::kWidth;
    constexpr bool kHeld = kPitchMode == PitchMode::kHeld;
    const float* tables[kWidth];
    alignas(32) std::uint32_t words[kWidth];
    for (int k = 0; k < kWidth; ++k) tables[k] = lanes[k]->table_data_;
    for (int k = 0; k < kWidth; ++k) words[k] = lanes[k]->state_.phase;
    P phase = P::Load(words);
    for (int k = 0; k < kWidth; ++k) words[k] = lanes[k]->increment_;
    const P held_step = P::Load(words);
    for (int k = 0; k < kWidth; ++k) words[k] = lanes[k]->pulse_offset_;
    const P held_offset = P::Load(words);
    const kit::LaneIn<V> width(lanes, &T::pulse_width_, buffer_offset);
    const kit::LaneOut<V> out(lanes, &T::out_, buffer_offset);
    // One sample of every lane.
    const auto step = [&](P increment, V width_now) {
      V value;
      if constexpr (kFamily == Family::kWave) {
        value = WavetableRead(tables, phase);
      } else if constexpr (kFamily == Family::kInverted) {
        value = Negate(WavetableRead(tables, phase));
      } else {
        value = PulseRead<V>(tables, phase, kWidthStreams ? PulseOffset(width_now) : held_offset);
      }
      phase = phase + increment;
      return value;
    };
    // A streaming pitch: each clone's increments of a chunk, converted along its own samples.
    alignas(32) std::uint32_t steps[kHeld ? 1 : kWidth][kHeld ? 1 : kPitchChunk];
    const std::uint32_t* rows[kWidth];
    for (int k = 0; k < kWidth; ++k) rows[k] = kHeld ? steps[0] : steps[k < count ? k : 0];
    const int chunk = kHeld ? n : kPitchChunk;
    for (int done = 0; done < n; done += chunk) {
      const int m = std::min(chunk, n - done);
      if constexpr (!kHeld) {
        for (int k = 0; k < count; ++k) {
          lanes[k]->template ConvertPitch<kPitchMode>(lanes[k]->pitch_ + buffer_offset + done,
                                                      steps[k], m);
        }
      }
      int i = 0;
      for (; i + kWidth <= m; i += kWidth) {
        V widths[kWidth];
        if constexpr (kWidthStreams) width.LoadTransposed(done + i, widths);
        V increments[kWidth];
        if constexpr (!kHeld) {
          for (int k = 0; k < kWidth; ++k) {
            increments[k] = V::Load(reinterpret_cast<const float*>(rows[k] + i));
          }
          kit::Transpose(increments);
        }
        V x[kWidth];
        for (int j = 0; j < kWidth; ++j) {
          x[j] = step(kHeld ? held_step : P::FromBits(increments[j]),
                      kWidthStreams ? widths[j] : V(0.0f));
        }
        out.StoreTransposed(done + i, x);
      }
      for (; i < m; ++i) {
        P increment = held_step;
        if constexpr (!kHeld) {
          for (int k = 0; k < kWidth; ++k) words[k] = rows[k][i];
          increment = P::Load(words);
        }
        out.Store(done + i, step(increment, kWidthStreams ? width.Load(done + i) : V(0.0f)));
      }
    }
    phase.Store(words);
    for (int k = 0; k < count; ++k) lanes[k]->state_.phase = words[k];
  }
};

template <ug_oscillator2::Family kFamily, ug_oscillator2::PitchMode kPitchMode, bool kWidthStreams>
void ug_oscillator2::GenerateLanes(ug_base* const* clones, int count, int lane_width,
                                   int buffer_offset, int sample_count) {
  if constexpr (kPitchMode == PitchMode::kHeld) {
    kit::GroupForm<ug_oscillator2, Lanes<kFamily, kPitchMode, kWidthStreams>>(
        clones, count, lane_width, buffer_offset, sample_count);
  } else {
    // A clone whose streaming pitch leaves the range its table keeps somewhere in the run takes
    // another table at that sample, as Generate does: it runs on its own. The others keep their
    // tables for the whole run and step in lanes.
    ug_base* kept[kMaxLaneWidth];
    int kept_count = 0;
    for (int k = 0; k < count; ++k) {
      auto* osc = static_cast<ug_oscillator2*>(clones[k]);
      if (osc->KeepsTableOver<kPitchMode>(buffer_offset, sample_count)) {
        kept[kept_count++] = osc;
      } else {
        osc->Generate<kFamily, kPitchMode, false, kWidthStreams>(buffer_offset, sample_count);
      }
    }
    if (kept_count > 0) {
      kit::GroupForm<ug_oscillator2, Lanes<kFamily, kPitchMode, kWidthStreams>>(
          kept, kept_count, lane_width, buffer_offset, sample_count);
    }
  }
}

template <ug_oscillator2::PitchMode kPitchMode>
bool ug_oscillator2::KeepsTableOver(int buffer_offset, int sample_count) const noexcept {
  if (table_fade_count_ > 0) return true;
  std::uint32_t steps[kPitchChunk];
  for (int done = 0; done < sample_count; done += kPitchChunk) {
    const int n = std::min(kPitchChunk, sample_count - done);
    ConvertPitch<kPitchMode>(pitch_ + buffer_offset + done, steps, n);
    if (FirstStepOutsideKept(steps, n) < n) return false;
  }
  return true;
}

// After the definition of GenerateLanes: the generic lambdas below take its instances'
// addresses, and some compilers instantiate a member template there only when its definition
// comes first.
ug_base::GroupFunction ug_oscillator2::PickGroupForm() const noexcept {
  if (PhaseModulates()) return nullptr;
  const bool width = PlugStreams(kPulseWidth);
  const PitchMode pitch = !PlugStreams(kPitch) ? PitchMode::kHeld
                          : freq_scale_ == 1   ? PitchMode::kKilohertz
                                               : PitchMode::kOctave;
  auto pick = [&]<Family kFamily, PitchMode kPitchMode>() -> GroupFunction {
    if constexpr (kFamily == Family::kPulse) {
      if (width) return &ug_oscillator2::GenerateLanes<kFamily, kPitchMode, true>;
    }
    return &ug_oscillator2::GenerateLanes<kFamily, kPitchMode, false>;
  };
  auto for_family = [&]<Family kFamily>() -> GroupFunction {
    switch (pitch) {
      case PitchMode::kHeld:
        return pick.template operator()<kFamily, PitchMode::kHeld>();
      case PitchMode::kOctave:
        return pick.template operator()<kFamily, PitchMode::kOctave>();
      case PitchMode::kKilohertz:
        break;
    }
    return pick.template operator()<kFamily, PitchMode::kKilohertz>();
  };
  if (waveform_ == kRamp) return for_family.template operator()<Family::kInverted>();
  if (waveform_ == kPulse) return for_family.template operator()<Family::kPulse>();
  return for_family.template operator()<Family::kWave>();
}

namespace ug_oscillator2_cpp {
namespace {

constexpr std::uint32_t kNoiseMultiplier = 1664525u;
constexpr std::uint32_t kNoiseIncrement = 1013904223u;

// One step of the noise generator: seed x 1664525 + 1013904223 (modulo 2^32), its low 23 bits
// as a float in 1..2, less 1.5: uniform in -0.5..0.5.
inline float WhiteNoiseStep(std::uint32_t& seed) noexcept {
  seed = seed * kNoiseMultiplier + kNoiseIncrement;
  return std::bit_cast<float>(0x3F800000u | (seed & 0x7FFFFFu)) - 1.5f;
}

}  // namespace
}  // namespace ug_oscillator2_cpp

std::uint32_t NoiseSkip(std::uint32_t seed, std::uint64_t steps) noexcept {
  // The step is the map x -> a x + c; the maps for 1, 2, 4, ... steps are its squares
  // (a^2, (a + 1) c), composed for the bits of `steps`.
  std::uint32_t a = ug_oscillator2_cpp::kNoiseMultiplier;
  std::uint32_t c = ug_oscillator2_cpp::kNoiseIncrement;
  std::uint32_t total_a = 1u;
  std::uint32_t total_c = 0u;
  for (; steps != 0; steps >>= 1) {
    if ((steps & 1u) != 0) {
      total_a *= a;
      total_c = total_c * a + c;
    }
    c *= a + 1u;
    a *= a;
  }
  return total_a * seed + total_c;
}

std::uint32_t ug_oscillator2::NoiseStateAtClock() noexcept {
  if (clock > noise_clock_) {
    noise_state_ = NoiseSkip(noise_state_, static_cast<std::uint64_t>(clock - noise_clock_));
    noise_clock_ = clock;
  }
  return noise_state_;
}

// The noise at a sample is the generator's state counted from the oscillator's seed by the
// samples of the engine's clock since Open, whoever ran before and however the runs fall (a gap
// while the voice slept is skipped over at once).
void ug_oscillator2::ProcessWhiteNoise(int buffer_offset, int sample_count) {
  std::uint32_t seed = NoiseStateAtClock();
  float* out = out_ + buffer_offset;
  for (int i = 0; i < sample_count; ++i) out[i] = ug_oscillator2_cpp::WhiteNoiseStep(seed);
  noise_state_ = seed;
  noise_clock_ = clock + sample_count;
}

// White noise through six one-pole low-passes whose sum falls about 3 dB per octave.
void ug_oscillator2::ProcessPinkNoise(int buffer_offset, int sample_count) {
  std::uint32_t seed = NoiseStateAtClock();
  float b0 = pink_[0], b1 = pink_[1], b2 = pink_[2], b3 = pink_[3], b4 = pink_[4], b5 = pink_[5];
  float* out = out_ + buffer_offset;
  for (int i = 0; i < sample_count; ++i) {
    const float x = ug_oscillator2_cpp::WhiteNoiseStep(seed);
    b0 = 0.997f * b0 + 0.029591f * x;
    b1 = 0.985f * b1 + 0.032534f * x;
    b2 = 0.95f * b2 + 0.048056f * x;
    b3 = 0.85f * b3 + 0.090579f * x;
    b4 = 0.62f * b4 + 0.10899f * x;
    b5 = 0.25f * b5 + 0.255784f * x;
    out[i] = b0 + b1 + b2 + b3 + b4 + b5;
  }
  pink_[0] = b0;
  pink_[1] = b1;
  pink_[2] = b2;
  pink_[3] = b3;
  pink_[4] = b4;
  pink_[5] = b5;
  noise_state_ = seed;
  noise_clock_ = clock + sample_count;
}

// The samples of the fade are rendered with the old table and again with the new one, then
// mixed: the weight of the old signal starts at 1 and falls by 1/21 a sample before each, carried
// from call to call, so a fade sounds the same however the runs cut it. When it ends the table is
// chosen anew for the pitch of its last sample, and a fade that choice starts begins at the next
// sample.
void ug_oscillator2::ProcessTableFade(int buffer_offset, int sample_count) {
  while (sample_count > 0 && table_fade_count_ > 0) {
    const int n = std::min(sample_count, table_fade_count_);
    float* out = out_ + buffer_offset;
    float old_signal[kTableFadeSamples];
    const OscillatorState saved = state_;
    (this->*basic_)(buffer_offset, n);
    std::copy(out, out + n, old_signal);
    state_ = saved;
    const Uwavetable* old_table = current_table_;
    current_table_ = target_table_;
    table_data_ = current_table_->data();
    (this->*basic_)(buffer_offset, n);
    float x = table_fade_weight_;
    for (int i = 0; i < n; ++i) {
      x -= 0.0476190485f;  // 1/21
      out[i] = (1.0f - x) * out[i] + x * old_signal[i];
    }
    table_fade_weight_ = x;
    table_fade_count_ -= n;
    if (table_fade_count_ > 0) {
      // The old table stays current for the next call; the target stays chosen.
      current_table_ = old_table;
      table_data_ = old_table->data();
      return;
    }
    SelectTable(PitchToIncrement(pitch_[buffer_offset + n - 1]));
    buffer_offset += n;
    sample_count -= n;
  }
  // The rest of the run plays the new table (a streaming pitch may choose yet another there).
  if (sample_count > 0) (this->*basic_)(buffer_offset, sample_count);
  ChooseProcess();
}

ug_oscillator2::Selection ug_oscillator2::SaveSelection() const noexcept {
  return {current_table_,     target_table_, table_data_,
          keep_min_,          keep_max_,     table_fade_count_,
          table_fade_weight_, inner_,        GetProcessSelection()};
}

void ug_oscillator2::RestoreSelection(const Selection& saved) noexcept {
  current_table_ = saved.current;
  target_table_ = saved.target;
  table_data_ = saved.data;
  keep_min_ = saved.keep_min;
  keep_max_ = saved.keep_max;
  table_fade_count_ = saved.fade_count;
  table_fade_weight_ = saved.fade_weight;
  inner_ = saved.inner;
  SetProcessSelection(saved.process);
}

// After a reset, the samples are rendered from where the phase would have been without it and
// again from the reset phase, then mixed: 0.8, 0.6, 0.4 and 0.2 of the old signal. The look at
// the old phase leaves the table selection as it found it, so a table fade inside advances once.
void ug_oscillator2::ProcessSyncFade(int buffer_offset, int sample_count) {
  if (sample_count <= 0) return;
  const int n = std::min(sample_count, sync_fade_count_);
  float* out = out_ + buffer_offset;
  float old_signal[kSyncFadeSamples];
  const OscillatorState saved = state_;
  const Selection selection = SaveSelection();
  state_.phase += sync_phase_difference_;
  (this->*inner_)(buffer_offset, n);
  std::copy(out, out + n, old_signal);
  state_ = saved;
  RestoreSelection(selection);
  (this->*inner_)(buffer_offset, n);
  float x = sync_fade_weight_;
  for (int i = 0; i < n; ++i) {
    x -= 0.2f;
    out[i] = (1.0f - x) * out[i] + x * old_signal[i];
  }
  sync_fade_weight_ = x;
  sync_fade_count_ -= n;
  if (sample_count > n) (this->*inner_)(buffer_offset + n, sample_count - n);
}

// Runs the samples between sync edges; at a rise (from 0 or below to above 0, NaN counting as
// above) the phase restarts at the increment times the time since the crossing, found between
// the two samples: cur / (cur - prev), held to 0..1 (NaN as 0) since the previous sample may be a
// stale one from a call long ago.
void ug_oscillator2::ProcessSync(int buffer_offset, int sample_count) {
  if (sample_count <= 0) return;
  const int end = buffer_offset + sample_count;
  const float* sync = sync_;
  int start = buffer_offset;
  for (;;) {
    int i = start;
    while (i < end && (sync[i] <= 0.0f) == sync_low_) ++i;
    if (i > start) {
      if (sync_fade_count_ > 0) {
        ProcessSyncFade(start, i - start);
      } else {
        (this->*inner_)(start, i - start);
      }
    }
    if (i == end) break;
    sync_low_ = !sync_low_;
    if (!sync_low_) {
      const float previous = i > buffer_offset ? sync[i - 1] : last_sync_sample_;
      const float current = sync[i];
      float ratio = current / (current - previous);
      if (!(ratio > 0.0f)) {
        ratio = 0.0f;
      } else if (ratio > 1.0f) {
        ratio = 1.0f;
      }
      const std::uint32_t increment = PitchToIncrement(pitch_[i]);
      // The exact product, truncated: at most the increment.
      const auto new_phase =
          static_cast<std::uint32_t>(static_cast<double>(increment) * static_cast<double>(ratio));
      SyncReset(phase_mod_[i], pm_depth_[i], new_phase);
    }
    start = i;
  }
  last_sync_sample_ = sync[end - 1];
  if (sync_fade_count_ == 0 && !PlugStreams(kSync)) ChooseProcess();
}

// Registration, last.
const kit::ModuleType ug_oscillator2::kType{
    .id = u"Oscillator",
    .class_name = u"ug_oscillator2",
    .name_string_id = 32819,
    .group_string_id = 32820,
    .flags = CF_STRUCTURE_VIEW,
};
