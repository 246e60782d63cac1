#include "modules/values/ug_sample_hold.h"

#include <xmmintrin.h>

#include <algorithm>

#include "engine/module_registry.h"
#include "engine/samp_block.h"
#include "engine/uplug.h"

// Pins.
void ug_sample_hold::ListInterface(kit::PinList& pins) {
  kit::Declare(pins, {
                         kit::AudioIn(u"Audio", &audio_, IO_LINEAR_INPUT).Default(u"8"),
                         kit::AudioIn(u"Hold", &hold_, IO_NON_LINEAR_AUDIO_IN)
                             .Default(u"8")
                             .Notes(u"Freezes input signal on leading edge"),
                         kit::AudioOut(u"Output", &out_).Default(u"0"),
                     });
}

// State.
int ug_sample_hold::Open() {
  ug_base::Open();
  const float* zeros = SharedZeros(std::max(BlockSize(), 1));
  if (zeros == nullptr) {
    zeros_.assign(static_cast<std::size_t>(std::max(BlockSize(), 1)), 0.0f);
    zeros = zeros_.data();
  }
  // Read only: an input without a sample block reads zeros.
  for (float** input : {&audio_, &hold_}) {
    if (*input == nullptr) *input = const_cast<float*>(zeros);
  }
  SetProcess(&ug_sample_hold::Track);
  return 0;
}

void ug_sample_hold::OnPlugStateChange(SampleTime time, connector* wire, state_type state) {
  const UPlug* hold = GetPlug(kHold);
  if (wire != nullptr && wire->to == hold) {
    if (UPlug* out = GetPlug(kOutput)) out->SetState(time, state);
  }
  if (PlugStreams(kAudio) || PlugStreams(kHold)) {
    SetProcess(&ug_sample_hold::Track);
  } else {
    StartStaticHold<&ug_sample_hold::Track>();
  }
}

// Process functions.
// Four samples at a time: the rises among them come from the signs of the hold values and the
// last one before; groups without a rise (nearly all) only repeat the held value. Each sample
// gets what SampleHoldStep gives it.
void ug_sample_hold::Track(int buffer_offset, int sample_count) {
  const float* audio = audio_ + buffer_offset;
  const float* hold = hold_ + buffer_offset;
  float* out = out_ + buffer_offset;
  SampleHoldState s = state_;
  const __m128 zero = _mm_setzero_ps();
  int i = 0;
  for (; i + 4 <= sample_count; i += 4) {
    // Bit k: sample k is above 0 (NaN is not), and the sample before it was not.
    const int high = _mm_movemask_ps(_mm_cmpgt_ps(_mm_loadu_ps(hold + i), zero));
    const int low_before = ((~high << 1) | (s.armed ? 1 : 0)) & 0xF;
    const int rises = high & low_before;
    if (rises == 0) {
      _mm_storeu_ps(out + i, _mm_set1_ps(s.held));
    } else {
      for (int k = 0; k < 4; ++k) {
        if (rises & (1 << k)) s.held = audio[i + k];
        out[i + k] = s.held;
      }
    }
    s.armed = (high & 0x8) == 0;
  }
  for (; i < sample_count; ++i) out[i] = SampleHoldStep(s, audio[i], hold[i]);
  state_ = s;
}

// Registration, last.
const kit::ModuleType ug_sample_hold::kType{
    .id = u"Sample and Hold",
    .class_name = u"ug_sample_hold",
    .name_string_id = 465,
    .group_string_id = 303,
    .flags = CF_STRUCTURE_VIEW,
};
