// The band-limited banks, the silence table, the pitch lookup and the pitch conversions: each
// bank's tables hold exactly their harmonics at the windowed amplitudes, the increment limits
// follow the formulas, and the octave conversion shifts as the rules say at every edge.
#include "modules/signal/wavetable.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "engine/ug_base.h"
#include "engine/wv_audio_master.h"

namespace wavetable_test {
namespace {

struct BankCase {
  const char* name;
  const WavetableBank& (*bank)();
  std::vector<int> highest;  // highest harmonic per table, richest first
  bool cosine;
  bool smooth;
  bool odd_only;  // triangle: odd harmonics, +-1 / h^2, scale 0.81
  bool single;    // one partial of 0.5
};

// Amplitude the series gives harmonic h before weighting (0 when the series has none).
double SeriesAmplitude(const BankCase& c, int h) {
  if (c.single) return h == 1 ? 0.5 : 0.0;
  if (c.odd_only) {
    if (h % 2 == 0) return 0.0;
    const int i = (h - 1) / 2;
    return (i % 2 == 0 ? 1.0 : -1.0) / (static_cast<double>(h) * h) * 0.81 * 0.5;
  }
  return -1.0 / h * 0.64 * 0.5;
}

// The partial count of a table whose highest harmonic is h.
int PartialCount(const BankCase& c, int h) { return c.odd_only ? (h + 1) / 2 : h; }

std::uint32_t LimitFor(int h) {
  return static_cast<std::uint32_t>(2147483648.0 / h * std::pow(2.0, -1.0 / 6.0));
}
std::uint32_t KeepLimitFor(int h) {
  return static_cast<std::uint32_t>(2147483648.0 / h * std::pow(2.0, -1.0 / 6.0) *
                                    std::pow(2.0, -1.0 / 12.0));
}

// Signed amplitude of harmonic h in the 512-point cycle: the sine part (or the cosine part for
// the cosine bank), and the part of the other phase, which must be 0.
struct Bin {
  double in_phase;    // the cosine's amplitude
  double quadrature;  // the sine's amplitude
};
Bin AmplitudeAt(const float* table, int h) {
  double re = 0.0, im = 0.0;
  for (int n = 0; n < 512; ++n) {
    const double angle = 2.0 * std::numbers::pi * ((static_cast<long>(h) * n) % 512) / 512.0;
    re += table[n] * std::cos(angle);
    im -= table[n] * std::sin(angle);
  }
  return {re * 2.0 / 512.0, -im * 2.0 / 512.0};
}

TEST(WavetableTest, EveryBankHoldsItsHarmonicsAtTheWindowedAmplitudesAndItsLimits) {
  const BankCase cases[] = {
      {"saw smooth",
       &SawBankSmooth,
       {256, 210, 148, 104, 73, 51, 36, 25, 17, 12, 8, 5, 3, 2, 1},
       false,
       true,
       false,
       false},
      {"saw",
       &SawBank,
       {256, 210, 148, 104, 73, 51, 36, 25, 17, 12, 8, 5, 3, 2, 1},
       false,
       false,
       false,
       false},
      {"triangle",
       &TriangleBank,
       {255, 231, 163, 115, 81, 57, 39, 27, 19, 13, 9, 5, 3, 1},
       false,
       false,
       true,
       false},
      {"sine", &SineBank, {1}, false, true, false, true},
      {"cosine", &CosineBank, {1}, true, true, false, true},
  };
  for (const BankCase& c : cases) {
    SCOPED_TRACE(c.name);
    const WavetableBank& bank = c.bank();
    ASSERT_EQ(bank.size(), c.highest.size());
    for (std::size_t t = 0; t < bank.size(); ++t) {
      SCOPED_TRACE("table " + std::to_string(t));
      const Uwavetable& table = bank[t];
      const int h = c.highest[t];
      ASSERT_EQ(table.size, kWavetableSize);
      EXPECT_TRUE(table.initialised);
      EXPECT_NEAR(table.max_increment, LimitFor(h), 1.0);
      if (t == 0) {
        EXPECT_EQ(table.min_increment, 0u);
        EXPECT_EQ(table.keep_min_increment, 0u);
      } else {
        EXPECT_EQ(table.min_increment, bank[t - 1].max_increment);
        EXPECT_NEAR(table.keep_min_increment, KeepLimitFor(c.highest[t - 1]), 1.0);
        EXPECT_LT(table.keep_min_increment, table.min_increment);
      }
      const int count = PartialCount(c, h);
      for (int harmonic = 1; harmonic < 256; ++harmonic) {
        double expected = harmonic <= h ? SeriesAmplitude(c, harmonic) : 0.0;
        if (c.smooth && expected != 0.0) {
          expected *= 0.54 + 0.46 * std::cos(std::numbers::pi * (harmonic - 1) / count);
        }
        const Bin bin = AmplitudeAt(table.data(), harmonic);
        const double wanted = c.cosine ? bin.in_phase : bin.quadrature;
        const double other = c.cosine ? bin.quadrature : bin.in_phase;
        ASSERT_NEAR(wanted, expected, 1e-6) << "harmonic " << harmonic;
        ASSERT_NEAR(other, 0.0, 1e-6) << "harmonic " << harmonic;
      }
      EXPECT_NEAR(AmplitudeAt(table.data(), 0).in_phase, 0.0, 1e-6) << "no DC";
      // Entry 512 starts the next cycle, up to the single-precision 2 pi of the series.
      EXPECT_NEAR(table.data()[512], table.data()[0], 2e-5);
    }
  }
  // The saw rises from -0.5 to 0.5 over the cycle; the triangle and the sine peak at 0.5.
  // (0.16 (x - pi) for the saw over x in 0..2 pi).
  EXPECT_NEAR(SawBank().front().data()[128], -0.16 * std::numbers::pi / 2, 2e-3);
  EXPECT_NEAR(SawBank().front().data()[256], 0.0, 1e-6);
  EXPECT_NEAR(TriangleBank().front().data()[128], 0.5, 2e-3);
  EXPECT_NEAR(SineBank().front().data()[128], 0.5, 1e-6);
}

TEST(WavetableTest, SilenceTableIsZerosServingEveryIncrementAboveTheSine) {
  const Uwavetable& silence = SilenceTable();
  ASSERT_EQ(silence.size, kWavetableSize);
  EXPECT_TRUE(silence.initialised);
  for (int i = 0; i < kWavetableSize; ++i) ASSERT_EQ(silence.data()[i], 0.0f) << i;
  EXPECT_EQ(silence.max_increment, 0xFFFFFFFFu);
  EXPECT_EQ(silence.min_increment, SineBank().front().max_increment);
  EXPECT_EQ(silence.keep_min_increment, SineBank().front().max_increment);
  EXPECT_EQ(SawBankSmooth().back().max_increment, SineBank().front().max_increment)
      << "the fundamental alone is served up to 0.4454 x the rate";
  EXPECT_NEAR(SineBank().front().max_increment / 4294967296.0, 0.4454, 1e-4);
}

TEST(WavetableTest, BuildingAnUnknownShapeEmptiesTheBank) {
  WavetableBank bank;
  BuildWavetableBank(bank, kShapeSine, true);
  ASSERT_EQ(bank.size(), 1u);
  BuildWavetableBank(bank, 3, true);
  EXPECT_TRUE(bank.empty());
}

// Entry i is the increment of 3520 x 2^(i/512) Hz. Against the same single-precision steps it is
// exact within 1e-7 (libm's power may differ by an ulp); v itself is a single-precision value,
// which puts entries up to 2e-7 off the exact curve.
TEST(WavetableTest, PitchLookupIsOneOctaveFromEightVoltsPerEngineRate) {
  for (const float rate : {44100.0f, 48000.0f, 96000.0f}) {
    SCOPED_TRACE(rate);
    ULookup_Integer lookup;
    FillOscPitchLookup(lookup, rate);
    ASSERT_EQ(lookup.size, kOscPitchLookupSize);
    EXPECT_TRUE(lookup.initialised);
    EXPECT_EQ(static_cast<std::uint32_t>(lookup.GetValue(0)), FrequencyToIncrement(3520.0, rate))
        << "8 V is 3520 Hz exactly";
    for (int i = 0; i < kOscPitchLookupSize; ++i) {
      const auto v = static_cast<float>(0.8 + i * 0.1 / 512.0);
      const auto exponent = static_cast<float>(10.0 * v - 5.0);
      const auto hz = static_cast<float>(440.0f * static_cast<float>(std::pow(2.0, exponent)));
      const double model = std::trunc(hz * 4294967296.0 / rate + 0.5);
      const double exact = 3520.0 * std::pow(2.0, i / 512.0) * 4294967296.0 / rate;
      const auto entry = static_cast<std::uint32_t>(lookup.GetValue(i));
      ASSERT_NEAR(entry, model, model * 1e-7 + 1.0) << i;
      ASSERT_NEAR(entry, exact, exact * 3e-7) << i;
    }
  }
  // Rates too low for 32 bits hold the largest increment.
  ULookup_Integer low;
  FillOscPitchLookup(low, 4000.0f);
  EXPECT_EQ(static_cast<std::uint32_t>(low.GetValue(513)), 0xFFFFFFFFu);
}

TEST(WavetableTest, EachEngineGetsAPitchLookupForItsOwnRate) {
  WvAudioMaster a, b;
  a.SetSampleRate(44100.0f);
  b.SetSampleRate(48000.0f);
  ug_base on_a(&a), on_b(&b), also_on_a(&a);
  ULookup_Integer* lookup_a = GetOscPitchLookup(&on_a);
  ULookup_Integer* lookup_b = GetOscPitchLookup(&on_b);
  ASSERT_NE(lookup_a, nullptr);
  ASSERT_NE(lookup_b, nullptr);
  EXPECT_NE(lookup_a, lookup_b);
  EXPECT_EQ(GetOscPitchLookup(&also_on_a), lookup_a);
  EXPECT_EQ(static_cast<std::uint32_t>(lookup_a->GetValue(0)),
            FrequencyToIncrement(3520.0, 44100.0f));
  EXPECT_EQ(static_cast<std::uint32_t>(lookup_b->GetValue(0)),
            FrequencyToIncrement(3520.0, 48000.0f));
  ug_base lone;
  EXPECT_EQ(GetOscPitchLookup(&lone), nullptr) << "no engine, no shared tables";
}

// Exact results given the lookup: 8 V reads entry 0, every volt down halves, every volt up
// doubles; shifts of 32 bits or more, and left shifts that lose bits, give the defined limits,
// never a machine shift (which would keep the low bits of the count). Pitches are single-precision
// values: 0.8 is 8.0000001 V (just above entry 0), -2.3 is -22.9999995 V (a shift of 31), -2.4 is
// -24.000001 V (33) and -3.3 is -32.9999995 V (41).
TEST(WavetableTest, OctavePitchToIncrementShiftsByTheVoltage) {
  ULookup_Integer real;
  FillOscPitchLookup(real, 44100.0f);
  auto entry = [&real](int i) { return static_cast<std::uint32_t>(real.GetValue(i)); };
  // 0.8 x 10 in double is 8 V and 512 x 2^-32 of a volt: entry 0 plus that share of the step.
  const std::uint32_t just_above_8_volts =
      entry(0) + static_cast<std::uint32_t>((512LL * (entry(1) - entry(0))) >> 23);
  std::vector<std::int32_t> large(kOscPitchLookupSize, static_cast<std::int32_t>(0xF0000000u));
  std::vector<std::int32_t> ones(kOscPitchLookupSize, 1);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    const std::int32_t* lookup;
    float pitch;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {"8 V", real.data(), 0.8f, just_above_8_volts},
      {"5 V: entry 0 >> 3", real.data(), 0.5f, entry(0) >> 3},
      {"7.5 V: entry 256 >> 1", real.data(), 0.75f, entry(256) >> 1},
      {"10 V: entry 0 << 2", real.data(), 1.0f, entry(0) << 2},
      {"0 V: entry 0 >> 8", real.data(), 0.0f, entry(0) >> 8},
      {"-23 V at 44.1 kHz: every entry is below 2^31", real.data(), -2.3f, 0u},
      {"-23 V: a shift of 31 keeps the top bit", large.data(), -2.3f, 1u},
      {"-24 V: a shift of 33", large.data(), -2.4f, 0u},
      {"-25 V: a shift of 33", large.data(), -2.5f, 0u},
      {"-33 V: a shift of 41", large.data(), -3.3f, 0u},
      {"16 V: a shift of 8", ones.data(), 1.6f, 256u},
      {"17 V: a shift of 9", ones.data(), 1.7f, 0xFFFFFFFFu},
      {"17 V, real lookup", real.data(), 1.7f, 0xFFFFFFFFu},
      {"10 V: set bits would be shifted out", large.data(), 1.0f, 0xFFFFFFFFu},
      {"NaN", real.data(), nan, 0xFFFFFFFFu},
      {"NaN, other sign", real.data(), -nan, 0xFFFFFFFFu},
      {"+infinity", real.data(), inf, 0xFFFFFFFFu},
      {"-infinity", real.data(), -inf, 0u},
      {"far above", real.data(), 1e30f, 0xFFFFFFFFu},
      {"far below", real.data(), -1e30f, 0u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OctavePitchToIncrement(c.lookup, c.pitch), c.expected) << c.what;
  }
  // 5 V is 440 Hz within the rounding of the lookup.
  EXPECT_NEAR(OctavePitchToIncrement(real.data(), 0.5f), FrequencyToIncrement(440.0, 44100.0f),
              1.0);
  // Between entries the increment interpolates: half way up the octave is the square root of 2.
  const double half = OctavePitchToIncrement(real.data(), 0.85f);
  EXPECT_NEAR(half / entry(0), std::sqrt(2.0), 2e-6);
}

// The four-lane conversion gives the same bits as the one-lane conversion: at the edges of the
// shifts, for NaN and the infinities, for a million pitches of every kind (bit patterns
// included) and for groups of four in one octave, with lookups of three rates (4 kHz holds the
// largest increment in its top entries).
TEST(WavetableTest, FourLaneConversionMatchesOneLaneBitForBit) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> pitches = {0.8f,  0.5f,  0.75f,  1.0f,  0.0f,  -2.3f,  -2.4f,    -2.5f,
                                -3.3f, 1.6f,  1.7f,   0.9f,  -0.0f, nan,    -nan,     inf,
                                -inf,  1e30f, -1e30f, 0.85f, 1.69f, -2.29f, 52428.8f, -52428.8f};
  std::mt19937 random(16);
  for (int i = 0; i < 1000000; ++i) {
    const std::uint32_t r = random();
    switch (r % 4) {
      case 0:
        pitches.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(random())));
        break;
      case 1:
        pitches.push_back(static_cast<float>(static_cast<std::int32_t>(random())) * 2e-9f);
        break;
      default:
        pitches.push_back(static_cast<float>(static_cast<std::int32_t>(random())) * 1.5e-7f);
        break;
    }
  }
  while (pitches.size() % 4 != 0) pitches.push_back(0.5f);
  // Groups of four in one octave (one shift for all), from -50 V to 20 V.
  for (int group = 0; group < 200000; ++group) {
    const int volts = static_cast<int>(random() % 71) - 50;
    for (int k = 0; k < 4; ++k) {
      const double fraction = static_cast<double>(random()) / 4294967296.0;
      pitches.push_back(static_cast<float>((volts + fraction) / 10.0));
    }
  }
  for (const float rate : {44100.0f, 48000.0f, 4000.0f}) {
    SCOPED_TRACE(rate);
    ULookup_Integer lookup;
    FillOscPitchLookup(lookup, rate);
    for (std::size_t i = 0; i < pitches.size(); i += 4) {
      alignas(16) std::uint32_t lanes[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(lanes),
                      OctavePitchToIncrement4(lookup.data(), _mm_loadu_ps(&pitches[i])));
      for (std::size_t k = 0; k < 4; ++k) {
        ASSERT_EQ(lanes[k], OctavePitchToIncrement(lookup.data(), pitches[i + k]))
            << "pitch " << pitches[i + k] << " (bits " << std::hex
            << std::bit_cast<std::uint32_t>(pitches[i + k]) << ")";
      }
    }
  }
}

TEST(WavetableTest, FrequencyAndKilohertzConversions) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(FrequencyToIncrement(440.0, 44100.0f), 42852281u);  // trunc(440 x 2^32 / 44100 + 0.5)
  EXPECT_EQ(FrequencyToIncrement(-5.0, 44100.0f), 0u);
  EXPECT_EQ(FrequencyToIncrement(nan, 44100.0f), 0u);
  EXPECT_EQ(FrequencyToIncrement(1e9, 44100.0f), 0xFFFFFFFFu);
  struct Case {
    float pitch;
    double hz;
  };
  for (const Case c : {Case{0.1f, 1000.0}, Case{0.0f, 0.0}, Case{-0.3f, 0.0}, Case{nan, 0.0},
                       Case{5.0f, 22050.0}, Case{1.0f, 10000.0}}) {
    SCOPED_TRACE(c.pitch);
    EXPECT_EQ(KilohertzPitchToIncrement(c.pitch, 44100.0f), FrequencyToIncrement(c.hz, 44100.0f));
  }
}

TEST(WavetableTest, ReadsInterpolateBetweenEntriesFromThePhaseBits) {
  std::vector<float> table(kWavetableSize, 0.0f);
  table[3] = 1.0f;
  table[4] = 3.0f;
  EXPECT_EQ(WavetableRead(table.data(), 3u << 23), 1.0f);
  EXPECT_EQ(WavetableRead(table.data(), (3u << 23) | 0x400000u), 2.0f);
  EXPECT_EQ(WavetableRead(table.data(), (3u << 23) | 0x200000u), 1.5f);
  table[512] = 7.0f;  // the right neighbour of entry 511
  EXPECT_EQ(WavetableRead(table.data(), 0xFFFFFFFFu), 7.0f * (0x7FFFFF / 8388608.0f));
  // The pulse reads the saw twice, the second read `offset` behind (modulo 2^32).
  EXPECT_EQ(PulseRead(table.data(), 1u << 23, 0xFF000000u),
            WavetableRead(table.data(), 3u << 23) - WavetableRead(table.data(), 1u << 23));
}

}  // namespace

}  // namespace wavetable_test
