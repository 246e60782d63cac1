// The retired types "Button", "Switch_obs" and "Switch2_obs" and the "Thrasher" on the module
// bench, at sub-blocks of 96 and 1021 and at 44.1 and 48 kHz: one message per retired module at
// the engine's start (one for a polyphonic module, not one per voice), outputs that stay 0 and
// never stream whatever reaches the inputs, and modules that stay on the run list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "modules/built_in_modules.h"
#include "modules/controls/ug_obsolete.h"
#include "tests/modules/common/sub_block_params.h"
#include "tests/support/module_bench.h"
#include "tests/support/test_modules.h"

namespace obsolete_modules_test {
namespace {

using wvtest::ModuleBench;
using wvtest::Recorder;

using Param = wvtest::SubBlockRate;

std::u16string Expected(std::u16string_view title) {
  return std::u16string(title) + u" : " + ug_obsolete::kMessage;
}

class ObsoleteModulesTest : public testing::TestWithParam<Param> {
 protected:
  ObsoleteModulesTest() : bench(std::get<0>(GetParam()), std::get<1>(GetParam())) {
    RegisterBuiltInModulesInto(bench.Registry(), {});
  }
  ug_base* Add(const char16_t* type, const char16_t* title) {
    ug_base* module = bench.Add(type);
    bench.AttachDesignObject(module, title);
    modules.push_back(module);
    return module;
  }
  ModuleBench bench;
  std::vector<ug_base*> modules;
};

// Streams and changing values into every kind of input; every output is recorded.
TEST_P(ObsoleteModulesTest, SilentWhateverArrivesAndOneMessageEach) {
  const auto wave = [](SampleTime t) { return 0.5f * static_cast<float>(std::sin(0.02 * t)); };
  const SampleTime later = 2 * bench.SubBlock() + 3;
  ug_base* switch_a = Add(u"Switch_obs", u"Switch A");
  ug_base* switch_b = Add(u"Switch_obs", u"Switch B");
  ug_base* switch2 = Add(u"Switch2_obs", u"Switch Two");
  ug_base* button = Add(u"Button", u"Old Button");
  ug_base* thrasher = bench.Add(u"Thrasher");
  for (ug_base* s : {switch_a, switch_b}) {
    bench.Drive(s, u"Choice").Hold(1).Hold(3, later);
    bench.Drive(s, u"Input").Stream(wave);
  }
  bench.Drive(switch2, u"Choice").Hold(2).Hold(0, later);
  for (const char16_t* input : {u"Input 1", u"Input 2", u"Input 3", u"Input 4"}) {
    bench.Drive(switch2, input).Stream(wave);
  }
  bench.Drive(button, u"Channel").Hold(3).Hold(-1, later);
  bench.Drive(button, u"Toggle").Hold(1).Hold(0, later);
  bench.Drive(button, u"MIDI Controller ID").Hold(7);
  bench.Drive(button, u"MIDI In").Send(5, {0xB0, 11, 100});
  bench.Drive(button, u"Lo Value").Stream(wave);
  bench.Drive(button, u"Hi Value").Hold(0.7);
  bench.Drive(thrasher, u"Signal in").Stream(wave);
  bench.Drive(thrasher, u"Number of test points").Hold(5).Hold(40, later);

  struct Out {
    ug_base* module;
    const char16_t* pin;
  };
  const Out outs[] = {
      {switch_a, u"Output 1"}, {switch_a, u"Output 4"},  {switch_b, u"Output 2"},
      {switch2, u"Output"},    {button, u"Signal Out"},  {button, u"Inverse Out"},
      {thrasher, u"Freq"},     {thrasher, u"Resonance"},
  };
  std::vector<Recorder*> recorders;
  for (const Out& o : outs) recorders.push_back(&bench.Record(o.module, o.pin));
  Recorder& midi = bench.Record(button, u"MIDI Out");

  bench.Run(6 * bench.SubBlock() + 11);
  // The steady state allocates nothing.
  bench.Run(2 * bench.SubBlock());
  EXPECT_EQ(bench.Allocations(), 0);
  for (std::size_t k = 0; k < recorders.size(); ++k) {
    SCOPED_TRACE(wvtest::TypeName(outs[k].pin));
    EXPECT_TRUE(recorders[k]->states.empty());
    for (float s : recorders[k]->samples) ASSERT_EQ(s, 0.0f);
  }
  EXPECT_TRUE(midi.midi.empty());
  // They stay on the run list, doing nothing.
  for (ug_base* m : {switch_a, switch_b, switch2, button, thrasher}) {
    EXPECT_TRUE(bench.OnRunList(m));
  }

  std::vector<std::u16string> boxes = bench.MessageBoxes();
  std::sort(boxes.begin(), boxes.end());
  std::vector<std::u16string> expected = {Expected(u"Switch A"), Expected(u"Switch B"),
                                          Expected(u"Switch Two"), Expected(u"Old Button")};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(boxes, expected);
}

// A polyphonic "Switch_obs" (between a note source and a voice's shaper) has a clone in every
// voice; only the clone master speaks.
TEST_P(ObsoleteModulesTest, OneMessageForAPolyphonicModule) {
  auto* source = bench.Add<wvtest::NoteSource>();
  ug_base* old_switch = Add(u"Switch_obs", u"Poly Switch");
  auto* shaper = bench.Add<wvtest::Shaper>();
  ug_base* combiner = bench.Add(u"Voice Combiner");
  bench.Connect(source->GetPlug(0), bench.Pin(old_switch, u"Input"));
  bench.Connect(bench.Pin(old_switch, u"Output 1"), shaper->GetPlug(0));
  bench.Connect(shaper->GetPlug(1), combiner->GetPlug(1));
  bench.Root().SetPolyphony(4);
  bench.Build();
  ASSERT_GT(bench.Root().GetVoiceCount(), 1);
  ASSERT_EQ(bench.ModulesOf<ug_obs_USwitch_v1>().size(),
            static_cast<std::size_t>(bench.Root().GetVoiceCount()));
  bench.Run(2 * bench.SubBlock());
  EXPECT_EQ(bench.MessageBoxes(), std::vector<std::u16string>{Expected(u"Poly Switch")});
}

INSTANTIATE_TEST_SUITE_P(SubBlocksAndRates, ObsoleteModulesTest,
                         testing::Combine(testing::ValuesIn(wvtest::kSubBlocks),
                                          testing::ValuesIn(wvtest::kRates)),
                         wvtest::SubBlockRateName);

}  // namespace
}  // namespace obsolete_modules_test
