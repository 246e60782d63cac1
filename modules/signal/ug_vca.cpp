/*
 * Multiplies a signal by a gain that a selectable curve derives from a volume. Open collects the
 * tables, plugs and buffers the rest depends on. After that OnPlugStateChange makes the decisions:
 * it refreshes the current table and the static gain, then installs the process function that
 * suits which inputs stream. The process functions rely on what it left in current_table_ and
 * static_gain_, so a new curve or held volume takes effect only through it. The streaming
 * functions also have group forms, which walk the clones one after another.
 */
#include "modules/signal/ug_vca.h"

#include <algorithm>

#include "engine/lookup_table.h"
#include "engine/module_registry.h"
#include "engine/samp_block.h"
#include "kit/lanes.h"

// Pins.
void ug_vca::ListInterface(kit::PinList& pins) {
  kit::Declare(
      pins, {
                kit::AudioIn(u"Signal", &signal_, IO_LINEAR_INPUT)
                    .Default(u"0")
                    .Notes(u"The 2 inputs are Multiplied (Ring Modulated). Then 'normalised' eg 5V "
                           u"multiplied by 2 V = 1V, (5 * 2 ) / 10 "),
                kit::AudioIn(u"Volume", &volume_).Default(u"8"),
                kit::AudioOut(u"Output", &output_).Default(u"0"),
                kit::EnumIn(u"Response Curve", &response_curve_,
                            u"Exponential=1,Linear,Decibel,Decibel (old)=0")
                    .Default(u"1")
                    .Notes(u"In db mode: 10V to 2V gives 0 to -40db, 2V to 0v gives -40db to -70db "
                           u"(silence)"),
            });
}

namespace ug_vca_cpp {
namespace {

// A plug of the wrong direction or data type is answered as null, so Open treats it like a missing
// one.
UPlug* AudioPlug(const ug_base& module, int id, int direction) {
  UPlug* plug = module.FindPlugById(id);
  return plug != nullptr && plug->direction == direction && plug->datatype == DT_AUDIO ? plug
                                                                                       : nullptr;
}

}  // namespace
}  // namespace ug_vca_cpp

int ug_vca::Open() {
  exponential_table_ = BuildTruncExpCurve(this);
  decibel_table_ = BuildDbCurve(this);
  old_decibel_table_ = BuildDbCurveOld(this);
  ug_base::Open();
  signal_plug_ = ug_vca_cpp::AudioPlug(*this, kSignal, DR_IN);
  volume_plug_ = ug_vca_cpp::AudioPlug(*this, kVolume, DR_IN);
  output_plug_ = ug_vca_cpp::AudioPlug(*this, kOutput, DR_OUT);
  ready_ = signal_plug_ != nullptr && volume_plug_ != nullptr && output_plug_ != nullptr &&
           output_ != nullptr && BlockSize() > 0;
  // ready_ stays false here, which makes OnPlugStateChange return at once and leaves the sleep
  // function in place.
  if (!ready_) {
    SetProcess(&ug_base::SleepProcess);
    return 0;
  }
  const float* zeros = SharedZeros(BlockSize());
  // The module's own zeros are the fallback. zero_block_ must not be resized after this, because
  // signal_ and volume_ may point into it.
  if (zeros == nullptr) {
    zero_block_.assign(static_cast<std::size_t>(BlockSize()), 0.0f);
    zeros = zero_block_.data();
  }
  // Read only: an input without a sample block reads zeros.
  if (signal_ == nullptr) signal_ = const_cast<float*>(zeros);
  if (volume_ == nullptr) volume_ = const_cast<float*>(zeros);
  // The table follows the stored curve from the start, before any change is reported.
  SelectCurveTable();
  return 0;
}

// Both inputs must be fed polyphonically; one alone, or a plug that is not found, answers false.
bool ug_vca::NeedsPolyphony() const {
  const UPlug* signal = FindPlugById(kSignal);
  const UPlug* volume = FindPlugById(kVolume);
  return signal != nullptr && volume != nullptr && (signal->pinFlags & PF_POLY_FED) != 0 &&
         (volume->pinFlags & PF_POLY_FED) != 0;
}

// The switches in CalcGain and SelectCurveTable have no default and rely on this answering one of
// the four curves.
ug_vca::Curve ug_vca::ResponseCurve() const {
  switch (response_curve_) {
    case kDecibelOld:
    case kLinear:
    case kDecibel:
      return static_cast<Curve>(response_curve_);
    default:
      return kExponential;
  }
}

float ug_vca::CalcGain(float x) const {
  // The negated comparison also catches NaN, which x <= 0 would let through.
  if (!(x > 0.0f)) return 0.0f;
  float gain = x;
  switch (ResponseCurve()) {
    case kDecibelOld:
      gain = VcaDbCurveOld(x);
      break;
    case kExponential:
      gain = VcaTruncExpCurve(x);
      break;
    case kLinear:
      break;
    case kDecibel:
      gain = VcaDbCurve(x);
      break;
  }
  // At x = 0.0005 the factor x * 1000 is 0.5, so half the curve's gain remains; at 0.001 it
  // reaches 1 and the taper joins the curve without a step.
  if (x < 0.001f) gain = x * gain * 1000.0f;  // a linear taper to 0 over the last 0.01 V
  // Floats near 1e-18 are about 1e-25 apart, so a gain such as 1e-40 is lost in the sum and comes
  // out as 0, while ordinary gains pass unchanged. Simplifying the expression away would let
  // denormals through.
  return (gain + 1e-18f) - 1e-18f;
}

void ug_vca::SelectCurveTable() {
  const ULookup* table = nullptr;
  switch (ResponseCurve()) {
    case kDecibelOld:
      table = old_decibel_table_;
      break;
    case kExponential:
      table = exponential_table_;
      break;
    case kLinear:
      // Linear streaming reads no table, so whichever one is current can stay.
      return;
    case kDecibel:
      table = decibel_table_;
      break;
  }
  // At a volume of 1.0 the kernels read entries 512 and 513, so a table that is too short counts
  // as none. A null current_table_ sends each sample through CalcGain instead.
  current_table_ = table != nullptr && table->size >= kCurveTableSize ? table->data() : nullptr;
}

// Any change: the static gain follows the volume and the curve, and the process function the
// states. A result that cannot change is announced static (also when neither input streams:
// the new value must reach the modules downstream).
void ug_vca::OnPlugStateChange(SampleTime time, connector*, state_type) {
  if (!ready_) return;
  SelectCurveTable();
  const bool signal_streams = signal_plug_->state == ST_RUN;
  const bool volume_streams = volume_plug_->state == ST_RUN;
  const float volume = volume_plug_->GetCurrentSample();
  // While the volume streams this is only a snapshot. It is then used solely with a signal held at
  // 0, where any finite gain gives 0.
  static_gain_ = CalcGain(volume);

  const Curve curve = ResponseCurve();
  const bool silent_volume =
      !volume_streams && (curve == kLinear ? volume == 0.0f : !(volume > 0.0f));
  const bool silent_signal = !signal_streams && signal_plug_->GetCurrentSample() == 0.0f;
  state_type state = ST_RUN;
  // The order of the cases matters: past this one at least one input streams, and past the next
  // the volume does. A signal held at 0.5 under a streaming volume therefore still takes a
  // streaming function.
  if (silent_volume || silent_signal || (!signal_streams && !volume_streams)) {
    state = ST_STATIC;
    StartStaticHold<&ug_vca::ProcessStaticOutput>();
  } else if (!volume_streams) {
    SetProcess(&ug_vca::ProcessStaticGain, kit::EachClone<ug_vca, &ug_vca::ProcessStaticGain>,
               kMaxSpan);
  } else if (curve == kLinear) {
    SetProcess(&ug_vca::ProcessLinearStreaming, &ug_vca::LinearStreamingLanes);
  } else {
    SetProcess(&ug_vca::ProcessTableStreaming, &ug_vca::TableStreamingLanes);
  }
  output_plug_->SetState(time, state);
}

// Process functions.

void ug_vca::ProcessStaticGain(int buffer_offset, int sample_count) {
  const float* signal = signal_ + buffer_offset;
  float* out = output_ + buffer_offset;
  for (int i = 0; i < sample_count; ++i) out[i] = static_gain_ * signal[i];
}

// One signal sample can stand for the whole span: either the signal is held, or it streams against
// a silent volume whose gain is 0.
void ug_vca::ProcessStaticOutput(int buffer_offset, int sample_count) {
  std::fill_n(output_ + buffer_offset, sample_count, signal_[buffer_offset] * static_gain_);
}

void ug_vca::ProcessLinearStreaming(int buffer_offset, int sample_count) {
  VcaLinearKernel(signal_ + buffer_offset, volume_ + buffer_offset, output_ + buffer_offset,
                  sample_count);
}

// The single form always takes the SSE2 kernel; only the group form is told a lane width that
// allows AVX2.
void ug_vca::ProcessTableStreaming(int buffer_offset, int sample_count) {
  TableStreaming(false, buffer_offset, sample_count);
}

namespace ug_vca_cpp {
namespace {

// VcaLinearKernel eight samples at a time.
WV_TARGET_AVX2 void VcaLinearKernel8(const float* signal, const float* volume, float* out,
                                     int count) {
  const __m256 zero = _mm256_setzero_ps();
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256 v = _mm256_loadu_ps(volume + i);
    const __m256 product = _mm256_mul_ps(_mm256_loadu_ps(signal + i), v);
    // The mask clears the lanes whose volume is not above 0. The ordered comparison is false for
    // NaN, so those lanes become 0 too.
    _mm256_storeu_ps(out + i, _mm256_and_ps(_mm256_cmp_ps(v, zero, _CMP_GT_OQ), product));
  }
  // The remainder: with a count of 19, two rounds cover samples 0 to 15 and this loop covers 16 to
  // 18.
  for (; i < count; ++i) out[i] = volume[i] > 0.0f ? signal[i] * volume[i] : 0.0f;
}

// VcaTableKernel eight samples at a time (the table entries read one by one: a gather costs more
// on some processors).
WV_TARGET_AVX2 bool VcaTableKernel8(const float* table, const float* signal, const float* volume,
                                    float* out, int count) {
  const __m256 zero = _mm256_setzero_ps();
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 steps = _mm256_set1_ps(512.0f);
  __m256 above = _mm256_setzero_ps();
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256 v = _mm256_loadu_ps(volume + i);
    // Gathers over all rounds whether a lane exceeded 1.0, as the clamp below hides it from the
    // table read.
    above = _mm256_or_ps(above, _mm256_cmp_ps(v, one, _CMP_GT_OQ));
    // The operand order matters: max answers its second operand for NaN, so NaN becomes 0 and the
    // index stays within 0 to 512.
    const __m256 x = _mm256_min_ps(_mm256_max_ps(v, zero), one);
    const __m256 position = _mm256_mul_ps(steps, x);
    const __m256i whole = _mm256_cvttps_epi32(position);
    // A volume of 0.3 gives position 153.6: entry 153, fraction 0.6, and a gain six tenths of the
    // way to entry 154.
    const __m256 fraction = _mm256_sub_ps(position, _mm256_cvtepi32_ps(whole));
    alignas(32) std::int32_t n[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(n), whole);
    const __m256 low = _mm256_setr_ps(table[n[0]], table[n[1]], table[n[2]], table[n[3]],
                                      table[n[4]], table[n[5]], table[n[6]], table[n[7]]);
    const __m256 high =
        _mm256_setr_ps(table[n[0] + 1], table[n[1] + 1], table[n[2] + 1], table[n[3] + 1],
                       table[n[4] + 1], table[n[5] + 1], table[n[6] + 1], table[n[7] + 1]);
    // Multiply and add stay separate: a fused step rounds once instead of twice and could differ
    // in the last bit from the SSE2 kernel.
    const __m256 gain = _mm256_add_ps(low, _mm256_mul_ps(_mm256_sub_ps(high, low), fraction));
    _mm256_storeu_ps(out + i, _mm256_mul_ps(gain, _mm256_loadu_ps(signal + i)));
  }
  bool above_tail = false;
  for (; i < count; ++i) {
    above_tail |= volume[i] > 1.0f;
    out[i] = ReadCurveTable(table, volume[i]) * signal[i];
  }
  return above_tail || _mm256_movemask_ps(above) != 0;
}

}  // namespace
}  // namespace ug_vca_cpp

// The casts require each clone to be a ug_vca. lane_width only selects the kernel: 8 or more means
// AVX2, less means the clone's own single form.
void ug_vca::LinearStreamingLanes(ug_base* const* clones, int count, int lane_width,
                                  int buffer_offset, int sample_count) {
  for (int k = 0; k < count; ++k) {
    auto* vca = static_cast<ug_vca*>(clones[k]);
    if (lane_width >= 8) {
      ug_vca_cpp::VcaLinearKernel8(vca->signal_ + buffer_offset, vca->volume_ + buffer_offset,
                                   vca->output_ + buffer_offset, sample_count);
    } else {
      vca->ProcessLinearStreaming(buffer_offset, sample_count);
    }
  }
}

void ug_vca::TableStreamingLanes(ug_base* const* clones, int count, int lane_width,
                                 int buffer_offset, int sample_count) {
  for (int k = 0; k < count; ++k) {
    static_cast<ug_vca*>(clones[k])->TableStreaming(lane_width >= 8, buffer_offset, sample_count);
  }
}

// Works in up to two passes. For volumes 0.5, 1.2 and 0.8 the kernel writes all three samples,
// reading 1.2 as 1.0, and reports the excess; the second pass then rewrites only the middle one by
// formula. That pass reads signal and volume again after out has been written, so the output must
// not share memory with either input.
void ug_vca::TableStreaming(bool avx2, int buffer_offset, int sample_count) {
  const float* signal = signal_ + buffer_offset;
  const float* volume = volume_ + buffer_offset;
  float* out = output_ + buffer_offset;
  // Without shared tables (an engine that has none) every sample takes the formula.
  const bool above =
      current_table_ == nullptr ||
      (avx2 ? ug_vca_cpp::VcaTableKernel8(current_table_, signal, volume, out, sample_count)
            : VcaTableKernel(current_table_, signal, volume, out, sample_count));
  if (!above) return;
  for (int i = 0; i < sample_count; ++i) {
    if (current_table_ == nullptr || volume[i] > 1.0f) out[i] = CalcGain(volume[i]) * signal[i];
  }
}

// Registration.
const kit::ModuleType ug_vca::kType{
    .id = u"VCA",
    .class_name = u"ug_vca",
    .name_string_id = 413,
    .group_string_id = 303,
    .flags = CF_STRUCTURE_VIEW,
};
