#include "modules/signal/ug_delay.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>

#include "engine/float_to_int.h"
#include "engine/module_registry.h"
#include "engine/uplug.h"

namespace delay_line {

int LineLength(float seconds, float sample_rate) noexcept {
  const float samples = seconds * sample_rate;
  if (!(samples >= 1.0f)) return 1;  // also NaN and negative times
  if (std::trunc(samples) > 10.0f * sample_rate) {
    // Ten seconds of whole samples, kept inside the integer range whatever the rate.
    constexpr std::int32_t kMostSamples = std::numeric_limits<std::int32_t>::max() / 10;
    return std::max(1, std::min(TruncateSaturate32(sample_rate), kMostSamples) * 10);
  }
  return TruncateSaturate32(samples);
}

ReadPosition ReadAt(float modulation_offset, float v, std::int32_t length) noexcept {
  const float t = (modulation_offset - v) * static_cast<float>(length);
  ReadPosition p;
  // Limited in floating point, then converted: trunc(t) < 1 (and NaN) gives 1, trunc(t) >= L
  // gives L, and inside those the truncation of t itself.
  float limited = t >= 1.0f ? t : 1.0f;
  limited = limited < static_cast<float>(length) ? limited : static_cast<float>(length);
  p.offset = static_cast<std::int32_t>(limited);
  // The fraction of the unlimited position. From 2^23 up every float is whole; NaN and the
  // infinities have no fraction and give 0.
  const float small = std::fabs(t) < 8388608.0f ? t : 0.0f;
  p.fraction = small - static_cast<float>(static_cast<std::int32_t>(small));
  return p;
}

}  // namespace delay_line

// Pins.
void ug_delay::DeclarePins(kit::PinList& pins, const Texts& texts) {
  kit::Declare(
      pins, {
                kit::AudioIn(u"Signal In", &signal_in_, IO_LINEAR_INPUT),
                kit::AudioIn(u"Modulation", &modulation_, IO_NON_LINEAR_AUDIO_IN)
                    .Default(texts.modulation_default)
                    .Metadata(texts.modulation_range)
                    .Notes(texts.modulation_notes),
                kit::AudioOut(u"Signal Out", &signal_out_),
                kit::FloatIn(u"Delay Time (secs)", &maximum_time_, IO_MINIMISED)
                    .Default(texts.time_default)
                    .Notes(u"Max delay time in Seconds. Limited to maximum 10s."),
                kit::BoolIn(u"Interpolate Output", &interpolate_, IO_MINIMISED)
                    .Default(u"0")
                    .Notes(u"Provides smoother modulation of delay time, but increases CPU load"),
                kit::AudioIn(u"Feedback", &feedback_, IO_NON_LINEAR_AUDIO_IN)
                    .Default(u"0")
                    .Metadata(u"10,0,10,0"),
            });
}

void ug_delay::ListInterface(kit::PinList& pins) {
  DeclarePins(pins,
              {u"5", u"5,-5,5,-5", u"Varies the delay time dynamically ( -5V to +5V )", u"0.25"});
}

void ug_delay2::ListInterface(kit::PinList& pins) {
  DeclarePins(pins,
              {u"10", u"10,0,10,0", u"Varies the delay time dynamically ( 0 to 10V )", u"1.0"});
}

// State.
int ug_delay::Open() {
  ug_base::Open();
  // An input without a block reads silence.
  zeros_.assign(static_cast<std::size_t>(std::max(BlockSize(), 1)), 0.0f);
  for (float** input : {&signal_in_, &modulation_, &feedback_}) {
    if (*input == nullptr) *input = zeros_.data();
  }
  GetPlug(kSignalOut)->SetState(clock, ST_RUN);
  if (line_ == nullptr) AllocateBuffer();
  return 0;
}

void ug_delay::AllocateBuffer() {
  const float rate = master != nullptr ? master->GetSampleRate() : 0.0f;
  std::int32_t length = delay_line::LineLength(maximum_time_, rate);
  if (length > capacity_) {
    std::unique_ptr<float[]> grown(new (std::nothrow) float[static_cast<std::size_t>(length)]);
    if (grown != nullptr) {
      storage_ = std::move(grown);
      capacity_ = length;
    } else {
      length = 1;
      if (!memory_message_shown_) {
        memory_message_shown_ = true;
        ShowMessage(u"Delay: not enough memory for the delay line; it is one sample long.");
      }
    }
  }
  line_ = capacity_ >= length ? storage_.get() : &single_;
  line_length_ = length;
  std::fill(line_, line_ + length, 0.0f);
  write_index_ = 0;
  last_output_ = 0.0f;
  // A shorter line keeps every read inside it.
  read_offset_ = std::min(read_offset_, line_length_);
}

void ug_delay::SetDelayTime(float modulation) noexcept {
  const delay_line::ReadPosition p =
      delay_line::ReadAt(modulation_offset_, modulation, line_length_);
  read_offset_ = p.offset;
  read_fraction_ = p.fraction;
}

ug_base::ProcessFunction ug_delay::PickVariant() const noexcept {
  // Indexed by modulation streaming x 4 + feedback streaming x 2 + interpolation.
  static constexpr ProcessFunction kVariants[] = {
      static_cast<ProcessFunction>(&ug_delay::Process<false, false, false>),
      static_cast<ProcessFunction>(&ug_delay::Process<false, false, true>),
      static_cast<ProcessFunction>(&ug_delay::Process<false, true, false>),
      static_cast<ProcessFunction>(&ug_delay::Process<false, true, true>),
      static_cast<ProcessFunction>(&ug_delay::Process<true, false, false>),
      static_cast<ProcessFunction>(&ug_delay::Process<true, false, true>),
      static_cast<ProcessFunction>(&ug_delay::Process<true, true, false>),
      static_cast<ProcessFunction>(&ug_delay::Process<true, true, true>),
  };
  const int index = (PlugStreams(kModulation) ? 4 : 0) + (PlugStreams(kFeedback) ? 2 : 0) +
                    (interpolate_ ? 1 : 0);
  return kVariants[index];
}

void ug_delay::OnPlugStateChange(SampleTime time, connector* wire, state_type) {
  // An input without a wire is not known: everything it could be is read again.
  const int changed =
      wire != nullptr && wire->to != nullptr && wire->to->owner == this ? wire->to->index : -1;
  const UPlug* modulation = GetPlug(kModulation);
  if (changed == kDelayTime) {
    AllocateBuffer();
    SetDelayTime(modulation->GetCurrentSample());
    // The fresh line is silent for a whole length of its own: the silence count starts again.
    staticCountdown = line_length_;
    return;  // the variant stays as it is
  }
  if (changed == kFeedback || changed < 0) {
    feedback_value_ = GetPlug(kFeedback)->GetCurrentSample();
  }
  if (changed == kModulation || changed < 0) SetDelayTime(modulation->GetCurrentSample());
  const ProcessFunction variant = PickVariant();
  SetProcess(variant);
  if (changed == kSignalIn) {
    staticCountdown = line_length_;
    GetPlug(kSignalOut)->SetState(time, ST_RUN);
  }
  if (!PlugStreams(kSignalIn)) {
    inner_process_ = variant;
    SetProcess(&ug_delay::WatchOutputSilence);
  }
}

namespace ug_delay_cpp {
// Process functions.
namespace {
// Read positions of streaming modulation, four at a time: the same operations as
// delay_line::ReadAt lane by lane (max and min answer their second operand for NaN, as the
// comparisons there do), so each position has the same bits.
constexpr int kChunk = 64;
void ReadPositions(float modulation_offset, const float* v, int count, std::int32_t length,
                   std::int32_t* offsets, float* fractions) noexcept {
  const __m128 offset = _mm_set1_ps(modulation_offset);
  const __m128 whole_line = _mm_set1_ps(static_cast<float>(length));
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 abs_mask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  const __m128 two_to_23 = _mm_set1_ps(8388608.0f);
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128 t = _mm_mul_ps(_mm_sub_ps(offset, _mm_loadu_ps(v + i)), whole_line);
    const __m128 limited = _mm_min_ps(_mm_max_ps(t, one), whole_line);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(offsets + i), _mm_cvttps_epi32(limited));
    const __m128 small = _mm_and_ps(_mm_cmplt_ps(_mm_and_ps(t, abs_mask), two_to_23), t);
    _mm_storeu_ps(fractions + i, _mm_sub_ps(small, _mm_cvtepi32_ps(_mm_cvttps_epi32(small))));
  }
  for (; i < count; ++i) {
    const delay_line::ReadPosition p = delay_line::ReadAt(modulation_offset, v[i], length);
    offsets[i] = p.offset;
    fractions[i] = p.fraction;
  }
}
}  // namespace
}  // namespace ug_delay_cpp

template <bool kModulationStreams, bool kFeedbackStreams, bool kInterpolate>
void ug_delay::Process(int buffer_offset, int sample_count) {
  if constexpr (kModulationStreams) {
    // The read positions of a chunk first, then the chunk's samples.
    while (sample_count > ug_delay_cpp::kChunk) {
      Process<true, kFeedbackStreams, kInterpolate>(buffer_offset, ug_delay_cpp::kChunk);
      buffer_offset += ug_delay_cpp::kChunk;
      sample_count -= ug_delay_cpp::kChunk;
    }
  }
  const float* in = signal_in_ + buffer_offset;
  const float* feedback = feedback_ + buffer_offset;
  float* out = signal_out_ + buffer_offset;
  float* const line = line_;
  const std::int32_t length = line_length_;
  const float held_gain = feedback_value_;
  std::int32_t w = write_index_;
  std::int32_t offset = read_offset_;
  float fraction = read_fraction_;
  float last = last_output_;
  [[maybe_unused]] std::int32_t offsets[kModulationStreams ? ug_delay_cpp::kChunk : 1];
  [[maybe_unused]] float fractions[kModulationStreams ? ug_delay_cpp::kChunk : 1];
  if constexpr (kModulationStreams) {
    ug_delay_cpp::ReadPositions(modulation_offset_, modulation_ + buffer_offset, sample_count,
                                length, offsets, fractions);
  }
  // One sample of the rule at write index w and read index r (both inside the line).
  const auto step = [&](int i, std::int32_t r, std::int32_t next) {
    const float gain = kFeedbackStreams ? feedback[i] : held_gain;
    line[w] = last * gain + in[i];
    float y = kInterpolate ? line[r] * (1.0f - fraction) + line[next] * fraction : line[r];
    y = (y + 1e-18f) - 1e-18f;  // a decaying tail never ends in denormals
    out[i] = y;
    // A non-finite output is shown but fed back as 0: it leaves the line after one pass.
    last = std::fabs(y) <= std::numeric_limits<float>::max() ? y : 0.0f;
  };
  const auto wrap = [length](std::int32_t index) {
    return index >= length ? index - length : index;
  };
  if constexpr (kModulationStreams) {
    for (int i = 0; i < sample_count; ++i) {
      offset = offsets[i];
      fraction = fractions[i];
      const std::int32_t r = wrap(w + offset);
      step(i, r, wrap(r + 1));
      w = wrap(w + 1);
    }
  } else {
    // With the offset held, runs in which neither index wraps need no wrap test per sample.
    int i = 0;
    while (i < sample_count) {
      std::int32_t r = wrap(w + offset);
      const int run = std::min({sample_count - i, length - w, length - 1 - r});
      if (run <= 0) {  // the read (or its next entry) is at the line's end
        step(i, r, wrap(r + 1));
        w = wrap(w + 1);
        ++i;
        continue;
      }
      for (const int end = i + run; i < end; ++i, ++w, ++r) step(i, r, r + 1);
      w = wrap(w);
    }
  }
  write_index_ = w;
  if constexpr (kModulationStreams) {
    if (sample_count > 0) {
      read_offset_ = offset;
      read_fraction_ = fraction;
    }
  }
  last_output_ = last;
}

void ug_delay::WatchOutputSilence(int buffer_offset, int sample_count) {
  (this->*inner_process_)(buffer_offset, sample_count);
  const float* out = signal_out_ + buffer_offset;
  // Not exactly 0, NaN included, restarts the count.
  if (std::any_of(out, out + sample_count, [](float y) { return !(y == 0.0f); })) {
    staticCountdown = line_length_;
    return;
  }
  if (CountStaticDown(sample_count)) GetPlug(kSignalOut)->SetState(clock + sample_count, ST_STATIC);
}

// Registration, last.
const kit::ModuleType ug_delay::kType{
    .id = u"Delay",
    .class_name = u"ug_delay",
    .name_string_id = 417,
    .group_string_id = 32829,
    .flags = CF_STRUCTURE_VIEW,
};

const kit::ModuleType ug_delay2::kType{
    .id = u"Delay2",
    .class_name = u"ug_delay2",
    .name_string_id = 517,
    .group_string_id = 317,
    .flags = CF_STRUCTURE_VIEW,
};
