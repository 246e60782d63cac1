/*
 * Runs a recursion with two state values, w1 and w2, and two coefficients, a1 and a2, that follow
 * pitch and resonance. While either of those inputs streams, the coefficients are computed for
 * each sample; otherwise OnPlugStateChange computes them once and the fixed road reuses them. Both
 * roads exist for one clone and for lanes of clones, and pass state_ on from run to run; the
 * modulated ones also leave their last coefficients in coefficients_, where the decay watch reads
 * them. When the watch finds the filter settled it keeps the input in held_, the value
 * ProcessStatic writes.
 */
#include "modules/signal/ug_filter_allpass.h"

#include <cmath>

#include "engine/module_registry.h"

namespace ug_filter_allpass_cpp {
namespace {
// Below this |w1 - w2| the filter counts as settled.
constexpr float kAllpassSettledDistance = 1.5e-6f;
}  // namespace
}  // namespace ug_filter_allpass_cpp

namespace all_pass {

std::array<float, 2> TableEntries(float u) {
  // Widening the constant first makes the product and both functions run in double, with rounding
  // to float only at the end. For u = 0.25 the angle is about 1.5708, so the first entry is about
  // 0.208 and the second about 0; u = 0 gives 1 and 2.
  const double angle = static_cast<double>(6.2831855f) * u;
  return {static_cast<float>(std::exp(-angle)), static_cast<float>(2.0 * std::cos(angle))};
}

}  // namespace all_pass

void ug_filter_allpass::ListInterface(kit::PinList& pins) {
  kit::Declare(pins,
               {
                   filter::SignalIn(&signal_),
                   filter::PitchIn(&pitch_, filter::kOctavePitchNotes),
                   filter::ResonanceIn(&resonance_, u"Controls the rollover frequency band width"),
                   filter::FilterOut(u"Output", &output_),
                   filter::FreqScaleIn(&freq_scale_),
               });
}

// The group forms: the per-clone roads below in lanes, state and coefficients gathered from the
// clones at the start and scattered back at the end. Clones that differ in sample rate, tables or
// "Freq Scale" run one at a time.
struct ug_filter_allpass::ModulatedLanes {
  template <typename V>
  static void Run(ug_filter_allpass* const* lanes, int count, int offset, int n) {
    filter::OnOneScale(
        lanes, count, offset, n, &ug_filter_allpass::ProcessModulated,
        [&](auto scale) { RunScale<V, decltype(scale)::value>(lanes, count, offset, n); });
  }
  template <typename V, std::int16_t kFreqScale>
  static void RunScale(ug_filter_allpass* const* lanes, int count, int offset, int n) {
    using T = ug_filter_allpass;
    constexpr int kWidth = V::kWidth;
    // These return references, so the same two accessors serve the gather at the start and the
    // scatter at the end.
    const auto state = [](T& m) -> all_pass::State& { return m.state_; };
    const auto coefficients = [](T& m) -> all_pass::Coefficients& { return m.coefficients_; };
    const all_pass::Rates rates = lanes[0]->rates_;
    const kit::LaneIn<V> in(lanes, &T::signal_, offset);
    const kit::LaneIn<V> pitch(lanes, &T::pitch_, offset);
    const kit::LaneIn<V> resonance(lanes, &T::resonance_, offset);
    const kit::LaneOut<V> out(lanes, &T::output_, offset);
    all_pass::StateT<V> s = kit::GatherStruct<all_pass::StateT, V>(lanes, state);
    // Every sample overwrites c, so the gathered values matter only when n is 0: the scatter then
    // writes back what was there.
    all_pass::CoefficientsT<V> c =
        kit::GatherStruct<all_pass::CoefficientsT, V>(lanes, coefficients);
    int i = 0;
    for (; i + kWidth <= n; i += kWidth) {
      V x[kWidth], p[kWidth], r[kWidth];
      in.LoadTransposed(i, x);
      pitch.LoadTransposed(i, p);
      resonance.LoadTransposed(i, r);
      for (int j = 0; j < kWidth; ++j) {
        c = all_pass::CalcLanes<kFreqScale>(rates, p[j], r[j]);
        // x[j] is read as input and then reused for the output, which the transposed store below
        // spreads over the clones' buffers. The pass-through case is decided per sample, since the
        // coefficients change with each one.
        x[j] = all_pass::StepOrPass(s, c, x[j]);
      }
      out.StoreTransposed(i, x);
    }
    for (; i < n; ++i) {
      c = all_pass::CalcLanes<kFreqScale>(rates, pitch.Load(i), resonance.Load(i));
      out.Store(i, all_pass::StepOrPass(s, c, in.Load(i)));
    }
    // The last coefficients go back to each clone because its decay watch tests with them.
    kit::ScatterStruct(c, lanes, count, coefficients);
    kit::ScatterStruct(s, lanes, count, state);
  }
};

// Held coefficients: a lane whose a2 rounds to 1 passes its input and ends with its state
// cleared, as ProcessFixed does.
struct ug_filter_allpass::FixedLanes {
  template <typename V>
  static void Run(ug_filter_allpass* const* lanes, int count, int offset, int n) {
    using T = ug_filter_allpass;
    const auto state = [](T& m) -> all_pass::State& { return m.state_; };
    const auto coefficients = [](T& m) -> all_pass::Coefficients& { return m.coefficients_; };
    const kit::LaneIn<V> in(lanes, &T::signal_, offset);
    const kit::LaneOut<V> out(lanes, &T::output_, offset);
    all_pass::StateT<V> s = kit::GatherStruct<all_pass::StateT, V>(lanes, state);
    const all_pass::CoefficientsT<V> c =
        kit::GatherStruct<all_pass::CoefficientsT, V>(lanes, coefficients);
    // Lanes may differ, one clone passing its input while its neighbour filters, so the choice is
    // made lane by lane inside the step. ProcessFixed can make it once per run.
    filter::StepLanes(in, out, n, [&](V x) { return all_pass::StepOrPass(s, c, x); });
    kit::ScatterStruct(s, lanes, count, state);
  }
};

int ug_filter_allpass::Open() {
  const float rate = master != nullptr ? master->GetSampleRate() : 44100.0f;
  // The entries are a function of u alone, so the key is a constant and carries no sample rate,
  // unlike that of the one-pole table.
  auto tables = filter::SharedTables<2>(*this, {u"ug_filter_allpass A", u"ug_filter_allpass B"}, -1,
                                        [](float u) { return all_pass::TableEntries(u); });
  table_a_ = tables[0];
  table_b_ = tables[1];
  rates_.sample_rate = rate;
  // Bare pointers into the two tables held by this module; the coefficient functions reach the
  // tables through rates_ only.
  rates_.a_table = table_a_.data();
  rates_.b_table = table_b_.data();
  ug_base::Open();
  state_ = {};
  // The modulated road is a valid start whatever the inputs do, since it derives its coefficients
  // from the buffers and does not need coefficients_ to be set.
  SetProcess(&ug_filter_allpass::ProcessModulated,
             kit::GroupForm<ug_filter_allpass, ModulatedLanes>);
  return 0;
}

void ug_filter_allpass::CalcCoefficients(float pitch, float resonance) {
  // The scale becomes a compile-time constant inside the lambda, and both inputs go in together
  // even when only one has changed.
  coefficients_ = filter::OnScale(freq_scale_, [&](auto scale) {
    return all_pass::Calc<decltype(scale)::value>(rates_, pitch, resonance);
  });
}

void ug_filter_allpass::OnPlugStateChange(SampleTime, connector* wire, state_type) {
  const int changed = filter::ChangedInput(*this, wire);
  // ProcessFixed takes coefficients_ as it finds them, so they must be current before it runs. If
  // an input streams, the modulated road replaces them from its first sample on.
  if (changed < 0 || changed == kPitch || changed == kResonance || changed == kFreqScale) {
    CalcCoefficients(GetPlug(kPitch)->GetCurrentSample(), GetPlug(kResonance)->GetCurrentSample());
  }
  if (changed == kSignal) GetPlug(kOutput)->SetState(clock, ST_RUN);
  // A streaming "Resonance" moves the coefficients as a streaming "Pitch" does.
  if (GetPlug(kPitch)->state == ST_RUN || GetPlug(kResonance)->state == ST_RUN) {
    SetProcess(&ug_filter_allpass::ProcessModulated,
               kit::GroupForm<ug_filter_allpass, ModulatedLanes>);
  } else {
    SetProcess(&ug_filter_allpass::ProcessFixed, kit::GroupForm<ug_filter_allpass, FixedLanes>);
  }
  if (watch_.Start()) WatchDecay();
}

void ug_filter_allpass::WatchDecay() {
  const SampleTime second = filter::OneSecond(rates_.sample_rate);
  filter::WatchDecay<filter::Rest::kAfterOneSubBlock>(
      *this, watch_, {second, second},
      [this] {
        // A NaN in either value would spread through the recursion and keep the settled test false
        // for good, so each is reset by itself.
        if (!std::isfinite(state_.w1)) state_.w1 = 0.0f;
        if (!std::isfinite(state_.w2)) state_.w2 = 0.0f;
      },
      [this](float x) {
        const all_pass::Coefficients& c = coefficients_;
        // The recursion's new term for the held input x. If it equals w1 the recursion has stopped
        // moving, as at x = 0 with both states 0; otherwise w1 and w2 must nearly agree: 0.8 and
        // 0.800001 differ by 1e-6, under the 1.5e-6 limit.
        const float w = filter::Flush((c.a1 * state_.w1 + x) - c.a2 * state_.w2);
        const bool settled = w == state_.w1 || std::fabs(state_.w1 - state_.w2) <
                                                   ug_filter_allpass_cpp::kAllpassSettledDistance;
        // At rest the output is the input itself, so x is kept rather than a value worked out from
        // the state.
        if (settled) held_ = x;
        return settled;
      });
}

// Process functions. Each keeps the state in locals for the run and stores it back at its end.
template <std::int16_t kFreqScale>
void ug_filter_allpass::RunModulated(int buffer_offset, int sample_count) {
  const float* in = signal_ + buffer_offset;
  const float* pitch = pitch_ + buffer_offset;
  const float* resonance = resonance_ + buffer_offset;
  float* out = output_ + buffer_offset;
  const all_pass::Rates rates = rates_;
  all_pass::State s = state_;
  all_pass::Coefficients c = coefficients_;
  int i = 0;
  // The coefficients of a chunk first (the table road four samples at once), then its steps: the
  // coefficients stay off the recursion's chain and the processor overlaps them freely.
  constexpr int kChunk = 32;
  // Aligned for groups of four floats: k rises by 4, so a1 + k and a2 + k stay on 16-byte
  // boundaries.
  alignas(16) float a1[kChunk];
  alignas(16) float a2[kChunk];
  for (; i + kChunk <= sample_count; i += kChunk) {
    bool tables = true;
    // One negative pitch among the 32 sends the whole chunk to the per-sample computation below.
    // The && skips the remaining checks once one group has failed.
    for (int k = 0; k < kChunk; k += 4) tables = tables && all_pass::AllNotNegative(pitch + i + k);
    if (tables) {
      for (int k = 0; k < kChunk; k += 4) {
        all_pass::CalcFromTables4<kFreqScale>(rates, pitch + i + k, resonance + i + k, a1 + k,
                                              a2 + k);
      }
    } else {
      for (int j = 0; j < kChunk; ++j) {
        const all_pass::Coefficients one =
            all_pass::Calc<kFreqScale>(rates, pitch[i + j], resonance[i + j]);
        a1[j] = one.a1;
        a2[j] = one.a2;
      }
    }
    // The steps stay strictly in order, because each needs the state left by the one before.
    for (int j = 0; j < kChunk; ++j) {
      out[i + j] = all_pass::StepOrPass(s, {a1[j], a2[j]}, in[i + j]);
    }
    // Keeps c right when no tail follows. With 70 samples two chunks cover 64 and the loop below
    // does 6; with exactly 64 it does none, and these are the coefficients stored.
    c = {a1[kChunk - 1], a2[kChunk - 1]};
  }
  for (; i < sample_count; ++i) {
    c = all_pass::Calc<kFreqScale>(rates, pitch[i], resonance[i]);
    out[i] = all_pass::StepOrPass(s, c, in[i]);
  }
  coefficients_ = c;
  state_ = s;
}

void ug_filter_allpass::ProcessModulated(int buffer_offset, int sample_count) {
  // The scale is resolved once per run, so the sample loops carry no test of it.
  filter::OnScale(freq_scale_, [&](auto scale) {
    RunModulated<decltype(scale)::value>(buffer_offset, sample_count);
  });
}

void ug_filter_allpass::ProcessFixed(int buffer_offset, int sample_count) {
  const float* in = signal_ + buffer_offset;
  float* out = output_ + buffer_offset;
  const all_pass::Coefficients c = coefficients_;
  // One test covers the run because the coefficients are held. The state does not advance while
  // the input passes through, so it is cleared: old values would otherwise enter the output once
  // the coefficients change.
  if (all_pass::IsIdentity(c)) {
    for (int i = 0; i < sample_count; ++i) out[i] = in[i];
    state_ = {};
    return;
  }
  all_pass::State s = state_;
  // The plain step is enough here, since the identity case has already returned.
  for (int i = 0; i < sample_count; ++i) out[i] = all_pass::Step(s, c, in[i]);
  state_ = s;
}

void ug_filter_allpass::ProcessStatic(int buffer_offset, int sample_count) {
  float* out = output_ + buffer_offset;
  const float value = held_;
  for (int i = 0; i < sample_count; ++i) out[i] = value;
  // The stop takes effect at the first sample after this run, so the values just written still
  // belong to the running state.
  if (CountStaticDown(sample_count)) GetPlug(kOutput)->SetState(clock + sample_count, ST_STOP);
}

// Registration.
const kit::ModuleType ug_filter_allpass::kType{
    .id = u"All Pass",
    .class_name = u"ug_filter_allpass",
    .name_string_id = 467,
    .group_string_id = 301,
    .flags = CF_STRUCTURE_VIEW,
};
