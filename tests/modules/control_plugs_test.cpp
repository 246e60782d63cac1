#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/samp_block.h"
#include "modules/utility/ug_control_plugs.h"
#include "tests/support/test_audio_master.h"

namespace {

using wvtest::TestAudioMaster;

class PlugsDesignObject : public IModuleDesignObject {
 public:
  std::u16string GetTitle() const override { return u"Control Plugs"; }
  int GetHandle() const override { return 7; }
  std::atomic<bool>& RefreshPending() override { return pending; }
  std::atomic<bool> pending{false};
};

// A module with an audio output holding a constant and a text output.
class PlugsSource : public ug_base {
 public:
  explicit PlugsSource(IWvAudioMaster* engine) : ug_base(engine) {
    audio = AddPlug(std::make_unique<UPlug>(this, DR_OUT, DT_AUDIO));
    audio->CreateValueStorage(BlockSize());
    text = AddPlug(std::make_unique<UPlug>(this, DR_OUT, DT_TEXT));
    text->CreateValueStorage(BlockSize());
  }
  void Fill(float v) { audio->GetSampleBlock()->Fill(0, BlockSize(), v); }
  UPlug* audio;
  UPlug* text;
};

// Control Plugs with pin 0 (unused), an audio input on pin 1 and a text input on pin 2.
struct Fixture {
  explicit Fixture(int block_size = 32, float rate = 1000.0f)
      : master(block_size, rate), source(&master) {
    plugs.master = &master;
    plugs.designObject = &design;
    plugs.handle = 7;
    // Pin order matters: the tests post text to pin 2, and watched index 0 is the audio input on
    // pin 1, the one input that is watched.
    plugs.AddPlug(std::make_unique<UPlug>(&plugs, DR_IN, DT_FLOAT));
    UPlug* audio_in = plugs.AddPlug(std::make_unique<UPlug>(&plugs, DR_IN, DT_AUDIO));
    UPlug* text_in = plugs.AddPlug(std::make_unique<UPlug>(&plugs, DR_IN, DT_TEXT));
    plugs.OnPlugsCreated();
    UPlug::Connect(source.audio, audio_in);
    UPlug::Connect(source.text, text_in);
    plugs.Open();
  }
  // Members die in reverse order, the plugs first and the master last, so the plugs leave the run
  // list while they still exist.
  ~Fixture() { master.RemoveFromRunList(&plugs); }
  // The count is cumulative, since only the pending flag is reset here; a test that wants new
  // requests alone clears master.refreshes itself.
  int Refreshes() {
    const int n = static_cast<int>(master.refreshes.size());
    design.pending = false;  // the panel took it
    return n;
  }
  TestAudioMaster master;
  PlugsSource source;
  PlugsDesignObject design;
  ug_control_plugs plugs;
};

TEST(ControlPlugsTest, AveragesAStreamAndSleepsTwoChecksAfterItStops) {
  Fixture f;
  ASSERT_EQ(f.plugs.WatchedCount(), 1);
  EXPECT_EQ(f.plugs.GetCheckPeriod(), 100);
  f.source.Fill(0.5f);
  f.source.audio->SetState(0, ST_RUN);
  f.master.ProcessBlock(10000);
  EXPECT_NEAR(f.plugs.GetAverage(0), 0.5f, 1e-3);
  float value = 0;
  bool changed = false;
  ASSERT_TRUE(f.plugs.TakeWatched(0, value, changed));
  EXPECT_TRUE(changed);
  EXPECT_NEAR(value, 0.5f, 2e-3);
  EXPECT_GT(f.Refreshes(), 0);
  EXPECT_TRUE(f.master.InRunList(&f.plugs));

  f.source.audio->SetState(f.master.GetNow(), ST_STATIC);
  // A check comes every 100 samples, so 32 samples are too few for two of them, while 332 in all
  // hold at least two wherever the first one falls.
  f.master.ProcessBlock(32);
  EXPECT_TRUE(f.master.InRunList(&f.plugs));  // first check still to come
  f.master.ProcessBlock(300);                 // two checks later
  EXPECT_FALSE(f.master.InRunList(&f.plugs));
  EXPECT_FALSE(f.plugs.IsCheckScheduled());
}

TEST(ControlPlugsTest, ChangeBelowThresholdAsksForNoRefresh) {
  Fixture f;
  f.source.Fill(0.25f);
  f.source.audio->SetState(0, ST_RUN);
  f.master.ProcessBlock(20000);
  f.Refreshes();
  f.master.refreshes.clear();
  f.source.Fill(0.25f + 4e-6f);
  f.master.ProcessBlock(20000);
  EXPECT_EQ(f.Refreshes(), 0);
}

TEST(ControlPlugsTest, TextInputSendsOneUpdate) {
  Fixture f;
  const std::u16string text = u"abc";
  f.plugs.PostPinEvent(5, 2, DT_TEXT, text.data(), static_cast<int>(text.size() * 2));
  f.master.ProcessBlock(32);
  ASSERT_EQ(f.master.gui_messages.size(), 1u);
  const auto& m = f.master.gui_messages[0];
  EXPECT_EQ(m.handle, 7);
  EXPECT_EQ(m.id, "updt");
  // Two 32-bit integers, the pin and the length in characters, then the UTF-16 text: 8 + 2 * 3 =
  // 14 bytes for "abc".
  ASSERT_EQ(m.payload.size(), 8u + 2 * text.size());
  std::int32_t head[2];
  std::memcpy(head, m.payload.data(), 8);
  EXPECT_EQ(head[0], 2);
  EXPECT_EQ(head[1], 3);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(m.payload.data() + 8), 3), text);
  EXPECT_GT(f.Refreshes(), 0);
}

TEST(ControlPlugsTest, LongRunsAndRateZeroStayBounded) {
  // A prime host block far longer than the averaging span: the mean stays the input's.
  Fixture long_runs(4093, 44100.0f);
  long_runs.source.Fill(0.5f);
  long_runs.source.audio->SetState(0, ST_RUN);
  for (int i = 0; i < 8; ++i) long_runs.master.ProcessBlock(4093);
  EXPECT_NEAR(long_runs.plugs.GetAverage(0), 0.5f, 1e-4);

  // With a rate of 0 the check period is held at 1 sample instead of 0, and processing must still
  // come to an end.
  Fixture no_rate(32, 0.0f);
  EXPECT_EQ(no_rate.plugs.GetCheckPeriod(), 1);
  no_rate.master.ProcessBlock(64);
}

}  // namespace
