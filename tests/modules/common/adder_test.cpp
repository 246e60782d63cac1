// "Float Adder2" and "MIDI Adder2", and the wiring that inserts them: several wires into one
// audio input sum sample-exactly through one adder; MIDI from several sources merges in time
// order. The graphs run on the module bench at every host block.
#include "modules/common/ug_adder2.h"
#include "modules/signal/signal_modules.h"
#include "modules/signal/ug_adder_midi.h"
#include "tests/support/module_bench.h"

namespace wvtest {
namespace adder_test {
namespace {

// base + t / 4096 at sample time t.
float RampAt(float base, SampleTime t) { return base + static_cast<float>(t) / 4096.0f; }
// The base is captured by value, so the returned function stays usable after this call ends. The
// expected values come from the same RampAt, so exact comparison is possible: Ramp(0.1f) at sample
// 40 is 0.1f + 40/4096.
std::function<float(SampleTime)> Ramp(float base) {
  return [base](SampleTime t) { return RampAt(base, t); };
}

// The parameter is the host block size given to the bench, so a result that depended on where
// blocks are cut would fail for some of the sizes.
class AdderTest : public testing::TestWithParam<int> {
 protected:
  // The signal modules must be registered before a test wires anything: the second wire into an
  // audio input needs an adder type from the registry.
  AdderTest() : bench(GetParam()) { RegisterSignalModules(bench.Registry()); }
  ModuleBench bench;
};

// Wires three ramps into one input and checks first the graph that results, then the sound. Exact
// equality is the point: float addition is not associative, so even a different grouping of the
// same three terms could fail.
TEST_P(AdderTest, ThreeOutputsIntoOneInputGiveTheirSampleExactSum) {
  Recorder& sink = bench.AddRecorder(DT_AUDIO);
  Driver& s1 = bench.Drive(sink.Input()).Stream(Ramp(0.1f));
  Driver& s2 = bench.Drive(sink.Input()).Stream(Ramp(-0.3f));
  Driver& s3 = bench.Drive(sink.Input()).Stream(Ramp(0.7f));

  const auto adders = bench.ModulesOf<ug_adder2>();
  ASSERT_EQ(adders.size(), 1u) << "the third wire joins the same adder";
  ug_adder2* adder = adders[0];
  // One output plus three inputs.
  ASSERT_EQ(adder->GetPlugCount(), 4);
  // The new source lands on pin 1, the one already wired on pin 2, the third on pin 3.
  EXPECT_EQ(adder->GetPlug(1)->connectors.front()->from, s2.Output());
  EXPECT_EQ(adder->GetPlug(2)->connectors.front()->from, s1.Output());
  EXPECT_EQ(adder->GetPlug(3)->connectors.front()->from, s3.Output());
  // The recorder's own input keeps a single wire, now from the adder's output; the three sources
  // reach it only through the adder.
  ASSERT_EQ(sink.Input()->connectors.size(), 1u);
  EXPECT_EQ(sink.Input()->connectors.front()->from, adder->GetPlug(0));

  // Two runs make the ramps cross a run boundary, so sample 100 must continue from sample 99.
  bench.Run(100);
  bench.Run(100);
  EXPECT_EQ(bench.Allocations(), 0);
  ASSERT_EQ(sink.samples.size(), 200u);
  for (SampleTime t = 0; t < 200; ++t) {
    // The adder's order: the highest pin first, then the others from the last down.
    const float expected = (RampAt(0.7f, t) + RampAt(-0.3f, t)) + RampAt(0.1f, t);
    ASSERT_EQ(sink.samples[t], expected) << t;
  }
  // Three running inputs are announced downstream as one state change, at time 0.
  EXPECT_EQ(sink.states, (std::vector<StateChange>{{0, ST_RUN}}));
}

TEST_P(AdderTest, StaticInputsFoldIntoOneConstant) {
  // A bench of its own for each value, so the wires of the first pass are not still there in the
  // second.
  for (const float held : {0.2f, 0.0f}) {
    SCOPED_TRACE(held);
    ModuleBench local(GetParam());
    RegisterSignalModules(local.Registry());
    Recorder& sink = local.AddRecorder(DT_AUDIO);
    local.Drive(sink.Input()).Stream(Ramp(0.25f));
    local.Drive(sink.Input()).Hold(held);
    local.Run(64);
    ug_adder2* adder = local.ModulesOf<ug_adder2>().at(0);
    EXPECT_EQ(adder->GetStaticSum(), held);
    // GetProcess returns a pointer to a ug_base member, so the derived method's pointer is cast to
    // that type before the two are compared.
    const auto sum_only = static_cast<ug_base::ProcessFunction>(&ug_adder2::ProcessSum);
    EXPECT_EQ(adder->GetProcess() == sum_only, held == 0.0f) << "a zero constant is not added";
    for (SampleTime t = 0; t < 64; ++t) ASSERT_EQ(sink.samples[t], held + RampAt(0.25f, t)) << t;
  }
}

TEST_P(AdderTest, AllStaticInputsGiveAStaticOutputAndSleep) {
  // The change falls 10 samples into the second run, off any sub-block boundary. With a sub-block
  // of 32 it would be sample 74: the first run ends at 64, the second at 180, which leaves more
  // than three sub-blocks for the adder to fall asleep again.
  const SampleTime change = 2 * bench.SubBlock() + 10;
  Recorder& sink = bench.AddRecorder(DT_AUDIO);
  bench.Drive(sink.Input()).Hold(0.3);
  bench.Drive(sink.Input()).Hold(-0.3).Hold(0.5, change);
  ug_base* adder = bench.ModulesOf<ug_adder2>().at(0);
  bench.Run(2 * bench.SubBlock());
  EXPECT_FALSE(bench.OnRunList(adder)) << "asleep after one sub-block of its constant";
  bench.Run(3 * bench.SubBlock() + 20);
  EXPECT_FALSE(bench.OnRunList(adder)) << "woken by the change, asleep again";
  for (SampleTime t = 0; t < static_cast<SampleTime>(sink.samples.size()); ++t) {
    ASSERT_EQ(sink.samples[t], t < change ? 0.0f : 0.3f + 0.5f) << t;
  }
  // The step from 0.0 to 0.8 arrives as a second ST_STATIC stamped with the exact sample of the
  // change, with no ST_RUN in between.
  EXPECT_EQ(sink.states, (std::vector<StateChange>{{0, ST_STATIC}, {change, ST_STATIC}}));
}

TEST_P(AdderTest, NoFurtherInputsOnceOpen) {
  Recorder& sink = bench.AddRecorder(DT_AUDIO);
  bench.Drive(sink.Input()).Stream(Ramp(0.1f));
  bench.Drive(sink.Input()).Stream(Ramp(0.2f));
  // Created before the run, so the refusal below concerns only the wire, not a module added late.
  auto* late = bench.Add<Driver>(DT_AUDIO);
  bench.Run(32);
  ug_adder2* adder = bench.ModulesOf<ug_adder2>().at(0);
  EXPECT_EQ(bench.Connect(late->Output(), sink.Input()), nullptr);
  EXPECT_EQ(adder->GetPlugCount(), 3) << "the input table was sized at open";
  bench.Run(32);
  // Sample 40 belongs to the second run, after the refused wire: the sum of the first two sources
  // goes on undisturbed.
  EXPECT_EQ(sink.samples[40], RampAt(0.2f, 40) + RampAt(0.1f, 40));
}

TEST_P(AdderTest, WithoutARegisteredAdderTheSecondWireIsRefused) {
  // No modules are registered in this bench, unlike the fixture's, so no adder can be made for the
  // second wire.
  ModuleBench bare(GetParam());
  Recorder& sink = bare.AddRecorder(DT_AUDIO);
  auto* a = bare.Add<Driver>(DT_AUDIO);
  auto* b = bare.Add<Driver>(DT_AUDIO);
  ASSERT_NE(bare.Connect(a->Output(), sink.Input()), nullptr);
  EXPECT_EQ(bare.Connect(b->Output(), sink.Input()), nullptr);
  // A refused wire must leave the existing one as it was, not detach it in preparation for an
  // adder.
  ASSERT_EQ(sink.Input()->connectors.size(), 1u);
  EXPECT_EQ(sink.Input()->connectors.front()->from, a->Output());
  a->Stream(Ramp(0.1f));
  b->Stream(Ramp(0.2f));
  bare.Run(20);
  EXPECT_EQ(sink.samples[19], RampAt(0.1f, 19)) << "the first wire still plays";
}

TEST_P(AdderTest, MidiFromTwoSourcesMergesInTimeOrder) {
  // Directly into one MIDI input, and through a "MIDI Adder2" from the registry.
  for (bool through_adder : {false, true}) {
    SCOPED_TRACE(through_adder ? "through MIDI Adder2" : "direct");
    ModuleBench local(GetParam());
    RegisterSignalModules(local.Registry());
    Recorder& recorder = local.AddRecorder(DT_MIDI);
    UPlug* target = recorder.Input();
    if (through_adder) {
      ug_base* adder = local.Root().CreateAdder(DT_MIDI);
      ASSERT_NE(dynamic_cast<ug_adder_midi*>(adder), nullptr);
      // Pin 0 is the adder's output and pin 1 its input, so both drivers below go to pin 1.
      local.Connect(adder->GetPlug(0), recorder.Input());
      target = adder->GetPlug(1);
    }
    const std::vector<std::uint8_t> sysex = {0xF0, 0x7D, 1, 2, 3, 4, 0xF7};
    local.Drive(target).Send(5, {0x90, 0x3C, 0x40}).Send(40, {0x80, 0x3C, 0x00});
    // Queued out of time order on purpose. Merged with the other driver's 5 and 40, the events
    // must arrive at 3, 5, 12, 33 and 40, so the seven-byte message ends up at index 2.
    local.Drive(target).Send(12, sysex).Send(3, {0xC0, 0x01}).Send(33, {0xF8});
    EXPECT_EQ(target->connectors.size(), 2u) << "a MIDI input takes both wires itself";
    EXPECT_TRUE(local.ModulesOf<ug_adder2>().empty());
    local.Run(64);
    ASSERT_EQ(recorder.midi.size(), 5u);
    const SampleTime times[] = {3, 5, 12, 33, 40};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(recorder.midi[i].time, times[i]);
    EXPECT_EQ(recorder.midi[2].bytes, sysex);
    EXPECT_EQ(recorder.midi[1].bytes, (std::vector<std::uint8_t>{0x90, 0x3C, 0x40}));
  }
}

// Runs each TEST_P above once for every entry of kHostBlocks.
INSTANTIATE_TEST_SUITE_P(HostBlocks, AdderTest, testing::ValuesIn(kHostBlocks), HostBlockName);

TEST(AdderRegistration, RegisteredWithTheirPins) {
  ModuleDatabase registry;
  RegisterSignalModules(registry);
  for (const char16_t* name : {kFloatAdderName, kMidiAdderName}) {
    const Module_Info* info = registry.FindModule(name);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetNameStringId(), 474);
    EXPECT_EQ(info->GetGroupStringId(), 32829);
    // The registered record has one input only; the further pins seen above, four in all for three
    // sources, appear as wires are added.
    ASSERT_EQ(info->dsp_pins().size(), 2u);
    EXPECT_EQ(info->FindPin(0)->GetNameRef(), u"Out");
    EXPECT_EQ(info->FindPin(1)->GetNameRef(), u"In");
    EXPECT_TRUE(info->FindPin(1)->GetFlags() & IO_MULTI_INPUT);
  }
  EXPECT_EQ(registry.FindModule(kVoiceMuteName), nullptr) << "only module libraries provide it";
}

}  // namespace
}  // namespace adder_test
}  // namespace wvtest
