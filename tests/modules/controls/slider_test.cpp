// "Slider" on the module bench at every host block: volts to signal, the first value and a
// program's value taken at once, linear ramps by appearance and sample rate, one sub-block held and
// then asleep, the panel-only pins, the voice system's sleep, and Wake restarting a hold still
// being written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/uplug.h"
#include "modules/controls/controls_modules.h"
#include "modules/controls/ug_slider.h"
#include "tests/support/module_bench.h"

namespace slider_test {
namespace {

using wvtest::ModuleBench;
using wvtest::Recorder;
using wvtest::StateChange;

class SliderTest : public testing::TestWithParam<int> {};

// 10 V gives exactly 1.0 and 5 V 0.5; the value of time 0 is there from the first sample,
// announced static, and one sub-block later the module sleeps.
TEST_P(SliderTest, TheFirstValueIsTakenAtOnce) {
  EXPECT_EQ(SliderValue(10.0f), 1.0f);
  EXPECT_EQ(SliderValue(5.0f), 0.5f);
  EXPECT_EQ(SliderValue(-10.0f), -1.0f);
  for (const float volts : {10.0f, 5.0f}) {
    SCOPED_TRACE(volts);
    ModuleBench bench(GetParam());
    RegisterControlsModules(bench.Registry());
    ug_base* slider = bench.Add(u"Slider");
    bench.Drive(slider, u"Appearance").Hold(3);
    bench.Drive(slider, u"patchValue").Hold(volts);
    Recorder& out = bench.Record(slider, u"Signal Out");
    bench.Run(3 * bench.SubBlock() + 2);
    EXPECT_EQ(out.states, (std::vector<StateChange>{{0, ST_STATIC}}));
    for (float s : out.samples) ASSERT_EQ(s, volts * 0.1f);
    EXPECT_FALSE(bench.OnRunList(slider));
    EXPECT_EQ(bench.Allocations(), 0);
  }
}

// A move from 0 to 10 V (after the start-up hold) rises linearly over the appearance's ramp (sample
// k of the ramp is (k + 1) / n), lands exactly on 1.0, is announced static there, is held for a
// sub-block and then the module sleeps until the next move.
TEST_P(SliderTest, LaterMovesRampByAppearance) {
  struct Case {
    int appearance;
    float rate;
    int ramp;
  };
  const Case cases[] = {
      {3, 48000.0f, 1500},  {3, 44100.0f, 1378}, {4, 44100.0f, 4},    {5, 48000.0f, 4},
      {6, 44100.0f, 4},     {8, 44100.0f, 4},    {9, 44100.0f, 1378}, {7, 48000.0f, 1500},
      {-1, 44100.0f, 1378}, {0, 44100.0f, 1378},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "appearance " << c.appearance << " at " << c.rate);
    ModuleBench bench(GetParam(), c.rate);
    const SampleTime kMove = 3 * bench.SubBlock() + 100;
    RegisterControlsModules(bench.Registry());
    ug_base* slider = bench.Add(u"Slider");
    bench.Drive(slider, u"Appearance").Hold(c.appearance);
    bench.Drive(slider, u"patchValue").Hold(0.0).Hold(10.0, kMove);
    Recorder& out = bench.Record(slider, u"Signal Out");
    const SampleTime landed = kMove + c.ramp - 1;
    bench.Run(static_cast<int>(kMove) - 1);
    EXPECT_FALSE(bench.OnRunList(slider)) << "asleep before the move";
    bench.Run(static_cast<int>(landed - kMove) + 4 * bench.SubBlock() + 1);
    EXPECT_FALSE(bench.OnRunList(slider)) << "asleep after the hold";
    EXPECT_EQ(bench.Allocations(), 0);

    EXPECT_EQ(out.states,
              (std::vector<StateChange>{{0, ST_STATIC}, {kMove, ST_RUN}, {landed, ST_STATIC}}));
    for (SampleTime t = 0; t < kMove; ++t) ASSERT_EQ(out.samples[t], 0.0f) << t;
    for (int k = 0; k < c.ramp; ++k) {
      const double expected = (k + 1.0) / c.ramp;
      ASSERT_NEAR(out.samples[kMove + k], expected, 1e-6) << k;
    }
    for (std::size_t t = landed; t < out.samples.size(); ++t) ASSERT_EQ(out.samples[t], 1.0f) << t;
  }
}

// A program's value (a program change or a load marks its pin event) is taken at once, at its
// sample; a move after it glides from there.
TEST_P(SliderTest, AProgramsValueIsTakenAtOnce) {
  ModuleBench bench(GetParam());
  const SampleTime kProgram = 2 * bench.SubBlock() + 37;
  const SampleTime kMove = kProgram + 2 * bench.SubBlock() + 5;
  RegisterControlsModules(bench.Registry());
  ug_base* slider = bench.Add(u"Slider");
  bench.Drive(slider, u"Appearance").Hold(3);
  bench.Drive(slider, u"patchValue").Hold(0.0).Hold(5.0, kMove);
  Recorder& out = bench.Record(slider, u"Signal Out");
  const int pin = slider->FindPlugById(ug_slider::kPatchValue)->index;
  bench.At(kProgram, [slider, pin, kProgram] {
    const float volts = 10.0f;
    slider->PostPinEvent(kProgram, pin, DT_FLOAT, &volts, 4, nullptr, 0, true);
  });
  bench.Run(static_cast<int>(kMove) + 1378 + 4 * bench.SubBlock() + 1);
  for (SampleTime t = 0; t < kProgram; ++t) ASSERT_EQ(out.samples[t], 0.0f) << t;
  for (SampleTime t = kProgram; t < kMove; ++t) ASSERT_EQ(out.samples[t], 1.0f) << t;
  for (int k = 0; k < 1378; ++k) {
    ASSERT_NEAR(out.samples[kMove + k], 1.0 - 0.5 * (k + 1.0) / 1378, 1e-6) << k;
  }
  EXPECT_FALSE(bench.OnRunList(slider));
}

// "Lo Value", "Hi Value", "Appearance", "Show Readout" and "Show Title On Panel" changed while
// the module sleeps start nothing: no announcement, no new sample value.
TEST_P(SliderTest, PanelOnlyPinsChangeNothing) {
  ModuleBench bench(GetParam());
  RegisterControlsModules(bench.Registry());
  ug_base* slider = bench.Add(u"Slider");
  bench.Drive(slider, u"patchValue").Hold(4.0);
  bench.Drive(slider, u"Lo Value").Hold(0.0).Hold(-5.0, 300);
  bench.Drive(slider, u"Hi Value").Hold(10.0).Hold(2.0, 310);
  bench.Drive(slider, u"Appearance").Hold(1).Hold(4, 320);
  bench.Drive(slider, u"Show Readout").Hold(1).Hold(0, 330);
  bench.Drive(slider, u"Show Title On Panel").Hold(1).Hold(0, 340);
  Recorder& out = bench.Record(slider, u"Signal Out");
  bench.Run(340 + 3 * bench.SubBlock());
  EXPECT_EQ(out.states, (std::vector<StateChange>{{0, ST_STATIC}}));
  for (float s : out.samples) ASSERT_EQ(s, 0.4f);
  EXPECT_FALSE(bench.OnRunList(slider));
}

// The voice system's Sleep passes the module by: a ramp in progress goes on to its end.
TEST_P(SliderTest, TheVoiceSystemsSleepLeavesItRunning) {
  ModuleBench bench(GetParam());
  RegisterControlsModules(bench.Registry());
  ug_base* slider = bench.Add(u"Slider");
  bench.Drive(slider, u"Appearance").Hold(3);
  bench.Drive(slider, u"patchValue").Hold(0.0).Hold(10.0, 10);
  Recorder& out = bench.Record(slider, u"Signal Out");
  bench.At(200, [slider] { slider->Sleep(); });
  bench.Run(1000);
  EXPECT_FALSE(slider->IsAsleep());
  EXPECT_TRUE(bench.OnRunList(slider));
  for (int k = 0; k < 990; ++k) ASSERT_NEAR(out.samples[10 + k], (k + 1.0) / 1378, 1e-6) << k;
}

// Wake during the hold rewrites a whole sub-block: a block whose samples were reused (here
// overwritten) while the hold was under way carries the value again in every sample.
TEST_P(SliderTest, WakeRestartsTheHoldForAWholeSubBlock) {
  ModuleBench bench(GetParam());
  if (bench.SubBlock() < 2) GTEST_SKIP() << "a one-sample hold has no middle to wake in";
  RegisterControlsModules(bench.Registry());
  ug_base* slider = bench.Add(u"Slider");
  bench.Drive(slider, u"Appearance").Hold(4);
  bench.Drive(slider, u"patchValue").Hold(0.0).Hold(10.0, 100);
  Recorder& out = bench.Record(slider, u"Signal Out");
  // The ramp lands at 103; the hold counts a whole sub-block from the end of that run.
  const int sub_block = bench.SubBlock();
  const SampleTime held_from = (103 / sub_block + 1) * sub_block;
  UPlug* signal = bench.Pin(slider, u"Signal Out");
  bench.At(held_from + 1, [slider, signal, sub_block] {
    std::fill_n(signal->GetSamplePtr(), sub_block, -7.0f);
    slider->Wake();
  });
  bench.Run(static_cast<int>(held_from) + 1);  // one sample of the hold written
  bench.Run(4 * sub_block);
  for (std::size_t t = 103; t < out.samples.size(); ++t) ASSERT_EQ(out.samples[t], 1.0f) << t;
  EXPECT_FALSE(bench.OnRunList(slider));
}

INSTANTIATE_TEST_SUITE_P(HostBlocks, SliderTest, testing::ValuesIn(wvtest::kHostBlocks),
                         wvtest::HostBlockName);

}  // namespace
}  // namespace slider_test
