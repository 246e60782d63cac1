// "WaveShaper" and "WaveShaper2" on the module bench: shape texts arrive as pin events on
// "shape"; the point table against a model of its extended-precision steps (points out of order
// and beyond the +-5 V range too), lookups at the ends and on entries, a static input shaped again
// when a new curve arrives, and one table for the voices of one module.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "modules/signal/shape_formula.h"
#include "modules/signal/signal_modules.h"
#include "modules/signal/ug_wave_shaper.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/module_bench.h"
#include "tests/support/test_modules.h"

namespace wave_shaper_test {
namespace {

using wvtest::ModuleBench;

constexpr char16_t kStraight[] =
    u"(-5.0,-5.0)(-4.0,-4.0)(-3.0,-3.0)(-2.0,-2.0)(-1.0,-1.0)(0.0,0.0)(1.0,1.0)(2.0,2.0)"
    u"(3.0,3.0)(4.0,4.0)(5.0,5.0)";

// The point table as its steps read: panel units from the points, then per segment the position
// X1 = x' 512 c, dy, D = i - X1, the slope dy c / D and the intercept (0.5 - y' c) - slope X0, each
// rounded to a float from extended precision; entries i up to trunc(X1) - 1 (X1 limited to
// 0..512) get intercept + i slope; entry 512 continues the line.
std::vector<float> PointModel(const std::vector<std::pair<double, double>>& volts) {
  std::vector<float> table(514, 0.0f);
  float px[11] = {}, py[11] = {};
  for (std::size_t k = 0; k < volts.size() && k < 11; ++k) {
    px[k] = static_cast<float>((volts[k].first + 5.0) * 10.0);
    py[k] = static_cast<float>((5.0 - volts[k].second) * 10.0);
  }
  const long double c = 0.01f;
  float x0 = 0.0f;
  int i = 0;
  for (int k = 0; k < 10; ++k) {
    const float x1 = static_cast<float>(px[k + 1] * 512.0L * c);
    const float dy = static_cast<float>(static_cast<long double>(py[k + 1]) - py[k]);
    const float d = static_cast<float>(i - static_cast<long double>(x1));
    const float slope = static_cast<float>(dy * c / d);
    const float intercept = static_cast<float>((0.5L - py[k] * c) - slope * (long double)x0);
    const float limited = std::isnan(x1) ? 0.0f : std::fmin(std::fmax(x1, 0.0f), 512.0f);
    for (; i < static_cast<int>(limited); ++i) {
      const float v = static_cast<float>(intercept + i * static_cast<long double>(slope));
      table[static_cast<std::size_t>(i)] = std::fabs(v) < 1e-20f ? 0.0f : v;
    }
    x0 = x1;
  }
  table[512] = static_cast<float>(2.0L * table[511] - table[510]);
  return table;
}

std::u16string PointText(const std::vector<std::pair<double, double>>& volts) {
  std::string text;
  for (const auto& [x, y] : volts) text += "(" + std::to_string(x) + "," + std::to_string(y) + ")";
  return std::u16string(text.begin(), text.end());
}

class WaveShaperTest : public testing::TestWithParam<int> {
 protected:
  WaveShaperTest() : bench(GetParam()) { RegisterSignalModules(bench.Registry()); }
  ModuleBench bench;
};

TEST_P(WaveShaperTest, PointTablesMatchTheirSteps) {
  const std::vector<std::vector<std::pair<double, double>>> curves = {
      {{-5, -5},
       {-4, -4},
       {-3, -3},
       {-2, -2},
       {-1, -1},
       {0, 0},
       {1, 1},
       {2, 2},
       {3, 3},
       {4, 4},
       {5, 5}},
      {{-5, 5},
       {-3, -2},
       {-4, 1},
       {-1, 0.5},
       {0, 4},
       {2, -3},
       {1, 2},
       {3, 3},
       {4.5, -5},
       {4, 0},
       {5, 1}},  // out of order
      {{-7, 9},
       {-4, -8},
       {-2, 2},
       {0, 0},
       {2.5, 6},
       {3, -6},
       {6, 1},
       {8, 2},
       {9, 3},
       {10, 4},
       {12, 5}},                                        // beyond +-5 V
      {{0, 5}},                                         // one point: the rest at (-5 V, +5 V)
      {{-5, 0}, {std::nan(""), 1}, {1e30, 2}, {5, 5}},  // positions NaN and far beyond the table
  };
  for (const auto& curve : curves) {
    ModuleBench run(GetParam());
    RegisterSignalModules(run.Registry());
    ug_base* shaper = run.Add(u"WaveShaper");
    run.Drive(shaper, u"Signal In").Hold(0.0);
    run.Drive(shaper, u"shape").HoldText(PointText(curve), 3);
    run.Record(shaper, u"Signal Out");
    run.Run(64);
    const float* table = static_cast<ug_wave_shaper*>(shaper)->TableData();
    const std::vector<float> model = PointModel(curve);
    for (int i = 0; i <= 512; ++i) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(table[i]), std::bit_cast<std::uint32_t>(model[i]))
          << "entry " << i << " of "
          << std::string(PointText(curve).begin(), PointText(curve).end());
    }
  }
}

// The straight line of 11 points returns its input only within 2e-3: each segment's slope runs
// from its first entry to the point. Ends and entries exactly: -5 V and below entry 0, +5 V and
// above entry 512, 0 V entry 256, NaN entry 0.
TEST_P(WaveShaperTest, LooksUpWithInterpolation) {
  ug_base* shaper = bench.Add(u"WaveShaper");
  const std::vector<float> inputs = {-0.5f,
                                     -0.7f,
                                     -1e30f,
                                     0.5f,
                                     0.8f,
                                     1e30f,
                                     0.0f,
                                     std::numeric_limits<float>::quiet_NaN(),
                                     -std::numeric_limits<float>::infinity(),
                                     std::numeric_limits<float>::infinity()};
  std::vector<float> samples = inputs;
  for (int i = 0; i <= 1000; ++i) samples.push_back(-0.5f + i / 1000.0f);
  bench.Drive(shaper, u"shape").HoldText(kStraight);
  bench.Drive(shaper, u"Signal In").Stream(samples, 64);
  wvtest::Recorder& out = bench.Record(shaper, u"Signal Out");
  bench.Run(64 + static_cast<int>(samples.size()));
  const float* table = static_cast<ug_wave_shaper*>(shaper)->TableData();
  const int expected_entries[] = {0, 0, 0, 512, 512, 512, 256, 0, 0, 512};
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    EXPECT_EQ(out.samples[64 + i], table[expected_entries[i]]) << "input " << inputs[i];
  }
  EXPECT_EQ(out.samples[64 + 6], 0.0f);
  for (std::size_t i = inputs.size(); i < samples.size(); ++i)
    ASSERT_NEAR(out.samples[64 + i], samples[i], 2e-3) << samples[i];
  bench.Run(1000);
  EXPECT_EQ(bench.Allocations(), 0);
}

// The lookup sample by sample against its steps in double (t limited to 0..512, NaN to 0, the
// floor's entry and the next interpolated, an exact entry as it stands), for every count up to
// twelve and every start, so each input meets every lane of a group and the tail. The table has
// an infinite and a NaN entry beside exact reads of their neighbours.
TEST(WaveShaperLookupTest, EverySampleFollowsTheSteps) {
  std::vector<float> table(514);
  for (int i = 0; i < 514; ++i) table[i] = std::sin(0.37f * static_cast<float>(i)) * (1 + i % 7);
  table[101] = std::numeric_limits<float>::infinity();
  table[201] = std::numeric_limits<float>::quiet_NaN();
  const auto model = [&table](float in) {
    double t = (static_cast<double>(in) + 0.5) * 512.0;
    t = std::isnan(t) ? 0.0 : std::clamp(t, 0.0, 512.0);
    const int n = static_cast<int>(std::floor(t));
    const double f = t - n;
    if (f == 0.0) return table[n];
    const double a = table[n];
    return static_cast<float>(a + f * (static_cast<double>(table[n + 1]) - a));
  };
  const auto at = [](int entry, float fraction) { return (entry + fraction) / 512.0f - 0.5f; };
  std::vector<float> inputs = {at(100, 0),
                               at(200, 0),
                               at(100, 0.25f),
                               at(3, 0.5f),
                               at(511, 0.75f),
                               at(512, 0),
                               at(0, 0),
                               at(17, 0.1f),
                               -0.5f,
                               0.5f,
                               -2.0f,
                               7.0f,
                               0.123456f,
                               -0.3f,
                               1e-30f,
                               -1e-30f,
                               0.0f,
                               -0.0f,
                               std::numeric_limits<float>::quiet_NaN(),
                               -std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::infinity(),
                               at(255, 0.999f)};
  inputs.insert(inputs.end(), inputs.begin(), inputs.end());  // each one in every lane
  std::vector<float> out(inputs.size() + 1);
  for (std::size_t start = 0; start < inputs.size(); ++start) {
    for (std::size_t count = 1; count <= 12 && start + count <= inputs.size(); ++count) {
      std::fill(out.begin(), out.end(), -99.0f);
      wave_shaper::Shape(table.data(), inputs.data() + start, out.data(), static_cast<int>(count));
      for (std::size_t i = 0; i < count; ++i) {
        const float want = model(inputs[start + i]);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(out[i]), std::bit_cast<std::uint32_t>(want))
            << "input " << inputs[start + i] << " at " << i << " of " << count;
      }
      ASSERT_EQ(out[count], -99.0f) << "wrote past " << count;
    }
  }
}

TEST_P(WaveShaperTest, FormulaX) {
  ug_base* shaper = bench.Add(u"WaveShaper2");
  bench.Drive(shaper, u"shape").HoldText(u"x");
  bench.Drive(shaper, u"Signal In").Stream({0.2f, -0.5f, 0.5f, 0.0f, -0.13f});
  wvtest::Recorder& out = bench.Record(shaper, u"Signal Out");
  bench.Run(64);
  EXPECT_NEAR(out.samples[0], 0.2f, 1e-7);
  EXPECT_EQ(out.samples[1], -0.5f);
  EXPECT_EQ(out.samples[2], 0.5f);
  EXPECT_EQ(out.samples[3], 0.0f);
  EXPECT_NEAR(out.samples[4], -0.13f, 1e-7);
}

// Until a text arrives the output is 0; a new curve with a held input is shaped again and
// announced at the module's clock; the same text again announces nothing.
TEST_P(WaveShaperTest, NewCurveReachesAHeldOutput) {
  ug_base* shaper = bench.Add(u"WaveShaper2");
  bench.Drive(shaper, u"Signal In").Hold(0.3);
  wvtest::Driver& shape = bench.Drive(shaper, u"shape");
  wvtest::Recorder& out = bench.Record(shaper, u"Signal Out");
  bench.Run(500);
  EXPECT_EQ(out.samples[499], 0.0f);
  shape.HoldText(u"5 * sin(x/PI)", 700).HoldText(u"x * 0.5", 1500).HoldText(u"x * 0.5", 2000);
  bench.Run(3000);
  ASSERT_GE(out.states.size(), 3u);
  const auto& states = out.states;
  EXPECT_EQ(states[states.size() - 2].time, 700);
  EXPECT_EQ(states.back().time, 1500);
  EXPECT_EQ(states.back().state, ST_STATIC);
  EXPECT_EQ(out.samples[699], 0.0f);
  EXPECT_NEAR(out.samples[1000], 0.5f * std::sin(3.0 / 3.141592653589793), 2e-4);
  EXPECT_NEAR(out.samples[3499], 0.15f, 1e-6);
}

// The voices of one polyphonic module share one table: a curve reaches every voice.
TEST(WaveShaperVoicesTest, VoicesShareOneTable) {
  ModuleBench bench(64);
  RegisterSignalModules(bench.Registry());
  auto* source = bench.Add<wvtest::NoteSource>();
  ug_base* shaper = bench.Add(u"WaveShaper");
  bench.Connect(source->GetPlug(0), bench.Pin(shaper, u"Signal In"));
  bench.Drive(shaper, u"shape").HoldText(u"(-5,5)(5,-5)");
  bench.Record(shaper, u"Signal Out");
  bench.Root().SetPolyphony(2);
  bench.Build();
  bench.Run(128);
  std::vector<ug_wave_shaper*> voices;
  for (const auto& voice : bench.Root().voices) {
    for (const auto& m : voice->Modules()) {
      if (auto* s = dynamic_cast<ug_wave_shaper*>(m.get())) voices.push_back(s);
    }
  }
  ASSERT_GE(voices.size(), 2u);
  for (const ug_wave_shaper* voice : voices) {
    EXPECT_EQ(voice->TableData(), voices[0]->TableData());
    EXPECT_EQ(voice->ShapeText(), u"(-5,5)(5,-5)");
  }
  EXPECT_EQ(voices[0]->TableData()[0], 0.5f);
}

// Two design modules have two tables: each is named by its module's handle.
TEST(WaveShaperVoicesTest, EachModuleHasItsOwnTable) {
  ModuleBench bench(64);
  RegisterSignalModules(bench.Registry());
  auto* a = static_cast<ug_wave_shaper*>(bench.Add(u"WaveShaper"));
  auto* b = static_cast<ug_wave_shaper*>(bench.Add(u"WaveShaper"));
  bench.Drive(a, u"shape").HoldText(u"(-5,5)(5,-5)");
  bench.Drive(b, u"shape").HoldText(u"(-5,-5)(5,5)");
  bench.Run(64);
  ASSERT_NE(a->TableData(), b->TableData());
  EXPECT_FLOAT_EQ(a->TableData()[0], 0.5f);
  EXPECT_FLOAT_EQ(b->TableData()[0], -0.5f);
}

// Tables are built on the audio thread when their text arrives: neither build allocates.
TEST(WaveShaperTablesTest, BuildingAllocatesNothing) {
  std::vector<float> table(514, 0.0f);
  wv::Evaluator evaluator;
  std::int64_t count = 0;
  {
    wvtest::CountAllocations allocations;
    wave_shaper::BuildFormulaTable(evaluator, u"5 * sin(x/PI) + k = 2", table.data());
    wave_shaper::BuildPointTable(kStraight, table.data());
    count = allocations.Count();
  }
  EXPECT_EQ(count, 0);
}

INSTANTIATE_TEST_SUITE_P(HostBlocks, WaveShaperTest, testing::ValuesIn(wvtest::kHostBlocks),
                         wvtest::HostBlockName);

}  // namespace
}  // namespace wave_shaper_test
