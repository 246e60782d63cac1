// The voice monitor's timing, with its voice, the voice's note receiver and two sources of its
// inputs run by the test engine.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/samp_block.h"
#include "engine/voice_list.h"
#include "modules/utility/ug_voice_monitor.h"
#include "tests/support/test_audio_master.h"

namespace {

using wvtest::TestAudioMaster;

class Receiver : public ug_base {
 public:
  explicit Receiver(IWvAudioMaster* engine) : ug_base(engine) { flags |= UGF_POLY_SOURCE; }
  void HandleEvent(WavoricEvent* e) override {
    if (e->eventType == UET_DEACTIVATE_VOICE || e->eventType == UET_SUSPEND) {
      seen.push_back({e->eventType, e->timeStamp});
    }
    ug_base::HandleEvent(e);
  }
  struct Seen {
    int type;
    SampleTime time;
  };
  std::vector<Seen> seen;
};

class Source : public ug_base {
 public:
  explicit Source(IWvAudioMaster* engine) : ug_base(engine) {
    AddPlug(std::make_unique<UPlug>(this, DR_OUT, DT_AUDIO))->CreateValueStorage(BlockSize());
  }
};

struct MonitorFixture {
  MonitorFixture() : a(&engine), b(&engine) {
    voice = list.GetVoice(0);
    auto owned = std::make_unique<Receiver>(&engine);
    receiver = owned.get();
    voice->AddModule(std::move(owned));
    receiver->sortorder = 10;  // a source: runs before the monitor, a sink
    engine.InsertInRunList(receiver);
    auto made = std::make_unique<ug_voice_monitor>();
    monitor = made.get();
    voice->AddModule(std::move(made));  // asleep with its voice
    monitor->master = &engine;
    monitor->SetupFromModuleInfo(nullptr);
    monitor->AddSource(a.GetPlug(0));
    monitor->AddSource(b.GetPlug(0));
    monitor->SetWatchedVoice(voice);
    monitor->SetPolyphonic();
    monitor->Open();
    voice->releaseTime = kTimeHeld;
    a.GetPlug(0)->SetState(0, ST_RUN);
    b.GetPlug(0)->SetState(0, ST_RUN);
  }
  ~MonitorFixture() { engine.GetRunList().Clear(); }
  TestAudioMaster engine{32};
  VoiceList list;
  Voice* voice;
  Receiver* receiver;
  Source a;
  Source b;
  ug_voice_monitor* monitor = nullptr;
};

TEST(VoiceMonitorTest, DeactivatesThenSuspendsAReleasedSilentVoice) {
  MonitorFixture f;
  f.engine.ProcessBlock(32 * 4);  // held: nothing, however long
  f.a.GetPlug(0)->SetState(128, ST_STATIC);
  f.b.GetPlug(0)->SetState(128, ST_STATIC);
  f.engine.ProcessBlock(32 * 4);
  EXPECT_TRUE(f.receiver->seen.empty());
  EXPECT_EQ(f.monitor->inputs_streaming, 0);

  // Released at 260: the first sub-block ending more than 3 samples later is 256..288.
  f.voice->releaseTime = 260;
  f.engine.ProcessBlock(32 * 4);
  ASSERT_EQ(f.receiver->seen.size(), 2u);
  EXPECT_EQ(f.receiver->seen[0].type, UET_DEACTIVATE_VOICE);
  EXPECT_EQ(f.receiver->seen[0].time, 288);
  EXPECT_EQ(f.receiver->seen[1].type, UET_SUSPEND);
  EXPECT_GT(f.receiver->seen[1].time, 288);
  EXPECT_EQ(f.voice->state, Voice::kFree);
  EXPECT_FALSE(f.engine.InRunList(f.monitor));  // asleep with its voice
  f.engine.ProcessBlock(32 * 4);
  EXPECT_EQ(f.receiver->seen.size(), 2u);
}

TEST(VoiceMonitorTest, AStopAndAStartInOneSubBlockLeaveItStreaming) {
  MonitorFixture f;
  f.engine.ProcessBlock(64);
  f.voice->releaseTime = 10;
  f.a.GetPlug(0)->SetState(70, ST_STATIC);
  f.b.GetPlug(0)->SetState(75, ST_STATIC);
  f.a.GetPlug(0)->SetState(80, ST_RUN);
  f.engine.ProcessBlock(32 * 4);
  EXPECT_EQ(f.monitor->inputs_streaming, 2);
  EXPECT_EQ(f.monitor->countdown, 32);  // restarted at the last event; no sub-block ended idle
  EXPECT_TRUE(f.receiver->seen.empty());
}

}  // namespace
