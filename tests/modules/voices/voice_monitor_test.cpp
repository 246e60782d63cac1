// The voice monitor's timing on the module bench: a "VoiceMonitor" watches voice 0 of the root
// container, whose note receiver is a stand-in note source, and two drivers feed its inputs.
// Every test runs at each host block; the expected times follow from the engine's sub-block.
#include <memory>
#include <vector>

#include "engine/voice_list.h"
#include "modules/built_in_modules.h"
#include "modules/voices/ug_voice_monitor.h"
#include "tests/support/module_bench.h"

namespace wvtest {
namespace voice_monitor_test {
namespace {

// The voice's note receiver: notes the voice events it is sent.
class Receiver : public ug_base {
 public:
  Receiver() { flags |= UGF_POLY_SOURCE; }
  void HandleEvent(WavoricEvent* e) override {
    if (e->eventType == UET_DEACTIVATE_VOICE || e->eventType == UET_SUSPEND) {
      seen.push_back({e->eventType, e->timeStamp, e->parm1});
    }
    ug_base::HandleEvent(e);
  }
  struct Seen {
    int type;
    SampleTime time;
    int serial;
  };
  std::vector<Seen> seen;
};

float Silence(SampleTime) { return 0.0f; }

class VoiceMonitorTest : public testing::TestWithParam<int> {
 protected:
  VoiceMonitorTest() : bench(GetParam()) {
    RegisterBuiltInModulesInto(bench.Registry(), {});
    receiver = bench.Add<Receiver>();
    monitor = bench.AddAs<ug_voice_monitor>(u"VoiceMonitor");
    a = &bench.Drive(monitor->GetPlug(1)).Stream(Silence);
    b = &bench.Drive(monitor->GetPlug(1)).Stream(Silence);
    voice = bench.Root().voices[0].get();
    monitor->SetWatchedVoice(voice);
    monitor->SetPolyphonic();
    voice->releaseTime = kTimeHeld;
    bench.Build();
    // A note source runs before the modules of its voice: in a real graph it feeds them.
    receiver->sortorder = 10;
  }
  // The end of the first sub-block that ends after `time`.
  SampleTime NextBoundaryAfter(SampleTime time) const {
    return (time / bench.SubBlock() + 1) * bench.SubBlock();
  }

  ModuleBench bench;
  Receiver* receiver = nullptr;
  ug_voice_monitor* monitor = nullptr;
  Driver* a = nullptr;
  Driver* b = nullptr;
  Voice* voice = nullptr;
};

TEST_P(VoiceMonitorTest, DeactivatesThenSuspendsAReleasedSilentVoice) {
  ASSERT_EQ(voice->noteReceiver, receiver);
  ASSERT_EQ(monitor->GetPlugCount(), 3) << "both drivers feed the monitor";
  bench.Run(128);  // held: nothing, however long
  a->Hold(0.0, 128);
  b->Hold(0.0, 128);
  bench.Run(128);
  EXPECT_TRUE(receiver->seen.empty());
  EXPECT_EQ(monitor->inputs_streaming, 0);

  // Released at 260: deactivated at the end of the first sub-block that ends more than 3
  // samples later, suspended at a later sub-block end.
  voice->releaseTime = 260;
  const SampleTime deactivated = NextBoundaryAfter(260 + 3);
  bench.Run(static_cast<int>(deactivated - bench.Now() + 3 * bench.SubBlock()));
  ASSERT_EQ(receiver->seen.size(), 2u);
  EXPECT_EQ(receiver->seen[0].type, UET_DEACTIVATE_VOICE);
  EXPECT_EQ(receiver->seen[0].time, deactivated);
  EXPECT_EQ(receiver->seen[1].type, UET_SUSPEND);
  EXPECT_GT(receiver->seen[1].time, deactivated);
  EXPECT_EQ(voice->state, Voice::kFree);
  EXPECT_FALSE(bench.OnRunList(monitor)) << "asleep with its voice";
  bench.Run(128);
  EXPECT_EQ(receiver->seen.size(), 2u);
}

// Deactivated, then struck again before the suspend: the suspend decided for the old note is
// ignored, and the monitor decides afresh for the new note (deactivation first), its events
// carrying the new note serial.
TEST_P(VoiceMonitorTest, AVoiceStruckAgainIsDecidedAfresh) {
  a->Hold(0.0, 0);
  b->Hold(0.0, 0);
  voice->releaseTime = 10;
  const SampleTime deactivated = NextBoundaryAfter(10 + 3);
  bench.Run(static_cast<int>(deactivated + 1));
  ASSERT_EQ(receiver->seen.size(), 1u);
  EXPECT_EQ(receiver->seen[0].type, UET_DEACTIVATE_VOICE);
  EXPECT_EQ(receiver->seen[0].serial, 0);
  ASSERT_EQ(voice->state, Voice::kDeactivated);
  // A new note takes the voice (as the voice list does) and ends at once.
  ++voice->noteSerial;
  voice->idle = false;
  voice->state = Voice::kSounding;
  voice->releaseTime = bench.Now();
  const SampleTime released = bench.Now();
  bench.Run(6 * bench.SubBlock() + 8);
  ASSERT_GE(receiver->seen.size(), 3u);
  for (std::size_t i = 1; i < receiver->seen.size(); ++i) {
    if (receiver->seen[i].serial == 0) {
      EXPECT_EQ(receiver->seen[i].type, UET_SUSPEND) << "decided before the new note";
      continue;
    }
    EXPECT_EQ(receiver->seen[i].serial, 1);
    EXPECT_EQ(receiver->seen[i].type, UET_DEACTIVATE_VOICE) << "the new note's first decision";
    EXPECT_GE(receiver->seen[i].time, released + 3);
    ASSERT_LT(i + 1, receiver->seen.size());
    EXPECT_EQ(receiver->seen[i + 1].type, UET_SUSPEND);
    EXPECT_EQ(receiver->seen[i + 1].serial, 1);
    break;
  }
  EXPECT_EQ(voice->state, Voice::kFree);
}

TEST_P(VoiceMonitorTest, AStopAndAStartInOneSubBlockLeaveItStreaming) {
  const int sub_block = bench.SubBlock();
  if (sub_block < 4) GTEST_SKIP() << "a sub-block of " << sub_block << " cannot hold three times";
  bench.Run(64);
  voice->releaseTime = 10;
  // All inside the sub-block that starts at the first boundary from 64 on.
  const SampleTime start = (64 + sub_block - 1) / sub_block * sub_block;
  a->Hold(0.0, start + 1);
  b->Hold(0.0, start + 2);
  a->Stream(Silence, start + sub_block - 1);
  bench.Run(static_cast<int>(start - bench.Now() + 4 * sub_block));
  EXPECT_EQ(monitor->inputs_streaming, 2);
  EXPECT_EQ(monitor->countdown, sub_block)
      << "restarted at the last change; no sub-block ended idle";
  EXPECT_TRUE(receiver->seen.empty());
}

INSTANTIATE_TEST_SUITE_P(HostBlocks, VoiceMonitorTest, testing::ValuesIn(kHostBlocks),
                         HostBlockName);

}  // namespace
}  // namespace voice_monitor_test
}  // namespace wvtest
