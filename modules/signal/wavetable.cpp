#include "modules/signal/wavetable.h"

#include <cmath>
#include <mutex>

#include "engine/float_to_int.h"
#include "engine/ug_base.h"

namespace wavetable_cpp {
namespace {

struct Partials {
  std::vector<int> harmonic;
  std::vector<float> amplitude;  // raw amplitude x scale x 0.5
};

Partials PartialsOf(int shape) {
  Partials p;
  auto add = [&p](int h, double raw, double scale) {
    p.harmonic.push_back(h);
    p.amplitude.push_back(static_cast<float>(raw * scale * 0.5));
  };
  switch (shape) {
    case kShapeSine:
    case kShapeCosine:
      add(1, 1.0, 1.0);
      break;
    case kShapeSaw:
      for (int i = 0; i < 256; ++i) add(i + 1, -1.0 / (i + 1), 0.64);
      break;
    case kShapeTriangle:
      for (int i = 0; i < 128; ++i) {
        const int h = 2 * i + 1;
        add(h, (i % 2 == 0 ? 1.0 : -1.0) / (static_cast<double>(h) * h), 0.81);
      }
      break;
    default:
      break;
  }
  return p;
}

// Weight factor of the partial of harmonic h in a table of `count` partials: half a cosine
// window, 1 at the fundamental falling towards 0.08 at the top. The angle, the cosine and the
// factor are single-precision values.
float SmoothFactor(int h, int count) {
  constexpr float kPi = 3.1415927f;
  const auto angle = static_cast<float>(static_cast<double>(kPi) * (h - 1) / count);
  const float cosine = std::cos(angle);
  return static_cast<float>(0.54 + 0.46 * static_cast<double>(cosine));
}

// A table of partials 0..k with weights w: entry l = the sum, from the highest partial down, of
// f(h x l x 2 pi / 512) x w in double precision (2 pi the single-precision 6.2831855), f being
// cos for the cosine shape and sin otherwise.
void FillTable(Uwavetable& table, const Partials& partials, const std::vector<float>& weight, int k,
               bool cosine) {
  const double step = static_cast<double>(6.2831855f) / 512.0;
  table.SetSize(kWavetableSize);
  for (int l = 0; l < kWavetableSize; ++l) {
    double sum = 0.0;
    for (int i = k; i >= 0; --i) {
      const double angle = static_cast<double>(partials.harmonic[i]) * l * step;
      sum += (cosine ? std::cos(angle) : std::sin(angle)) * static_cast<double>(weight[i]);
    }
    table.SetValue(l, static_cast<float>(sum));
  }
  table.initialised = true;
}

std::uint32_t TruncateIncrement(double limit) {
  return static_cast<std::uint32_t>(limit);  // every limit lies in 0..2^31
}

}  // namespace
}  // namespace wavetable_cpp

void BuildWavetableBank(WavetableBank& bank, int shape, bool smooth) {
  bank.clear();
  const wavetable_cpp::Partials partials = wavetable_cpp::PartialsOf(shape);
  const int n = static_cast<int>(partials.harmonic.size());
  if (n == 0) return;
  const double half_octave = std::exp(std::log(2.0) * 6.0 / 12.0);
  const double down_tone = 1.0 / std::exp(2.0 * std::log(2.0) / 12.0);  // 2^(-1/6)
  const double down_semitone = 1.0 / std::exp(std::log(2.0) / 12.0);    // 2^(-1/12)
  std::vector<float> weight(partials.amplitude);
  int k = 0;  // the highest partial of the table being built
  for (;;) {
    int next = n;
    if (k < n - 1) {
      next = k + 1;
      while (next < n - 1 && partials.harmonic[next] < partials.harmonic[k] * half_octave) ++next;
    }
    bank.insert(bank.begin(), Uwavetable());
    Uwavetable& table = bank.front();
    const double limit = 2147483648.0 / partials.harmonic[k] * down_tone;
    table.max_increment = wavetable_cpp::TruncateIncrement(limit);
    if (bank.size() > 1) {
      // The poorer table built before is taken from this table's limit up, and kept down to a
      // semitone below it.
      bank[1].min_increment = table.max_increment;
      bank[1].keep_min_increment = wavetable_cpp::TruncateIncrement(limit * down_semitone);
    }
    for (int i = 0; i <= k; ++i) {
      weight[i] =
          smooth ? partials.amplitude[i] * wavetable_cpp::SmoothFactor(partials.harmonic[i], k + 1)
                 : partials.amplitude[i];
    }
    wavetable_cpp::FillTable(table, partials, weight, k, shape == kShapeCosine);
    if (next >= n) break;
    k = next;
  }
  bank.front().min_increment = 0;
  bank.front().keep_min_increment = 0;
}

namespace wavetable_cpp {
namespace {

const WavetableBank& BuiltOnce(std::once_flag& once, WavetableBank& bank, int shape, bool smooth) {
  std::call_once(once, [&] { BuildWavetableBank(bank, shape, smooth); });
  return bank;
}

}  // namespace
}  // namespace wavetable_cpp

const WavetableBank& SineBank() {
  static std::once_flag once;
  static WavetableBank bank;
  return wavetable_cpp::BuiltOnce(once, bank, kShapeSine, true);
}

const WavetableBank& SawBankSmooth() {
  static std::once_flag once;
  static WavetableBank bank;
  return wavetable_cpp::BuiltOnce(once, bank, kShapeSaw, true);
}

const WavetableBank& SawBank() {
  static std::once_flag once;
  static WavetableBank bank;
  return wavetable_cpp::BuiltOnce(once, bank, kShapeSaw, false);
}

const WavetableBank& TriangleBank() {
  static std::once_flag once;
  static WavetableBank bank;
  return wavetable_cpp::BuiltOnce(once, bank, kShapeTriangle, false);
}

const WavetableBank& CosineBank() {
  static std::once_flag once;
  static WavetableBank bank;
  return wavetable_cpp::BuiltOnce(once, bank, kShapeCosine, true);
}

const Uwavetable& SilenceTable() {
  static std::once_flag once;
  static Uwavetable table;
  std::call_once(once, [] {
    table.SetSize(kWavetableSize);
    table.initialised = true;
    table.keep_min_increment = table.min_increment = SineBank().front().max_increment;
    table.max_increment = 0xFFFFFFFFu;
  });
  return table;
}

void FillOscPitchLookup(ULookup_Integer& table, float sample_rate) {
  table.SetSize(kOscPitchLookupSize);
  for (int i = 0; i < kOscPitchLookupSize; ++i) {
    const auto v = static_cast<float>(0.8 + i * 0.1 / 512.0);
    const auto exponent = static_cast<float>(10.0 * static_cast<double>(v) - 5.0);
    // The power in double precision, rounded once: the same bits whatever libm's powf does.
    const auto power = static_cast<float>(std::pow(2.0, static_cast<double>(exponent)));
    const float hz = 440.0f * power;
    table.SetValue(i, static_cast<std::int32_t>(FrequencyToIncrement(hz, sample_rate)));
  }
  table.initialised = true;
}

ULookup_Integer* GetOscPitchLookup(ug_base* module) {
  const float rate = module->master != nullptr ? module->master->GetSampleRate() : 0.0f;
  ULookup_Integer* table =
      module->GetSharedLookupInteger(u"osc pitch lookup", TruncateSaturate32(rate));
  if (table != nullptr && !table->initialised) FillOscPitchLookup(*table, rate);
  return table;
}
