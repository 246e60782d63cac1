/*
 * Runs a one-state recursion over a signal and writes either the state (low-pass) or the input
 * less the state (high-pass), for one clone or for several side by side in lanes. Open prepares
 * the rates and the table; after that an input change refreshes the pole where needed, picks the
 * process function and may start the decay watch. The roads hand over to each other through y_ and
 * a_: each loads them at its start and stores what it changed at its end, so the next one
 * continues from there.
 */
#include "modules/signal/ug_filter_1pole.h"

#include <cmath>

#include "engine/module_registry.h"

namespace ug_filter_1pole_cpp {
namespace {
// Within this of the held input the low-pass counts as settled.
constexpr float kSettledDistance = 1e-6f;
}  // namespace
}  // namespace ug_filter_1pole_cpp

void ug_filter_1pole::ListInterface(kit::PinList& pins) {
  // The order matches PinId, whose values GetPlug and ChangedInput work with here, so a pin moved
  // in this list has to move in the enum too.
  kit::Declare(pins, {
                         filter::SignalIn(&signal_),
                         filter::PitchIn(&pitch_),
                         filter::FilterOut(u"Output", &output_),
                         filter::FreqScaleIn(&freq_scale_),
                     });
}

// The group forms: the per-clone roads below in lanes, the state and the pole gathered from the
// clones at the start and scattered back at the end. Clones that differ in sample rate, table or
// "Freq Scale" run one at a time on the modulated road.
template <bool kHighPass>
struct ug_filter_1pole::HeldLanes {
  template <typename V>
  static void Run(ug_filter_1pole* const* lanes, int count, int offset, int n) {
    using T = ug_filter_1pole;
    const kit::LaneIn<V> in(lanes, &T::signal_, offset);
    const kit::LaneOut<V> out(lanes, &T::output_, offset);
    // The pole is only read on this road, so y alone is scattered back at the end.
    const V a = kit::Gather<V>(lanes, &T::a_);
    V y = kit::Gather<V>(lanes, &T::y_);
    filter::StepLanes(in, out, n, [&](V x) {
      one_pole::Step(y, a, x);
      return kHighPass ? x - y : y;
    });
    kit::Scatter(y, lanes, count, &T::y_);
  }
};

template <bool kHighPass>
struct ug_filter_1pole::ModulatedLanes {
  template <typename V>
  static void Run(ug_filter_1pole* const* lanes, int count, int offset, int n) {
    filter::OnOneScale(
        lanes, count, offset, n,
        kHighPass ? &ug_filter_1pole::ProcessHighPassModulated
                  : &ug_filter_1pole::ProcessLowPassModulated,
        [&](auto scale) { RunScale<V, decltype(scale)::value>(lanes, count, offset, n); });
  }
  template <typename V, std::int16_t kFreqScale>
  static void RunScale(ug_filter_1pole* const* lanes, int count, int offset, int n) {
    using T = ug_filter_1pole;
    constexpr int kWidth = V::kWidth;
    // The first clone's rates serve every lane. That holds only because OnOneScale keeps clones
    // with other rates or another scale off this road.
    const one_pole::Rates rates = lanes[0]->rates_;
    const kit::LaneIn<V> in(lanes, &T::signal_, offset);
    const kit::LaneIn<V> pitch(lanes, &T::pitch_, offset);
    const kit::LaneOut<V> out(lanes, &T::output_, offset);
    V a = kit::Gather<V>(lanes, &T::a_);
    V y = kit::Gather<V>(lanes, &T::y_);
    int i = 0;
    // Square blocks: after the transposed load x[j] holds sample j of every clone, so the steps
    // still run in time order. With a width of 4 and n = 10 this loop takes samples 0 to 7 and the
    // next one takes 8 and 9.
    for (; i + kWidth <= n; i += kWidth) {
      V x[kWidth], p[kWidth];
      in.LoadTransposed(i, x);
      pitch.LoadTransposed(i, p);
      for (int j = 0; j < kWidth; ++j) {
        a = one_pole::CalcLanes<kFreqScale>(rates, p[j]);
        one_pole::Step(y, a, x[j]);
        x[j] = kHighPass ? x[j] - y : y;
      }
      out.StoreTransposed(i, x);
    }
    for (; i < n; ++i) {
      a = one_pole::CalcLanes<kFreqScale>(rates, pitch.Load(i));
      const V x = in.Load(i);
      one_pole::Step(y, a, x);
      out.Store(i, kHighPass ? x - y : y);
    }
    kit::Scatter(a, lanes, count, &T::a_);
    kit::Scatter(y, lanes, count, &T::y_);
  }
};

int ug_filter_1pole::Open() {
  const float rate = master != nullptr ? master->GetSampleRate() : 44100.0f;
  // The entries depend on the sample rate through the pole formula, hence the rate in the key.
  table_ = filter::SharedTables<1>(*this, {u"1 pole l"}, filter::RateKey(rate), [rate](float v) {
    return std::array<float, 1>{one_pole::TableEntry(v, rate)};
  })[0];
  rates_.sample_rate = rate;
  rates_.upper_hz = filter::UpperHz(rate);
  // A bare pointer into table_, which must stay as it is for as long as the process functions read
  // rates_.
  rates_.table = table_.data();
  ug_base::Open();
  // The modulated road computes its pole from the pitch buffer at each sample, so it can run
  // before any state change has set a_.
  PickProcess(true);
  y_ = 0.0f;
  // A held input presets y at the first run, so the output does not rise from 0.
  ScheduleCall(clock, &ug_filter_1pole::PresetState);
  return 0;
}

void ug_filter_1pole::CalcCoefficient(float pitch) {
  a_ = filter::OnScale(freq_scale_, [&](auto scale) {
    return one_pole::Calc<decltype(scale)::value>(rates_, pitch);
  });
}

void ug_filter_1pole::PresetState() {
  UPlug* signal = GetPlug(kSignal);
  // With y equal to the input a step changes nothing: a signal held at 0.5 gives 0.5 from the
  // low-pass and 0 from the high-pass at once. A streaming signal keeps the 0 set by Open.
  if (signal->state != ST_RUN) y_ = signal->GetCurrentSample();
}

void ug_filter_1pole::PickProcess(bool modulated) {
  using T = ug_filter_1pole;
  if (modulated) {
    if (low_pass_) {
      SetProcess(&T::ProcessLowPassModulated, kit::GroupForm<T, ModulatedLanes<false>>);
    } else {
      SetProcess(&T::ProcessHighPassModulated, kit::GroupForm<T, ModulatedLanes<true>>);
    }
  } else if (low_pass_) {
    SetProcess(&T::ProcessLowPass, kit::GroupForm<T, HeldLanes<false>>);
  } else {
    SetProcess(&T::ProcessHighPass, kit::GroupForm<T, HeldLanes<true>>);
  }
}

void ug_filter_1pole::OnPlugStateChange(SampleTime, connector* wire, state_type) {
  const int changed = filter::ChangedInput(*this, wire);
  // The plain roads never compute a pole, so a held pitch has to reach a_ here, before they run.
  if (changed < 0 || changed == kPitch || changed == kFreqScale) {
    CalcCoefficient(GetPlug(kPitch)->GetCurrentSample());
  }
  if (changed == kSignal) GetPlug(kOutput)->SetState(clock, ST_RUN);
  // Done whichever input changed, so a filter resting on ProcessStatic gets its live process
  // function back.
  PickProcess(GetPlug(kPitch)->state == ST_RUN);
  if (watch_.Start()) WatchDecay();
}

void ug_filter_1pole::WatchDecay() {
  const SampleTime second = filter::OneSecond(rates_.sample_rate);
  filter::WatchDecay<filter::Rest::kAfterOneSubBlock>(
      *this, watch_, {second, second},
      [this] {
        // A NaN in y_ would feed itself through every later step and fail both comparisons of the
        // settled test, so it restarts from 0.
        if (!std::isfinite(y_)) y_ = 0.0f;
      },
      [this](float x) {
        // The first test finds a recursion stalled by rounding, which can happen further from x
        // than the distance allows; the second ends a slow approach. For x = 0.5 and y = 0.5000005
        // the distance is 5e-7, below 1e-6, so the filter has settled.
        const bool settled =
            (y_ - x) * a_ + x == y_ || std::fabs(x - y_) < ug_filter_1pole_cpp::kSettledDistance;
        if (settled) y_ = x;
        return settled;
      });
}

// Process functions. The state lives in a local for the run.
template <bool kHighPass>
void ug_filter_1pole::Run(int buffer_offset, int sample_count) {
  const float* in = signal_ + buffer_offset;
  float* out = output_ + buffer_offset;
  const float a = a_;
  // A local, because out could alias the member as far as the language knows, which would force a
  // load and a store per sample.
  float y = y_;
  for (int i = 0; i < sample_count; ++i) {
    const float x = in[i];
    // With a = 0.5, y = 0 and a constant input of 1, y becomes 0.5 and then 0.75, while the
    // high-pass gives 0.5 and then 0.25.
    one_pole::Step(y, a, x);
    out[i] = kHighPass ? x - y : y;
  }
  y_ = y;
}

template <bool kHighPass, std::int16_t kFreqScale>
void ug_filter_1pole::RunModulated(int buffer_offset, int sample_count) {
  const float* in = signal_ + buffer_offset;
  const float* pitch = pitch_ + buffer_offset;
  float* out = output_ + buffer_offset;
  const one_pole::Rates rates = rates_;
  float a = a_;
  float y = y_;
  int i = 0;
  if constexpr (kFreqScale == filter::kVoltsPerKhz) {
    // The formula (a division and an exponential) for four samples at once.
    alignas(16) float four[4];
    for (; i + 4 <= sample_count; i += 4) {
      one_pole::CalcKhz4(rates, pitch + i, four);
      for (int j = 0; j < 4; ++j) {
        const float x = in[i + j];
        one_pole::Step(y, four[j], x);
        out[i + j] = kHighPass ? x - y : y;
      }
      // When sample_count is a multiple of four the loop below does nothing, and this is the pole
      // that a_ receives.
      a = four[3];
    }
  }
  for (; i < sample_count; ++i) {
    a = one_pole::Calc<kFreqScale>(rates, pitch[i]);
    const float x = in[i];
    one_pole::Step(y, a, x);
    out[i] = kHighPass ? x - y : y;
  }
  // WatchDecay reads a_ in its settled test, so the last pole used has to be stored along with the
  // state.
  a_ = a;
  y_ = y;
}

void ug_filter_1pole::ProcessLowPass(int buffer_offset, int sample_count) {
  Run<false>(buffer_offset, sample_count);
}

void ug_filter_1pole::ProcessHighPass(int buffer_offset, int sample_count) {
  Run<true>(buffer_offset, sample_count);
}

void ug_filter_1pole::ProcessLowPassModulated(int buffer_offset, int sample_count) {
  filter::OnScale(freq_scale_, [&](auto scale) {
    RunModulated<false, decltype(scale)::value>(buffer_offset, sample_count);
  });
}

void ug_filter_1pole::ProcessHighPassModulated(int buffer_offset, int sample_count) {
  filter::OnScale(freq_scale_, [&](auto scale) {
    RunModulated<true, decltype(scale)::value>(buffer_offset, sample_count);
  });
}

void ug_filter_1pole::ProcessStatic(int buffer_offset, int sample_count) {
  const float value = low_pass_ ? y_ : 0.0f;
  float* out = output_ + buffer_offset;
  for (int i = 0; i < sample_count; ++i) out[i] = value;
  // The stop is stamped just past the samples written here: with clock 1000 and 64 samples, at
  // 1064.
  if (CountStaticDown(sample_count)) GetPlug(kOutput)->SetState(clock + sample_count, ST_STOP);
}

// Registration.
const kit::ModuleType ug_filter_1pole::kType{
    .id = u"1 Pole LP",
    .class_name = u"ug_filter_1pole",
    .name_string_id = 458,
    .group_string_id = 301,
    .flags = CF_STRUCTURE_VIEW,
};

// A type of its own on the same code: its constructor clears low_pass_, which PickProcess and
// ProcessStatic branch on.
const kit::ModuleType ug_filter_1pole_hp::kType{
    .id = u"1 Pole HP",
    .class_name = u"ug_filter_1pole_hp",
    .name_string_id = 501,
    .group_string_id = 301,
    .flags = CF_STRUCTURE_VIEW,
};
