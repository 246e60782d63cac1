// "VCA" and the shared curve tables, on the module bench at every host block. The curves by their
// properties (0 dB at 10 V, rising, each law's slope in decibels a volt, the values quoted for
// 10, 5, 2 and 12 V); the module by what it does with them: a held volume's gain is the curve's
// value, a streaming one reads the table, which samples the curve, up to 10 V and the curve above.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <numbers>

#include "engine/lookup_table.h"
#include "modules/built_in_modules.h"
#include "modules/signal/ug_vca.h"
#include "modules/signal/vca_curves.h"
#include "tests/support/measure.h"
#include "tests/support/module_bench.h"

namespace wvtest {
namespace vca_test {
namespace {

enum Curve { kDecibelOld = 0, kExponential = 1, kLinear = 2, kDecibel = 3 };

// The curve of a "Response Curve" value (Linear: the volume itself).
float CurveAt(Curve curve, float x) {
  switch (curve) {
    case kExponential:
      return VcaTruncExpCurve(x);
    case kDecibel:
      return VcaDbCurve(x);
    case kDecibelOld:
      return VcaDbCurveOld(x);
    case kLinear:
      break;
  }
  return x;
}

// Whether a streaming gain read from a table is the curve's value within the table's linear
// interpolation over 512 steps a unit: a thousandth of the value, or a millionth where the gain
// is smaller than that (the decibel laws' lowest volts).
bool NearTheCurve(Curve curve, float v, float gain) {
  const float exact = CurveAt(curve, v);
  return std::fabs(gain - exact) <= 1e-3f * std::fabs(exact) + 1e-6f;
}

// Decibels between the gains at x and at x + 1 V, as the curve's law counts them (20 log10 of the
// gain ratio for the decibel law; 10 log10 for the older one, whose notes give 2 V as -40 dB).
double DecibelsAVolt(float (*curve)(float), float x, double per_decade) {
  return per_decade * std::log10(static_cast<double>(curve(x + 0.1f)) / curve(x));
}

// 0 dB at 10 V, rising all the way from 0 to 12 V, and each law's own shape: the exponential
// starts at 0; the decibel law climbs 3.889 dB a volt and tapers to 0 below 1 V; the older law
// climbs 5 dB a volt from -40 dB at 2 V and 15 dB a volt below it, from -70 dB at 0 V.
TEST(VcaCurves, ZeroDecibelsAtTenVoltsRisingWithTheirOwnLaws) {
  for (const Curve curve : {kExponential, kDecibel, kDecibelOld}) {
    SCOPED_TRACE(curve);
    EXPECT_EQ(CurveAt(curve, 1.0f), 1.0f);
    float before = CurveAt(curve, 0.0f);
    for (int i = 1; i <= 1200; ++i) {
      const float x = static_cast<float>(i) / 1000.0f;
      const float gain = CurveAt(curve, x);
      ASSERT_GT(gain, before) << x;
      before = gain;
    }
  }
  EXPECT_NEAR(VcaTruncExpCurve(0.0f), 0.0f, 1e-6f);
  EXPECT_EQ(VcaDbCurve(0.0f), 0.0f);
  for (const float x : {0.1f, 0.35f, 0.6f, 0.9f, 1.1f}) {
    EXPECT_NEAR(DecibelsAVolt(VcaDbCurve, x, 20.0), 3.8888888, 1e-3) << x;
  }
  // The quarter-sine taper: 0.5 V lies 3.01 dB (sin 45 degrees) below the law's line.
  const double half_volt =
      20.0 * std::log10(static_cast<double>(VcaDbCurve(0.1f)) / VcaDbCurve(0.05f));
  EXPECT_NEAR(half_volt - 3.8888888 / 2.0, 3.0103, 1e-3);
  for (const float x : {0.2f, 0.5f, 0.9f, 1.1f}) {
    EXPECT_NEAR(DecibelsAVolt(VcaDbCurveOld, x, 10.0), 5.0, 1e-3) << x;
  }
  for (const float x : {0.0f, 0.05f}) {
    EXPECT_NEAR(DecibelsAVolt(VcaDbCurveOld, x, 10.0), 15.0, 1e-3) << x;
  }
  EXPECT_NEAR(10.0 * std::log10(VcaDbCurveOld(0.2f)), -40.0, 1e-3);
  EXPECT_NEAR(10.0 * std::log10(VcaDbCurveOld(0.0f)), -70.0, 1e-3);
}

class VcaTest : public testing::TestWithParam<int> {
 protected:
  VcaTest() : bench(GetParam()) { RegisterBuiltInModulesInto(bench.Registry(), {}); }
  // A VCA with drivers on "Signal", "Volume" and "Response Curve", and its output recorded.
  struct Rig {
    ug_vca* vca;
    Driver* signal;
    Driver* volume;
    Driver* curve;
    Recorder* out;
  };
  Rig Add(ModuleBench& on) {
    Rig rig{on.AddAs<ug_vca>(u"VCA"), nullptr, nullptr, nullptr, nullptr};
    rig.signal = &on.Drive(rig.vca, u"Signal");
    rig.volume = &on.Drive(rig.vca, u"Volume");
    rig.curve = &on.Drive(rig.vca, u"Response Curve");
    rig.out = &on.Record(rig.vca, u"Output");
    return rig;
  }
  ModuleBench bench;
};

// The gains of a static volume under the four curves: the curve's value (below 0.01 V tapered
// to 0) and close to the quoted values; the output is Signal x the gain, static, and the module
// sleeps.
TEST_P(VcaTest, StaticGainsOfTheFourCurves) {
  struct Case {
    Curve curve;
    double volts;
    double quoted;
  };
  const Case cases[] = {
      {kExponential, 10, 1.0},    {kLinear, 10, 1.0},         {kDecibel, 10, 1.0},
      {kDecibelOld, 10, 1.0},     {kExponential, 5, 0.1824},  {kLinear, 5, 0.5},
      {kDecibel, 5, 0.1066},      {kDecibelOld, 5, 0.003162}, {kExponential, 2, 0.04308},
      {kLinear, 2, 0.2},          {kDecibel, 2, 0.02783},     {kDecibelOld, 2, 0.0001},
      {kExponential, 12, 1.8652}, {kLinear, 12, 1.2},         {kDecibel, 12, 2.4484},
      {kDecibelOld, 12, 10.0},    {kLinear, 0.005, 0.00025},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "curve " << c.curve << ", " << c.volts << " V");
    ModuleBench local(GetParam());
    RegisterBuiltInModulesInto(local.Registry(), {});
    Rig rig = Add(local);
    const float x = static_cast<float>(c.volts / 10.0);
    rig.signal->Hold(0.5);
    rig.volume->Hold(x);
    rig.curve->Hold(c.curve);
    local.Run(4 * local.SubBlock());
    if (x >= 0.001f) {
      EXPECT_EQ(rig.vca->GetStaticGain(), CurveAt(c.curve, x));
    }
    EXPECT_NEAR(rig.vca->GetStaticGain(), c.quoted, c.quoted * 2e-4);
    EXPECT_EQ(rig.out->samples.back(), 0.5f * rig.vca->GetStaticGain());
    EXPECT_EQ(rig.out->states, (std::vector<StateChange>{{0, ST_STATIC}}));
    EXPECT_FALSE(local.OnRunList(rig.vca));
  }
}

// The shared tables sample their curves at x = i / 512 (entry 0 silence), are built once per
// instance and are shared by every module that asks.
TEST_P(VcaTest, SharedCurveTablesBuiltOncePerInstance) {
  Rig a = Add(bench);
  Rig b = Add(bench);
  bench.Run(bench.SubBlock());
  LookupTableRegistry* tables = bench.Engine().GetLookupTables();
  EXPECT_EQ(tables->Count(), 3u);
  const std::pair<const char16_t*, Curve> names[] = {
      {kTruncExpCurveName, kExponential}, {kDbCurveName, kDecibel}, {kDbCurveOldName, kDecibelOld}};
  for (const auto& [name, curve] : names) {
    SCOPED_TRACE(curve);
    ULookup* table = tables->GetSharedLookup(name, -1);
    ASSERT_TRUE(table->initialised);
    ASSERT_EQ(table->size, kCurveTableSize);
    EXPECT_NEAR(table->GetValue(0), 0.0f, curve == kExponential ? 1e-6f : 0.0f);
    for (int i = 1; i < kCurveTableSize; ++i) {
      const float x = static_cast<float>(i) / 512.0f;
      if (curve == kDecibelOld) {
        // Entered in decibels: the curve's value within rounding.
        ASSERT_NEAR(table->GetValue(i), CurveAt(curve, x), 1e-5f * CurveAt(curve, x)) << i;
      } else {
        ASSERT_EQ(table->GetValue(i), CurveAt(curve, x)) << i;
      }
    }
  }
  // 2 V is -40 dB in the older table, 0 V silence; the new table is 0 dB at 10 V.
  EXPECT_NEAR(tables->GetSharedLookup(kDbCurveOldName, -1)->GetInterpolated(0.2f), 1e-4, 2e-6);
  EXPECT_EQ(tables->GetSharedLookup(kDbCurveName, -1)->GetValue(512), 1.0f);
  (void)a;
  (void)b;
}

// A streaming volume reads the table up to 10 V (the curve within the interpolation) and the
// curve itself above it, with no step where it crosses 10 V. Negative and NaN volumes give 0.
// Linear is Signal x Volume above 0.
TEST_P(VcaTest, StreamingVolumeReadsTheTableBelowTenVoltsAndTheFormulaAbove) {
  const auto volume = [](SampleTime t) {
    if (t == 3) return std::numeric_limits<float>::quiet_NaN();
    return t < 200 ? -0.01f * static_cast<float>(t % 7)
                   : 0.9f + 0.0001f * static_cast<float>(t - 200);
  };
  for (const Curve curve : {kExponential, kDecibel, kDecibelOld, kLinear}) {
    SCOPED_TRACE(testing::Message() << "curve " << curve);
    ModuleBench local(GetParam());
    RegisterBuiltInModulesInto(local.Registry(), {});
    Rig rig = Add(local);
    rig.signal->Hold(1.0);
    rig.volume->Stream(volume);
    rig.curve->Hold(curve);
    local.Run(2200);
    EXPECT_EQ(local.Allocations(), 0);
    const auto& s = rig.out->samples;
    double largest_model_step = 0.0;
    for (SampleTime t = 0; t < 2200; ++t) {
      const float v = volume(t);
      if (!(v > 0.0f)) {
        ASSERT_EQ(s[t], 0.0f) << t;
      } else if (curve == kLinear || v > 1.0f) {
        ASSERT_EQ(s[t], CurveAt(curve, v)) << t;
      } else {
        ASSERT_TRUE(NearTheCurve(curve, v, s[t])) << t << ": " << s[t];
      }
      if (t > 200) {
        largest_model_step = std::max(
            largest_model_step,
            static_cast<double>(std::fabs(CurveAt(curve, v) - CurveAt(curve, volume(t - 1)))));
      }
    }
    const std::span<const float> crossing(s.data() + 201, 1999);
    EXPECT_LE(LargestStep(crossing).size, 1.5 * largest_model_step) << "no step at 10 V";
  }
}

// A static volume at or below 0 gives gain 0: under the table curves the output is static and
// the module sleeps even while the signal streams; under Linear only an exact 0 does that, and
// a negative volume streams zeros.
TEST_P(VcaTest, SilentStaticVolumes) {
  struct Case {
    Curve curve;
    float volume;
    bool sleeps;
  };
  for (const Case c :
       {Case{kExponential, -0.3f, true}, Case{kDecibel, -0.3f, true}, Case{kDecibelOld, 0.0f, true},
        Case{kLinear, 0.0f, true}, Case{kLinear, -0.3f, false},
        Case{kExponential, std::numeric_limits<float>::quiet_NaN(), true}}) {
    SCOPED_TRACE(testing::Message() << "curve " << c.curve << ", volume " << c.volume);
    ModuleBench local(GetParam());
    RegisterBuiltInModulesInto(local.Registry(), {});
    Rig rig = Add(local);
    rig.signal->Stream([](SampleTime t) { return std::sin(0.05f * t); });
    rig.volume->Hold(c.volume);
    rig.curve->Hold(c.curve);
    local.Run(5 * local.SubBlock());
    for (float s : rig.out->samples) ASSERT_EQ(std::fabs(s), 0.0f);
    EXPECT_EQ(rig.out->states.back().state, c.sleeps ? ST_STATIC : ST_RUN);
    EXPECT_EQ(local.OnRunList(rig.vca), !c.sleeps);
  }
}

// The table follows the stored curve from Open, before any change of "Response Curve" is
// reported; a stored value outside the list is taken as Exponential, the default. A change of
// curve while both inputs hold values is announced, so the new value reaches downstream.
TEST_P(VcaTest, CurveFromTheStoredValueAndUnknownValues) {
  const std::pair<const char16_t*, Curve> stored_values[] = {
      {u"3", kDecibel}, {u"0", kDecibelOld}, {u"9", kExponential}};
  for (const auto& [stored, curve] : stored_values) {
    SCOPED_TRACE(curve);
    ModuleBench local(GetParam());
    RegisterBuiltInModulesInto(local.Registry(), {});
    auto* vca = local.AddAs<ug_vca>(u"VCA");
    local.Drive(vca, u"Signal").Hold(1.0);
    local.Drive(vca, u"Volume").Stream([](SampleTime t) {
      return 0.001f * static_cast<float>(t % 900);
    });
    ASSERT_TRUE(local.Pin(vca, u"Response Curve")->SetValueFromText(stored));
    Recorder& out = local.Record(vca, u"Output");
    local.Run(900);
    EXPECT_EQ(out.samples[0], 0.0f);
    for (SampleTime t = 1; t < 900; ++t) {
      ASSERT_TRUE(NearTheCurve(curve, 0.001f * static_cast<float>(t), out.samples[t])) << t;
    }
  }

  Rig rig = Add(bench);
  const SampleTime change = 3 * bench.SubBlock() + 2;
  rig.signal->Hold(0.5);
  rig.volume->Hold(0.5);
  rig.curve->Hold(kExponential).Hold(kLinear, change);
  bench.Run(static_cast<int>(change + 3 * bench.SubBlock()));
  EXPECT_EQ(rig.out->states, (std::vector<StateChange>{{0, ST_STATIC}, {change, ST_STATIC}}));
  EXPECT_EQ(rig.out->samples[change - 1], 0.5f * VcaTruncExpCurve(0.5f));
  EXPECT_EQ(rig.out->samples[change], 0.25f);
}

INSTANTIATE_TEST_SUITE_P(HostBlocks, VcaTest, testing::ValuesIn(kHostBlocks), HostBlockName);

std::string RunSox(const std::string& arguments) {
  FILE* pipe = popen(("sox " + arguments + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return {};
  std::string out;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  pclose(pipe);
  return out;
}

double Field(const std::string& report, const std::string& name) {
  const auto at = report.find(name);
  if (at == std::string::npos) return std::nan("");
  return std::strtod(report.c_str() + at + name.size(), nullptr);
}

// A sine through the VCA at 5 V on the Exponential curve, rendered to a WAV file: sox measures
// an RMS of 0.1824 x the input's.
TEST(VcaSoundTest, FiveVoltsExponentialScalesTheRms) {
  if (std::system("sox --version > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "sox is not installed (scripts/setup installs it)";
  }
  ModuleBench bench(441);
  RegisterBuiltInModulesInto(bench.Registry(), {});
  auto* vca = bench.AddAs<ug_vca>(u"VCA");
  const auto sine = [](SampleTime t) {
    return 0.8f * static_cast<float>(
                      std::sin(2.0 * std::numbers::pi * 441.0 * static_cast<double>(t) / 44100.0));
  };
  bench.Drive(vca, u"Signal").Stream(sine);
  bench.Drive(vca, u"Volume").Hold(0.5);
  bench.Drive(vca, u"Response Curve").Hold(kExponential);
  Recorder& out = bench.Record(vca, u"Output");
  bench.Run(44100);
  std::vector<float> in(44100);
  for (SampleTime t = 0; t < 44100; ++t) in[t] = sine(t);

  const auto folder = std::filesystem::temp_directory_path() / "wavoric_vca_test";
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "vca.wav").string();
  std::string error;
  ASSERT_TRUE(WriteWav(path, {in, out.samples}, 44100, &error)) << error;
  DumpWav("vca_exponential_5v", out.samples, 44100);
  const std::string input = RunSox(path + " -n remix 1 stats");
  const std::string output = RunSox(path + " -n remix 2 stats");
  const double ratio_db = Field(output, "RMS lev dB") - Field(input, "RMS lev dB");
  EXPECT_NEAR(std::pow(10.0, ratio_db / 20.0), 0.1824, 1e-4) << input << output;
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vca_test
}  // namespace wvtest
