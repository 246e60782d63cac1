// A program change the engine makes itself (a MIDI program change) reaches the panel side at its
// next catch-up (an idle pass of the process-wide timer, a host call), whenever that comes: the
// panel follows it and sends nothing back, so the sound depends only on what the host gave and
// when, and it never undoes a program the host or the panel chose after it. The default
// instrument, driven through its VST 2 entry; the test's thread holds each instance's GUI lock, so
// the timer's passes never reach it and the idle passes run exactly where the test runs them.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "document/container.h"
#include "document/doc_ob.h"
#include "patch/dsp_patch_manager.h"
#include "patch/patch_manager.h"
#include "platform/system/gui_lock.h"
#include "platform/system/idle_timer.h"
#include "platform/text/codepage.h"
#include "platform/vst2/aeffect.h"
#include "platform/vst2/vst_event_list.h"
#include "tests/shell/effect_in_process.h"
#include "tools/designs/designs.h"

namespace program_echo_test {
namespace {

namespace vst = wv::vst2;
using Midi = std::array<std::uint8_t, 3>;

constexpr float kRate = 44100.0f;

struct Timed {
  int frame;
  Midi midi;
};

class Instrument {
 public:
  explicit Instrument(int block) : block_(block) {
    if (effect_.Failed()) return;
    effect_.Start(kRate, block);
    hold_ = std::unique_lock(effect_.Effect().App().GuiLock());
  }
  bool Failed() const { return effect_.Failed(); }

  // `frames` of the left channel from the next block on, `events` at their frames (counted from
  // there); an idle pass runs after the first block that reaches each of `passes`.
  std::vector<float> Render(int frames, const std::vector<Timed>& events = {},
                            const std::vector<int>& passes = {}) {
    std::vector<float> all, left(static_cast<std::size_t>(block_)),
        right(static_cast<std::size_t>(block_));
    float* outputs[] = {left.data(), right.data()};
    vst::AEffect* a = effect_.AEffect();
    std::size_t pass = 0;
    for (int start = 0; start < frames; start += block_) {
      vst::VstEventList list(static_cast<int>(events.size()) + 1);
      for (const Timed& e : events) {
        if (e.frame < start || e.frame >= start + block_) continue;
        list.Add(e.frame - start, e.midi.data(), (e.midi[0] & 0xF0) == 0xC0 ? 2 : 3);
      }
      if (!list.Empty()) effect_.Call(vst::effProcessEvents, 0, 0, list.Block());
      a->processReplacing(a, nullptr, outputs, block_);
      all.insert(all.end(), left.begin(), left.end());
      for (; pass < passes.size() && passes[pass] <= start + block_; ++pass) wv::RunIdleTick();
    }
    return all;
  }
  // One block with `midi` at its first frame.
  void Block(const std::vector<Midi>& midi = {}) {
    std::vector<Timed> events;
    for (const Midi& m : midi) events.push_back({0, m});
    Render(block_, events);
  }
  // effSetProgram from another thread while this one holds the lock: the host's queued road.
  void QueueProgram(int program) {
    std::thread([&] { effect_.Call(vst::effSetProgram, 0, program); }).join();
  }
  // The timer's idle pass with `during` run inside it (between its first catch-up and its last).
  void IdlePass(const std::function<void()>& during) {
    wv::HostNotifications notifications;
    effect_.Effect().RunIdlePass(notifications, during);
    notifications.Send();
  }
  // The panel chooses `program` (as a program list of the panel does).
  void PanelProgram(int program) { effect_.Effect().GetRootContainer()->SetCurrentPatch(program); }

  CContainer& Root() { return *effect_.Effect().GetRootContainer(); }
  int EngineProgram() {
    dsp_patch_manager* manager = effect_.Effect().GetDspPatchManager();
    return manager != nullptr ? manager->GetCurrentPatch() : -1;
  }
  int PanelProgram() {
    CPatchManager* manager = effect_.Effect().GetRootContainer()->GetPatchManager();
    return manager != nullptr ? manager->GetCurrentPatch() : -1;
  }
  int HostProgram() { return static_cast<int>(effect_.Call(vst::effGetProgram)); }
  std::string HostProgramName() {
    char name[64] = {};
    effect_.Call(vst::effGetProgramName, 0, 0, name);
    return name;
  }

 private:
  int block_;
  wvtest::EffectInProcess effect_{wvtest::VersionOnlyHost, wvdesigns::DefaultDesign()};
  std::unique_lock<wv::GuiLock> hold_;  // let go before the effect closes
};

// Program 5 with a chord, program 9 with a note, program 2 with a note, then all released: the
// programs change under held notes, on three frames off the block grids.
const std::vector<Timed> kPlay = {
    {0, {0xC0, 5, 0}},      {0, {0x90, 60, 100}},     {0, {0x90, 64, 100}},
    {5001, {0xC0, 9, 0}},   {5001, {0x90, 67, 100}},  {10003, {0x80, 60, 0}},
    {10003, {0xC0, 2, 0}},  {10003, {0x90, 72, 100}}, {16000, {0x80, 64, 0}},
    {16000, {0x80, 67, 0}}, {16000, {0x80, 72, 0}},
};
constexpr int kFrames = 22050;

// The first frame where two renders differ (-1: none) and the largest difference.
struct Difference {
  int first = -1;
  float largest = 0.0f;
};
Difference Compare(const std::vector<float>& a, const std::vector<float>& b) {
  Difference d;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const float x = std::abs(a[i] - b[i]);
    if (x > 0.0f && d.first < 0) d.first = static_cast<int>(i);
    if (x > d.largest) d.largest = x;
  }
  return d;
}

// The same events rendered again and again, with the idle passes run at other frames each time
// (none; after the first block; in the first note; just after a program change; just after each;
// every 25 ms), play the same bits, at a host block of 1 frame and of 64. The passes took the
// engine's program changes (checked: the panel's program is the one of the last change before
// the last pass).
TEST(ProgramChangeEcho, ARenderDoesNotDependOnWhenTheIdlePassesRun) {
  struct Schedule {
    std::vector<int> passes;
    int panel;  // the panel's program after the render
  };
  std::vector<int> often;
  for (int frame = 1102; frame < kFrames; frame += 1102) often.push_back(frame);
  const Schedule schedules[] = {
      {{1}, 5}, {{700}, 5}, {{5100}, 9}, {{10100}, 2}, {{5002, 10004}, 2}, {often, 2},
  };
  for (const int block : {1, 64}) {
    SCOPED_TRACE(testing::Message() << "host block " << block);
    Instrument alone(block);
    ASSERT_FALSE(alone.Failed());
    const std::vector<float> reference = alone.Render(kFrames, kPlay);
    EXPECT_EQ(alone.EngineProgram(), 2);
    EXPECT_EQ(alone.PanelProgram(), 0) << "no pass ran: the panel is behind";
    for (const Schedule& schedule : schedules) {
      SCOPED_TRACE(testing::Message() << "first pass after frame " << schedule.passes.front()
                                      << " of " << schedule.passes.size());
      Instrument synth(block);
      const std::vector<float> heard = synth.Render(kFrames, kPlay, schedule.passes);
      EXPECT_EQ(synth.PanelProgram(), schedule.panel);
      EXPECT_EQ(synth.EngineProgram(), 2);
      const Difference d = Compare(heard, reference);
      EXPECT_EQ(d.first, -1) << "differs by up to " << d.largest;
    }
  }
}

// A MIDI program change and a program the host (on the queued road) or the panel gives, in every
// order the two sides can learn them in: the one given last is the program on every side (the
// engine's, the panel's, what the host reads), and nothing brings the other one back.
TEST(ProgramChangeEcho, TheProgramGivenLastStaysOnEverySide) {
  constexpr int kMidi = 5;
  constexpr int kHost = 9;
  constexpr int kPanel = 12;
  const Midi midi = {0xC0, kMidi, 0};
  struct Order {
    const char* name;
    std::function<void(Instrument&)> give;
    int last;
  };
  const Order orders[] = {
      {"MIDI, then the host's program; the panel learns the MIDI change first",
       [&](Instrument& s) {
         s.Block({midi});
         s.QueueProgram(kHost);
         s.Block();
         wv::RunIdleTick();
       },
       kHost},
      {"MIDI, then the host's program; the panel takes the host's first",
       [&](Instrument& s) {
         s.IdlePass([&] {
           s.Block({midi});
           s.QueueProgram(kHost);
           s.Block();
         });
         wv::RunIdleTick();
       },
       kHost},
      {"the host's program, then MIDI in the next block",
       [&](Instrument& s) {
         s.QueueProgram(kHost);
         s.Block({midi});
         wv::RunIdleTick();
       },
       kMidi},
      {"the host's program, taken by the engine, then the panel's",
       [&](Instrument& s) {
         s.IdlePass([&] {
           s.QueueProgram(kHost);
           s.Block();
           s.PanelProgram(kPanel);
         });
       },
       kPanel},
  };
  for (const Order& order : orders) {
    SCOPED_TRACE(order.name);
    Instrument synth(64);
    ASSERT_FALSE(synth.Failed());
    synth.Block();
    order.give(synth);
    // The engine takes what the panel sent meanwhile; more passes and blocks change nothing.
    for (int i = 0; i < 3; ++i) {
      synth.Block();
      wv::RunIdleTick();
    }
    EXPECT_EQ(synth.EngineProgram(), order.last);
    EXPECT_EQ(synth.PanelProgram(), order.last);
    EXPECT_EQ(synth.HostProgram(), order.last);
    EXPECT_EQ(synth.HostProgramName(),
              wv::Utf16ToUtf8(wvdesigns::DefaultProgramNames()[order.last]));
  }
}

// Runs one block of the instrument when the panel side starts to change its program: a block
// the audio thread runs at that instant, between the panel taking the host's queued program and
// sending it on.
class BlockAtProgramChange final : public Notifiable {
 public:
  explicit BlockAtProgramChange(Instrument& synth) : synth_(synth) {}
  void OnNotify(Notifier*, int code, void*) override {
    if (code != kDocObProgramChanging || engine_program_ >= 0) return;
    synth_.Block();
    engine_program_ = synth_.EngineProgram();
  }
  int EngineProgram() const { return engine_program_; }  // after that block (-1: none ran)

 private:
  Instrument& synth_;
  int engine_program_ = -1;
};

// The host's program given on the queued road is in the next block whenever the panel side takes
// it: also when an idle pass takes it while that block begins.
TEST(ProgramChangeEcho, AQueuedProgramIsInTheNextBlockWhenTheIdlePassTakesIt) {
  Instrument synth(64);
  ASSERT_FALSE(synth.Failed());
  synth.Block();
  synth.QueueProgram(9);
  BlockAtProgramChange block(synth);
  synth.Root().Attach(&block);
  wv::RunIdleTick();
  synth.Root().Detach(&block);
  EXPECT_EQ(block.EngineProgram(), 9);
  synth.Block();
  EXPECT_EQ(synth.EngineProgram(), 9);
  EXPECT_EQ(synth.PanelProgram(), 9);
  EXPECT_EQ(synth.HostProgram(), 9);
}

}  // namespace
}  // namespace program_echo_test
