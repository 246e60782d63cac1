/*
 * Runs a recursive filter with two state words, low and band, and delivers four outputs from each
 * step: low, the step's return value (high), band, and their sum low + high as band reject. A
 * state change recomputes the held coefficients, picks the cheapest process function that the
 * wiring and the streaming inputs allow, and starts the decay watcher. Scalar and lane forms do
 * the same steps, and both carry state_ from run to run, so either can continue where the other
 * stopped. Once the output has settled on a held input, the state is set exactly to rest, which is
 * what ProcessStatic writes out.
 */
#include "modules/signal/ug_filter_sv.h"

#include <cmath>

#include "engine/module_registry.h"

namespace ug_filter_sv_cpp {
namespace {
// Within this (|band| + |low - input|) the filter counts as settled.
constexpr float kSvSettledDistance = 1e-6f;
}  // namespace
}  // namespace ug_filter_sv_cpp

// The order of the entries is the pin order, and the pin numbers passed to GetPlug have to match
// it.
void ug_filter_sv::ListInterface(kit::PinList& pins) {
  kit::Declare(pins, {
                         filter::SignalIn(&signal_),
                         filter::PitchIn(&pitch_, filter::kOctavePitchNotes),
                         filter::ResonanceIn(&resonance_),
                         filter::FilterOut(u"Low Pass", &low_pass_),
                         filter::FilterOut(u"Hi Pass", &hi_pass_),
                         filter::FilterOut(u"Band Pass", &band_pass_),
                         filter::FilterOut(u"Band Reject", &band_reject_),
                         filter::FreqScaleIn(&freq_scale_),
                     });
}

// The group forms: the per-clone roads below in lanes, state and coefficients gathered from the
// clones at the start and scattered back at the end. Clones that differ in sample rate, tables or
// "Freq Scale" run one at a time on the roads that read them (filter::OnOneScale).

struct ug_filter_sv::ModulatedLanes {
  // The scale reaches the lambda as a type, so RunScale is compiled once per "Freq Scale" and its
  // loops hold no test of it. ProcessModulated is the one-clone road for clones that cannot share
  // a group.
  template <typename V>
  static void Run(ug_filter_sv* const* lanes, int count, int offset, int n) {
    filter::OnOneScale(lanes, count, offset, n, &ug_filter_sv::ProcessModulated, [&](auto scale) {
      RunScale<V, decltype(scale)::value>(lanes, count, offset, n);
    });
  }
  template <typename V, std::int16_t kFreqScale>
  static void RunScale(ug_filter_sv* const* lanes, int count, int offset, int n) {
    using T = ug_filter_sv;
    constexpr int kWidth = V::kWidth;
    const auto state = [](T& m) -> state_variable::State& { return m.state_; };
    const auto coefficients = [](T& m) -> state_variable::Coefficients& { return m.coefficients_; };
    // One clone's rates serve all lanes; this holds only because OnOneScale has already kept apart
    // clones with other rates or tables.
    const state_variable::Rates rates = lanes[0]->rates_;
    const kit::LaneIn<V> in(lanes, &T::signal_, offset);
    const kit::LaneIn<V> pitch(lanes, &T::pitch_, offset);
    const kit::LaneIn<V> resonance(lanes, &T::resonance_, offset);
    const kit::LaneOut<V> low(lanes, &T::low_pass_, offset);
    const kit::LaneOut<V> high(lanes, &T::hi_pass_, offset);
    const kit::LaneOut<V> band(lanes, &T::band_pass_, offset);
    const kit::LaneOut<V> reject(lanes, &T::band_reject_, offset);
    state_variable::StateT<V> s = kit::GatherStruct<state_variable::StateT, V>(lanes, state);
    state_variable::LaneCoefficients<V> c =
        kit::GatherStruct<state_variable::LaneCoefficients, V>(lanes, coefficients);
    int i = 0;
    // Whole blocks first, kWidth samples of each clone at a time, then the loop below takes the
    // remainder. With 8 lanes and n = 20, two blocks cover samples 0 to 15 and the tail 16 to 19.
    for (; i + kWidth <= n; i += kWidth) {
      V x[kWidth], p[kWidth], r[kWidth], lo[kWidth], bd[kWidth], rj[kWidth];
      in.LoadTransposed(i, x);
      pitch.LoadTransposed(i, p);
      resonance.LoadTransposed(i, r);
      // Here j counts time and not clones: each x[j] holds sample i + j of every lane. The steps
      // must run in this order because s carries from one to the next.
      for (int j = 0; j < kWidth; ++j) {
        c = state_variable::CalcLanes<kFreqScale>(rates, p[j], r[j]);
        const V h = state_variable::Step(s, c.f, c.q, x[j]);
        lo[j] = s.low;
        // The input sample is used up by Step, so its slot takes the high output and no fifth
        // output array is needed.
        x[j] = h;
        bd[j] = s.band;
        rj[j] = s.low + h;
      }
      low.StoreTransposed(i, lo);
      high.StoreTransposed(i, x);
      band.StoreTransposed(i, bd);
      reject.StoreTransposed(i, rj);
    }
    for (; i < n; ++i) {
      c = state_variable::CalcLanes<kFreqScale>(rates, pitch.Load(i), resonance.Load(i));
      const V h = state_variable::Step(s, c.f, c.q, in.Load(i));
      low.Store(i, s.low);
      high.Store(i, h);
      band.Store(i, s.band);
      reject.Store(i, s.low + h);
    }
    // The last sample's coefficients go back as well as the state, as RunModulated does, since
    // CalcCutoff and OutputRepeats read coefficients_ between runs.
    kit::ScatterStruct(c, lanes, count, coefficients);
    kit::ScatterStruct(s, lanes, count, state);
  }
};

// q and the limit stay those of the last state change; only the cutoff follows "Pitch".
struct ug_filter_sv::LowPassModulatedLanes {
  template <typename V>
  static void Run(ug_filter_sv* const* lanes, int count, int offset, int n) {
    filter::OnOneScale(
        lanes, count, offset, n, &ug_filter_sv::ProcessLowPassModulated,
        [&](auto scale) { RunScale<V, decltype(scale)::value>(lanes, count, offset, n); });
  }
  template <typename V, std::int16_t kFreqScale>
  static void RunScale(ug_filter_sv* const* lanes, int count, int offset, int n) {
    using T = ug_filter_sv;
    constexpr int kWidth = V::kWidth;
    const auto state = [](T& m) -> state_variable::State& { return m.state_; };
    const auto coefficients = [](T& m) -> state_variable::Coefficients& { return m.coefficients_; };
    const state_variable::Rates rates = lanes[0]->rates_;
    const kit::LaneIn<V> in(lanes, &T::signal_, offset);
    const kit::LaneIn<V> pitch(lanes, &T::pitch_, offset);
    const kit::LaneOut<V> low(lanes, &T::low_pass_, offset);
    state_variable::StateT<V> s = kit::GatherStruct<state_variable::StateT, V>(lanes, state);
    state_variable::LaneCoefficients<V> c =
        kit::GatherStruct<state_variable::LaneCoefficients, V>(lanes, coefficients);
    int i = 0;
    for (; i + kWidth <= n; i += kWidth) {
      V x[kWidth], p[kWidth];
      in.LoadTransposed(i, x);
      pitch.LoadTransposed(i, p);
      for (int j = 0; j < kWidth; ++j) {
        // The limit is gathered per lane, so each clone's cutoff is capped by its own resonance.
        // CalcCutoff applies the same cap to a held pitch.
        c.f = filter::MinOr(state_variable::CutoffLanes<kFreqScale>(rates, p[j]), c.limit);
        state_variable::Step(s, c.f, c.q, x[j]);
        x[j] = s.low;
      }
      low.StoreTransposed(i, x);
    }
    for (; i < n; ++i) {
      c.f = filter::MinOr(state_variable::CutoffLanes<kFreqScale>(rates, pitch.Load(i)), c.limit);
      state_variable::Step(s, c.f, c.q, in.Load(i));
      low.Store(i, s.low);
    }
    // Writes q and the limit back as they were gathered; only f has changed. This is why c is
    // gathered in full at the start although f is overwritten at the first sample.
    kit::ScatterStruct(c, lanes, count, coefficients);
    kit::ScatterStruct(s, lanes, count, state);
  }
};

// Held coefficients, one output: "Low Pass" (kHigh false) or "Hi Pass".
template <bool kHigh>
struct ug_filter_sv::HeldLanes {
  // Reads neither the rates nor "Freq Scale", only finished coefficients, so it needs no
  // OnOneScale and clones on different scales can share a group.
  template <typename V>
  static void Run(ug_filter_sv* const* lanes, int count, int offset, int n) {
    using T = ug_filter_sv;
    const auto state = [](T& m) -> state_variable::State& { return m.state_; };
    const auto coefficients = [](T& m) -> state_variable::Coefficients& { return m.coefficients_; };
    const kit::LaneIn<V> in(lanes, &T::signal_, offset);
    const kit::LaneOut<V> out(lanes, kHigh ? &T::hi_pass_ : &T::low_pass_, offset);
    state_variable::StateT<V> s = kit::GatherStruct<state_variable::StateT, V>(lanes, state);
    const state_variable::LaneCoefficients<V> c =
        kit::GatherStruct<state_variable::LaneCoefficients, V>(lanes, coefficients);
    // Step is run for both outputs, since the high output also depends on the state; kHigh only
    // chooses which result is kept. The coefficients are constant here and are not scattered back.
    filter::StepLanes(in, out, n, [&](V x) {
      const V h = state_variable::Step(s, c.f, c.q, x);
      return kHigh ? h : s.low;
    });
    kit::ScatterStruct(s, lanes, count, state);
  }
};

// The tables come first, because rates_ keeps plain pointers into them and every process function
// reads its cutoff or limit through rates_ or through coefficients made from it.
int ug_filter_sv::Open() {
  const float rate = master != nullptr ? master->GetSampleRate() : 44100.0f;
  // Two tables under two keys, each filled when its own is not.
  cutoff_table_ = filter::SharedTables<1>(
      *this, {u"ug_filter_sv Cutoff"}, filter::RateKey(rate),
      [rate](float v) { return std::array<float, 1>{state_variable::CutoffEntry(v, rate)}; })[0];
  // An entry depends on v alone and not on the sample rate, so one fixed key, -1, serves every
  // rate.
  limit_table_ = filter::SharedTables<1>(*this, {u"ug_filter_sv Resonance Limit"}, -1, [](float v) {
    return std::array<float, 1>{state_variable::ResonanceLimitEntry(v)};
  })[0];
  rates_.sample_rate = rate;
  rates_.cutoff_table = cutoff_table_.data();
  rates_.limit_table = limit_table_.data();
  ug_base::Open();
  state_ = {};
  // ProcessModulated is the starting choice because it computes all coefficients itself and writes
  // all four outputs, so it is right before any state change has set coefficients_.
  SetProcess(&ug_filter_sv::ProcessModulated, kit::GroupForm<ug_filter_sv, ModulatedLanes>);
  // A held input presets low at the first run, so the output does not rise from 0.
  ScheduleCall(clock, &ug_filter_sv::PresetState);
  // The single-output roads follow from the wiring: with neither band output wired, only "Low
  // Pass" (or nothing: the low-pass case wins) or only "Hi Pass".
  low_pass_only_ = false;
  high_pass_only_ = false;
  // The wiring is read only here. With "Hi Pass" alone wired the flags become false and true; with
  // both "Low Pass" and "Hi Pass" wired both stay false and PickProcess falls back to
  // ProcessModulated.
  if (!GetPlug(kBandPass)->IsConnected() && !GetPlug(kBandReject)->IsConnected()) {
    low_pass_only_ = !GetPlug(kHiPass)->IsConnected();
    high_pass_only_ = !GetPlug(kLowPass)->IsConnected();
  }
  return 0;
}

// Uses the limit already in coefficients_, so the limit for the current resonance has to be stored
// before this is called.
float ug_filter_sv::CalcCutoff(float pitch) const {
  const float s = filter::OnScale(freq_scale_, [&](auto scale) {
    return state_variable::Cutoff<decltype(scale)::value>(rates_, pitch);
  });
  return filter::MinOr(s, coefficients_.limit);
}

// Clamps the resonance in the same way as CalcResonanceLimit, so q and the limit always belong to
// the same value.
float ug_filter_sv::CalcDamping(float resonance) {
  return state_variable::Damping(state_variable::ClampResonance(resonance));
}

float ug_filter_sv::CalcResonanceLimit(float resonance) const {
  return state_variable::ResonanceLimit(rates_.limit_table,
                                        state_variable::ClampResonance(resonance));
}

// All four outputs change state together, whether wired or not, because they come from one shared
// state and settle together.
void ug_filter_sv::SetOutputsState(SampleTime time, state_type state) {
  for (const int pin : {kLowPass, kHiPass, kBandPass, kBandReject}) {
    GetPlug(pin)->SetState(time, state);
  }
}

// Leaves band at 0, so low = input and band = 0 is the same resting point that WatchDecay sets. A
// streaming input is left to rise from the state Open cleared.
void ug_filter_sv::PresetState() {
  UPlug* signal = GetPlug(kSignal);
  if (signal->state != ST_RUN) state_.low = signal->GetCurrentSample();
}

// The order of the tests matters. A streaming "Resonance" comes first, as only ProcessModulated
// recomputes q and the limit per sample. A streaming "Pitch" has a shorter road for "Low Pass"
// alone; "Hi Pass" alone has none and takes ProcessModulated.
void ug_filter_sv::PickProcess() {
  const bool pitch_streams = GetPlug(kPitch)->state == ST_RUN;
  if (GetPlug(kResonance)->state == ST_RUN) {
    SetProcess(&ug_filter_sv::ProcessModulated, kit::GroupForm<ug_filter_sv, ModulatedLanes>);
  } else if (low_pass_only_ && pitch_streams) {
    SetProcess(&ug_filter_sv::ProcessLowPassModulated,
               kit::GroupForm<ug_filter_sv, LowPassModulatedLanes>);
  } else if (low_pass_only_) {
    SetProcess(&ug_filter_sv::ProcessLowPass, kit::GroupForm<ug_filter_sv, HeldLanes<false>>);
  } else if (high_pass_only_ && !pitch_streams) {
    SetProcess(&ug_filter_sv::ProcessHighPass, kit::GroupForm<ug_filter_sv, HeldLanes<true>>);
  } else {
    SetProcess(&ug_filter_sv::ProcessModulated, kit::GroupForm<ug_filter_sv, ModulatedLanes>);
  }
}

void ug_filter_sv::OnPlugStateChange(SampleTime, connector* wire, state_type state) {
  const int changed = filter::ChangedInput(*this, wire);
  // A negative answer from ChangedInput counts as a change of the controls, so the coefficients
  // are then computed afresh.
  const bool control =
      changed < 0 || changed == kPitch || changed == kResonance || changed == kFreqScale;
  // An input that starts to stream is skipped here, since the process functions then follow it
  // sample by sample.
  if (control && state != ST_RUN) {
    const float resonance = GetPlug(kResonance)->GetCurrentSample();
    // q and the limit come before f, because CalcCutoff caps its result with the limit just
    // stored.
    coefficients_.q = CalcDamping(resonance);
    coefficients_.limit = CalcResonanceLimit(resonance);
    coefficients_.f = CalcCutoff(GetPlug(kPitch)->GetCurrentSample());
  }
  if (changed == kSignal) SetOutputsState(clock, ST_RUN);
  PickProcess();
  if (watch_.Start()) WatchDecay();
}

// With a sub-block of more than one sample: the last sample written equals the one written a
// sub-block earlier. A sub-block of one sample holds only the last one, which always equals
// itself: the next step with the held input must write it again.
bool ug_filter_sv::OutputRepeats(float input) const {
  // Without an output to watch this answers false, and WatchDecay is left with its distance test
  // alone.
  const float* watched = WatchedOutput();
  if (watched == nullptr) return false;
  const int size = BlockSize();
  int p = GetBlockPosition();
  if (size <= 0) return false;
  // Wraps the position into 0 .. size - 1 even when it is negative: with size 64, -3 gives 61. At
  // p = 0 the last sample written is at index 63 and is compared with index 0.
  p = ((p % size) + size) % size;
  const float last = watched[(p + size - 1) % size];
  if (size > 1) return last == watched[p];
  // The trial step runs on a copy, so asking the question does not advance the filter.
  state_variable::State after = state_;
  const float high = state_variable::Step(after, coefficients_.f, coefficients_.q, input);
  return (watched == hi_pass_ ? high : after.low) == last;
}

void ug_filter_sv::WatchDecay() {
  const SampleTime second = filter::OneSecond(rates_.sample_rate);
  filter::WatchDecay<filter::Rest::kAfterOneSubBlock>(
      *this, watch_, {second, second},
      [this] {
        // Both words feed the next step, so a NaN or infinity left in either would keep coming
        // back through the recursion.
        if (!std::isfinite(state_.low)) state_.low = 0.0f;
        if (!std::isfinite(state_.band)) state_.band = 0.0f;
      },
      [this](float x) {
        // Either test is enough. The first catches an output that has stopped changing, even if
        // rounding holds it further from x than the distance allows. The second adds both errors:
        // band 4e-7 and low off by 5e-7 make 9e-7, which is settled, while 6e-7 and 5e-7 make
        // 1.1e-6, which is not. A NaN fails both.
        const bool settled =
            OutputRepeats(x) || std::fabs(state_.band) + std::fabs(state_.low - x) <
                                    ug_filter_sv_cpp::kSvSettledDistance;
        if (settled) {
          // Removes the last small error, so that the held output is exactly the input and a later
          // step starts from true rest.
          state_.low = x;
          state_.band = 0.0f;
        }
        return settled;
      });
}

// Process functions. Each keeps the state in locals for the run and stores it back at its end.
template <std::int16_t kFreqScale>
void ug_filter_sv::RunModulated(int buffer_offset, int sample_count) {
  // The scalar counterpart of ModulatedLanes::RunScale; a change to the arithmetic or to the
  // choice of outputs has to be made in both.
  const float* in = signal_ + buffer_offset;
  const float* pitch = pitch_ + buffer_offset;
  const float* resonance = resonance_ + buffer_offset;
  float* low = low_pass_ + buffer_offset;
  float* high = hi_pass_ + buffer_offset;
  float* band = band_pass_ + buffer_offset;
  float* reject = band_reject_ + buffer_offset;
  const state_variable::Rates rates = rates_;
  state_variable::State s = state_;
  // Starting from the stored values means a run of no samples writes back what it read.
  state_variable::Coefficients c = coefficients_;
  for (int i = 0; i < sample_count; ++i) {
    c = state_variable::Calc<kFreqScale>(rates, pitch[i], resonance[i]);
    const float h = state_variable::Step(s, c.f, c.q, in[i]);
    low[i] = s.low;
    high[i] = h;
    band[i] = s.band;
    reject[i] = s.low + h;
  }
  coefficients_ = c;
  state_ = s;
}

// Keeps q and the limit fixed for the run and stores back only f, so the two stay as the last
// control change left them.
template <std::int16_t kFreqScale>
void ug_filter_sv::RunLowPassModulated(int buffer_offset, int sample_count) {
  const float* in = signal_ + buffer_offset;
  const float* pitch = pitch_ + buffer_offset;
  float* low = low_pass_ + buffer_offset;
  const state_variable::Rates rates = rates_;
  const float q = coefficients_.q;
  const float limit = coefficients_.limit;
  state_variable::State s = state_;
  float f = coefficients_.f;
  for (int i = 0; i < sample_count; ++i) {
    f = filter::MinOr(state_variable::Cutoff<kFreqScale>(rates, pitch[i]), limit);
    state_variable::Step(s, f, q, in[i]);
    low[i] = s.low;
  }
  coefficients_.f = f;
  state_ = s;
}

// Settles the scale once per run, so the sample loop is compiled for one scale and does not test
// it.
void ug_filter_sv::ProcessModulated(int buffer_offset, int sample_count) {
  filter::OnScale(freq_scale_, [&](auto scale) {
    RunModulated<decltype(scale)::value>(buffer_offset, sample_count);
  });
}

void ug_filter_sv::ProcessLowPassModulated(int buffer_offset, int sample_count) {
  filter::OnScale(freq_scale_, [&](auto scale) {
    RunLowPassModulated<decltype(scale)::value>(buffer_offset, sample_count);
  });
}

// Writes "Low Pass" alone; the other three buffers are left untouched, which is why PickProcess
// takes this road only when low_pass_only_ is set.
void ug_filter_sv::ProcessLowPass(int buffer_offset, int sample_count) {
  const float* in = signal_ + buffer_offset;
  float* low = low_pass_ + buffer_offset;
  const float f = coefficients_.f;
  const float q = coefficients_.q;
  state_variable::State s = state_;
  for (int i = 0; i < sample_count; ++i) {
    state_variable::Step(s, f, q, in[i]);
    low[i] = s.low;
  }
  state_ = s;
}

// Writes Step's return value alone. The state still advances in full, so another process function
// can take over at the next run without a jump.
void ug_filter_sv::ProcessHighPass(int buffer_offset, int sample_count) {
  const float* in = signal_ + buffer_offset;
  float* high = hi_pass_ + buffer_offset;
  const float f = coefficients_.f;
  const float q = coefficients_.q;
  state_variable::State s = state_;
  for (int i = 0; i < sample_count; ++i) high[i] = state_variable::Step(s, f, q, in[i]);
  state_ = s;
}

// The outputs of a filter at rest: high and band are 0, so band reject, low + high, equals low.
void ug_filter_sv::ProcessStatic(int buffer_offset, int sample_count) {
  const float low = state_.low;
  for (int i = buffer_offset; i < buffer_offset + sample_count; ++i) {
    low_pass_[i] = low;
    hi_pass_[i] = 0.0f;
    band_pass_[i] = 0.0f;
    band_reject_[i] = low;
  }
  // The stop is stamped just past this run, so the samples written above still count as running.
  if (CountStaticDown(sample_count)) SetOutputsState(clock + sample_count, ST_STOP);
}

// Registration.
const kit::ModuleType ug_filter_sv::kType{
    .id = u"SV Filter",
    .class_name = u"ug_filter_sv",
    .name_string_id = 412,
    .group_string_id = 301,
    .flags = CF_STRUCTURE_VIEW,
};
