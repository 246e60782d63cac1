/*
 * Renders a phase-distortion oscillator: one or two waveshapes, held as breakpoint lists, bend the
 * phase that reads a cosine table. Open sets up the tables and buffers, then BuildShapes joins the
 * chosen lists and classes them, and ChooseProcess turns that class and the streaming state of the
 * inputs into one Generate instance. Phase and position in the list live in state_, which carries
 * from run to run. A pitch whose increment exceeds the table's limit sets silent_, and the process
 * then writes zeros until the pitch comes back in range.
 */
#include "modules/signal/ug_oscillator_pd.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "engine/module_registry.h"
#include "engine/uplug.h"

namespace ug_oscillator_pd_cpp {
namespace {

// The breakpoints of each shape, by the shape's value. Shaped waves: {x, y, k}, at phase x + D k;
// resonant ones: {x, x, window}.
constexpr PdBreakpoint kSawPoints[] = {{0, 0, 0}, {0.5f, 0.5f, -0.5f}, {1, 1, 0}};
constexpr PdBreakpoint kSquarePoints[] = {{0, 0, 0},           {0, 0, 0.25f},  {0.5f, 0.5f, -0.25f},
                                          {0.5f, 0.5f, 0.25f}, {1, 1, -0.25f}, {1, 1, 0}};
// At D = 0.5 the whole rise from 0 to 1 falls between phases 0.25 and 0.75; at D = 1 it is a jump
// at 0.5.
constexpr PdBreakpoint kPulsePoints[] = {{0, 0, 0}, {0, 0, 0.5f}, {1, 1, -0.5f}, {1, 1, 0}};
// y runs to 2 where the other shaped lists end at 1; depth moves the point between the two rises
// from phase 0.5 towards 0.
constexpr PdBreakpoint kDblSinePoints[] = {{0, 0, 0}, {0.5f, 1, -0.5f}, {1, 2, 0}};
// The first half keeps its slope at every depth; the second rises from 0.5 to 1 within 0.5 - 0.5 D
// of phase, then holds.
constexpr PdBreakpoint kSawPulsePoints[] = {{0, 0, 0}, {0.5f, 0.5f, 0}, {1, 1, -0.5f}, {1, 1, 0}};
constexpr PdBreakpoint kReso1Points[] = {{0, 0, 1}, {1, 1, 0}};
constexpr PdBreakpoint kReso2Points[] = {{0, 0, 0}, {0.5f, 0.5f, 1}, {1, 1, 0}};
constexpr PdBreakpoint kReso3Points[] = {{0, 0, 1}, {0.5f, 0.5f, 1}, {1, 1, 0}};

// Indexed by the value of Wave1 or Wave2, so the order must match the pins' lists, and the
// resonant shapes must stay together from kFirstResonant on.
constexpr std::span<const PdBreakpoint> kShapes[] = {kSawPoints,     kSquarePoints,   kPulsePoints,
                                                     kDblSinePoints, kSawPulsePoints, kReso1Points,
                                                     kReso2Points,   kReso3Points};
constexpr int kShapeCount = static_cast<int>(std::size(kShapes));
constexpr int kFirstResonant = 5;

// For the two uniform kinds the answer is a compile-time constant, so only a mixed pair pays for a
// lookup at each sample.
template <ug_oscillator_pd::Kind kKind>
inline bool SlotIsResonant(const PdShapes& shapes, const PdState& s) noexcept {
  if constexpr (kKind == ug_oscillator_pd::kShaped) return false;
  if constexpr (kKind == ug_oscillator_pd::kResonant) return true;
  return shapes.resonant[s.slot];
}

}  // namespace
}  // namespace ug_oscillator_pd_cpp

// Pins.
void ug_oscillator_pd::ListInterface(kit::PinList& pins) {
  // "None=-1" makes Saw 0 in Wave2's list as it is in Wave1's, so both pins index the same shape
  // table.
  kit::Declare(
      pins,
      {
          kit::AudioIn(u"Pitch", &pitch_, IO_NON_LINEAR_AUDIO_IN)
              .Default(u"5")
              .Metadata(u"100, 0, 10, 0")
              .Notes(u"1 Volt per Octave, 5V = Middle A"),
          kit::AudioIn(u"Modulation Depth", &depth_, IO_NON_LINEAR_AUDIO_IN)
              .Default(u"5")
              .Notes(u"Controls Waveshape distortion. 0 to 10 Volts = 0 to 100%"),
          kit::AudioOut(u"Audio Out", &out_).Default(u"0"),
          kit::EnumIn(u"Wave1", &wave1_, u"Saw,Square,Pulse,Dbl Sine,Saw-Pulse,Reso1,Reso2,Reso3",
                      IO_NON_LINEAR_AUDIO_IN)
              .Default(u"0")
              .Notes(u"Selects different wave shapes"),
          kit::EnumIn(u"Wave2", &wave2_,
                      u"None=-1,Saw,Square,Pulse,Dbl Sine,Saw-Pulse,Reso1,Reso2,Reso3",
                      IO_NON_LINEAR_AUDIO_IN)
              .Default(u"0")
              .Notes(u"Selects different wave shapes"),
          kit::EnumIn(u"Freq Scale", &freq_scale_, u"1 Volt/Octave, 1 Volt/kHz ", IO_MINIMISED)
              .Default(u"0")
              .Notes(u"Switches between 1 Volt per Octave or 1 Volt per kHz response."),
      });
}

// State. The pitch lookup is the engine's and the cosine bank the process's (built on first
// use); the high-pass coefficient follows this module's own engine rate.
int ug_oscillator_pd::Open() {
  sample_rate_ = master != nullptr ? master->GetSampleRate() : 0.0f;
  ULookup_Integer* lookup = GetOscPitchLookup(this);
  if (lookup == nullptr) {
    FillOscPitchLookup(own_pitch_lookup_, sample_rate_);
    lookup = &own_pitch_lookup_;
  }
  pitch_lookup_ = lookup->data();
  const Uwavetable& cosine = CosineBank().front();
  table_data_ = cosine.data();
  max_increment_ = cosine.max_increment;

  ug_base::Open();
  zeros_.assign(static_cast<std::size_t>(std::max(BlockSize(), 1)), 0.0f);
  // An input left without a buffer reads zeros, so Generate can index pitch and depth without a
  // null check.
  for (float** input : {&pitch_, &depth_}) {
    if (*input == nullptr) *input = zeros_.data();
  }
  increment_ = 0;
  silent_ = false;
  state_ = PdState{};
  // Sets kind_, which ChooseProcess below depends on.
  BuildShapes();
  t_ = sample_rate_ > 0.0f ? 2.0f * std::sin(21.991149f / sample_rate_) : 0.0f;
  if (UPlug* out = GetPlug(kAudioOut)) out->SetState(clock, ST_RUN);
  ChooseProcess();
  return 0;
}

void ug_oscillator_pd::OnPlugStateChange(SampleTime, connector* wire, state_type state) {
  const UPlug* input = wire != nullptr ? wire->to : nullptr;
  // -1: an input without a wire, which cannot be told apart; only the pitch is taken anew.
  const int pin = (input != nullptr && input->owner == this) ? input->index : -1;
  // A new scale converts the same volts to another increment, so it takes the pitch anew too. A
  // streaming pitch is left to the process functions.
  if (state != ST_RUN && (pin == kPitch || pin == kFreqScale || pin < 0)) {
    increment_ = PitchToIncrement(PlugSample(kPitch));
  }
  if (pin == kWave1 || pin == kWave2) BuildShapes();
  ChooseProcess();
}

// An out-of-range Wave1 falls back to Saw and an out-of-range Wave2 to none. Square with Reso1
// gives starts 0 and 6, eight points in all, and kind kMixed; two Squares need the most room, 12
// points.
void ug_oscillator_pd::BuildShapes() {
  const int first =
      (wave1_ >= 0 && wave1_ < ug_oscillator_pd_cpp::kShapeCount) ? int{wave1_} : int{kSaw};
  const int second =
      (wave2_ >= 0 && wave2_ < ug_oscillator_pd_cpp::kShapeCount) ? int{wave2_} : int{kNone};
  int n = 0;
  auto append = [&](int shape) {
    for (const PdBreakpoint& point : ug_oscillator_pd_cpp::kShapes[shape])
      shapes_.points[n++] = point;
  };
  shapes_.starts[0] = 0;
  append(first);
  shapes_.resonant[0] = first >= ug_oscillator_pd_cpp::kFirstResonant;
  if (second != kNone) {
    shapes_.starts[1] = n;
    append(second);
    shapes_.resonant[1] = second >= ug_oscillator_pd_cpp::kFirstResonant;
  } else {
    // Without a second shape both slots lead to the same points and flag, so the kind cannot come
    // out as kMixed.
    shapes_.starts[1] = 0;
    shapes_.resonant[1] = shapes_.resonant[0];
  }
  shapes_.starts[2] = 0;
  segments_.depth = -1.0f;  // made afresh for the new shapes at the next run
  kind_ = shapes_.resonant[0] != shapes_.resonant[1] ? kMixed
          : shapes_.resonant[0]                      ? kResonant
                                                     : kShaped;
  // Both index the list just replaced, and an old breakpoint could lie beyond the end of a shorter
  // one. The rest of the state is kept.
  state_.slot = 0;
  state_.breakpoint = 0;
}

std::uint32_t ug_oscillator_pd::ConvertPitch(float pitch) const noexcept {
  return freq_scale_ == 1 ? KilohertzPitchToIncrement(pitch, sample_rate_)
                          : OctavePitchToIncrement(pitch_lookup_, pitch);
}

// Besides converting, this updates silent_ and chooses the process again when it flips. An
// increment equal to the limit still sounds.
std::uint32_t ug_oscillator_pd::PitchToIncrement(float pitch) {
  const std::uint32_t increment = ConvertPitch(pitch);
  const bool silent = max_increment_ < increment;
  if (silent != silent_) {
    silent_ = silent;
    ChooseProcess();
  }
  return increment;
}

template <ug_oscillator_pd::Kind kKind, ug_oscillator_pd::PitchMode kPitchMode>
void ug_oscillator_pd::PickDepthForm(bool depth_streams) {
  if (depth_streams) {
    SetProcess(&ug_oscillator_pd::Generate<kKind, kPitchMode, true>);
  } else {
    SetProcess(&ug_oscillator_pd::Generate<kKind, kPitchMode, false>);
  }
}

void ug_oscillator_pd::ChooseProcess() {
  const bool pitch_streams = PlugStreams(kPitch);
  // Silence overrides shape and depth. A streaming pitch needs a process that keeps watching it; a
  // held one leaves silence through OnPlugStateChange.
  if (silent_) {
    if (pitch_streams) {
      SetProcess(&ug_oscillator_pd::ProcessSilentStreaming);
    } else {
      SetProcess(&ug_oscillator_pd::ProcessSilent);
    }
    return;
  }
  const bool depth_streams = PlugStreams(kDepth);
  const PitchMode pitch = !pitch_streams     ? PitchMode::kHeld
                          : freq_scale_ == 1 ? PitchMode::kKilohertz
                                             : PitchMode::kOctave;
  // Turns the run-time choices into template arguments: three kinds, three pitch modes and two
  // depth forms make 18 instances of Generate.
  auto pick = [&]<Kind kKind>() {
    switch (pitch) {
      case PitchMode::kHeld:
        PickDepthForm<kKind, PitchMode::kHeld>(depth_streams);
        break;
      case PitchMode::kOctave:
        PickDepthForm<kKind, PitchMode::kOctave>(depth_streams);
        break;
      case PitchMode::kKilohertz:
        PickDepthForm<kKind, PitchMode::kKilohertz>(depth_streams);
        break;
    }
  };
  switch (kind_) {
    case kShaped:
      pick.template operator()<kShaped>();
      break;
    case kResonant:
      pick.template operator()<kResonant>();
      break;
    case kMixed:
      pick.template operator()<kMixed>();
      break;
  }
}

// Process functions.

// A streaming pitch is converted a chunk at a time ahead of the phase loop (the conversions do
// not depend on each other); one that crosses the silence limit switches the process at the
// next run: the last sample's increment decides. A held depth holds for the whole run (a new
// value arrives as a report, which splits the run), so its segments are made once per run.
template <ug_oscillator_pd::Kind kKind, ug_oscillator_pd::PitchMode kPitchMode, bool kDepthStreams>
void ug_oscillator_pd::Generate(int buffer_offset, int sample_count) {
  if (sample_count <= 0) return;
  const float* pitch = pitch_ + buffer_offset;
  const float* depth = depth_ + buffer_offset;
  float* out = out_ + buffer_offset;
  const PdShapes& shapes = shapes_;
  if constexpr (!kDepthStreams) {
    if (PdDepth(depth[0]) != segments_.depth) PdMakeSegments(segments_, shapes, depth[0]);
  }
  const PdSegments& segments = segments_;
  const float* table = table_data_;
  const float t = t_;
  const std::int32_t* lookup = pitch_lookup_;
  const float rate = sample_rate_;
  // Worked on as a local copy, which must be written back after the loop or the phase would
  // restart from its old place at the next run.
  PdState s = state_;
  constexpr int kChunk = kPitchMode == PitchMode::kHeld ? 1 : 64;
  std::uint32_t steps[kChunk];
  std::uint32_t step = increment_;
  for (int done = 0; done < sample_count; done += kChunk) {
    // A held pitch takes the whole run in one pass and leaves at the break below, with steps
    // unused. A streaming run of 150 samples goes as 64, 64 and 22.
    const int n =
        kPitchMode == PitchMode::kHeld ? sample_count : std::min(kChunk, sample_count - done);
    if constexpr (kPitchMode == PitchMode::kKilohertz) {
      for (int i = 0; i < n; ++i) steps[i] = KilohertzPitchToIncrement(pitch[done + i], rate);
    } else if constexpr (kPitchMode == PitchMode::kOctave) {
      int i = 0;
      // Four conversions at a time, then the remainder singly: a chunk of 22 makes five groups and
      // two single samples.
      for (; i + 4 <= n; i += 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(steps + i),
                         OctavePitchToIncrement4(lookup, _mm_loadu_ps(pitch + done + i)));
      }
      for (; i < n; ++i) steps[i] = OctavePitchToIncrement(lookup, pitch[done + i]);
    }
    for (int i = 0; i < n; ++i) {
      const int k = done + i;
      if constexpr (kPitchMode != PitchMode::kHeld) step = steps[i];
      // Asked anew for each sample, because a mixed pair's answer follows the slot in the state
      // that the step functions are given to update.
      const bool resonant = ug_oscillator_pd_cpp::SlotIsResonant<kKind>(shapes, s);
      if constexpr (kDepthStreams) {
        out[k] = PdStep(s, shapes, table, depth[k], t, step, resonant);
      } else {
        out[k] = PdStepHeldDepth(s, shapes, segments, table, t, step, resonant);
      }
    }
    if constexpr (kPitchMode == PitchMode::kHeld) break;
  }
  state_ = s;
  if constexpr (kPitchMode != PitchMode::kHeld) {
    // step still holds the run's last increment here, so a pitch that goes over the limit and
    // returns within the run does not silence it.
    const bool silent = max_increment_ < step;
    if (silent != silent_) {
      silent_ = silent;
      ChooseProcess();
    }
  }
}

// Leaves state_ untouched, so the oscillator resumes from the phase where it fell silent.
void ug_oscillator_pd::ProcessSilent(int buffer_offset, int sample_count) {
  std::fill_n(out_ + buffer_offset, std::max(sample_count, 0), 0.0f);
}

// Only the first pitch sample of each run is looked at.
void ug_oscillator_pd::ProcessSilentStreaming(int buffer_offset, int sample_count) {
  if (sample_count <= 0) return;
  // Called for its effect on silent_, the result being dropped. If the pitch is back in range,
  // this run is still zeros and Generate takes over at the next.
  PitchToIncrement(pitch_[buffer_offset]);
  std::fill_n(out_ + buffer_offset, sample_count, 0.0f);
}

// Registration, last.
const kit::ModuleType ug_oscillator_pd::kType{
    .id = u"Phase Dist Osc",
    .class_name = u"ug_oscillator_pd",
    .name_string_id = 32822,
    .group_string_id = 32820,
    .flags = CF_STRUCTURE_VIEW,
};
