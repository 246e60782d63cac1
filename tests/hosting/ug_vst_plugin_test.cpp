// "VST Plugin" on the module bench, hosting the test plug-in (its behaviour picked per test) and
// real Debian plug-ins through the hosted plug-in wrapper.
#include "hosting/vst/ug_vst_plugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <random>
#include <set>
#include <thread>

#include "hosting/register_hosting_modules.h"
#include "platform/text/codepage.h"
#include "tests/support/measure.h"
#include "tests/support/module_bench.h"
#include "tests/support/test_vst_plugin.h"

namespace ug_vst_plugin_test {
namespace {

using namespace wv::vst2;
using wvtest::ModuleBench;
using wvtest::TestPluginBehaviour;

// What the design object will be: the plug-in's owner, forwarding its events to the module.
class Host final : public VST_HostApp {
 public:
  void RequestIdle() override {}
  void StopIdle() override {}
  void ProcessEvents(const VstEvents* events) override {
    if (module == nullptr) return;
    if (forwardFromOtherThread) {
      // As a plug-in's worker thread would, while the audio thread is inside the call.
      std::thread([&] { module->ReceiveFromPlugin(events); }).join();
    } else {
      module->ReceiveFromPlugin(events);
    }
  }
  const VstTimeInfo* GetTime(int) override { return &time; }
  int GetSampleRate() override { return 44100; }
  int GetBlockSize() override { return 64; }
  int OpenFileSelector(bool, std::u16string_view, std::u16string*) override { return 0; }

  bool Load(const std::string& path) { return plugin.Load(wv::Utf8ToUtf16(path)) == 0; }

  VstHostedPlugin plugin{this};
  ug_vst_plugin* module = nullptr;
  VstTimeInfo time{};
  bool forwardFromOtherThread = false;
};

// A parameter proxy of the design object, as the module sees it.
struct FakeParameter final : IVstParameterProxy {
  FakeParameter(int controller, int parameter) : id(controller), index(parameter) {}
  int GetControllerId() const override { return id; }
  int GetParameterIndex() const override { return index; }
  int GetMidiValue() const override { return midi; }
  void SetMidiValue(int value) override { midi = value; }
  void MarkChanged() override { ++changes; }
  int id, index, midi = 0, changes = 0;
};
struct FakeParameters final : IVstParameterList {
  int Count() const override { return static_cast<int>(list.size()); }
  IVstParameterProxy* At(int i) override {
    return i >= 0 && i < Count() ? list[static_cast<std::size_t>(i)] : nullptr;
  }
  std::vector<FakeParameter*> list;
};

int Cc(int number) { return IVstParameterProxy::kKindCc << 24 | number; }
int Rpn(int number) { return IVstParameterProxy::kKindRpn << 24 | number; }
int Nrpn(int number) { return IVstParameterProxy::kKindNrpn << 24 | number; }

// The module with `ins` and `outs` audio plugs, as the design object builds it.
ug_vst_plugin* AddVstPlugin(ModuleBench& bench, Host& host, int ins, int outs,
                            IVstParameterList* parameters = nullptr) {
  RegisterHostingModules(bench.Registry());
  std::vector<ModuleBench::DesignPin> pins = {
      {DR_IN, DT_MIDI, true, ug_vst_plugin::kMidiIn},
      {DR_IN, DT_ENUM, true, ug_vst_plugin::kChannel},
      {DR_OUT, DT_MIDI, true, ug_vst_plugin::kMidiOut},
  };
  for (int i = 0; i < ins; ++i) pins.push_back({DR_IN, DT_AUDIO, true, ug_vst_plugin::kSignalIn});
  for (int i = 0; i < outs; ++i) {
    pins.push_back({DR_OUT, DT_AUDIO, true, ug_vst_plugin::kSignalOut});
  }
  for (int id = ug_vst_plugin::kReplacingFix; id <= ug_vst_plugin::kControlsOnPanel; ++id) {
    pins.push_back({DR_IN, DT_BOOL, true, id});
  }
  auto* module = dynamic_cast<ug_vst_plugin*>(bench.AddWithPins(u"VST Plugin", pins));
  EXPECT_NE(module, nullptr);
  if (module == nullptr) return nullptr;
  module->SetPlugin(&host.plugin, parameters);
  host.module = module;
  return module;
}

// The test plug-in as an instrument: no inputs, one output.
TestPluginBehaviour Instrument() {
  TestPluginBehaviour b;
  b.numInputs = 0;
  b.numOutputs = 1;
  return b;
}

// The test plug-in with `behaviour`, loaded by a host and hosted by the module (`ins` and `outs`
// audio plugs) on a bench of `sub_block` samples. Where the plug-in does not load, the test has
// failed and `module` is null. The members are destroyed bottom up: the bench and its module
// before the host, the host before the plug-in's library.
struct Rig {
  Rig(const TestPluginBehaviour& behaviour, int sub_block, int ins, int outs,
      IVstParameterList* parameters = nullptr)
      : bench(sub_block) {
    plugin.Configure(behaviour);
    if (!host.Load(plugin.Path())) {
      ADD_FAILURE() << "the test plug-in did not load";
      return;
    }
    module = AddVstPlugin(bench, host, ins, outs, parameters);
  }

  wvtest::TestVstPlugin plugin;
  Host host;
  ModuleBench bench;
  ug_vst_plugin* module = nullptr;
};

UPlug* In(ug_vst_plugin* module, int i) { return module->GetPlug(3 + i); }
UPlug* Out(ug_vst_plugin* module, int ins, int o) { return module->GetPlug(3 + ins + o); }

float Ramp(SampleTime t) { return 0.001f * static_cast<float>(t % 1000) - 0.3f; }

TEST(VstPluginModule, GainTwoExactThroughEveryCallKind) {
  struct Case {
    const char* what;
    bool can_replacing;
    bool null_process;
    bool replacing_fix;
    bool expect_replacing;
  };
  const Case cases[] = {
      {"replacing", true, false, false, true},
      {"ProcessReplacing Fix: process", true, false, true, false},
      {"no processReplacing: process", false, false, false, false},
      {"null process: processReplacing into zeroed outputs", true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestPluginBehaviour b;
    b.gain = 2.0f;
    b.canReplacing = c.can_replacing;
    b.nullProcess = c.null_process;
    Rig rig(b, 64, 2, 2);
    ASSERT_NE(rig.module, nullptr);
    rig.bench.Drive(In(rig.module, 0)).Stream(&Ramp);
    rig.bench.Drive(In(rig.module, 1)).Stream([](SampleTime t) { return -Ramp(t); });
    rig.bench.Drive(rig.module, u"ProcessReplacing Fix").Hold(c.replacing_fix ? 1 : 0);
    auto& left = rig.bench.Record(Out(rig.module, 2, 0));
    auto& right = rig.bench.Record(Out(rig.module, 2, 1));
    rig.bench.Run(1000);
    for (SampleTime t = 1; t < 1000; ++t) {
      ASSERT_EQ(left.samples[t], 2.0f * Ramp(t)) << t;
      ASSERT_EQ(right.samples[t], -2.0f * Ramp(t)) << t;
    }
    EXPECT_EQ(rig.plugin.Record().replacingCalls > 0, c.expect_replacing);
    EXPECT_EQ(rig.plugin.Record().accumulatingCalls > 0, !c.expect_replacing);
    EXPECT_GE(rig.plugin.Record().blockSize, 32);
    EXPECT_EQ(rig.plugin.Record().resumed, 1);
    rig.bench.Run(1000);
    EXPECT_EQ(rig.bench.Allocations(), 0);
    rig.bench.Stop();
    EXPECT_EQ(rig.plugin.Record().suspended, 1);
  }
}

TEST(VstPluginModule, DataAlignmentFixHandsWholeRunsOf32) {
  for (bool replacing : {true, false}) {
    SCOPED_TRACE(replacing ? "replacing" : "accumulating");
    TestPluginBehaviour b;
    b.gain = 2.0f;
    b.canReplacing = replacing;
    Rig rig(b, 10, 1, 1);  // runs of 10
    ASSERT_NE(rig.module, nullptr);
    ASSERT_EQ(rig.bench.SubBlock(), 10);
    rig.bench.Drive(In(rig.module, 0)).Stream([](SampleTime t) {
      return 0.01f * static_cast<float>(t + 1);
    });
    rig.bench.Drive(rig.module, u"Data Alignment Fix").Hold(1);
    auto& out = rig.bench.Record(Out(rig.module, 1, 0));
    rig.bench.Run(30);
    EXPECT_EQ(rig.plugin.Record().replacingCalls + rig.plugin.Record().accumulatingCalls, 0);
    for (SampleTime t = 0; t < 30; ++t) EXPECT_EQ(out.samples[t], 0.0f) << t;
    rig.bench.Run(10);
    EXPECT_EQ(rig.plugin.Record().replacingCalls + rig.plugin.Record().accumulatingCalls, 1);
    EXPECT_EQ(rig.plugin.Record().lastFrames, 32);
    rig.bench.Run(400);
    EXPECT_EQ(rig.plugin.Record().maxFrames, 32);
    EXPECT_GE(rig.plugin.Record().blockSize, 32) << "told at least the staged run";
    // The output is the input 32 samples earlier: the first call's output comes with the next
    // 32 samples, silence before it.
    for (SampleTime t = 30; t < 440; ++t) {
      ASSERT_EQ(out.samples[t], t < 32 ? 0.0f : 2.0f * 0.01f * static_cast<float>(t - 32 + 1)) << t;
    }
  }
}

TEST(VstPluginModule, InputsBeyondThePlugsStaySilentWhenThePluginWritesItsInputs) {
  for (bool staged : {false, true}) {
    SCOPED_TRACE(staged ? "staged" : "direct");
    TestPluginBehaviour b;
    b.gain = 2.0f;
    b.writesInputs = true;
    // One input plug for the plug-in's two inputs: its second input is the module's silence.
    Rig rig(b, 64, 1, 2);
    ASSERT_NE(rig.module, nullptr);
    rig.bench.Drive(In(rig.module, 0)).Hold(0.25);
    rig.bench.Drive(rig.module, u"Data Alignment Fix").Hold(staged ? 1 : 0);
    auto& second = rig.bench.Record(Out(rig.module, 1, 1));
    rig.bench.Run(64 * 4);
    EXPECT_GE(rig.plugin.Record().replacingCalls, 4);
    for (float sample : second.samples) ASSERT_EQ(sample, 0.0f);
  }
}

TEST(VstPluginModule, StagedOutputNoCallHasReachedIsSilence) {
  TestPluginBehaviour b;
  b.gain = 2.0f;
  Rig rig(b, 10, 1, 1);
  ASSERT_NE(rig.module, nullptr);
  rig.bench.Drive(In(rig.module, 0)).Hold(0.25);
  rig.bench.Drive(rig.module, u"Data Alignment Fix").Hold(0).Hold(1, 100);
  auto& out = rig.bench.Record(Out(rig.module, 1, 0));
  rig.bench.Run(200);
  EXPECT_EQ(out.samples[99], 0.5f);  // the direct road ran
  // From the switch the staging starts afresh: silence until its first call's output comes.
  for (SampleTime t = 100; t < 132; ++t) EXPECT_EQ(out.samples[t], 0.0f) << t;
  for (SampleTime t = 132; t < 200; ++t) EXPECT_EQ(out.samples[t], 0.5f) << t;
}

TEST(VstPluginModule, MidiReachesThePluginAsEvents) {
  Rig rig(Instrument(), 64, 0, 1);
  ASSERT_NE(rig.module, nullptr);
  ASSERT_EQ(rig.bench.SubBlock(), 64);
  rig.bench.Drive(rig.module, u"Channel").Hold(2);  // the third channel
  auto& midi = rig.bench.Drive(rig.module, u"MIDI In");
  midi.Send(64 + 17, {0x92, 60, 100});  // channel 3: passes
  midi.Send(64 + 18, {0x90, 61, 100});  // channel 1: dropped
  midi.Send(64 + 19, {0xF8});           // clock: passes
  midi.Send(64 + 20, {0xC2, 0x05});     // program change: C2 05 FF 00
  midi.Send(128 + 3, {0x82, 60, 0});    // the next sub-block
  rig.bench.Record(Out(rig.module, 0, 0));
  rig.bench.Run(64 * 4);
  const auto& r = rig.plugin.Record();
  ASSERT_EQ(r.eventCount, 4);
  const auto expect = [&](int i, std::vector<std::uint8_t> bytes, int delta, int call) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r.events[i].type, kVstMidiType);
    EXPECT_EQ(std::vector<std::uint8_t>(r.events[i].bytes, r.events[i].bytes + 4), bytes);
    EXPECT_EQ(r.events[i].deltaFrames, delta);
    EXPECT_EQ(r.events[i].call, call);
  };
  expect(0, {0x92, 60, 100, 0}, 17, 2);
  expect(1, {0xF8, 0xFF, 0xFF, 0}, 19, 2);
  expect(2, {0xC2, 0x05, 0xFF, 0}, 20, 2);
  expect(3, {0x82, 60, 0, 0}, 3, 3);
  // The plug-in got whole runs: one call per sub-block, the events inside it.
  EXPECT_EQ(r.replacingCalls, 4);
}

TEST(VstPluginModule, SysExArrivesWhole) {
  Rig rig(TestPluginBehaviour{}, 64, 2, 2);
  ASSERT_NE(rig.module, nullptr);
  std::vector<std::uint8_t> first(700, 0x11), second(300, 0x22);
  first.front() = second.front() = 0xF0;
  first.back() = second.back() = 0xF7;
  for (std::size_t i = 1; i + 1 < second.size(); ++i)
    second[i] = static_cast<std::uint8_t>(i & 0x7F);
  auto& midi = rig.bench.Drive(rig.module, u"MIDI In");
  midi.Send(10, first);
  midi.Send(64 + 10, second);
  rig.bench.Run(64 * 3);
  const auto& r = rig.plugin.Record();
  ASSERT_EQ(r.eventCount, 2);
  EXPECT_EQ(r.events[1].type, kVstSysExType);
  ASSERT_EQ(r.events[1].size, 300);
  EXPECT_EQ(std::vector<std::uint8_t>(r.events[1].bytes, r.events[1].bytes + 300), second);
  EXPECT_EQ(rig.module->DroppedMidi(), 0);
}

TEST(VstPluginModule, EchoLeavesMidiOutAtTheCallsTimePlusItsDelta) {
  TestPluginBehaviour b;
  b.midiEcho = true;
  b.echoDelta = 5;
  Rig rig(b, 64, 2, 2);
  ASSERT_NE(rig.module, nullptr);
  rig.bench.Drive(rig.module, u"MIDI In").Send(64 + 7, {0x90, 64, 90});
  auto& out = rig.bench.Record(rig.module, u"MIDI Out");
  rig.bench.Run(64 * 4);
  // Received in the call at 64 with delta 7, echoed from the same call with delta 12.
  ASSERT_EQ(out.midi.size(), 1u);
  EXPECT_EQ(out.midi[0].time, 64 + 12);
  EXPECT_EQ(out.midi[0].bytes, (std::vector<std::uint8_t>{0x90, 64, 90}));
  // Events sent outside a processing call are dropped and counted.
  VstMidiEvent stray{};
  stray.type = kVstMidiType;
  VstEvents block{};
  block.numEvents = 1;
  block.events[0] = reinterpret_cast<VstEvent*>(&stray);
  rig.module->ReceiveFromPlugin(&block);
  EXPECT_EQ(rig.module->DroppedFromPlugin(), 1);
  rig.bench.Run(64);
  EXPECT_EQ(out.midi.size(), 1u);
}

TEST(VstPluginModule, EventsFromThePluginStayInsideTheCallAndOnTheAudioThread) {
  struct Case {
    const char* what;
    std::int32_t echo_delta;
    bool other_thread;
    SampleTime expected_time;  // -1: dropped
  };
  // Received in the call at 64 with delta 7; that call covers samples 64 to 127.
  const Case cases[] = {
      {"a delta past the call: its last sample", 1000000, false, 127},
      {"a negative delta: the call's start", -100, false, 64},
      {"from another thread during the call: dropped", 5, true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestPluginBehaviour b;
    b.midiEcho = true;
    b.echoDelta = c.echo_delta;
    Rig rig(b, 64, 2, 2);
    ASSERT_NE(rig.module, nullptr);
    rig.host.forwardFromOtherThread = c.other_thread;
    auto& midi = rig.bench.Drive(rig.module, u"MIDI In");
    midi.Send(64 + 7, {0x90, 64, 90});
    // Another in a later call: a loss is reported once, however often it happens.
    if (c.other_thread) midi.Send(64 * 3, {0x90, 65, 90});
    auto& out = rig.bench.Record(rig.module, u"MIDI Out");
    rig.bench.Run(64 * 5);
    if (c.expected_time < 0) {
      EXPECT_TRUE(out.midi.empty());
      EXPECT_EQ(rig.module->DroppedFromPlugin(), 2);
      EXPECT_EQ(rig.bench.MessageBoxes(),
                std::vector<std::u16string>{
                    u"VST Plugin : VST Plugin: the plug-in sent MIDI outside its processing call "
                    u"(from its editor or a thread of its own); a design takes the plug-in's MIDI "
                    u"only from inside the call, so it is dropped."});
    } else {
      ASSERT_EQ(out.midi.size(), 1u);
      EXPECT_EQ(out.midi[0].time, c.expected_time);
      EXPECT_EQ(rig.module->DroppedFromPlugin(), 0);
      EXPECT_TRUE(rig.bench.MessageBoxes().empty());
    }
  }
}

// MIDI back from the plug-in has a budget per sub-block of the module, however many calls it
// makes there: what fits in 1024 events and 65536 bytes leaves on "MIDI Out", the rest is
// dropped, counted and reported once. Once the module it reaches has grown its event pool to one
// sub-block's worth, a flood allocates nothing.
TEST(VstPluginModule, MidiFromThePluginHasABudgetPerSubBlock) {
  struct Case {
    const char* what;
    int events;       // sent by every call
    int sysex_bytes;  // 0: note-ons
    bool staged;      // four calls of 32 samples a sub-block of 128, else one
    int passed;       // a sub-block, on "MIDI Out"
    int waiting;      // of the last call's, still on their way at the end (they leave with its
                      // output, which the staging gives out during the next 32 samples)
  };
  const Case cases[] = {
      {"1024 note-ons: the whole budget", 1024, 0, false, 1024, 0},
      {"10000 note-ons", 10000, 0, false, 1024, 0},
      {"SysEx of 1000 bytes: 65 fit", 100, 1000, false, 65, 0},
      {"SysEx of 100000 bytes: none fits", 8, 100000, false, 0, 0},
      {"staged: four calls of 1024 note-ons share one budget", 1024, 0, true, 1024, 0},
      {"staged: four calls of 200 note-ons fit", 200, 0, true, 800, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestPluginBehaviour b = Instrument();
    b.floodEvents = c.events;
    b.floodSysexBytes = c.sysex_bytes;
    const int sub_block = c.staged ? 128 : 64;
    Rig rig(b, sub_block, 0, 1);
    ASSERT_NE(rig.module, nullptr);
    rig.bench.Drive(rig.module, u"Data Alignment Fix").Hold(c.staged ? 1 : 0);
    auto& out = rig.bench.Record(rig.module, u"MIDI Out");
    rig.bench.Run(sub_block * 4);
    const int calls = rig.plugin.Record().replacingCalls;
    ASSERT_EQ(calls, c.staged ? 16 : 4);
    ASSERT_EQ(out.midi.size(), static_cast<std::size_t>(c.passed * 4 - c.waiting));
    std::vector<std::uint8_t> expected = {0x90, 60, 100};
    if (c.sysex_bytes > 0) {
      expected.assign(static_cast<std::size_t>(c.sysex_bytes), 0x11);
      expected.front() = 0xF0;
      expected.back() = 0xF7;
    }
    if (!out.midi.empty()) {
      EXPECT_EQ(out.midi.back().bytes, expected);
      if (!c.staged) {
        EXPECT_EQ(out.midi.back().time, 64 * 3) << "at the last call's start";
      }
    }
    EXPECT_EQ(rig.module->DroppedFromPlugin(),
              static_cast<std::int64_t>(c.events) * calls - c.passed * 4);
    const std::vector<std::u16string> boxes = rig.bench.MessageBoxes();
    if (c.passed * 4 == c.events * calls) {
      EXPECT_TRUE(boxes.empty());
    } else {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0],
                u"VST Plugin : VST Plugin: the plug-in sent more MIDI in one sub-block than a "
                u"design takes (1024 events or 65536 bytes); the rest is dropped.");
    }
    rig.bench.Run(sub_block * 4);
    EXPECT_EQ(rig.bench.Allocations(), 0);
    EXPECT_EQ(out.midi.size(), static_cast<std::size_t>(c.passed * 8 - c.waiting));
    EXPECT_EQ(rig.bench.MessageBoxes().size(), boxes.size()) << "reported once";
  }
}

// Each staged run's MIDI leaves at the time its audio does: the plug-in's output of the run
// reaches the module's outputs at the run's time plus the staging's 32 samples, and so does an
// event it sends at delta d, at that time plus d. A plug-in sending one note at every delta of
// every call gives one at every sample.
TEST(VstPluginModule, StagedRunsSendTheirMidiWithTheirAudio) {
  constexpr SampleTime kLatency = 32;
  for (const int sub_block : {128, 96, 10, 16}) {
    SCOPED_TRACE(sub_block);
    TestPluginBehaviour b;
    b.numInputs = 1;
    b.numOutputs = 1;
    b.gain = 2.0f;
    b.floodEvents = 32;
    b.floodOrder = TestPluginBehaviour::kFloodAscending;  // deltas 0 to 31
    Rig rig(b, sub_block, 1, 1);
    ASSERT_NE(rig.module, nullptr);
    ASSERT_EQ(rig.bench.SubBlock(), sub_block);
    const auto input = [](SampleTime t) { return 0.001f * static_cast<float>(t + 1); };
    rig.bench.Drive(In(rig.module, 0)).Stream(input);
    rig.bench.Drive(rig.module, u"Data Alignment Fix").Hold(1);
    auto& audio = rig.bench.Record(Out(rig.module, 1, 0));
    auto& midi = rig.bench.Record(rig.module, u"MIDI Out");
    rig.bench.Run(1280);
    // The audio: the input 32 samples earlier.
    for (SampleTime t = kLatency; t < 1280; ++t) {
      ASSERT_EQ(audio.samples[t], 2.0f * input(t - kLatency)) << t;
    }
    // The MIDI: event k at 32 + k, as the sample it goes with.
    ASSERT_GE(midi.midi.size(), 1000u);
    for (std::size_t k = 0; k < midi.midi.size(); ++k) {
      ASSERT_EQ(midi.midi[k].time, kLatency + static_cast<SampleTime>(k)) << k;
      ASSERT_EQ(midi.midi[k].bytes[1], k % 32);
    }
  }
}

// Through "Data Alignment Fix" the plug-in's audio and the MIDI it is given keep one delay, 32
// samples, whatever the runs: each note reaches the plug-in with the input samples of its own
// time (in the call of its 32-sample run, at its place there), the plug-in's echo of it leaves
// with that run's output, and the output is the input 32 samples earlier from the first call on,
// after one stretch of 32 silent samples and never a gap later. Sub-blocks of every kind (below,
// above and at multiples of 32) and host blocks of random lengths.
TEST(VstPluginModule, StagedAudioAndMidiKeepOneDelayWhateverTheRuns) {
  constexpr SampleTime kDelay = 32;
  constexpr int kLength = 2400;
  for (const int sub_block : {10, 20, 40, 96, 100, 128, 0}) {
    const bool random_blocks = sub_block == 0;
    SCOPED_TRACE(random_blocks ? std::string("random host blocks") : std::to_string(sub_block));
    TestPluginBehaviour b;
    b.numInputs = 1;
    b.numOutputs = 1;
    b.gain = 2.0f;
    b.midiEcho = true;  // each note back out, at its delta
    Rig rig(b, random_blocks ? 512 : sub_block, 1, 1);
    ASSERT_NE(rig.module, nullptr);
    if (!random_blocks) {
      ASSERT_EQ(rig.bench.SubBlock(), sub_block);
    }
    // Never silent, so a gap of silence in the output shows.
    const auto input = [](SampleTime t) { return 0.001f * static_cast<float>(t % 1000 + 1); };
    rig.bench.Drive(In(rig.module, 0)).Stream(input);
    rig.bench.Drive(rig.module, u"Data Alignment Fix").Hold(1);
    auto& midi = rig.bench.Drive(rig.module, u"MIDI In");
    std::vector<SampleTime> notes;
    for (SampleTime t = 3; t < kLength - 64; t += 97) {
      notes.push_back(t);
      midi.Send(t, {0x90, static_cast<std::uint8_t>(notes.size()), 100});
    }
    auto& audio = rig.bench.Record(Out(rig.module, 1, 0));
    auto& echo = rig.bench.Record(rig.module, u"MIDI Out");
    if (random_blocks) {
      rig.bench.Start();
      std::mt19937 random(101);
      for (int done = 0; done < kLength;) {
        const int n = std::min(std::uniform_int_distribution<int>(1, 700)(random), kLength - done);
        rig.bench.Process(n);
        done += n;
      }
    } else {
      rig.bench.Run(kLength);
    }
    ASSERT_EQ(audio.samples.size(), static_cast<std::size_t>(kLength));
    // The audio: one stretch of silence, then the input kDelay samples earlier at every sample.
    int silent = 0, stretches = 0, late = 0;
    for (SampleTime t = 0; t < kLength; ++t) {
      const bool zero = audio.samples[t] == 0.0f;
      silent += zero;
      stretches += zero && (t == 0 || audio.samples[t - 1] != 0.0f);
      late += t >= kDelay && audio.samples[t] != 2.0f * input(t - kDelay);
    }
    EXPECT_EQ(silent, kDelay);
    EXPECT_EQ(stretches, 1);
    EXPECT_EQ(late, 0) << "output samples other than the input " << kDelay << " earlier";
    for (SampleTime t = 0; t < kDelay; ++t) EXPECT_EQ(audio.samples[t], 0.0f) << t;
    // The MIDI: into the plug-in with the input of its own sample (its 32-sample run's call, at
    // its place in the run), back out kDelay later.
    const auto& r = rig.plugin.Record();
    ASSERT_EQ(r.loggedCount, static_cast<int>(notes.size()));
    ASSERT_EQ(echo.midi.size(), notes.size());
    std::set<SampleTime> into, back;
    for (std::size_t k = 0; k < notes.size(); ++k) {
      ASSERT_EQ(echo.midi[k].bytes[1], k + 1) << k;
      into.insert((r.logged[k].call - 1) * 32 + r.logged[k].deltaFrames - notes[k]);
      back.insert(echo.midi[k].time - notes[k]);
    }
    EXPECT_EQ(into, std::set<SampleTime>{0}) << "where the notes reached the staged input";
    EXPECT_EQ(back, std::set<SampleTime>{kDelay}) << "the echoes' delays";
    EXPECT_EQ(r.maxFrames, 32);
    EXPECT_EQ(rig.module->DroppedMidi(), 0);
    EXPECT_TRUE(rig.bench.MessageBoxes().empty());
  }
}

// Events the plug-in sends out of time order leave in time order (equal times in the order it
// sent them), and each is placed in the queue it reaches without a walk over the others.
TEST(VstPluginModule, MidiFromThePluginLeavesInTimeOrder) {
  using Order = TestPluginBehaviour::FloodOrder;
  for (Order order :
       {TestPluginBehaviour::kFloodDescending, TestPluginBehaviour::kFloodScrambled}) {
    SCOPED_TRACE(order);
    constexpr int kEvents = 1024;
    TestPluginBehaviour b = Instrument();
    b.floodEvents = kEvents;
    b.floodOrder = order;
    Rig rig(b, 64, 0, 1);
    ASSERT_NE(rig.module, nullptr);
    auto& out = rig.bench.Record(rig.module, u"MIDI Out");
    rig.bench.Run(64 * 3);
    // What the plug-in sends in each call, as the order it should leave in.
    struct Sent {
      SampleTime delta;
      int key;
    };
    std::vector<Sent> call;
    for (int i = 0; i < kEvents; ++i) {
      const int d = i * 64 / kEvents;
      call.push_back(
          {order == TestPluginBehaviour::kFloodDescending ? 63 - d : i * 37 % 64, i & 0x7F});
    }
    std::stable_sort(call.begin(), call.end(),
                     [](const Sent& a, const Sent& x) { return a.delta < x.delta; });
    ASSERT_EQ(out.midi.size(), 3u * kEvents);
    for (std::size_t k = 0; k < out.midi.size(); ++k) {
      const Sent& sent = call[k % kEvents];
      ASSERT_EQ(out.midi[k].time, static_cast<SampleTime>(k / kEvents * 64) + sent.delta) << k;
      ASSERT_EQ(out.midi[k].bytes[1], sent.key) << k;
    }
    EXPECT_EQ(out.InsertionSteps(), 0u) << "each event went to the back";
    EXPECT_EQ(rig.module->DroppedFromPlugin(), 0);
  }
}

// Every event a sub-block carries reaches the plug-in on its sample: a host's 300 events in 512
// samples, 128 notes released at one frame, a full panic (note-offs for 128 keys on 16
// channels), directly and through the staging (in the call of its 32-sample run, with the input
// of its own sample).
TEST(VstPluginModule, EveryEventOfASubBlockReachesThePluginOnItsSample) {
  struct Sent {
    SampleTime time;
    std::vector<std::uint8_t> bytes;
  };
  const auto note = [](int status, int note, int velocity) {
    return std::vector<std::uint8_t>{static_cast<std::uint8_t>(status | (note >> 7)),
                                     static_cast<std::uint8_t>(note & 0x7F),
                                     static_cast<std::uint8_t>(velocity)};
  };
  std::vector<Sent> host_block;  // 150 notes struck and released in 512 samples
  for (int i = 0; i < 150; ++i) {
    host_block.push_back({i * 3, note(0x90, i % 128, 100)});
    host_block.push_back({i * 3 + 40, note(0x80, i % 128, 0)});
  }
  std::stable_sort(host_block.begin(), host_block.end(),
                   [](const Sent& a, const Sent& x) { return a.time < x.time; });
  std::vector<Sent> chord;  // 128 keys struck, then all released at one frame
  for (int key = 0; key < 128; ++key) chord.push_back({key, note(0x90, key, 90)});
  for (int key = 0; key < 128; ++key) chord.push_back({300, note(0x80, key, 0)});
  std::vector<Sent> panic;  // every key of every channel struck, then every one released
  for (int n = 0; n < 2048; ++n) panic.push_back({n / 16, note(0x90, n, 100)});
  for (int n = 0; n < 2048; ++n) panic.push_back({200, note(0x80, n, 0)});
  struct Case {
    const char* what;
    const std::vector<Sent>* sent;
    bool staged;
  };
  const Case cases[] = {
      {"300 events in 512 samples", &host_block, false},
      {"300 events in 512 samples, staged", &host_block, true},
      {"128 notes released at one frame", &chord, false},
      {"a full panic", &panic, false},
      {"a full panic, staged", &panic, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig(Instrument(), 128, 0, 1);
    ASSERT_NE(rig.module, nullptr);
    rig.bench.Drive(rig.module, u"Data Alignment Fix").Hold(c.staged ? 1 : 0);
    auto& midi = rig.bench.Drive(rig.module, u"MIDI In");
    // From the second sub-block, once the option stands.
    for (const Sent& sent : *c.sent) midi.Send(128 + sent.time, sent.bytes);
    rig.bench.Record(Out(rig.module, 0, 0));
    rig.bench.Run(128 * 6);
    const auto& r = rig.plugin.Record();
    ASSERT_EQ(r.loggedCount, static_cast<int>(c.sent->size()));
    // One call a sub-block, or one every 32 samples.
    const int run = c.staged ? 32 : 128;
    for (std::size_t i = 0; i < c.sent->size(); ++i) {
      const Sent& sent = (*c.sent)[i];
      const auto& got = r.logged[i];
      ASSERT_EQ(std::vector<std::uint8_t>(got.bytes, got.bytes + 3), sent.bytes) << i;
      ASSERT_EQ(got.call, (128 + sent.time) / run + 1) << i;
      ASSERT_EQ(got.deltaFrames, (128 + sent.time) % run) << i;
    }
    EXPECT_EQ(rig.module->DroppedMidi(), 0);
    EXPECT_TRUE(rig.bench.MessageBoxes().empty());
  }
}

// Only a call given more than 4096 events drops any, and then never a note-off of a note the
// plug-in was given: 2048 notes held, then 5000 controllers and the 2048 note-offs in one call
// leave room for the note-offs; what is dropped is counted and reported once.
TEST(VstPluginModule, ACallPastItsListDropsNoNoteOffOfAHeldNote) {
  Rig rig(Instrument(), 128, 0, 1);
  ASSERT_NE(rig.module, nullptr);
  auto& midi = rig.bench.Drive(rig.module, u"MIDI In");
  const auto status = [](int base, int n) { return static_cast<std::uint8_t>(base | (n >> 7)); };
  for (int n = 0; n < 2048; ++n) midi.Send(n / 16, {status(0x90, n), std::uint8_t(n & 0x7F), 100});
  for (int i = 0; i < 5000; ++i) midi.Send(130, {0xB0, 7, std::uint8_t(i & 0x7F)});
  for (int n = 0; n < 2048; ++n) midi.Send(131, {status(0x80, n), std::uint8_t(n & 0x7F), 0});
  for (int i = 0; i < 3000; ++i) midi.Send(260, {0xB1, 1, std::uint8_t(i & 0x7F)});
  rig.bench.Record(Out(rig.module, 0, 0));
  rig.bench.Run(128 * 4);
  const auto& r = rig.plugin.Record();
  int note_ons = 0, note_offs = 0, controllers_in_second = 0, controllers_in_third = 0;
  for (int i = 0; i < std::min(r.loggedCount, wvtest::TestPluginRecord::kMaxLogged); ++i) {
    const auto& got = r.logged[i];
    const int kind = got.bytes[0] & 0xF0;
    note_ons += kind == 0x90;
    note_offs += kind == 0x80;
    if (kind == 0xB0) (got.call == 2 ? controllers_in_second : controllers_in_third)++;
  }
  EXPECT_EQ(note_ons, 2048);
  EXPECT_EQ(note_offs, 2048) << "every held note released";
  EXPECT_EQ(controllers_in_second, 4096 - 2048) << "the rest of the list";
  EXPECT_EQ(controllers_in_third, 3000) << "nothing held: the whole list";
  EXPECT_EQ(rig.module->DroppedMidi(), 5000 - 2048);
  const std::vector<std::u16string> boxes = rig.bench.MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0],
            u"VST Plugin : VST Plugin: some MIDI did not reach the plug-in (more than 4096 events "
            u"for one call, or a message without a VST event form); a note-off of a note it plays "
            u"is never dropped.");
}

// A flood of each kind of message for the plug-in in one sub-block: the first 4096 reach it in
// one call, the rest is dropped, counted and reported once (a second flood adds to the count, not
// to the messages). Controllers for its parameters ("MIDI Automation") are not events for it:
// every one of a flood sets its parameter, in order, and nothing is lost.
TEST(VstPluginModule, AFloodOfAnyKindIsCountedAndReportedOnce) {
  const std::vector<std::uint8_t> sysex = {0xF0, 0x7D, 1, 2, 3, 4, 5, 0xF7};
  struct Case {
    const char* what;
    std::vector<std::uint8_t> message;
  };
  const Case cases[] = {
      {"controllers", {0xB0, 7, 100}},
      {"pitch bend", {0xE0, 0x00, 0x40}},
      {"program changes", {0xC0, 5}},
      {"SysEx", sysex},
  };
  for (const bool staged : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << (staged ? ", staged" : ""));
      Rig rig(Instrument(), 128, 0, 1);
      ASSERT_NE(rig.module, nullptr);
      rig.bench.Drive(rig.module, u"Data Alignment Fix").Hold(staged ? 1 : 0);
      auto& midi = rig.bench.Drive(rig.module, u"MIDI In");
      // Inside one staged run of 32 samples as well.
      for (int i = 0; i < 5000; ++i) midi.Send(128 + 10, c.message);
      for (int i = 0; i < 5000; ++i) midi.Send(128 * 3 + 10, c.message);
      rig.bench.Record(Out(rig.module, 0, 0));
      rig.bench.Run(128 * 6);
      EXPECT_EQ(rig.module->DroppedMidi(), 2 * (5000 - 4096));
      if (c.message[0] != 0xF0) {
        EXPECT_EQ(rig.plugin.Record().loggedCount, 2 * 4096);
      }
      EXPECT_EQ(rig.bench.MessageBoxes(),
                std::vector<std::u16string>{
                    u"VST Plugin : VST Plugin: some MIDI did not reach the plug-in (more than 4096 "
                    u"events for one call, or a message without a VST event form); a note-off of "
                    u"a note it plays is never dropped."});
    }
  for (const bool staged : {false, true}) {
    SCOPED_TRACE(staged ? "automation, staged" : "automation");
    TestPluginBehaviour b = Instrument();
    b.numParams = 1;
    FakeParameter volume(Cc(7), 0);
    FakeParameters parameters;
    parameters.list = {&volume};
    Rig rig(b, 128, 0, 1, &parameters);
    ASSERT_NE(rig.module, nullptr);
    rig.bench.Drive(rig.module, u"Data Alignment Fix").Hold(staged ? 1 : 0);
    rig.bench.Drive(rig.module, u"MIDI Automation").Hold(1);
    auto& midi = rig.bench.Drive(rig.module, u"MIDI In");
    for (int i = 0; i < 5000; ++i) midi.Send(128 + 10, {0xB0, 7, std::uint8_t(i % 127)});
    midi.Send(128 + 11, {0xB0, 7, 127});
    rig.bench.Record(Out(rig.module, 0, 0));
    rig.bench.Run(128 * 4);
    EXPECT_EQ(rig.plugin.Record().setParameterCalls, 5001);
    EXPECT_EQ(rig.plugin.Record().lastParameterValue, 127 * 128 / 16256.0f);
    EXPECT_EQ(volume.changes, 5001);
    EXPECT_EQ(rig.plugin.Record().loggedCount, 0);
    EXPECT_EQ(rig.module->DroppedMidi(), 0);
    EXPECT_TRUE(rig.bench.MessageBoxes().empty());
  }
}

TEST(VstPluginModule, ControllersAutomateParameters) {
  TestPluginBehaviour b;
  b.numParams = 4;
  FakeParameter volume(Cc(7), 1), rpn(Rpn(5), 2), nrpn(Nrpn(9), 3), unassigned(-1, 0),
      high(Cc(200), 0);
  FakeParameters parameters;
  parameters.list = {&volume, &rpn, &nrpn, &unassigned, &high};
  Rig rig(b, 64, 2, 2, &parameters);
  ASSERT_NE(rig.module, nullptr);
  rig.bench.Drive(rig.module, u"MIDI Automation").Hold(1);
  rig.bench.Drive(rig.module, u"Channel").Hold(0);
  auto& midi = rig.bench.Drive(rig.module, u"MIDI In");
  const auto& r = rig.plugin.Record();
  struct Step {
    std::vector<std::uint8_t> message;
    int param;      // the plug-in parameter expected set, -1: none
    float value;    // what it was set to
    int refreshes;  // "refr" requests in that block
  };
  const Step steps[] = {
      {{0xB0, 7, 64}, 1, 8192.0f / 16256.0f, 1},
      {{0xB0, 39, 64}, 1, 8256.0f / 16256.0f, 1},
      {{0xB0, 7, 127}, 1, 1.0f, 1},  // 16320: above full scale, still 1.0
      {{0xB0, 39, 127}, 1, 1.0f, 1},
      {{0xB1, 7, 10}, -1, 0.0f, 0},  // another channel: dropped
      {{0xB0, 101, 0}, -1, 0.0f, 0},
      {{0xB0, 100, 5}, -1, 0.0f, 0},
      {{0xB0, 6, 100}, 2, 12800.0f / 16256.0f, 1},
      {{0xB0, 99, 1}, -1, 0.0f, 0},  // an NRPN number: the RPN is cleared
      {{0xB0, 6, 20}, -1, 0.0f, 0},
  };
  SampleTime at = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(static_cast<int>(step.message[1]));
    const int calls_before = r.setParameterCalls;
    const std::size_t refreshes_before = rig.bench.GuiMessages("refr").size();
    midi.Send(at + 10, step.message);
    rig.bench.Run(64);
    at += 64;
    if (step.param < 0) {
      EXPECT_EQ(r.setParameterCalls, calls_before);
    } else {
      EXPECT_EQ(r.setParameterCalls, calls_before + 1);
      EXPECT_EQ(r.lastParameterIndex, step.param);
      EXPECT_EQ(r.lastParameterValue, step.value);
    }
    EXPECT_EQ(rig.bench.GuiMessages("refr").size() - refreshes_before,
              static_cast<std::size_t>(step.refreshes));
  }
  EXPECT_EQ(volume.midi, 127 * 128 + 127);
  EXPECT_EQ(volume.changes, 4);
  EXPECT_EQ(rpn.changes, 1);
  EXPECT_EQ(high.changes, 0);
  EXPECT_EQ(unassigned.changes, 0);
  EXPECT_EQ(nrpn.changes, 0);
  // Two controllers in one block: one refresh request.
  const std::size_t refreshes_before = rig.bench.GuiMessages("refr").size();
  midi.Send(at + 3, {0xB0, 7, 1});
  midi.Send(at + 9, {0xB0, 7, 2});
  rig.bench.Run(64);
  EXPECT_EQ(rig.bench.GuiMessages("refr").size() - refreshes_before, 1u);
  EXPECT_EQ(volume.changes, 6);
  EXPECT_EQ(rig.bench.Allocations(), 0);
  at += 64;

  // Notification 8: the design object changed an assignment; the map follows it.
  volume.id = Cc(10);
  rig.bench.At(
      at, [module = rig.module] { module->OnNotify(ug_vst_plugin::kNotifyControllersChanged, 0); });
  midi.Send(at + 5, {0xB0, 7, 3});
  midi.Send(at + 6, {0xB0, 10, 5});
  rig.bench.Run(64);
  EXPECT_EQ(volume.midi >> 7, 5);
  EXPECT_EQ(volume.changes, 7);
  EXPECT_EQ(rig.bench.Allocations(), 0);
}

// Through the staging a controller for a parameter, like a note, goes with the input of its own
// sample: the plug-in has the new value before the call of the 32-sample run that holds it (here
// the first call, made in the fourth run of 10), not one run later.
TEST(VstPluginModule, StagedControllersReachThePluginBeforeTheCallOfTheirRun) {
  TestPluginBehaviour b;
  b.numParams = 2;
  FakeParameter volume(Cc(7), 1);
  FakeParameters parameters;
  parameters.list = {&volume};
  Rig rig(b, 10, 1, 1, &parameters);
  ASSERT_NE(rig.module, nullptr);
  rig.bench.Drive(rig.module, u"MIDI Automation").Hold(1);
  rig.bench.Drive(rig.module, u"Data Alignment Fix").Hold(1);
  rig.bench.Drive(rig.module, u"MIDI In").Send(25, {0xB0, 7, 127});
  const auto& r = rig.plugin.Record();
  rig.bench.Run(30);
  EXPECT_EQ(r.replacingCalls, 0);
  EXPECT_EQ(r.setParameterCalls, 1) << "set at its own sample, 25";
  EXPECT_EQ(r.lastParameterValue, 127.0f * 128.0f / 16256.0f);
  rig.bench.Run(10);
  EXPECT_EQ(r.replacingCalls, 1);
}

TEST(VstPluginModule, AFailingPluginIsSilencedAndReportedOnce) {
  struct Case {
    const char* what;
    TestPluginBehaviour behaviour;
  };
  TestPluginBehaviour throws;
  throws.gain = 1.0f;
  throws.throwFrom = TestPluginBehaviour::kThrowProcess;
  TestPluginBehaviour outgrows;
  outgrows.countsChangeAtCall = 3;
  outgrows.inputsAfter = 2;
  outgrows.outputsAfter = 9;
  TestPluginBehaviour negative;
  negative.numOutputs = -1;
  TestPluginBehaviour huge;
  huge.numOutputs = 100000;
  // Staged ("Data Alignment Fix"): two calls in each run of 64, the counts checked before each.
  for (const bool staged : {false, true})
    for (const Case& c : {Case{"throws", throws}, Case{"outgrows", outgrows},
                          Case{"-1 channels", negative}, Case{"100000 channels", huge}}) {
      SCOPED_TRACE(testing::Message() << c.what << (staged ? ", staged" : ""));
      Rig rig(c.behaviour, 64, 2, 2);
      ASSERT_NE(rig.module, nullptr);
      rig.bench.Drive(rig.module, u"Data Alignment Fix").Hold(staged ? 1 : 0);
      rig.bench.Drive(In(rig.module, 0)).Hold(0.5);
      rig.bench.Drive(In(rig.module, 1)).Hold(0.5);
      auto& out = rig.bench.Record(Out(rig.module, 2, 0));
      rig.bench.Run(64 * 8);
      // The last sub-blocks are silent; the engine ran every sample.
      ASSERT_EQ(out.samples.size(), 64u * 8);
      for (std::size_t t = 64 * 4; t < out.samples.size(); ++t)
        ASSERT_EQ(out.samples[t], 0.0f) << t;
      const auto boxes = rig.bench.MessageBoxes();
      ASSERT_EQ(boxes.size(), 1u);
      const int calls = rig.plugin.Record().replacingCalls;
      rig.bench.Run(64 * 4);
      EXPECT_EQ(rig.plugin.Record().replacingCalls, calls) << "nothing calls a failed plug-in";
      EXPECT_EQ(rig.bench.MessageBoxes().size(), 1u);
    }
}

// What the plug-in writes reaches the modules after it only as signal: a sample that is not a
// number, is infinite or lies beyond ±1000 is 0 on every output, every road (direct, process,
// staged), and the first is reported once, naming the plug-in; ±1000 itself passes.
TEST(VstPluginModule, OutputsOutOfBoundAreSilencedAndReportedOnce) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float sample;
    bool passes;
  } samples[] = {{std::numeric_limits<float>::quiet_NaN(), false},
                 {inf, false},
                 {-inf, false},
                 {1e30f, false},
                 {-1000.5f, false},
                 {1000.0f, true},
                 {-1000.0f, true}};
  const struct {
    const char* what;
    bool replacing_fix;
    bool staged;
  } roads[] = {{"replacing", false, false}, {"process", true, false}, {"staged", false, true}};
  for (const auto& road : roads) {
    for (const auto& bad : samples) {
      SCOPED_TRACE(testing::Message() << road.what << ", " << bad.sample);
      TestPluginBehaviour b;
      b.badFrame = 100;
      b.badPeriod = 150;  // 100, 250, 400, ...
      b.badSample = bad.sample;
      Rig rig(b, 64, 2, 2);
      ASSERT_NE(rig.module, nullptr);
      rig.bench.Drive(In(rig.module, 0)).Stream(&Ramp);
      rig.bench.Drive(In(rig.module, 1)).Stream([](SampleTime t) { return -Ramp(t); });
      rig.bench.Drive(rig.module, u"ProcessReplacing Fix").Hold(road.replacing_fix ? 1 : 0);
      rig.bench.Drive(rig.module, u"Data Alignment Fix").Hold(road.staged ? 1 : 0);
      auto& left = rig.bench.Record(Out(rig.module, 2, 0));
      auto& right = rig.bench.Record(Out(rig.module, 2, 1));
      rig.bench.Run(1000);
      const SampleTime delay = road.staged ? ug_vst_plugin::kStagedRun : 0;
      for (SampleTime t = delay + 1; t < 1000; ++t) {
        const SampleTime frame = t - delay;
        const bool at_bad = frame >= 100 && (frame - 100) % 150 == 0;
        const float expected_left = at_bad ? (bad.passes ? bad.sample : 0.0f) : Ramp(frame);
        const float expected_right = at_bad ? (bad.passes ? bad.sample : 0.0f) : -Ramp(frame);
        ASSERT_EQ(left.samples[t], expected_left) << t;
        ASSERT_EQ(right.samples[t], expected_right) << t;
      }
      std::vector<std::u16string> expected;
      if (!bad.passes) {
        expected.push_back(
            u"VST Plugin : VST Plugin: output 1 of the plug-in gave samples that are not "
            u"numbers, are infinite or lie beyond ±1000; the design gets silence in their place. "
            u"(" +
            rig.host.plugin.Path() + u").");
      }
      EXPECT_EQ(rig.bench.MessageBoxes(), expected);
      rig.bench.Run(1000);
      EXPECT_EQ(rig.bench.MessageBoxes().size(), expected.size()) << "once an Open";
      EXPECT_EQ(rig.bench.Allocations(), 0);
    }
  }
}

TEST(VstPluginModule, NoPluginLoadedGivesSilenceAndCallsNothing) {
  Host host;  // nothing loaded
  ModuleBench bench(64);
  ug_vst_plugin* module = AddVstPlugin(bench, host, 1, 1);
  bench.Drive(In(module, 0)).Hold(0.5);
  bench.Drive(module, u"MIDI In").Send(5, {0x90, 60, 100});
  auto& out = bench.Record(Out(module, 1, 0));
  bench.Run(256);
  for (float sample : out.samples) ASSERT_EQ(sample, 0.0f);
  EXPECT_TRUE(bench.MessageBoxes().empty());
}

// Kars plays key 69 in tune whatever the rate and sub-block; into MaGigaverb it stays finite and
// rings on after the note. Kars's own A4 is 432.4 Hz (a plucked string whose delay line is a
// whole number of samples; the offline tool host measures the same), so that is the pitch
// expected, within 0.5 %.
TEST(VstPluginModule, KarsPlaysInTuneAndFeedsGigaverb) {
  const char* kars = "/usr/lib/vst/Kars-vst.so";
  const char* gigaverb = "/usr/lib/vst/MaGigaverb-vst.so";
  if (!std::filesystem::exists(kars) || !std::filesystem::exists(gigaverb)) {
    GTEST_SKIP() << "dpf-plugins-vst is not installed (scripts/setup installs it)";
  }
  struct Case {
    float rate;
    int sub_block;
  };
  for (const Case& c : {Case{44100, 30}, Case{48000, 30}, Case{44100, 96}, Case{48000, 96}}) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, sub-block " << c.sub_block);
    Host synth_host, reverb_host;
    ASSERT_TRUE(synth_host.Load(kars));
    ASSERT_TRUE(reverb_host.Load(gigaverb));
    ModuleBench bench(c.sub_block, c.rate);
    ASSERT_EQ(bench.SubBlock(), c.sub_block);
    ug_vst_plugin* synth = AddVstPlugin(bench, synth_host, 0, 1);
    ug_vst_plugin* reverb = AddVstPlugin(bench, reverb_host, 2, 2);
    bench.Connect(Out(synth, 0, 0), In(reverb, 0));
    bench.Connect(Out(synth, 0, 0), In(reverb, 1));
    const auto second = static_cast<SampleTime>(c.rate);
    auto& midi = bench.Drive(synth, u"MIDI In");
    midi.Send(second / 10, {0x90, 69, 100});
    midi.Send(second * 6 / 10, {0x80, 69, 0});
    auto& dry = bench.Record(Out(synth, 0, 0));
    auto& wet = bench.Record(Out(reverb, 2, 0));
    bench.Run(static_cast<int>(second));
    const std::span<const float> note(dry.samples.data() + second * 2 / 10, second / 4);
    const double hz = wvtest::EstimatePitch(note, c.rate);
    EXPECT_NEAR(hz, 432.4, 432.4 * 0.005);
    EXPECT_EQ(wvtest::NearestKey(hz), 69) << hz << " Hz";
    for (float sample : wet.samples) ASSERT_TRUE(std::isfinite(sample));
    EXPECT_GT(
        wvtest::Rms(std::span<const float>(wet.samples).subspan(second * 7 / 10, second / 10)),
        1e-4)
        << "the reverb's tail";
    // Steady state, MIDI included: nothing allocates.
    midi.Send(second + 5, {0x90, 72, 100});
    midi.Send(second + second / 10, {0x80, 72, 0});
    bench.Run(static_cast<int>(second / 5));
    EXPECT_EQ(bench.Allocations(), 0);
  }
}

// Kars through the staging starts its note 32 samples after Kars played directly, whatever the
// host block: the note reaches it with the input of its own sample, and its output comes 32
// samples late, as any audio through the staging does.
TEST(VstPluginModule, KarsThroughTheStagingStartsItsNote32SamplesLate) {
  const char* kars = "/usr/lib/vst/Kars-vst.so";
  if (!std::filesystem::exists(kars)) {
    GTEST_SKIP() << "dpf-plugins-vst is not installed (scripts/setup installs it)";
  }
  const auto onset = [&](int host_block, bool staged) -> SampleTime {
    Host host;
    EXPECT_TRUE(host.Load(kars));
    ModuleBench bench(host_block);
    ug_vst_plugin* synth = AddVstPlugin(bench, host, 0, 1);
    bench.Drive(synth, u"Data Alignment Fix").Hold(staged ? 1 : 0);
    bench.Drive(synth, u"MIDI In").Send(1000, {0x90, 69, 100});
    auto& out = bench.Record(Out(synth, 0, 0));
    bench.Run(2000);
    const auto first = std::find_if(out.samples.begin(), out.samples.end(),
                                    [](float sample) { return sample != 0.0f; });
    return first - out.samples.begin();
  };
  for (const int host_block : {512, 100, 37}) {
    SCOPED_TRACE(host_block);
    const SampleTime direct = onset(host_block, false);
    EXPECT_GE(direct, 1000);
    EXPECT_LT(direct, 1100);
    EXPECT_EQ(onset(host_block, true), direct + 32);
  }
}

}  // namespace
}  // namespace ug_vst_plugin_test
