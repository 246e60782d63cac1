// "Control Plugs" on the module bench: its pins come from its design object (a float input, an
// audio input and a text input here); a driver feeds the audio input and one the text input.
#include <cstring>
#include <string>

#include "engine/wv_audio_master.h"
#include "modules/built_in_modules.h"
#include "modules/controls/ug_control_plugs.h"
#include "tests/support/module_bench.h"

namespace wvtest {
namespace control_plugs_test {
namespace {

struct Plugs {
  explicit Plugs(int host_block, float rate = 1000.0f) : bench(host_block, rate) {
    RegisterBuiltInModulesInto(bench.Registry(), {});
    module = dynamic_cast<ug_control_plugs*>(bench.AddWithPins(
        u"Control Plugs", {{DR_IN, DT_FLOAT}, {DR_IN, DT_AUDIO}, {DR_IN, DT_TEXT}}));
    audio = &bench.Drive(module->GetPlug(1));
    text = &bench.Drive(module->GetPlug(2));
  }
  int Refreshes() const { return static_cast<int>(bench.GuiMessages("refr").size()); }
  ModuleBench bench;
  ug_control_plugs* module = nullptr;
  Driver* audio = nullptr;
  Driver* text = nullptr;
};

class ControlPlugsTest : public testing::TestWithParam<int> {};

TEST_P(ControlPlugsTest, AveragesAStreamAndSleepsTwoChecksAfterItStops) {
  Plugs f(GetParam());
  ASSERT_EQ(f.module->WatchedCount(), 1);
  f.audio->Stream([](SampleTime) { return 0.5f; });
  f.bench.Run(10000);
  EXPECT_EQ(f.module->GetCheckPeriod(), 100) << "a tenth of a second at 1000 Hz";
  EXPECT_NEAR(f.module->GetAverage(0), 0.5f, 1e-3);
  float value = 0;
  bool changed = false;
  ASSERT_TRUE(f.module->TakeWatched(0, value, changed));
  EXPECT_TRUE(changed);
  EXPECT_NEAR(value, 0.5f, 2e-3);
  EXPECT_GT(f.Refreshes(), 0);
  EXPECT_TRUE(f.bench.OnRunList(f.module));

  // Checks every 100 samples: the one after the stop sees it, the next one ends the checks.
  f.audio->Hold(0.5, f.bench.Now());
  f.bench.Run(32);
  EXPECT_TRUE(f.bench.OnRunList(f.module)) << "first check still to come";
  f.bench.Run(300);
  EXPECT_FALSE(f.bench.OnRunList(f.module));
  EXPECT_FALSE(f.module->IsCheckScheduled());
}

TEST_P(ControlPlugsTest, ChangeBelowThresholdAsksForNoRefresh) {
  Plugs f(GetParam());
  f.audio->Stream([](SampleTime) { return 0.25f; });
  f.bench.Run(20000);
  const int before = f.Refreshes();
  f.audio->Stream([](SampleTime) { return 0.25f + 4e-6f; }, f.bench.Now());
  f.bench.Run(20000);
  EXPECT_EQ(f.Refreshes(), before);
  EXPECT_EQ(f.bench.Allocations(), 0);
}

TEST_P(ControlPlugsTest, TextInputSendsOneUpdate) {
  Plugs f(GetParam());
  const std::u16string text = u"abc";
  f.text->HoldText(text, 5);
  f.bench.Run(32);
  const auto updates = f.bench.GuiMessages("updt");
  ASSERT_EQ(updates.size(), 1u);
  const auto& m = updates[0];
  EXPECT_EQ(m.handle, f.module->handle);
  ASSERT_EQ(m.payload.size(), 8u + 2 * text.size());
  std::int32_t head[2];
  std::memcpy(head, m.payload.data(), 8);
  EXPECT_EQ(head[0], 2);
  EXPECT_EQ(head[1], 3);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(m.payload.data() + 8), 3), text);
  EXPECT_GT(f.Refreshes(), 0);
}

INSTANTIATE_TEST_SUITE_P(HostBlocks, ControlPlugsTest, testing::ValuesIn(kHostBlocks),
                         HostBlockName);

TEST(ControlPlugsTest, LongRunsOfAPrimeHostBlockKeepTheMean) {
  // A prime host block is its own sub-block, far longer than the averaging span.
  Plugs f(4093, 44100.0f);
  ASSERT_EQ(f.bench.SubBlock(), 4093);
  f.audio->Stream([](SampleTime) { return 0.5f; });
  f.bench.Run(8 * 4093);
  EXPECT_NEAR(f.module->GetAverage(0), 0.5f, 1e-4);
}

// The one case the real engine cannot show: it refuses a sample rate of 0 (SetSampleRate), so
// this stand-in forwards everything to it but reports 0, for the module's own guard.
class ZeroRateEngine final : public IWvAudioMaster {
 public:
  explicit ZeroRateEngine(WvAudioMaster& real) : real_(real) {}
  int GetBlockSize() const override { return real_.GetBlockSize(); }
  float GetSampleRate() const override { return 0.0f; }
  SampleTime GetSubBlockStart() const override { return real_.GetSubBlockStart(); }
  SampleTime GetNow() const override { return real_.GetNow(); }
  SampleTime GetRunEnd() const override { return real_.GetRunEnd(); }
  bool IsRunning() const override { return real_.IsRunning(); }
  void InsertInRunList(EventProcessor* p) override { real_.InsertInRunList(p); }
  void RemoveFromRunList(EventProcessor* p) override { real_.RemoveFromRunList(p); }
  void ResumeProcessor(EventProcessor* p) override { real_.ResumeProcessor(p); }
  void SendNotify(ug_base* m, int code, int value) override { real_.SendNotify(m, code, value); }
  void OnNotifyMessage(ug_base* m, my_input_stream& in) override { real_.OnNotifyMessage(m, in); }
  void QueuePinDefault(ug_base* m, int i, std::u16string_view t) override {
    real_.QueuePinDefault(m, i, t);
  }
  void ShowMessageBox(std::u16string_view t, unsigned f) override { real_.ShowMessageBox(t, f); }
  void SendUiRefresh(int handle) override { real_.SendUiRefresh(handle); }
  bool RequestStop() override { return real_.RequestStop(); }

 private:
  WvAudioMaster& real_;
};

TEST(ControlPlugsTest, RateZeroStillChecksEverySample) {
  ModuleBench bench(32);
  ZeroRateEngine zero(bench.Engine());
  ug_control_plugs plugs;
  plugs.master = &zero;
  plugs.AddPlug(std::make_unique<UPlug>(&plugs, DR_IN, DT_FLOAT));
  plugs.AddPlug(std::make_unique<UPlug>(&plugs, DR_IN, DT_AUDIO));
  plugs.OnPlugsCreated();
  plugs.Open();
  EXPECT_EQ(plugs.GetCheckPeriod(), 1);
  bench.Process(64);  // checks at every sample, then sleeps: nothing static waits
  EXPECT_FALSE(bench.OnRunList(&plugs));
}

}  // namespace
}  // namespace control_plugs_test
}  // namespace wvtest
