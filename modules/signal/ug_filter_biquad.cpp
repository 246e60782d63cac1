#include "modules/signal/ug_filter_biquad.h"

#include <algorithm>
#include <cmath>

#include "engine/module_registry.h"
#include "engine/samp_block.h"
#include "modules/common/voice_start.h"

namespace ug_filter_biquad_cpp {
namespace {
// Below this the watcher counts a stage as decayed.
constexpr float kDecayThreshold = 1.5e-6f;
// The watcher's first run after a state change, and its interval while "Signal" holds still.
constexpr SampleTime kFirstWatch = 50;
constexpr int kWatchBlocks = 4;
}  // namespace
}  // namespace ug_filter_biquad_cpp

// Pins. "Mode" and "Boost/Cut" keep the pin order of stored designs; the filter never reads
// them, so they keep values of their own.
void ug_filter_biquad::ListInterface(kit::PinList& pins) {
  kit::Declare(
      pins, {
                filter::SignalIn(&signal_),
                filter::PitchIn(&pitch_),
                filter::ResonanceIn(&resonance_),
                filter::FilterOut(u"Output", &output_),
                kit::EnumIn(u"Mode", nullptr, u"4 Pole LP", IO_PRIVATE)
                    .Default(u"0")
                    .Notes(u"Not used at present"),
                kit::AudioIn(u"Boost/Cut", nullptr, IO_PRIVATE | IO_NON_LINEAR_AUDIO_IN)
                    .Default(u"0")
                    .Metadata(u"10,-10,10,-10")
                    .Notes(u"For Parametric Filters, +ve = boost, -ve = cut. NOT USED AT PRESENT"),
                filter::FreqScaleIn(&freq_scale_),
            });
}

// The group forms: the per-clone roads below in lanes, state and coefficients gathered from the
// clones at the start and scattered back at the end. Each sample's output feeds the next sample's
// input through a long chain of dependent operations, so the kernels keep that chain free of
// anything else:
// - G vectors of lanes (span 2) run side by side, sample by sample, so that the processor
//   overlaps their chains; vector g holds lanes[g x kWidth ..], and its first count - g x kWidth
//   lanes (at most kWidth) are its own clones. The state of each vector is a named local, never
//   an array element, so that it stays in registers through the run.
// - After the first sample of a run the state is a RunningStateT (each stage's previous output
//   is its output), one register fewer per stage.
// - The modulated road computes the coefficients of a square of kWidth samples first (independent
//   of one another, so they run at the processor's throughput), then the square's steps.
template <std::int16_t kScale>
struct ug_filter_biquad::ModulatedLanes {
  static constexpr int kSpan = 2;
  template <typename V, int G>
  static void Run(ug_filter_biquad* const* lanes, int count, int offset, int n) {
    using T = ug_filter_biquad;
    using C = ladder::CoefficientsT<V>;
    constexpr int kWidth = V::kWidth;
    const auto state = [](T& m) -> ladder::State& { return m.state_; };
    const auto coefficients = [](T& m) -> ladder::Coefficients& { return m.coefficients_; };
    // Clones of one filter share the sample rate and the tables.
    const ladder::Rates rates = lanes[0]->rates_;
    T* const* second = lanes + (G - 1) * kWidth;
    const kit::LaneIn<V> in[2] = {{lanes, &T::signal_, offset}, {second, &T::signal_, offset}};
    const kit::LaneIn<V> pitch[2] = {{lanes, &T::pitch_, offset}, {second, &T::pitch_, offset}};
    const kit::LaneIn<V> resonance[2] = {{lanes, &T::resonance_, offset},
                                         {second, &T::resonance_, offset}};
    const kit::LaneOut<V> out[2] = {{lanes, &T::output_, offset}, {second, &T::output_, offset}};
    ladder::StateT<V> f0 = kit::GatherStruct<ladder::StateT, V>(lanes, state);
    ladder::StateT<V> f1 = kit::GatherStruct<ladder::StateT, V>(second, state);
    C c0 = kit::GatherStruct<ladder::CoefficientsT, V>(lanes, coefficients);
    C c1 = kit::GatherStruct<ladder::CoefficientsT, V>(second, coefficients);
    if (n <= 0) return;
    // The coefficients of samples i .. i + kWidth - 1 of every vector.
    const auto square_coefficients = [&](int i, C(*cs)[kWidth]) {
      for (int g = 0; g < G; ++g) {
        V p[kWidth], r[kWidth];
        pitch[g].LoadTransposed(i, p);
        resonance[g].LoadTransposed(i, r);
        for (int j = 0; j < kWidth; ++j) cs[g][j] = ladder::CalcLanes<kScale>(rates, p[j], r[j]);
      }
    };
    ladder::RunningStateT<V> r0, r1;
    int i = 0;
    if (n >= kWidth) {
      C cs[2][kWidth];
      V x[2][kWidth];
      square_coefficients(0, cs);
      for (int g = 0; g < G; ++g) in[g].LoadTransposed(0, x[g]);
      x[0][0] = ladder::Step<false>(f0, cs[0][0], x[0][0]);
      r0 = ladder::Running(f0);
      if constexpr (G > 1) {
        x[1][0] = ladder::Step<false>(f1, cs[1][0], x[1][0]);
        r1 = ladder::Running(f1);
      }
      for (int j = 1; j < kWidth; ++j) {
        x[0][j] = ladder::Step(r0, cs[0][j], x[0][j]);
        if constexpr (G > 1) x[1][j] = ladder::Step(r1, cs[1][j], x[1][j]);
      }
      for (int g = 0; g < G; ++g) out[g].StoreTransposed(0, x[g]);
      for (i = kWidth; i + kWidth <= n; i += kWidth) {
        square_coefficients(i, cs);
        for (int g = 0; g < G; ++g) in[g].LoadTransposed(i, x[g]);
        for (int j = 0; j < kWidth; ++j) {
          x[0][j] = ladder::Step(r0, cs[0][j], x[0][j]);
          if constexpr (G > 1) x[1][j] = ladder::Step(r1, cs[1][j], x[1][j]);
        }
        for (int g = 0; g < G; ++g) out[g].StoreTransposed(i, x[g]);
      }
      c0 = cs[0][kWidth - 1];
      c1 = cs[G - 1][kWidth - 1];
    } else {
      c0 = ladder::CalcLanes<kScale>(rates, pitch[0].Load(0), resonance[0].Load(0));
      out[0].Store(0, ladder::Step<false>(f0, c0, in[0].Load(0)));
      r0 = ladder::Running(f0);
      if constexpr (G > 1) {
        c1 = ladder::CalcLanes<kScale>(rates, pitch[1].Load(0), resonance[1].Load(0));
        out[1].Store(0, ladder::Step<false>(f1, c1, in[1].Load(0)));
        r1 = ladder::Running(f1);
      }
      i = 1;
    }
    for (; i < n; ++i) {
      c0 = ladder::CalcLanes<kScale>(rates, pitch[0].Load(i), resonance[0].Load(i));
      out[0].Store(i, ladder::Step(r0, c0, in[0].Load(i)));
      if constexpr (G > 1) {
        c1 = ladder::CalcLanes<kScale>(rates, pitch[1].Load(i), resonance[1].Load(i));
        out[1].Store(i, ladder::Step(r1, c1, in[1].Load(i)));
      }
    }
    kit::ScatterStruct(c0, lanes, std::min(count, kWidth), coefficients);
    kit::ScatterStruct(ladder::Full(r0), lanes, std::min(count, kWidth), state);
    if constexpr (G > 1) {
      kit::ScatterStruct(c1, second, count - kWidth, coefficients);
      kit::ScatterStruct(ladder::Full(r1), second, count - kWidth, state);
    }
  }
};

struct ug_filter_biquad::StreamingLanes {
  static constexpr int kSpan = 2;
  template <typename V, int G>
  static void Run(ug_filter_biquad* const* lanes, int count, int offset, int n) {
    using T = ug_filter_biquad;
    constexpr int kWidth = V::kWidth;
    const auto state = [](T& m) -> ladder::State& { return m.state_; };
    const auto coefficients = [](T& m) -> ladder::Coefficients& { return m.coefficients_; };
    T* const* second = lanes + (G - 1) * kWidth;
    const kit::LaneIn<V> in[2] = {{lanes, &T::signal_, offset}, {second, &T::signal_, offset}};
    const kit::LaneOut<V> out[2] = {{lanes, &T::output_, offset}, {second, &T::output_, offset}};
    ladder::StateT<V> f0 = kit::GatherStruct<ladder::StateT, V>(lanes, state);
    ladder::StateT<V> f1 = kit::GatherStruct<ladder::StateT, V>(second, state);
    const ladder::CoefficientsT<V> c0 =
        kit::GatherStruct<ladder::CoefficientsT, V>(lanes, coefficients);
    const ladder::CoefficientsT<V> c1 =
        kit::GatherStruct<ladder::CoefficientsT, V>(second, coefficients);
    if (n <= 0) return;
    ladder::RunningStateT<V> r0, r1;
    int i = 0;
    if (n >= kWidth) {
      V x[2][kWidth];
      for (int g = 0; g < G; ++g) in[g].LoadTransposed(0, x[g]);
      x[0][0] = ladder::Step<false>(f0, c0, x[0][0]);
      r0 = ladder::Running(f0);
      if constexpr (G > 1) {
        x[1][0] = ladder::Step<false>(f1, c1, x[1][0]);
        r1 = ladder::Running(f1);
      }
      for (int j = 1; j < kWidth; ++j) {
        x[0][j] = ladder::Step(r0, c0, x[0][j]);
        if constexpr (G > 1) x[1][j] = ladder::Step(r1, c1, x[1][j]);
      }
      for (int g = 0; g < G; ++g) out[g].StoreTransposed(0, x[g]);
      for (i = kWidth; i + kWidth <= n; i += kWidth) {
        for (int g = 0; g < G; ++g) in[g].LoadTransposed(i, x[g]);
        for (int j = 0; j < kWidth; ++j) {
          x[0][j] = ladder::Step(r0, c0, x[0][j]);
          if constexpr (G > 1) x[1][j] = ladder::Step(r1, c1, x[1][j]);
        }
        for (int g = 0; g < G; ++g) out[g].StoreTransposed(i, x[g]);
      }
    } else {
      out[0].Store(0, ladder::Step<false>(f0, c0, in[0].Load(0)));
      r0 = ladder::Running(f0);
      if constexpr (G > 1) {
        out[1].Store(0, ladder::Step<false>(f1, c1, in[1].Load(0)));
        r1 = ladder::Running(f1);
      }
      i = 1;
    }
    for (; i < n; ++i) {
      out[0].Store(i, ladder::Step(r0, c0, in[0].Load(i)));
      if constexpr (G > 1) out[1].Store(i, ladder::Step(r1, c1, in[1].Load(i)));
    }
    r0.input = filter::Flush(r0.input);
    kit::ScatterStruct(ladder::Full(r0), lanes, std::min(count, kWidth), state);
    if constexpr (G > 1) {
      r1.input = filter::Flush(r1.input);
      kit::ScatterStruct(ladder::Full(r1), second, count - kWidth, state);
    }
  }
};

int ug_filter_biquad::Open() {
  const float rate = master != nullptr ? master->GetSampleRate() : 44100.0f;
  auto tables =
      filter::SharedTables<2>(*this, {u"Moog LP Scale", u"Moog LP kp"}, filter::RateKey(rate),
                              [rate](float v) { return ladder::TableEntries(v, rate); });
  scale_table_ = tables[0];
  k_table_ = tables[1];
  rates_.sample_rate = rate;
  rates_.upper_hz = filter::UpperHz(rate);
  rates_.scale_table = scale_table_.data();
  rates_.k_table = k_table_.data();
  ug_base::Open();
  state_ = {};
  SetModulated();
  return 0;
}

void ug_filter_biquad::Wake() {
  const bool asleep = IsAsleep();
  ug_base::Wake();
  if (asleep) ScheduleCall(VoiceNoteTime(*this), &ug_filter_biquad::StartFromRest);
}

void ug_filter_biquad::SetModulated() {
  filter::OnScale(freq_scale_, [this](auto scale) {
    using Lanes = ModulatedLanes<decltype(scale)::value>;
    SetProcess(&ug_filter_biquad::ProcessModulated, kit::GroupForm<ug_filter_biquad, Lanes>,
               Lanes::kSpan);
  });
}

void ug_filter_biquad::CalcCoefficients(float pitch, float resonance) {
  coefficients_ = filter::OnScale(freq_scale_, [&](auto scale) {
    return ladder::Calc<decltype(scale)::value>(rates_, pitch, resonance);
  });
}

void ug_filter_biquad::OnPlugStateChange(SampleTime, connector* wire, state_type) {
  const int changed = filter::ChangedInput(*this, wire);
  if (changed < 0 || changed == kPitch || changed == kResonance || changed == kFreqScale) {
    CalcCoefficients(GetPlug(kPitch)->GetCurrentSample(), GetPlug(kResonance)->GetCurrentSample());
  }
  if (changed == kSignal) GetPlug(kOutput)->SetState(clock, ST_RUN);
  if (GetPlug(kPitch)->state == ST_RUN || GetPlug(kResonance)->state == ST_RUN) {
    SetModulated();
  } else if (GetPlug(kSignal)->state == ST_RUN) {
    SetProcess(&ug_filter_biquad::ProcessStreaming,
               kit::GroupForm<ug_filter_biquad, StreamingLanes>, StreamingLanes::kSpan);
  } else {
    SetProcess(&ug_filter_biquad::ProcessDecaying);
  }
  if (watch_.Start())
    ScheduleCall(clock + ug_filter_biquad_cpp::kFirstWatch, &ug_filter_biquad::WatchDecay);
}

void ug_filter_biquad::WatchDecay() {
  filter::WatchDecay<filter::Rest::kAtOnce>(
      *this, watch_,
      {filter::OneSecond(rates_.sample_rate),
       SampleTime{ug_filter_biquad_cpp::kWatchBlocks} * BlockSize()},
      [this] {
        if (!std::isfinite(state_.y4)) state_ = {};
      },
      [this](float x) {
        if (std::fabs(state_.input) < ug_filter_biquad_cpp::kDecayThreshold) {
          state_.input = 0.0f;
          const float y4 = std::fabs(state_.y4);
          const bool y4_zeroed =
              y4 > 0.0f && y4 < ug_filter_biquad_cpp::kDecayThreshold && x == 0.0f;
          if (y4_zeroed) state_.y4 = 0.0f;
          for (float* y : {&state_.y1, &state_.y2, &state_.y3}) {
            if (std::fabs(*y) < ug_filter_biquad_cpp::kDecayThreshold) *y = 0.0f;
          }
          // The last stage has just been put to rest: look again before settling.
          if (y4_zeroed) return false;
        }
        const int size = BlockSize();
        bool constant = output_ != nullptr;
        for (int i = 1; constant && i < size; ++i) constant = output_[i] == output_[0];
        if (!constant) return false;
        // A block of one sample is always constant: the output has settled only when the next
        // step repeats it as well.
        ladder::State after = state_;
        const bool decaying =
            GetProcess() == static_cast<ProcessFunction>(&ug_filter_biquad::ProcessDecaying);
        const float repeated = decaying ? ladder::Step<true>(after, coefficients_, x)
                                        : ladder::Step<false>(after, coefficients_, x);
        return repeated == output_[0];
      });
}

// Process functions. Each keeps the state in locals for the run and stores it back at its end.
template <std::int16_t kFreqScale>
void ug_filter_biquad::RunModulated(int buffer_offset, int sample_count) {
  const float* in = signal_ + buffer_offset;
  const float* pitch = pitch_ + buffer_offset;
  const float* resonance = resonance_ + buffer_offset;
  float* out = output_ + buffer_offset;
  const ladder::Rates rates = rates_;
  ladder::State s = state_;
  ladder::Coefficients c = coefficients_;
  int i = 0;
  if constexpr (kFreqScale == filter::kVoltsPerKhz) {
    // The formula (a division and an exponential) for four samples at once: off the
    // recursion's chain, so the processor overlaps it with the steps.
    ladder::Coefficients four[4];
    for (; i + 4 <= sample_count; i += 4) {
      ladder::CalcKhz4(rates, pitch + i, resonance + i, four);
      for (int j = 0; j < 4; ++j) out[i + j] = ladder::Step<false>(s, four[j], in[i + j]);
      c = four[3];
    }
  }
  for (; i < sample_count; ++i) {
    c = ladder::Calc<kFreqScale>(rates, pitch[i], resonance[i]);
    out[i] = ladder::Step<false>(s, c, in[i]);
  }
  coefficients_ = c;
  state_ = s;
}

void ug_filter_biquad::ProcessModulated(int buffer_offset, int sample_count) {
  filter::OnScale(freq_scale_, [&](auto scale) {
    RunModulated<decltype(scale)::value>(buffer_offset, sample_count);
  });
}

template <bool kFlushStages>
void ug_filter_biquad::RunHeld(int buffer_offset, int sample_count) {
  const float* in = signal_ + buffer_offset;
  float* out = output_ + buffer_offset;
  const ladder::Coefficients c = coefficients_;
  ladder::State s = state_;
  for (int i = 0; i < sample_count; ++i) out[i] = ladder::Step<kFlushStages>(s, c, in[i]);
  s.input = filter::Flush(s.input);
  state_ = s;
}

void ug_filter_biquad::ProcessStreaming(int buffer_offset, int sample_count) {
  RunHeld<false>(buffer_offset, sample_count);
}

void ug_filter_biquad::ProcessDecaying(int buffer_offset, int sample_count) {
  RunHeld<true>(buffer_offset, sample_count);
}

// Registration.
const kit::ModuleType ug_filter_biquad::kType{
    .id = u"Moog Filter",
    .class_name = u"ug_filter_biquad",
    .name_string_id = 448,
    .group_string_id = 301,
    .flags = CF_STRUCTURE_VIEW,
};
