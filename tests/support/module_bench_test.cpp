// The module bench itself: drivers, recorders, timed actions, panel messages, the run list, the
// allocation count and the floating-point state of its blocks, at every host block.
#include "tests/support/module_bench.h"

#include <gtest/gtest-spi.h>

#include <cstring>
#include <thread>

#include "engine/fpu.h"
#include "engine/samp_block.h"

namespace wvtest {
namespace module_bench_test {
namespace {

// Out = In x Gain. A stream on In streams Out; a held In (or a new Gain while In holds) gives a
// held Out, announced at the time of the change.
class GainModule : public ug_base {
 public:
  std::unique_ptr<ug_base> Create() const override { return std::make_unique<GainModule>(); }
  void ListInterface(std::vector<std::unique_ptr<InterfaceObject>>& pins) override {
    pins.push_back(std::make_unique<InterfaceObject>(nullptr, VariableType::SampleBlockPointer,
                                                     u"In", DR_IN, DT_AUDIO, u"0", u"", 0, u"",
                                                     &in_));
    pins.push_back(std::make_unique<InterfaceObject>(&gain, VariableType::Float, u"Gain", DR_IN,
                                                     DT_FLOAT, u"1"));
    pins.push_back(std::make_unique<InterfaceObject>(nullptr, VariableType::SampleBlockPointer,
                                                     u"Out", DR_OUT, DT_AUDIO, u"0", u"", 0, u"",
                                                     &out_));
  }
  int Open() override {
    ug_base::Open();
    SetProcess(&GainModule::Multiply);
    return 0;
  }
  void OnPlugStateChange(SampleTime time, connector*, state_type) override {
    GetPlug(2)->SetState(time, GetPlug(0)->state == ST_RUN ? ST_RUN : ST_STATIC);
  }
  void Multiply(int offset, int count) {
    for (int i = offset; i < offset + count; ++i) out_[i] = in_[i] * gain;
  }
  float gain = 1.0f;

 private:
  float* in_ = nullptr;
  float* out_ = nullptr;
};

ug_base* MakeGainModule() { return new GainModule(); }

class ModuleBenchTest : public testing::TestWithParam<int> {};

TEST_P(ModuleBenchTest, DriversAndRecordersFollowEveryChangeAtItsSample) {
  ModuleBench bench(GetParam());
  bench.Registry().RegisterModule(
      std::make_unique<Module_Info>(u"Bench Gain", 0, 0, nullptr, &MakeGainModule, 0));
  ug_base* gain = bench.Add(u"Bench Gain");
  ASSERT_NE(gain, nullptr);
  const std::vector<float> burst = {0.5f, -0.5f, 0.25f};
  bench.Drive(gain, u"In")
      .Stream([](SampleTime t) { return static_cast<float>(t) / 1000.0f; })
      .Hold(0.25, 100)
      .Stream(burst, 150);
  bench.Drive(gain, u"Gain").Hold(2.0).Hold(-1.0, 120);
  Recorder& out = bench.Record(gain, u"Out");

  bench.Run(300);
  ASSERT_EQ(out.samples.size(), 300u);
  for (SampleTime t = 0; t < 300; ++t) {
    const float in = t < 100   ? static_cast<float>(t) / 1000.0f
                     : t < 150 ? 0.25f
                     : t < 153 ? burst[t - 150]
                               : 0.25f;
    ASSERT_EQ(out.samples[t], in * (t < 120 ? 2.0f : -1.0f)) << "sample " << t;
  }
  const std::vector<StateChange> states = {
      {0, ST_RUN}, {100, ST_STATIC}, {120, ST_STATIC}, {150, ST_RUN}, {153, ST_STATIC}};
  EXPECT_EQ(out.states, states);
  EXPECT_TRUE(bench.OnRunList(&out)) << "a recorder never sleeps";
}

TEST_P(ModuleBenchTest, ValuesAndMidiArriveAtTheirTimesInOrder) {
  ModuleBench bench(GetParam());
  auto* values = bench.Add<Driver>(DT_FLOAT);
  values->Hold(0.5, 3).Hold(-2.0, 40).Hold(7.0, 40);
  Recorder& value_out = bench.Record(values->Output());
  auto* text = bench.Add<Driver>(DT_TEXT);
  text->HoldText(u"a longer text than fits", 9);
  Recorder& text_out = bench.Record(text->Output());
  auto* midi = bench.Add<Driver>(DT_MIDI);
  const std::vector<std::uint8_t> sysex = {0xF0, 0x7D, 1, 2, 3, 4, 0xF7};
  midi->Send(12, sysex).Send(5, {0x90, 0x3C, 0x40}).Send(5, {0x80, 0x3C, 0x00});
  Recorder& midi_out = bench.Record(midi->Output());

  bench.Run(64);
  // Two values for one pin at one time: the engine keeps the later one.
  ASSERT_EQ(value_out.values.size(), 2u);
  EXPECT_EQ(value_out.values[0].time, 3);
  EXPECT_EQ(value_out.values[0].number, 0.5);
  EXPECT_EQ(value_out.values[1].time, 40);
  EXPECT_EQ(value_out.LastValue(), 7.0);
  ASSERT_EQ(text_out.values.size(), 1u);
  EXPECT_EQ(text_out.values[0].text, u"a longer text than fits");
  ASSERT_EQ(midi_out.midi.size(), 3u);
  EXPECT_EQ(midi_out.midi[0].time, 5);
  EXPECT_EQ(midi_out.midi[0].bytes, (std::vector<std::uint8_t>{0x90, 0x3C, 0x40}));
  EXPECT_EQ(midi_out.midi[1].bytes, (std::vector<std::uint8_t>{0x80, 0x3C, 0x00}));
  EXPECT_EQ(midi_out.midi[2].time, 12);
  EXPECT_EQ(midi_out.midi[2].bytes, sysex);

  // A change given between runs takes effect at its time in a later run.
  values->Hold(1.5, bench.Now() + 10);
  bench.Run(64);
  ASSERT_EQ(value_out.values.size(), 3u);
  EXPECT_EQ(value_out.values[2].time, 74);
}

// A module that notes when its events arrive, and asks for a refresh, a message box and an
// allocation from its process when told to.
class Probe : public ug_base {
 public:
  void HandleEvent(WavoricEvent* e) override {
    if (e->eventType == UET_NOTE_ON) arrivals.push_back(clock);
    ug_base::HandleEvent(e);
  }
  void OnNotify(int code, int value) override { notified.push_back(value); }
  int Open() override {
    ug_base::Open();
    SetProcess(&Probe::Work);
    return 0;
  }
  void Work(int, int) {
    control_word = ReadFpuControlWord();
    if (refresh) RequestUiRefresh();
    if (complain) {
      complain = false;
      ShowMessage(u"out of range");
    }
    if (allocate) kept.push_back(std::make_unique<int>(7));
  }
  std::vector<SampleTime> arrivals;
  std::vector<int> notified;
  std::uint32_t control_word = 0;
  bool refresh = false;
  bool complain = false;
  bool allocate = false;
  std::vector<std::unique_ptr<int>> kept;
};

TEST_P(ModuleBenchTest, TimedActionsRunBeforeTheModulesOfTheirRun) {
  ModuleBench bench(GetParam());
  auto* probe = bench.Add<Probe>();
  std::vector<SampleTime> run_starts;
  for (SampleTime t : {SampleTime{0}, SampleTime{37}, SampleTime{37}, SampleTime{500}}) {
    bench.At(t, [&bench, probe, &run_starts, t] {
      run_starts.push_back(bench.Now());
      EXPECT_LE(bench.Now(), t);
      EXPECT_LT(t, bench.Engine().GetRunEnd());
      probe->PostEvent(t, UET_NOTE_ON);
    });
  }
  bench.Run(600);
  EXPECT_EQ(probe->arrivals, (std::vector<SampleTime>{0, 37, 37, 500}));
  EXPECT_EQ(run_starts.size(), 4u);
}

// The timeline joins the run list with its first action: until then only modules run (the
// benchmarks' figures count nothing else), and an action given between runs still runs in the
// run holding its sample.
TEST_P(ModuleBenchTest, TheTimelineRunsOnceItHasAnAction) {
  ModuleBench bench(GetParam());
  auto* probe = bench.Add<Probe>();
  const auto only_modules = [&bench] {
    for (EventProcessor* p = bench.Engine().RunListHead(); p != nullptr; p = p->nextInRunList) {
      if (dynamic_cast<ug_base*>(p) == nullptr) return false;
    }
    return true;
  };
  bench.Run(100);
  EXPECT_TRUE(only_modules());
  bool ran = false;
  bench.At(250, [&bench, probe, &ran] {
    ran = true;
    EXPECT_LE(bench.Now(), 250);
    EXPECT_LT(250, bench.Engine().GetRunEnd());
    probe->PostEvent(250, UET_NOTE_ON);
  });
  EXPECT_FALSE(only_modules());
  bench.Run(300);
  EXPECT_TRUE(ran);
  EXPECT_EQ(probe->arrivals, (std::vector<SampleTime>{250}));
}

TEST_P(ModuleBenchTest, PanelMessagesAreTakenAfterEachBlock) {
  ModuleBench bench(GetParam());
  auto* probe = bench.Add<Probe>();
  BenchDesignObject* design = bench.AttachDesignObject(probe, u"Probe");
  probe->refresh = true;
  probe->complain = true;
  bench.Run(10);
  // One refresh per block: the bench clears the mark after each block, as the panel would.
  const int blocks = (10 + bench.HostBlock() - 1) / bench.HostBlock();
  const auto refreshes = bench.GuiMessages("refr");
  EXPECT_EQ(static_cast<int>(refreshes.size()), blocks);
  EXPECT_EQ(refreshes.at(0).handle, design->GetHandle());
  EXPECT_EQ(bench.MessageBoxes(), std::vector<std::u16string>{u"Probe : out of range"});

  // A notification sent from the panel's thread arrives with the next block.
  std::thread panel([&] { probe->PostNotify(1, 42); });
  panel.join();
  EXPECT_TRUE(probe->notified.empty());
  bench.Run(1);
  EXPECT_EQ(probe->notified, std::vector<int>{42});
}

TEST_P(ModuleBenchTest, BlocksRunGuardedAndCounted) {
  ModuleBench bench(GetParam());
  auto* probe = bench.Add<Probe>();
  auto* held = bench.Add<Driver>(DT_AUDIO);
  held->Hold(0.5);
  Recorder& rec = bench.Record(held->Output());
  const std::uint32_t outside = ReadFpuControlWord();
  bench.Run(200);
  EXPECT_EQ(probe->control_word & ~0x3Fu, ScopedFpuGuard::kBlockControlWord);
  EXPECT_EQ(ReadFpuControlWord(), outside);
  bench.Run(200);
  EXPECT_EQ(bench.Allocations(), 0) << "drivers, recorders and the engine in steady state";
  EXPECT_FALSE(bench.OnRunList(held)) << "a held driver sleeps after one sub-block";
  EXPECT_TRUE(bench.OnRunList(&rec));
  EXPECT_EQ(rec.samples.back(), 0.5f);

  probe->allocate = true;
  bench.Run(10);
  EXPECT_GT(bench.Allocations(), 0);
}

INSTANTIATE_TEST_SUITE_P(HostBlocks, ModuleBenchTest, testing::ValuesIn(kHostBlocks),
                         HostBlockName);

TEST(ModuleBench, ChoosesTheEngineSubBlockAndReportsUnknownTypes) {
  const struct {
    int host;
    int sub;
  } blocks[] = {{1, 1}, {7, 7}, {64, 64}, {441, 63}, {4096, 128}};
  for (const auto& b : blocks) {
    ModuleBench bench(b.host, 48000.0f);
    EXPECT_EQ(bench.SubBlock(), b.sub) << b.host;
    EXPECT_EQ(bench.SampleRate(), 48000.0f);
  }
  ModuleBench bench;
  EXPECT_NONFATAL_FAILURE(EXPECT_EQ(bench.Add(u"No Such Module"), nullptr), "No Such Module");
  EXPECT_NONFATAL_FAILURE(bench.Pin(bench.Add<Probe>(), u"Missing"), "Missing");
}

}  // namespace
}  // namespace module_bench_test
}  // namespace wvtest
