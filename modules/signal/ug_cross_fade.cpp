/*
 * Blends two audio inputs into one output, with a third input setting the balance. OpenBlocks
 * collects the plugs and buffers that the rest of the class uses unchecked. Each state change then
 * refreshes the curve and, for a held mix, the gains, before it picks a process function. The
 * inherited names are swapped in sense here: left_gain_ belongs to "Input B" and right_gain_ to
 * "Input A".
 */
#include "modules/signal/ug_cross_fade.h"

#include <emmintrin.h>

#include "engine/module_registry.h"
#include "modules/signal/vca_curves.h"

// Pins: "Input A", "Mix" and "Signal Out" use Pan's members of "Input", "Pan" and "Left Out".
void ug_cross_fade::ListInterface(kit::PinList& pins) {
  kit::Declare(pins,
               {
                   kit::AudioIn(u"Input A", &input_, IO_LINEAR_INPUT).Default(u"0"),
                   kit::AudioIn(u"Input B", &input_b_, IO_LINEAR_INPUT).Default(u"0"),
                   kit::AudioIn(u"Mix", &pan_)
                       .Default(u"0")
                       .Metadata(u"5,-5,5,-5")
                       .Notes(u"Varies the mix from +5V - Input A, to -5V - Input B"),
                   kit::AudioOut(u"Signal Out", &left_out_).Default(u"5"),
                   kit::EnumIn(u"Fade Law", &fade_law_,
                               u"Equal Intensity (0dB), Equal Power(+3dB), Sqr Root", IO_MINIMISED)
                       .Default(u"1")
                       .Notes(u"Chooses different cross fade laws"),
               });
}

bool ug_cross_fade::OpenBlocks() {
  a_plug_ = AudioPlug(kInputA, DR_IN);
  b_plug_ = AudioPlug(kInputB, DR_IN);
  mix_plug_ = AudioPlug(kMix, DR_IN);
  out_plug_ = AudioPlug(kSignalOut, DR_OUT);
  // OnPlugStateChange dereferences these four plugs without a test, so one missing plug fails the
  // open. A missing output buffer does too, as there would be nowhere to write.
  if (a_plug_ == nullptr || b_plug_ == nullptr || mix_plug_ == nullptr || out_plug_ == nullptr ||
      left_out_ == nullptr) {
    return false;
  }
  // The process loops read all three inputs whatever is wired, so each pointer goes through
  // OrZeros first.
  input_ = OrZeros(input_);
  input_b_ = OrZeros(input_b_);
  pan_ = OrZeros(pan_);
  return true;
}

// Any change: the curve follows "Fade Law", the held gains the held mix, the variant the states.
void ug_cross_fade::OnPlugStateChange(SampleTime time, connector*, state_type) {
  if (!ready_) return;
  SelectCurve();
  const bool mix_streams = mix_plug_->state == ST_RUN;
  // ProcessStaticGains never looks at "Mix", so the gains have to be ready before it runs. A
  // streaming mix skips this, since its loops work out gains per sample.
  if (!mix_streams) CalcGains(mix_plug_->GetCurrentSample());
  const bool inputs_stream = a_plug_->state == ST_RUN || b_plug_->state == ST_RUN;
  if (mix_streams) {
    // Law 0 is a straight line and needs no table; the other laws read the curve.
    if (fade_law_ == kEqualIntensity) {
      SetProcess(&ug_cross_fade::ProcessLinearStreaming);
    } else {
      SetProcess(&ug_cross_fade::ProcessCurveStreaming);
    }
  } else if (inputs_stream) {
    SetProcess(&ug_cross_fade::ProcessStaticGains);
  } else {
    StartStaticHold<&ug_cross_fade::ProcessStaticGains>();
  }
  // Either a moving mix or a moving input makes the output stream, even if the other side is held.
  out_plug_->SetState(time, mix_streams || inputs_stream ? ST_RUN : ST_STATIC);
}

// Process functions.

void ug_cross_fade::ProcessStaticGains(int buffer_offset, int sample_count) {
  const float* a = input_ + buffer_offset;
  const float* b = input_b_ + buffer_offset;
  float* out = left_out_ + buffer_offset;
  const float left_gain = left_gain_;
  const float right_gain = right_gain_;
  for (int i = 0; i < sample_count; ++i) out[i] = b[i] * left_gain + right_gain * a[i];
}

namespace ug_cross_fade_cpp {
namespace {

// 0.5 - x held to 0..1, NaN giving 0, for four values.
inline __m128 MixPosition4(__m128 x) {
  const __m128 p = _mm_sub_ps(_mm_set1_ps(0.5f), x);
  // The operand order matters: _mm_max_ps returns its second operand when one is NaN, so zero has
  // to come second for NaN to become 0.
  return _mm_min_ps(_mm_max_ps(p, _mm_setzero_ps()), _mm_set1_ps(1.0f));
}

}  // namespace
}  // namespace ug_cross_fade_cpp

// out = (1 - p) A + p B.
void ug_cross_fade::ProcessLinearStreaming(int buffer_offset, int sample_count) {
  const float* a = input_ + buffer_offset;
  const float* b = input_b_ + buffer_offset;
  const float* mix = pan_ + buffer_offset;
  float* out = left_out_ + buffer_offset;
  const __m128 one = _mm_set1_ps(1.0f);
  int i = 0;
  for (; i + 4 <= sample_count; i += 4) {
    // A mix of 2 V is the sample 0.2, so p is 0.3 and the output is 0.7 A + 0.3 B. The unaligned
    // loads and stores allow any buffer offset.
    const __m128 p = ug_cross_fade_cpp::MixPosition4(_mm_loadu_ps(mix + i));
    _mm_storeu_ps(out + i, _mm_add_ps(_mm_mul_ps(_mm_sub_ps(one, p), _mm_loadu_ps(a + i)),
                                      _mm_mul_ps(p, _mm_loadu_ps(b + i))));
  }
  // Finishes the one to three samples left over: a count of 10 makes two groups of four and two
  // single samples.
  for (; i < sample_count; ++i) {
    const float p = PanPosition(mix[i]);
    out[i] = (1.0f - p) * a[i] + p * b[i];
  }
}

// out = curve(1 - p) A + B curve(p), the gains of the last sample kept.
void ug_cross_fade::ProcessCurveStreaming(int buffer_offset, int sample_count) {
  const float* a = input_ + buffer_offset;
  const float* b = input_b_ + buffer_offset;
  const float* mix = pan_ + buffer_offset;
  float* out = left_out_ + buffer_offset;
  const float* curve = current_curve_;
  const __m128 one = _mm_set1_ps(1.0f);
  int i = 0;
  for (; i + 4 <= sample_count; i += 4) {
    const __m128 p = ug_cross_fade_cpp::MixPosition4(_mm_loadu_ps(mix + i));
    // The gain for B is read at p and the gain for A at 1 - p. Since p is already held to 0..1,
    // both table positions stay in that range.
    const __m128 left_gain = ReadCurveTable4(curve, p);
    const __m128 right_gain = ReadCurveTable4(curve, _mm_sub_ps(one, p));
    _mm_storeu_ps(out + i, _mm_add_ps(_mm_mul_ps(right_gain, _mm_loadu_ps(a + i)),
                                      _mm_mul_ps(_mm_loadu_ps(b + i), left_gain)));
  }
  for (; i < sample_count; ++i) {
    const float p = PanPosition(mix[i]);
    out[i] = Curve(1.0f - p) * a[i] + b[i] * Curve(p);
  }
  // The test keeps an empty call from reading mix[-1].
  if (sample_count > 0) CalcGains(mix[sample_count - 1]);
}

// Registration.
const kit::ModuleType ug_cross_fade::kType{
    .id = u"X-Mix",
    .class_name = u"ug_cross_fade",
    .name_string_id = 442,
    .group_string_id = 303,
    .flags = CF_STRUCTURE_VIEW,
};
