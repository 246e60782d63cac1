// "Controllers" on the module bench: 14-bit controllers, bend and pressure scales, the 1/60 s
// glides at 44.1 and 48 kHz, a glide re-aimed from where it stands, and sleep once settled.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "modules/built_in_modules.h"
#include "modules/midi/ug_midi_controllers.h"
#include "tests/support/module_bench.h"

namespace midi_controllers_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One bench run: set the type pins, send the messages, read one output. The module is built afresh
// for each case, so no controller value carries over.
struct Case {
  const char* name;
  std::vector<int> types;       // "Type" 1, 2, ... (the rest keep their defaults)
  std::vector<Bytes> messages;  // sent 1000 samples apart
  int output;                   // pin id
  float expected;               // the value the output settles on
};

// Full scale is an MSB of 127 with an LSB of 0, 127 * 128 = 16256, so adding an LSB of 127 settles
// above 1.0, at about 1.008. Controller 39 is the LSB of 7 (7 + 32). Bend is centred on 8192 and
// divided by 8192, so it reaches -1.0 but stops at 8191 / 8192 upwards.
const Case kCases[] = {
    {"MSB", {7}, {{0xB0, 7, 127}}, ug_midi_controllers::kController1, 1.0f},
    {"MSB then LSB",
     {7},
     {{0xB0, 7, 127}, {0xB0, 39, 127}},
     ug_midi_controllers::kController1,
     16383.0f / 16256.0f},
    {"LSB then MSB keeps the LSB",
     {7},
     {{0xB3, 39, 127}, {0xB0, 7, 64}},
     ug_midi_controllers::kController1,
     (64.0f * 128 + 127) / 16256.0f},
    {"no LSB partner above 31", {33}, {{0xB0, 65, 127}}, ug_midi_controllers::kController1, 0.0f},
    {"controller 33 itself",
     {33},
     {{0xB0, 33, 64}},
     ug_midi_controllers::kController1,
     64.0f * 128 / 16256.0f},
    {"two pins on one controller (second)",
     {7, 7},
     {{0xB0, 7, 127}},
     ug_midi_controllers::kController1 + 1,
     1.0f},
    {"two pins on one controller (first)",
     {7, 7},
     {{0xB0, 7, 127}},
     ug_midi_controllers::kController1,
     1.0f},
    {"<none> matches nothing",
     {-1},
     {{0xB0, 31, 100}, {0xB0, 127, 100}},
     ug_midi_controllers::kController1,
     0.0f},
    {"default Type 4",
     {},
     {{0xB9, 4, 32}},
     ug_midi_controllers::kController1 + 3,
     32.0f * 128 / 16256.0f},
    {"bend centre", {}, {{0xE0, 0, 64}}, ug_midi_controllers::kBender, 0.0f},
    {"bend down", {}, {{0xE0, 0, 0}}, ug_midi_controllers::kBender, -1.0f},
    {"bend up", {}, {{0xE5, 127, 127}}, ug_midi_controllers::kBender, 8191.0f / 8192.0f},
    {"pressure", {}, {{0xD0, 127}}, ug_midi_controllers::kAftertouch, 1.0f},
    {"SysEx and notes ignored",
     {},
     {{0xF0, 1, 7, 0xF7}, {0x90, 1, 127}},
     ug_midi_controllers::kController1,
     0.0f},
};

// The parameter is the host block size. The same sample numbers are expected at each size, so a
// result that shifts with the host's blocks fails.
class MidiControllersTest : public testing::TestWithParam<int> {};

TEST_P(MidiControllersTest, OutputsSettleOnTheirScaledValues) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    wvtest::ModuleBench bench(GetParam());
    RegisterBuiltInModulesInto(bench.Registry(), {});
    ug_base* module = bench.Add(u"Controllers");
    for (std::size_t k = 0; k < c.types.size(); ++k) {
      bench.Drive(module->GetPlug(ug_midi_controllers::kType1 + static_cast<int>(k)))
          .Hold(c.types[k]);
    }
    wvtest::Driver& in = bench.Drive(module, u"MIDI In");
    SampleTime t = 10;
    for (const Bytes& m : c.messages) {
      in.Send(t, m);
      t += 1000;
    }
    wvtest::Recorder& out = bench.Record(module->GetPlug(c.output));
    // The loop has already moved t 1000 past the last message, so this runs 2000 samples beyond
    // it, well over the 735 a glide takes at 44.1 kHz.
    bench.Run(static_cast<int>(t) + 1000);
    // Exact equality needs the glide to land on its target, not to stop wherever the summed float
    // steps end.
    EXPECT_EQ(out.samples.back(), c.expected);
    EXPECT_FALSE(bench.OnRunList(module));
  }
}

struct Rate {
  float rate;
  // Length of a glide in samples, rate / 60: 44100 / 60 = 735 and 48000 / 60 = 800.
  int ramp;
};

TEST_P(MidiControllersTest, AGlideTakesASixtiethOfASecondAndRestartsFromThePresentOutput) {
  for (const Rate r : {Rate{44100.0f, 735}, Rate{48000.0f, 800}}) {
    SCOPED_TRACE(r.rate);
    wvtest::ModuleBench bench(GetParam(), r.rate);
    RegisterBuiltInModulesInto(bench.Registry(), {});
    ug_base* module = bench.Add(u"Controllers");
    bench.Drive(module, u"Type").Hold(7);
    // The second message waits until the first glide is over, so sleep can be checked in between.
    // The third arrives halfway down: at 44.1 kHz half is 3000 + 367 = 3367.
    const SampleTime t = 100, u = 3000, half = u + r.ramp / 2;
    bench.Drive(module, u"MIDI In")
        .Send(t, {0xB0, 7, 127})
        .Send(u, {0xB0, 7, 0})
        .Send(half, {0xB0, 7, 127});  // mid-glide
    wvtest::Recorder& out = bench.Record(module, u"Controller");
    bench.Run(1500);
    EXPECT_EQ(out.samples[t - 1], 0.0f);
    // The first step is taken on the message's own sample, so the last one falls at t + ramp - 1:
    // 100 + 734 = 834 at 44.1 kHz.
    EXPECT_GT(out.samples[t], 0.0f);
    EXPECT_LT(out.samples[t + r.ramp - 2], 1.0f);
    EXPECT_EQ(out.samples[t + r.ramp - 1], 1.0f);
    EXPECT_NEAR(out.samples[t + r.ramp / 2], 0.5f, 0.01f);
    EXPECT_FALSE(bench.OnRunList(module)) << "asleep once every output holds";
    bench.Run(4500);
    // From where it stands (about 0.5) back up to 1.0, over a whole glide again.
    const float from = out.samples[half - 1];
    EXPECT_NEAR(from, 0.5f, 0.01f);
    // The step is worked out anew from the distance left, here about half the full scale, so it is
    // about half as large.
    EXPECT_NEAR(out.samples[half], from + (1.0f - from) / r.ramp, 1e-5f);
    EXPECT_LT(out.samples[half + r.ramp - 2], 1.0f);
    EXPECT_EQ(out.samples[half + r.ramp - 1], 1.0f);
    // No sample may move further than one full-scale step, which catches a jump at the re-aim; the
    // 1e-5 leaves room for float rounding.
    for (SampleTime i = t; i < half + r.ramp; ++i) {
      ASSERT_LE(std::abs(out.samples[i] - out.samples[i - 1]), 1.0f / r.ramp + 1e-5f) << i;
    }
    EXPECT_FALSE(bench.OnRunList(module));
    EXPECT_EQ(bench.Allocations(), 0);
    EXPECT_EQ(bench.Frees(), 0);
  }
}

TEST_P(MidiControllersTest, AsleepFromTheStartAndOneSubBlockAfterTheLastGlide) {
  wvtest::ModuleBench bench(GetParam());
  RegisterBuiltInModulesInto(bench.Registry(), {});
  ug_base* module = bench.Add(u"Controllers");
  bench.Drive(module, u"MIDI In").Send(500, {0xD0, 64});
  wvtest::Recorder& out = bench.Record(module, u"Aftertouch");
  bench.Run(400);
  EXPECT_FALSE(bench.OnRunList(module)) << "no message, no work";
  // This brings the clock to 700, 200 samples into a glide that runs from 500 to 1234.
  bench.Run(300);
  EXPECT_TRUE(bench.OnRunList(module)) << "gliding";
  bench.Run(735 + 2 * bench.SubBlock());
  EXPECT_FALSE(bench.OnRunList(module));
  // Pressure has seven bits and is divided by 127, without the factor of 128 the controllers have.
  EXPECT_EQ(out.samples.back(), 64.0f / 127.0f);
}

INSTANTIATE_TEST_SUITE_P(HostBlocks, MidiControllersTest, testing::ValuesIn(wvtest::kHostBlocks),
                         wvtest::HostBlockName);

}  // namespace
}  // namespace midi_controllers_test
