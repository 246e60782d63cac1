/*
 * Fills its output with a sine, one phase step per sample. The constructor installs Generate as
 * the process function; Open must run before it, since it sets the step from the engine's sample
 * rate and restarts the phase. Generate then carries the phase from one call to the next.
 */
#include "modules/signal/ug_test_tone.h"

#include <cmath>

#include "engine/module_registry.h"
#include "engine/uplug.h"

namespace ug_test_tone_cpp {
namespace {

// One step of the tone: the phase first, then sin(phase) x 0.5, then the wrap.
inline float ToneStep(float& phase, float step) noexcept {
  phase += step;
  const float out = std::sin(phase) * 0.5f;
  // One subtraction is enough while the step is below 2 pi, that is at rates above 1000 Hz.
  if (phase > 6.283185307179586) phase -= 6.2831854820251465f;
  return out;
}

}  // namespace
}  // namespace ug_test_tone_cpp

ug_test_tone::ug_test_tone() { SetProcess(&ug_test_tone::Generate); }

// Pins.
void ug_test_tone::ListInterface(kit::PinList& pins) {
  kit::Declare(pins, {
                         kit::AudioOut(u"Signal Out", &out_).Default(u"0").Notes(u"Output Signal"),
                     });
}

// State.
int ug_test_tone::Open() {
  ug_base::Open();
  if (UPlug* out = GetPlug(kSignalOut)) out->SetState(clock, ST_RUN);
  phase_ = 0.0f;
  const float rate = master != nullptr ? master->GetSampleRate() : 0.0f;
  // At 44100 Hz the step is about 0.1425. With no master or a rate of 0 it is 0, which avoids the
  // division and holds the output at 0.
  step_ = rate > 0.0f ? static_cast<float>(6283.1855 / static_cast<double>(rate)) : 0.0f;
  return 0;
}

// Process.
void ug_test_tone::Generate(int buffer_offset, int sample_count) {
  if (out_ == nullptr) return;
  float* out = out_ + buffer_offset;
  float phase = phase_;
  const float step = step_;
  for (int i = 0; i < sample_count; ++i) out[i] = ug_test_tone_cpp::ToneStep(phase, step);
  phase_ = phase;
}

// Registration, last.
const kit::ModuleType ug_test_tone::kType{
    .id = u"1 KHz Tone",
    .class_name = u"ug_test_tone",
    .name_string_id = 480,
    .group_string_id = 32829,
    .flags = CF_STRUCTURE_VIEW,
};
