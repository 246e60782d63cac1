#include "modules/common/ug_adder2.h"

#include <xmmintrin.h>

#include <algorithm>

#include "engine/module_registry.h"
#include "engine/samp_block.h"
#include "kit/lanes.h"

// Pins. "In" is read through its pins (one per wire), so it binds no buffer.
void ug_adder2::ListInterface(kit::PinList& pins) {
  kit::Declare(pins,
               {
                   kit::AudioOut(u"Out", &out_).Default(u"0"),
                   kit::AudioIn(u"In", nullptr, IO_LINEAR_INPUT | IO_MULTI_INPUT).Default(u"0"),
               });
}

connector* ug_adder2::AddSource(UPlug* source) {
  if (flags & UGF_OPEN) return nullptr;
  UPlug* in = GetPlug(kIn);
  if (in == nullptr) return nullptr;
  if (!in->IsConnected()) return ConnectPlugs(source, in);
  UPlug* copy = AddPlug(std::make_unique<UPlug>(this, *in));
  copy->CreateValueStorage(BlockSize());
  return ConnectPlugs(source, copy);
}

int ug_adder2::Open() {
  ug_base::Open();
  capacity_ = std::max(GetPlugCount() - 1, 0);
  inputs_.assign(capacity_, nullptr);
  return 0;
}

// Folds the inputs that do not stream into one constant and lists the streaming ones, highest
// pin first, then picks the process variant. Only inputs that existed at Open are looked at.
void ug_adder2::OnPlugStateChange(SampleTime time, connector*, state_type) {
  static_sum_ = 0.0f;
  last_streaming_ = -1;
  for (int i = std::min(GetPlugCount() - 1, capacity_); i >= 1; --i) {
    UPlug* in = plugs[i].get();
    float* samples = in->GetSamplePtr();
    if (in->state == ST_RUN && samples != nullptr) {
      inputs_[++last_streaming_] = samples;
    } else {
      static_sum_ += in->GetCurrentSample();
    }
  }
  UPlug* out = GetPlug(kOut);
  if (last_streaming_ < 0) {
    StartStaticHold<&ug_adder2::ProcessStatic>();
    out->SetState(time, ST_STATIC);
  } else {
    if (static_sum_ != 0.0f) {
      SetProcess(&ug_adder2::ProcessConstPlusSum,
                 kit::EachClone<ug_adder2, &ug_adder2::ProcessConstPlusSum>, kMaxSpan);
    } else {
      SetProcess(&ug_adder2::ProcessSum, kit::EachClone<ug_adder2, &ug_adder2::ProcessSum>,
                 kMaxSpan);
    }
    out->SetState(time, ST_RUN);
  }
}

// Process functions. The additions run in a fixed order (the constant and entry 0, then from
// the last entry down), so the sum is the same on every run; sixteen samples at a time, four to
// a vector (each lane is exactly the scalar addition). "Out" is the adder's own block and never
// one of its inputs: a wire from a module to itself is a feedback loop, which the sort refuses.
void ug_adder2::ProcessStatic(int buffer_offset, int sample_count) {
  float* out = out_ + buffer_offset;
  for (int i = 0; i < sample_count; ++i) out[i] = static_sum_;
}

template <bool kConstant>
void ug_adder2::Sum(int buffer_offset, int sample_count) const noexcept {
  float* out = out_ + buffer_offset;
  const float* first = inputs_[0] + buffer_offset;
  float* const* rest = inputs_.data();
  const int last = last_streaming_;
  const float constant = static_sum_;
  const __m128 c = _mm_set1_ps(constant);
  int i = 0;
  for (; i + 16 <= sample_count; i += 16) {
    __m128 a0 = _mm_loadu_ps(first + i);
    __m128 a1 = _mm_loadu_ps(first + i + 4);
    __m128 a2 = _mm_loadu_ps(first + i + 8);
    __m128 a3 = _mm_loadu_ps(first + i + 12);
    if constexpr (kConstant) {
      a0 = _mm_add_ps(c, a0);
      a1 = _mm_add_ps(c, a1);
      a2 = _mm_add_ps(c, a2);
      a3 = _mm_add_ps(c, a3);
    }
    for (int k = last; k >= 1; --k) {
      const float* in = rest[k] + buffer_offset + i;
      a0 = _mm_add_ps(a0, _mm_loadu_ps(in));
      a1 = _mm_add_ps(a1, _mm_loadu_ps(in + 4));
      a2 = _mm_add_ps(a2, _mm_loadu_ps(in + 8));
      a3 = _mm_add_ps(a3, _mm_loadu_ps(in + 12));
    }
    _mm_storeu_ps(out + i, a0);
    _mm_storeu_ps(out + i + 4, a1);
    _mm_storeu_ps(out + i + 8, a2);
    _mm_storeu_ps(out + i + 12, a3);
  }
  for (; i < sample_count; ++i) {
    float a = first[i];
    if constexpr (kConstant) a = constant + a;
    for (int k = last; k >= 1; --k) a += rest[k][buffer_offset + i];
    out[i] = a;
  }
}

void ug_adder2::ProcessConstPlusSum(int buffer_offset, int sample_count) {
  Sum<true>(buffer_offset, sample_count);
}

void ug_adder2::ProcessSum(int buffer_offset, int sample_count) {
  Sum<false>(buffer_offset, sample_count);
}

// Registration.
const kit::ModuleType ug_adder2::kType{
    .id = kFloatAdderName,
    .class_name = u"ug_adder2",
    .name_string_id = 474,
    .group_string_id = 32829,
    .flags = CF_CONTROL_VIEW_MISC,
};
