#include "modules/signal/ug_pan.h"

#include <emmintrin.h>

#include <algorithm>

#include "engine/lookup_table.h"
#include "engine/module_registry.h"
#include "modules/signal/vca_curves.h"

// Pins.
void ug_pan::ListInterface(kit::PinList& pins) {
  kit::Declare(
      pins,
      {
          kit::AudioIn(u"Input", &input_, IO_LINEAR_INPUT)
              .Default(u"0")
              .Notes(u"Audio signal input"),
          kit::AudioIn(u"Pan", &pan_)
              .Default(u"0")
              .Metadata(u"5,-5,5,-5")
              .Notes(u"-5V = Left, +5V = Right"),
          kit::AudioOut(u"Left Out", &left_out_).Default(u"5"),
          kit::AudioOut(u"Right Out", &right_out_).Default(u"5"),
          kit::AudioIn(u"Volume", &volume_)
              .Default(u"8")
              .Notes(u"Controls the Volume of the input signal. 10 V = original volume, 0 V = "
                     u"silence"),
          kit::EnumIn(u"Fade Law", &fade_law_,
                      u"Equal Intensity (0dB), Equal Power(+3dB), Sqr Root", IO_MINIMISED)
              .Default(u"1")
              .Notes(u"Chooses different cross fade laws"),
      });
}

void ug_pan::BuildFadeCurves() {
  const ULookup* equal_power = BuildEqualPowerCurve(this);
  const ULookup* sine = BuildSinEqualPowerCurve(this);
  equal_power_ = equal_power != nullptr ? equal_power->data() : nullptr;
  sine_ = sine != nullptr ? sine->data() : nullptr;
}

int ug_pan::Open() {
  BuildFadeCurves();
  const ULookup* volume_curve = BuildDbCurve(this);
  volume_curve_ = volume_curve != nullptr ? volume_curve->data() : nullptr;
  SelectCurve();
  ug_base::Open();
  // Without the shared tables (an engine that has none) there is nothing to read the gains from.
  ready_ = equal_power_ != nullptr && sine_ != nullptr && volume_curve_ != nullptr &&
           BlockSize() > 0 && OpenBlocks();
  if (!ready_) SetProcess(&ug_base::SleepProcess);
  return 0;
}

UPlug* ug_pan::AudioPlug(int id, int direction) const {
  UPlug* plug = FindPlugById(id);
  return plug != nullptr && plug->direction == direction && plug->datatype == DT_AUDIO ? plug
                                                                                       : nullptr;
}

float* ug_pan::OrZeros(float* block) {
  if (block != nullptr) return block;
  if (zero_block_.empty()) zero_block_.assign(static_cast<std::size_t>(BlockSize()), 0.0f);
  return zero_block_.data();
}

bool ug_pan::OpenBlocks() {
  input_plug_ = AudioPlug(kInput, DR_IN);
  pan_plug_ = AudioPlug(kPan, DR_IN);
  volume_plug_ = AudioPlug(kVolume, DR_IN);
  left_plug_ = AudioPlug(kLeftOut, DR_OUT);
  right_plug_ = AudioPlug(kRightOut, DR_OUT);
  if (input_plug_ == nullptr || pan_plug_ == nullptr || volume_plug_ == nullptr ||
      left_plug_ == nullptr || right_plug_ == nullptr || left_out_ == nullptr ||
      right_out_ == nullptr) {
    return false;
  }
  input_ = OrZeros(input_);
  pan_ = OrZeros(pan_);
  volume_ = OrZeros(volume_);
  return true;
}

bool ug_pan::NeedsPolyphony() const {
  auto fed = [this](int id) {
    const UPlug* plug = FindPlugById(id);
    return plug != nullptr && (plug->pinFlags & PF_POLY_FED) != 0;
  };
  return fed(0) && (fed(1) || fed(4));
}

void ug_pan::SelectCurve() { current_curve_ = fade_law_ == kEqualPower ? equal_power_ : sine_; }

float ug_pan::Curve(float p) const { return ReadCurveTable(current_curve_, p); }

void ug_pan::CalcGains(float x) {
  const float p = PanPosition(x);
  if (fade_law_ == kEqualIntensity) {
    left_gain_ = p;
    right_gain_ = 1.0f - p;
  } else {
    left_gain_ = Curve(p);
    right_gain_ = Curve(1.0f - p);
  }
}

float ug_pan::VolumeGain(float x) const {
  // Above 10 V the decibel law of the table goes on; NaN reads the table's entry 0.
  const float gain = x > 1.0f ? VcaDbCurve(x) : ReadCurveTable(volume_curve_, x);
  return (gain + 1e-18f) - 1e-18f;
}

// Any change: the curve follows "Fade Law", the held gains follow the held pan and volume, and
// the process function the states. A result that cannot change is announced static (an ST_STOP
// repeat would not carry a changed value downstream).
void ug_pan::OnPlugStateChange(SampleTime time, connector*, state_type) {
  if (!ready_) return;
  SelectCurve();
  const bool input_streams = input_plug_->state == ST_RUN;
  const bool pan_streams = pan_plug_->state == ST_RUN;
  const bool volume_streams = volume_plug_->state == ST_RUN;
  const float volume = volume_plug_->GetCurrentSample();
  volume_streams_ = volume_streams;
  bool streams = input_streams || pan_streams || volume_streams;
  if (!input_streams && input_plug_->GetCurrentSample() == 0.0f) streams = false;
  if (!volume_streams && volume == 0.0f) streams = false;
  // The held road runs on the held gains: whenever it will run (pan and volume held, or a held
  // volume or input of 0 silencing a streaming pan or volume) they follow the current pan and
  // volume, so a volume that becomes a held 0 V while the pan streams gives 0.
  if ((!pan_streams && !volume_streams) || !streams) {
    CalcGains(pan_plug_->GetCurrentSample());
    const float gain = VolumeGain(volume);
    left_gain_ *= gain;
    right_gain_ *= gain;
  }

  if (pan_streams || volume_streams) {
    if (fade_law_ == kEqualIntensity) {
      SetProcess(&ug_pan::ProcessLinearStreaming);
    } else {
      SetProcess(&ug_pan::ProcessCurveStreaming);
    }
  } else if (input_streams) {
    SetProcess(&ug_pan::ProcessStaticGains);
  }
  if (!streams) {
    StartStaticHold<&ug_pan::ProcessStaticGains>();
  }
  const state_type state = streams ? ST_RUN : ST_STATIC;
  left_plug_->SetState(time, state);
  right_plug_->SetState(time, state);
}

// Process functions.

void ug_pan::ProcessStaticGains(int buffer_offset, int sample_count) {
  const float* in = input_ + buffer_offset;
  float* left = left_out_ + buffer_offset;
  float* right = right_out_ + buffer_offset;
  const float left_gain = left_gain_;
  const float right_gain = right_gain_;
  for (int i = 0; i < sample_count; ++i) {
    left[i] = left_gain * in[i];
    right[i] = in[i] * right_gain;
  }
}

namespace ug_pan_cpp {
namespace {

constexpr float kTiny = 1e-18f;

// The volume gains of four volumes up to 1.0 (the table road of ug_pan::VolumeGain).
inline __m128 VolumeGain4(const float* volume_curve, __m128 v) {
  const __m128 tiny = _mm_set1_ps(kTiny);
  return _mm_sub_ps(_mm_add_ps(ReadCurveTable4(volume_curve, v), tiny), tiny);
}

// 0.5 - x held to 0..1, NaN giving 0 (ug_pan::PanPosition of four values).
inline __m128 PanPosition4(__m128 x) {
  const __m128 p = _mm_sub_ps(_mm_set1_ps(0.5f), x);
  return _mm_min_ps(_mm_max_ps(p, _mm_setzero_ps()), _mm_set1_ps(1.0f));
}

}  // namespace
}  // namespace ug_pan_cpp

// Curve law: left = Input x (curve(p) x vol), right = Input x (curve(1 - p) x vol), the held
// road's gains computed per sample (the last sample's stay in the fields). Linear law:
// left = (Input x p) x vol, right = ((1 - p) x Input) x vol, the gain fields not touched. Four
// samples at a time through the tables; a held volume is one gain for the run (the same bits as
// per sample), a streaming one is read per sample, and samples whose volume is above 10 V are
// done again one by one, with the formula.
void ug_pan::ProcessCurveStreaming(int buffer_offset, int sample_count) {
  if (volume_streams_) {
    Streaming<true, true>(buffer_offset, sample_count);
  } else {
    Streaming<true, false>(buffer_offset, sample_count);
  }
}

void ug_pan::ProcessLinearStreaming(int buffer_offset, int sample_count) {
  if (volume_streams_) {
    Streaming<false, true>(buffer_offset, sample_count);
  } else {
    Streaming<false, false>(buffer_offset, sample_count);
  }
}

template <bool kCurve, bool kVolumeStreams>
void ug_pan::Streaming(int buffer_offset, int sample_count) {
  if (sample_count <= 0) return;
  const float* in = input_ + buffer_offset;
  const float* pan = pan_ + buffer_offset;
  const float* volume = volume_ + buffer_offset;
  float* left = left_out_ + buffer_offset;
  float* right = right_out_ + buffer_offset;
  const float* curve = current_curve_;
  const float* volume_curve = volume_curve_;
  const float held_volume = kVolumeStreams ? 0.0f : VolumeGain(volume[0]);
  const __m128 one = _mm_set1_ps(1.0f);
  __m128 above = _mm_setzero_ps();
  int i = 0;
  for (; i + 4 <= sample_count; i += 4) {
    __m128 vol = _mm_set1_ps(held_volume);
    if constexpr (kVolumeStreams) {
      const __m128 v = _mm_loadu_ps(volume + i);
      above = _mm_or_ps(above, _mm_cmpgt_ps(v, one));
      vol = ug_pan_cpp::VolumeGain4(volume_curve, v);
    }
    const __m128 p = ug_pan_cpp::PanPosition4(_mm_loadu_ps(pan + i));
    const __m128 x = _mm_loadu_ps(in + i);
    if constexpr (kCurve) {
      const __m128 left_gain = _mm_mul_ps(ReadCurveTable4(curve, p), vol);
      const __m128 right_gain = _mm_mul_ps(ReadCurveTable4(curve, _mm_sub_ps(one, p)), vol);
      _mm_storeu_ps(left + i, _mm_mul_ps(x, left_gain));
      _mm_storeu_ps(right + i, _mm_mul_ps(x, right_gain));
    } else {
      _mm_storeu_ps(left + i, _mm_mul_ps(_mm_mul_ps(x, p), vol));
      _mm_storeu_ps(right + i, _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(one, p), x), vol));
    }
  }
  auto one_sample = [&](int k) {
    const float vol = kVolumeStreams ? VolumeGain(volume[k]) : held_volume;
    const float p = PanPosition(pan[k]);
    if constexpr (kCurve) {
      left_gain_ = Curve(p) * vol;
      right_gain_ = Curve(1.0f - p) * vol;
      left[k] = in[k] * left_gain_;
      right[k] = in[k] * right_gain_;
    } else {
      left[k] = (in[k] * p) * vol;
      right[k] = ((1.0f - p) * in[k]) * vol;
    }
  };
  const int vector_end = i;
  for (; i < sample_count; ++i) one_sample(i);
  if (_mm_movemask_ps(above) != 0) {
    for (int k = 0; k < vector_end; ++k) {
      if (volume[k] > 1.0f) one_sample(k);
    }
  }
  if (kCurve && vector_end == sample_count) one_sample(sample_count - 1);
}

// Registration.
const kit::ModuleType ug_pan::kType{
    .id = u"Pan",
    .class_name = u"ug_pan",
    .name_string_id = 437,
    .group_string_id = 303,
    .flags = CF_STRUCTURE_VIEW,
};
