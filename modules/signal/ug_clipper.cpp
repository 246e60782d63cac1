/*
 * Limits an audio signal between two other audio signals, sample by sample or as one held value.
 * Open starts with the per-sample loop, and each state change of a pin then chooses between that
 * loop and the static fill. Both go through the same Clip rule, so switching between them does not
 * change the result for equal inputs.
 */
#include "modules/signal/ug_clipper.h"

#include <algorithm>

#include "engine/module_registry.h"
#include "engine/uplug.h"

namespace ug_clipper_cpp {
namespace {
// The high limit first: crossed limits give hi above hi and lo everywhere else.
inline float Clip(float in, float hi, float lo) {
  // With hi 0.5 and lo -0.2, an input of 0.7 gives 0.5 and -0.3 gives -0.2. A NaN limit fails its
  // comparison and so does not limit at all.
  if (hi < in) return hi;
  if (in < lo) return lo;
  return in;
}
}  // namespace
}  // namespace ug_clipper_cpp

// Pins.
void ug_clipper::ListInterface(kit::PinList& pins) {
  kit::Declare(pins, {
                         kit::AudioIn(u"Signal In", &input_, IO_NON_LINEAR_AUDIO_IN).Default(u"0"),
                         kit::AudioIn(u"Hi Limit", &hi_limit_, IO_NON_LINEAR_AUDIO_IN)
                             .Default(u"5")
                             .Notes(u"Clips any input signal above this voltage"),
                         kit::AudioIn(u"Lo Limit", &lo_limit_, IO_NON_LINEAR_AUDIO_IN)
                             .Default(u"-2")
                             .Metadata(u"-100, 0, 0, -10")
                             .Notes(u"Clips any input signal below this voltage"),
                         kit::AudioOut(u"Signal Out", &output_),
                     });
}

int ug_clipper::Open() {
  const int result = ug_base::Open();
  SetProcess(&ug_clipper::ProcessPerSample);
  return result;
}

// The output streams while any input streams, else it is static (the reporting input reads
// ST_STATIC during the call, other held inputs ST_STOP).
void ug_clipper::OnPlugStateChange(SampleTime time, connector*, state_type) {
  const UPlug* in = GetPlug(kSignalIn);
  const UPlug* hi = GetPlug(kHiLimit);
  const UPlug* lo = GetPlug(kLoLimit);
  if (in == nullptr || hi == nullptr || lo == nullptr) return;
  // The maximum stands for "any input streams" only as long as ST_RUN orders above the other
  // states.
  const state_type s = std::max({in->state, hi->state, lo->state});
  if (s == ST_RUN) {
    SetProcess(&ug_clipper::ProcessPerSample);
  } else {
    StartStaticHold<&ug_clipper::ProcessStatic>();
  }
  // A held result is reported as ST_STATIC even when the inputs read ST_STOP.
  if (UPlug* out = GetPlug(kSignalOut)) out->SetState(time, s == ST_RUN ? ST_RUN : ST_STATIC);
}

// Process functions.
void ug_clipper::ProcessPerSample(int offset, int count) {
  const float* in = input_ + offset;
  const float* hi = hi_limit_ + offset;
  const float* lo = lo_limit_ + offset;
  float* out = output_ + offset;
  for (int i = 0; i < count; ++i) out[i] = ug_clipper_cpp::Clip(in[i], hi[i], lo[i]);
}

void ug_clipper::ProcessStatic(int offset, int count) {
  // One sample of each input is enough here, because all three are constant over the sub-block.
  std::fill_n(output_ + offset, count,
              ug_clipper_cpp::Clip(input_[offset], hi_limit_[offset], lo_limit_[offset]));
}

// Registration, last.
const kit::ModuleType ug_clipper::kType{
    .id = u"Clipper",
    .class_name = u"ug_clipper",
    .name_string_id = 419,
    .group_string_id = 317,
    .flags = CF_STRUCTURE_VIEW,
};
