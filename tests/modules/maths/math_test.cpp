// The two-input math modules ("Divide", "Multiply", "Subtract", "Ring Modulator", "Level Adj",
// "Quantiser") on the module bench, at sub-blocks of 96 and of a prime 1021 and at 44.1 and
// 48 kHz: the values of the module's own table, every kernel bit for bit against a model
// (double products and quotients, floats where the rule rounds), the held and static-zero
// patterns, and when the module asks for polyphony.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "modules/built_in_modules.h"
#include "modules/common/ug_adder2.h"
#include "modules/maths/maths_modules.h"
#include "modules/maths/ug_math_base.h"
#include "modules/maths/ug_math_mult.h"
#include "tests/modules/common/sub_block_params.h"
#include "tests/support/module_bench.h"
#include "tests/support/noise.h"

namespace math_test {
namespace {

using wvtest::ModuleBench;
using wvtest::Recorder;
using wvtest::StateChange;

using Param = wvtest::SubBlockRate;

using wvtest::TypeName;

constexpr float Volts(double v) { return static_cast<float>(v / 10.0); }
std::uint32_t Bits(float x) { return std::bit_cast<std::uint32_t>(x); }

// The models: y for input samples a and b, in each of the three cases (both streaming, input 2
// held at b, input 1 held at a).
enum Kernel { kBoth, kInput2Held, kInput1Held };
using Model = std::function<float(float a, float b, Kernel kernel)>;

const double kTenth = static_cast<double>(0.1f);

float DivideModel(float a, float b, Kernel kernel) {
  switch (kernel) {
    case kBoth:
      return static_cast<float>(double{a} * kTenth / double{b});
    case kInput2Held:
      return static_cast<float>(double{static_cast<float>(kTenth / double{b})} * a);
    case kInput1Held:
      return static_cast<float>(double{static_cast<float>(double{a} * kTenth)} / b);
  }
  return 0;
}
float MultiplyModel(float a, float b, Kernel) {
  return static_cast<float>(double{a} * 10.0 * double{b});
}
float SubtractModel(float a, float b, Kernel) { return static_cast<float>(double{a} - double{b}); }
float MultiplierModel(float a, float b, Kernel) { return static_cast<float>(double{b} * a); }
float QuantiserModel(float a, float b, Kernel) {
  const float s = b > 1e-9f ? b : 1e-9f;
  const auto q = static_cast<float>((double{a} + double{s} * 0.5) / double{s});
  return static_cast<float>(double{s} * double{std::floor(q)});
}

struct Type {
  const char16_t* id;
  const char16_t* in1;
  const char16_t* in2;
  const char16_t* out;
  Model model;
};
const Type kTypes[] = {
    {u"Divide", u"Input 1", u"Input 2", u"Output", DivideModel},
    {u"Multiply", u"Input 1", u"Input 2", u"Output", MultiplyModel},
    {u"Subtract", u"Input 1", u"Input 2", u"Output", SubtractModel},
    {u"Ring Modulator", u"Input 1", u"Input 2", u"Output", MultiplierModel},
    {u"Level Adj", u"Input 1", u"Input 2", u"Output", MultiplierModel},
    {u"Quantiser", u"Signal In", u"Step Size", u"Signal Out", QuantiserModel},
};

const Type& TypeOf(const char16_t* id) {
  for (const Type& t : kTypes) {
    if (std::u16string(t.id) == id) return t;
  }
  return kTypes[0];
}

class MathTest : public testing::TestWithParam<Param> {
 protected:
  MathTest() : bench(std::get<0>(GetParam()), std::get<1>(GetParam())) {
    RegisterMathsModules(bench.Registry());
  }
  ModuleBench bench;
};

// The values of the table, with held inputs (an empty text: the pin's default through the real
// default road): computed once at sample 0, announced static, then the module sleeps. A step of
// 0 (taken as 1e-9, 1e-8 V) passes the input (as the float it is) within 1e-8 of a sample: the
// quotient is rounded to a float before the floor, which at these sizes is a step of a few units.
TEST_P(MathTest, TheTableWithHeldInputs) {
  struct Case {
    const char16_t* type;
    const char16_t* a;  // volts as text
    const char16_t* b;
    double volts;
    double tolerance;  // volts
  };
  const Case cases[] = {
      {u"Divide", u"5", u"2", 2.5, 1e-6},
      {u"Divide", u"", u"", 1.0, 1e-6},
      {u"Multiply", u"5", u"2", 10.0, 1e-6},
      {u"Ring Modulator", u"5", u"2", 1.0, 1e-6},
      {u"Level Adj", u"5", u"2", 1.0, 1e-6},
      {u"Subtract", u"", u"", 0.0, 0.0},
      {u"Subtract", u"3", u"5", -2.0, 1e-6},
      {u"Quantiser", u"2.4", u"", 2.0, 1e-6},
      {u"Quantiser", u"2.5", u"", 3.0, 1e-6},
      {u"Quantiser", u"-2.5", u"", -2.0, 1e-6},
      {u"Quantiser", u"-2.6", u"", -3.0, 1e-6},
      {u"Quantiser", u"0.123", u"0", Volts(0.123) * 10.0, 1e-7},
      {u"Quantiser", u"-0.456", u"0", Volts(-0.456) * 10.0, 1e-7},
      {u"Quantiser", u"1.7", u"0.5", 1.5, 1e-6},
  };
  struct Probe {
    const Case* c;
    ug_base* module;
    Recorder* out;
  };
  std::vector<Probe> probes;
  for (const Case& c : cases) {
    const Type& type = TypeOf(c.type);
    ug_base* module = bench.Add(c.type);
    std::vector<std::unique_ptr<InterfaceObject>> declared;
    module->ListInterface(declared);
    const char16_t* texts[] = {c.a, c.b};
    for (int pin = 0; pin < 2; ++pin) {
      const std::u16string text = *texts[pin] != 0
                                      ? std::u16string(texts[pin])
                                      : declared[static_cast<std::size_t>(pin)]->GetDefaultRef();
      module->GetPlug(pin)->SetDefault(text);
    }
    probes.push_back({&c, module, &bench.Record(module, type.out)});
  }
  bench.Run(4 * bench.SubBlock());
  EXPECT_EQ(bench.Allocations(), 0);
  for (const Probe& p : probes) {
    const std::string what =
        TypeName(p.c->type) + " of " + TypeName(p.c->a) + " and " + TypeName(p.c->b);
    EXPECT_NEAR(p.out->samples[0] * 10.0, p.c->volts, p.c->tolerance) << what;
    for (float s : p.out->samples) ASSERT_EQ(Bits(s), Bits(p.out->samples[0])) << what;
    EXPECT_EQ(p.out->states, (std::vector<StateChange>{{0, ST_STATIC}})) << what;
    EXPECT_FALSE(bench.OnRunList(p.module)) << what;
  }
}

// Every kernel of every type, sample by sample against its model: both inputs streaming, input 2
// held, input 1 held; the inputs include zeros, negative values and NaN (for the quantiser's
// step: 0, negative and NaN count as 1e-9).
TEST_P(MathTest, EachKernelBitForBitAgainstItsModel) {
  constexpr int kSamples = 3000;
  auto signal = [](std::uint32_t seed) {
    std::vector<float> v = wvtest::Noise(kSamples, 1.0f, seed);
    v[7] = 0.0f;
    v[8] = -0.0f;
    v[9] = std::numeric_limits<float>::quiet_NaN();
    v[10] = 1e-12f;
    return v;
  };
  const std::vector<float> a = signal(1);
  const std::vector<float> b = signal(2);
  const float a0 = -0.61f;
  const float b0 = 0.37f;
  struct Probe {
    const Type* type;
    Kernel kernel;
    Recorder* out;
  };
  std::vector<Probe> probes;
  for (const Type& type : kTypes) {
    for (Kernel kernel : {kBoth, kInput2Held, kInput1Held}) {
      ug_base* module = bench.Add(type.id);
      if (kernel == kInput1Held) {
        bench.Drive(module, type.in1).Hold(a0);
      } else {
        bench.Drive(module, type.in1).Stream(a);
      }
      if (kernel == kInput2Held) {
        bench.Drive(module, type.in2).Hold(b0);
      } else {
        bench.Drive(module, type.in2).Stream(b);
      }
      probes.push_back({&type, kernel, &bench.Record(module, type.out)});
    }
  }
  bench.Run(kSamples);
  for (const Probe& p : probes) {
    for (int t = 0; t < kSamples; ++t) {
      const float x = p.kernel == kInput1Held ? a0 : a[static_cast<std::size_t>(t)];
      const float y = p.kernel == kInput2Held ? b0 : b[static_cast<std::size_t>(t)];
      const float expected = p.type->model(x, y, p.kernel);
      const float got = p.out->samples[static_cast<std::size_t>(t)];
      if (std::isnan(expected)) {
        ASSERT_TRUE(std::isnan(got))
            << TypeName(p.type->id) << " kernel " << p.kernel << " sample " << t;
      } else {
        ASSERT_EQ(Bits(got), Bits(expected)) << TypeName(p.type->id) << " kernel " << p.kernel
                                             << " sample " << t << ": " << x << ", " << y;
      }
    }
    EXPECT_EQ(p.out->states, (std::vector<StateChange>{{0, ST_RUN}})) << TypeName(p.type->id);
  }
}

// "Multiply" with a held 0 V on "Input 2" and a streaming "Input 1": a static 0, asleep after
// one sub-block; "Input 2" at 1 V from sample T streams the output again (input 2 held kernel).
TEST_P(MathTest, AHeldZeroMakesMultiplyStatic) {
  const int sub_block = bench.SubBlock();
  const SampleTime change = 3 * sub_block + 17;
  auto ramp = [](SampleTime t) { return 0.001f * static_cast<float>(t % 300); };
  ug_base* multiply = bench.Add(u"Multiply");
  bench.Drive(multiply, u"Input 1").Stream(ramp);
  bench.Drive(multiply, u"Input 2").Hold(0.0).Hold(Volts(1), change);
  Recorder& out = bench.Record(multiply, u"Output");
  bench.Run(2 * sub_block + 1);
  EXPECT_FALSE(bench.OnRunList(multiply));
  bench.Run(static_cast<int>(change) + 2 * sub_block - (2 * sub_block + 1));
  EXPECT_TRUE(bench.OnRunList(multiply));
  EXPECT_EQ(bench.Allocations(), 0);
  for (SampleTime t = 0; t < change; ++t) ASSERT_EQ(out.samples[t], 0.0f) << t;
  for (SampleTime t = change; t < static_cast<SampleTime>(out.samples.size()); ++t) {
    ASSERT_EQ(Bits(out.samples[t]), Bits(MultiplyModel(ramp(t), Volts(1), kInput2Held))) << t;
  }
  EXPECT_EQ(out.states, (std::vector<StateChange>{{0, ST_STATIC}, {change, ST_RUN}}));
}

// "Divide" by a held 0: the IEEE infinity with the sign of the quotient (and NaN for 0 / 0),
// passed on unguarded.
TEST_P(MathTest, DivideByZeroGivesTheIeeeResult) {
  const float inf = std::numeric_limits<float>::infinity();
  const float inputs[] = {0.5f, -0.5f, 0.0f};
  std::vector<Recorder*> outs;
  for (float a : inputs) {
    ug_base* divide = bench.Add(u"Divide");
    bench.Drive(divide, u"Input 1").Stream([a](SampleTime) { return a; });
    bench.Drive(divide, u"Input 2").Hold(0.0);
    outs.push_back(&bench.Record(divide, u"Output"));
  }
  bench.Run(bench.SubBlock() + 5);
  EXPECT_EQ(outs[0]->samples.back(), inf);
  EXPECT_EQ(outs[1]->samples.back(), -inf);
  EXPECT_TRUE(std::isnan(outs[2]->samples.back()));
}

// Polyphony is asked for only when both inputs are fed by polyphonic signals: a voice signal
// times a shared one runs once, on the voices' sum.
TEST_P(MathTest, PolyphonyOnlyWhenBothInputsArePolyFed) {
  for (const Type& type : kTypes) {
    ug_base* module = bench.Add(type.id);
    UPlug* a = module->GetPlug(ug_math_base::kInput1);
    UPlug* b = module->GetPlug(ug_math_base::kInput2);
    EXPECT_FALSE(module->NeedsPolyphony()) << TypeName(type.id);
    a->pinFlags |= PF_POLY_FED;
    EXPECT_FALSE(module->NeedsPolyphony()) << TypeName(type.id);
    b->pinFlags |= PF_POLY_FED;
    EXPECT_TRUE(module->NeedsPolyphony()) << TypeName(type.id);
    a->pinFlags &= ~PF_POLY_FED;
    EXPECT_FALSE(module->NeedsPolyphony()) << TypeName(type.id);
  }
}

// Through real voices: "Multiply" of a voice signal by a shared one is not cloned (one module, on
// the voices' sum); of two voice signals it is cloned into every voice.
TEST(MathVoicesTest, MultiplyRunsPerVoiceOnlyWhenBothInputsComeFromTheVoices) {
  for (bool both : {false, true}) {
    ModuleBench bench(64);
    RegisterBuiltInModulesInto(bench.Registry(), {});
    auto* source = bench.Add<wvtest::NoteSource>();
    auto* a = bench.Add<wvtest::Shaper>();
    bench.Connect(source->GetPlug(0), a->GetPlug(0));
    ug_base* multiply = bench.Add(u"Multiply");
    bench.Connect(a->GetPlug(1), multiply->GetPlug(ug_math_base::kInput1));
    if (both) {
      auto* b = bench.Add<wvtest::Shaper>();
      bench.Connect(source->GetPlug(0), b->GetPlug(0));
      bench.Connect(b->GetPlug(1), multiply->GetPlug(ug_math_base::kInput2));
    } else {
      bench.Drive(multiply, u"Input 2").Hold(0.5);
    }
    bench.Record(multiply, u"Output");
    bench.Root().SetPolyphony(4);
    bench.Build();
    int in_voices = 0;
    for (const auto& voice : bench.Root().voices) {
      for (const auto& m : voice->Modules())
        in_voices += dynamic_cast<ug_math_mult*>(m.get()) != nullptr;
    }
    if (!both) {
      const UPlug* in1 = multiply->GetPlug(ug_math_base::kInput1);
      ASSERT_FALSE(in1->connectors.empty());
      EXPECT_NE(dynamic_cast<ug_adder2*>(in1->connectors.front()->from->owner), nullptr)
          << "the voices are summed before the multiplier";
    }
    EXPECT_EQ(in_voices, both ? bench.Root().GetVoiceCount() : 1)
        << (both ? "two voice signals" : "one voice signal");
    bench.Run(4 * bench.SubBlock());
  }
}

INSTANTIATE_TEST_SUITE_P(SubBlocksAndRates, MathTest,
                         testing::Combine(testing::ValuesIn(wvtest::kSubBlocks),
                                          testing::ValuesIn(wvtest::kRates)),
                         wvtest::SubBlockRateName);

}  // namespace
}  // namespace math_test
