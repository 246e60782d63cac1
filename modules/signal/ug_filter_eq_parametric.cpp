#include "modules/signal/ug_filter_eq_parametric.h"

#include <cmath>

#include "engine/module_registry.h"

namespace parametric_eq {

double GainFactor(float boost) {
  const float gain_db = 100.0f * boost;
  return std::pow(10.0, static_cast<double>(gain_db) / 40.0);
}

Coefficients Calc(double sample_rate, std::int16_t freq_scale, float pitch, float resonance,
                  double a, Raw* raw) {
  // Bandwidth in octaves and frequency in Hz, negative values taken as 0 (NaN stays NaN and
  // ends in the identity below).
  double bandwidth = 10.0 * static_cast<double>(resonance);
  if (bandwidth < 0.0) bandwidth = 0.0;
  double hz = freq_scale == filter::kVoltsPerKhz
                  ? 10000.0 * static_cast<double>(pitch)
                  : 440.0 * std::exp2(10.0 * static_cast<double>(pitch) - 5.0);
  if (hz < 0.0) hz = 0.0;
  const double w0 = 6.2831854820251465 * hz / sample_rate;
  const double sn = std::sin(w0);
  const double cs = std::cos(w0);
  const double alpha = sn * std::sinh(0.34657359027997264 * bandwidth * w0 / sn);

  Raw r;
  r.b0 = static_cast<float>(1.0 + alpha * a);
  r.b1 = static_cast<float>(-2.0 * cs);
  r.b2 = static_cast<float>(1.0 - alpha * a);
  r.a0 = static_cast<float>(1.0 + alpha / a);
  r.a1 = static_cast<float>(-2.0 * cs);
  r.a2 = static_cast<float>(1.0 - alpha / a);
  if (raw != nullptr) *raw = r;

  Coefficients c;
  c.b0 = r.b0 / r.a0;
  c.b1 = r.b1 / r.a0;
  c.b2 = r.b2 / r.a0;
  c.a1 = r.a1 / r.a0;
  c.a2 = r.a2 / r.a0;
  const bool finite = std::isfinite(c.b0) && std::isfinite(c.b1) && std::isfinite(c.b2) &&
                      std::isfinite(c.a1) && std::isfinite(c.a2);
  // Not finite, or a pole radius of 1 or more (a2 / a0 < 1 fails for NaN too): the identity.
  if (!finite || !(c.a2 < 1.0f)) return Coefficients{};
  return c;
}

}  // namespace parametric_eq

// Pins. "Mode" keeps the pin order of stored designs and is never read.
void ug_filter_eq_parametric::ListInterface(kit::PinList& pins) {
  kit::Declare(
      pins,
      {
          filter::SignalIn(&signal_),
          filter::PitchIn(&pitch_),
          filter::ResonanceIn(&resonance_),
          filter::FilterOut(u"Output", &output_),
          kit::EnumIn(u"Mode", &mode_, u"4 Pole LP").Default(u"0").Notes(u"Not used at present"),
          kit::AudioIn(u"Boost/Cut", &boost_, IO_NON_LINEAR_AUDIO_IN)
              .Default(u"0")
              .Metadata(u"10,-10,10,-10")
              .Notes(u"For Parametric Filters, +ve = boost, -ve = cut. NOT USED AT PRESENT"),
          filter::FreqScaleIn(&freq_scale_),
      });
}

int ug_filter_eq_parametric::Open() {
  sample_rate_ = master != nullptr ? master->GetSampleRate() : 44100.0f;
  ug_base::Open();
  state_ = {};
  held_ = 0.0f;
  SetProcess(&ug_filter_eq_parametric::ProcessModulated);
  return 0;
}

void ug_filter_eq_parametric::CalcCoefficients(float pitch, float resonance, float boost) {
  coefficients_ = parametric_eq::Calc(sample_rate_, freq_scale_, pitch, resonance,
                                      parametric_eq::GainFactor(boost), &raw_);
}

void ug_filter_eq_parametric::OnPlugStateChange(SampleTime, connector* wire, state_type) {
  const int changed = filter::ChangedInput(*this, wire);
  if (changed < 0 || changed == kBoostCut || changed == kResonance || changed == kPitch ||
      changed == kFreqScale) {
    CalcCoefficients(GetPlug(kPitch)->GetCurrentSample(), GetPlug(kResonance)->GetCurrentSample(),
                     GetPlug(kBoostCut)->GetCurrentSample());
  }
  if (changed == kSignal) {
    GetPlug(kOutput)->SetState(clock, ST_RUN);
    // Only "Signal" starts the watcher, a second on.
    if (watch_.Start()) {
      ScheduleCall(clock + filter::OneSecond(static_cast<float>(sample_rate_)),
                   &ug_filter_eq_parametric::WatchDecay);
    }
  }
  // A streaming "Resonance" or "Boost/Cut" moves the coefficients as a streaming "Pitch" does.
  if (GetPlug(kPitch)->state == ST_RUN || GetPlug(kResonance)->state == ST_RUN ||
      GetPlug(kBoostCut)->state == ST_RUN) {
    SetProcess(&ug_filter_eq_parametric::ProcessModulated);
  } else {
    SetProcess(&ug_filter_eq_parametric::ProcessFixed,
               kit::GroupForm<ug_filter_eq_parametric, FixedLanes>);
  }
}

void ug_filter_eq_parametric::WatchDecay() {
  const SampleTime second = filter::OneSecond(static_cast<float>(sample_rate_));
  filter::WatchDecay<filter::Rest::kAfterOneSubBlock>(
      *this, watch_, {second, second},
      [this] {
        for (float* word : {&state_.x1, &state_.x2, &state_.y1, &state_.y2, &held_}) {
          if (!std::isfinite(*word)) *word = 0.0f;
        }
      },
      // A held "Signal" settles at once: the module holds the input.
      [this](float x) {
        held_ = x;
        return true;
      });
}

// Process functions. Each keeps the state in locals for the run and stores it back at its end.
void ug_filter_eq_parametric::ProcessModulated(int buffer_offset, int sample_count) {
  const float* in = signal_ + buffer_offset;
  const float* pitch = pitch_ + buffer_offset;
  const float* resonance = resonance_ + buffer_offset;
  const float* boost = boost_ + buffer_offset;
  float* out = output_ + buffer_offset;
  parametric_eq::State s = state_;
  // The gain factor (a power) follows "Boost/Cut", which seldom moves with "Pitch": it is
  // computed again only when the boost sample changes.
  float boost_seen = boost[0];
  double a = parametric_eq::GainFactor(boost_seen);
  for (int i = 0; i < sample_count; ++i) {
    if (boost[i] != boost_seen) {
      boost_seen = boost[i];
      a = parametric_eq::GainFactor(boost_seen);
    }
    coefficients_ =
        parametric_eq::Calc(sample_rate_, freq_scale_, pitch[i], resonance[i], a, &raw_);
    out[i] = parametric_eq::Step(s, coefficients_, in[i]);
  }
  state_ = s;
}

void ug_filter_eq_parametric::ProcessFixed(int buffer_offset, int sample_count) {
  const float* in = signal_ + buffer_offset;
  float* out = output_ + buffer_offset;
  const parametric_eq::Coefficients c = coefficients_;
  parametric_eq::State s = state_;
  for (int i = 0; i < sample_count; ++i) out[i] = parametric_eq::Step(s, c, in[i]);
  state_ = s;
}

// The group form of ProcessFixed: the same steps in lanes, each clone's coefficients and state
// gathered at the start and its state scattered back at the end. It reads neither the rate nor
// "Freq Scale", so any clones of one filter may share it.
struct ug_filter_eq_parametric::FixedLanes {
  template <typename V>
  static void Run(ug_filter_eq_parametric* const* lanes, int count, int offset, int n) {
    using T = ug_filter_eq_parametric;
    const auto state = [](T& m) -> parametric_eq::State& { return m.state_; };
    const auto coefficients = [](T& m) -> parametric_eq::Coefficients& { return m.coefficients_; };
    const kit::LaneIn<V> in(lanes, &T::signal_, offset);
    const kit::LaneOut<V> out(lanes, &T::output_, offset);
    parametric_eq::StateT<V> s = kit::GatherStruct<parametric_eq::StateT, V>(lanes, state);
    const parametric_eq::CoefficientsT<V> c =
        kit::GatherStruct<parametric_eq::CoefficientsT, V>(lanes, coefficients);
    filter::StepLanes(in, out, n, [&](V x) { return parametric_eq::Step(s, c, x); });
    kit::ScatterStruct(s, lanes, count, state);
  }
};

void ug_filter_eq_parametric::ProcessStatic(int buffer_offset, int sample_count) {
  float* out = output_ + buffer_offset;
  const float value = held_;
  for (int i = 0; i < sample_count; ++i) out[i] = value;
  if (CountStaticDown(sample_count)) GetPlug(kOutput)->SetState(clock, ST_STOP);
}

// Registration.
const kit::ModuleType ug_filter_eq_parametric::kType{
    .id = u"Parametric EQ",
    .class_name = u"ug_filter_eq_parametric",
    .name_string_id = 509,
    .group_string_id = 32829,
    .flags = CF_STRUCTURE_VIEW,
};
