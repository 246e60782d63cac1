/*
 * Tracks the level of a signal with separate rates for rising and falling. Open sets starting
 * coefficients and selects FollowFixed; OnPlugStateChange refreshes a coefficient when its input
 * reports, and selects FollowModulated while "Attack" or "Decay" streams. Both paths load level_
 * at the start of a run and store it at the end, so the envelope continues across blocks and
 * across a change of path.
 */
#include "modules/values/ug_peak_det.h"

#include <algorithm>

#include "engine/module_registry.h"
#include "engine/uplug.h"

// Pins.
void ug_peak_det::ListInterface(kit::PinList& pins) {
  kit::Declare(pins,
               {
                   kit::AudioIn(u"Signal in", &input_, IO_NON_LINEAR_AUDIO_IN)
                       .Default(u"0")
                       .Notes(u"Input signal"),
                   kit::AudioIn(u"Attack", &attack_in_, IO_NON_LINEAR_AUDIO_IN)
                       .Default(u"8")
                       .Notes(u"Rate at which current_level rises to track input level"),
                   kit::AudioIn(u"Decay", &decay_in_, IO_NON_LINEAR_AUDIO_IN)
                       .Default(u"7")
                       .Notes(u"Rate at which current_level falls to track input level"),
                   kit::AudioOut(u"Signal Out", &out_).Default(u"0").Notes(u"current_level Signal"),
               });
}

float ug_peak_det::Coefficient(float v, float sample_rate) noexcept {
  const float time = v > 0.001f ? v : 0.001f;  // NaN too
  // For 8 V, time is 0.8: at 44100 Hz the quotient is -100 / 35280, about -0.00283, and the
  // coefficient about 0.99717, so each sample closes about 0.28 % of the gap.
  const float quotient = -100.0f / (time * sample_rate);
  return std::exp(quotient);
}

// State. Until the inputs first report, the coefficients are those of the pins' defaults.
int ug_peak_det::Open() {
  ug_base::Open();
  zeros_.assign(static_cast<std::size_t>(std::max(BlockSize(), 1)), 0.0f);
  // An input with no buffer reads zeros instead, so the process functions need no null checks. The
  // zeros fill a whole block because they are read at buffer_offset too.
  for (float** input : {&input_, &attack_in_, &decay_in_}) {
    if (*input == nullptr) *input = zeros_.data();
  }
  // With a rate of 0 the quotient is minus infinity and the coefficient 0, so the level jumps
  // straight to the input's absolute value.
  sample_rate_ = master != nullptr ? master->GetSampleRate() : 0.0f;
  attack_ = Coefficient(0.8f, sample_rate_);
  decay_ = Coefficient(0.7f, sample_rate_);
  if (UPlug* out = GetPlug(kSignalOut)) out->SetState(clock, ST_RUN);
  SetProcess(&ug_peak_det::FollowFixed);
  return 0;
}

void ug_peak_det::OnPlugStateChange(SampleTime, connector* wire, state_type) {
  const UPlug* input = wire != nullptr ? wire->to : nullptr;
  if (input != nullptr && input == GetPlug(kAttack)) {
    attack_ = Coefficient(input->GetCurrentSample(), sample_rate_);
  } else if (input != nullptr && input == GetPlug(kDecay)) {
    decay_ = Coefficient(input->GetCurrentSample(), sample_rate_);
  }
  // Both inputs are looked at on every change: when one stops streaming while the other goes on,
  // the modulated path must stay.
  if (PlugStreams(kAttack) || PlugStreams(kDecay)) {
    SetProcess(&ug_peak_det::FollowModulated);
  } else {
    SetProcess(&ug_peak_det::FollowFixed);
  }
}

// Process functions.
void ug_peak_det::FollowFixed(int buffer_offset, int sample_count) {
  const float* in = input_ + buffer_offset;
  float* out = out_ + buffer_offset;
  const float attack = attack_;
  const float decay = decay_;
  float level = level_;
  for (int i = 0; i < sample_count; ++i) {
    level = PeakFollowStep(level, in[i], attack, decay);
    out[i] = level;
  }
  level_ = level;
}

// The coefficients of a whole run are worked out ahead of the follower, whose samples wait on
// each other.
void ug_peak_det::FollowModulated(int buffer_offset, int sample_count) {
  const float* in = input_ + buffer_offset;
  const float* attack_in = attack_in_ + buffer_offset;
  const float* decay_in = decay_in_ + buffer_offset;
  float* out = out_ + buffer_offset;
  const float rate = sample_rate_;
  float level = level_;
  // Bounds the two arrays on the stack whatever the run length: 150 samples are done as 64, 64 and
  // 22.
  constexpr int kChunk = 64;
  float attack[kChunk];
  float decay[kChunk];
  for (int done = 0; done < sample_count; done += kChunk) {
    const int n = std::min(kChunk, sample_count - done);
    for (int i = 0; i < n; ++i) {
      attack[i] = Coefficient(attack_in[done + i], rate);
      decay[i] = Coefficient(decay_in[done + i], rate);
    }
    for (int i = 0; i < n; ++i) {
      level = PeakFollowStep(level, in[done + i], attack[i], decay[i]);
      out[done + i] = level;
    }
  }
  level_ = level;
}

// Registration, last.
const kit::ModuleType ug_peak_det::kType{
    .id = u"Peak Follower",
    .class_name = u"ug_peak_det",
    .name_string_id = 441,
    .group_string_id = 303,
    .flags = CF_STRUCTURE_VIEW,
};
