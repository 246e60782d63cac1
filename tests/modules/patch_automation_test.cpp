// The patch memory's run-time modules on the module bench, with a real DSP-side patch manager in
// the bench's root container: "WV Patch Automator" (MIDI in to automation), "MIDI Automator
// Output" (automation out as MIDI), "WV Patch Parameter Setter" (values into pins and voices),
// "MIDI Automator" (carries its pins, passes nothing) and what they do together at engine open,
// in MIDI learn, with polyphonic gates and in steady state.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/plugin_program_state.h"
#include "kit/module_kit.h"
#include "modules/built_in_modules.h"
#include "patch/automation_ids.h"
#include "patch/dsp_patch_manager.h"
#include "patch/persistent_types.h"
#include "patch/ug_midi_automator.h"
#include "patch/ug_patch_automator.h"
#include "patch/ug_patch_automator_out.h"
#include "patch/ug_patch_param_setter.h"
#include "patch/ug_patch_param_watcher.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/module_bench.h"

namespace patch_automation_test {
namespace {

using Msg = std::vector<std::uint8_t>;
using wvtest::Recorder;

struct Value {
  SampleTime time;
  double number;
  bool operator==(const Value&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Value& v) {
  return os << "(" << v.time << ", " << v.number << ")";
}

std::vector<Value> ValuesOf(const Recorder& r) {
  std::vector<Value> out;
  for (const auto& v : r.values) out.push_back({v.time, v.number});
  return out;
}

std::vector<Msg> BytesOf(const Recorder& r) {
  std::vector<Msg> out;
  for (const auto& m : r.midi) out.push_back(m.bytes);
  return out;
}

std::vector<Msg> BytesAt(const Recorder& r, SampleTime time) {
  std::vector<Msg> out;
  for (const auto& m : r.midi) {
    if (m.time == time) out.push_back(m.bytes);
  }
  return out;
}

// A bench whose root container has a DSP-side patch manager, with the plug-in's program state.
class PatchBench {
 public:
  explicit PatchBench(int host_block, int program_count = 128)
      : programs(program_count), bench(host_block) {
    RegisterPatchParameterTypes();
    RegisterBuiltInModulesInto(bench.Registry(), {});
    bench.SetProgramState(&programs);
    auto owned = std::make_unique<dsp_patch_manager>(&bench.Root());
    manager = owned.get();
    bench.Root().patchManager = std::move(owned);
  }

  // The container's patch automator and automator output, as the graph builder records them.
  ug_patch_automator* AddAutomator() {
    auto* a = bench.AddAs<ug_patch_automator>(u"WV Patch Automator");
    bench.Root().patchAutomator = a;
    return a;
  }
  ug_patch_automator_out* AddOutput() {
    auto* out = bench.AddAs<ug_patch_automator_out>(u"MIDI Automator Output");
    bench.Root().automatorOutput = out;
    return out;
  }
  // A float parameter of range 0..1 (so its value is the normalised one) bound to `id`, driving
  // a recorder through the container's parameter setter.
  DspParameterFloat* Parameter(int id, Recorder& recorder, int patches = 1) {
    auto* p = static_cast<DspParameterFloat*>(manager->CreateParameterById(kDspTypeFloat));
    p->SetStorageSize(patches, 1);
    p->SetMaximum(1.0f);
    p->SetAutomationId(id);
    p->AttachPlugs({recorder.Input()});
    return p;
  }
  Recorder& Follow(int id) {
    Recorder& r = bench.AddRecorder(DT_FLOAT);
    Parameter(id, r);
    return r;
  }
  // A polyphonic gate parameter (one value per voice, 0..1) bound to the gate id, on `plug`, the
  // container playing four voices with none in reserve.
  void VoiceGate(UPlug* plug) {
    auto* gate = static_cast<DspParameterFloat*>(manager->CreateParameterById(kDspTypeFloat));
    gate->SetPolyphonic(true, true);
    gate->SetStorageSize(1, 128);
    gate->SetMaximum(1.0f);
    gate->SetAutomationId(automation::kVoiceGate);
    gate->AttachPlugs({plug});
    bench.Root().SetPolyphony(4);
    bench.Root().SetPolyphonyReserve(0);
  }

  PluginProgramState programs;  // outlives the bench's engine
  wvtest::ModuleBench bench;
  dsp_patch_manager* manager = nullptr;
};

// Plays in every voice and keeps the values its "In" receives.
class VoiceProbe final : public kit::Module<VoiceProbe> {
 public:
  static const kit::ModuleType kType;
  VoiceProbe() { SetPolyphonic(true); }
  void ListInterface(kit::PinList& pins) override {
    kit::Declare(pins, {kit::FloatIn(u"In", &in_)});
  }
  void OnPlugStateChange(SampleTime time, connector*, state_type) override {
    wvtest::DoNotCountAllocations probe_storage;
    values.push_back({time, in_});
  }
  std::vector<Value> values;

 private:
  float in_ = 0.0f;
};
const kit::ModuleType VoiceProbe::kType{.id = u"Voice Probe", .class_name = u"VoiceProbe"};

// The copy of the probe in the voice that plays `key`; null when no voice does.
VoiceProbe* ProbeOfKey(wvtest::ModuleBench& bench, int key) {
  const int v = bench.Root().FindVoice(key);
  for (VoiceProbe* p : bench.ModulesOf<VoiceProbe>()) {
    if (v >= 0 && p->voiceNumber == v) return p;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// "WV Patch Automator"

class PatchAutomatorTest : public testing::TestWithParam<int> {};

// The decoding rules themselves are tabled in tests/patch; here each message travels the whole
// road: the MIDI wire, the module's event at the message's sample time, the manager, the bound
// parameter and its pin.
TEST_P(PatchAutomatorTest, MidiReachesTheBoundParametersAtItsOwnTime) {
  PatchBench pb(GetParam());
  auto* automator = pb.AddAutomator();
  const struct {
    int id;
    std::vector<Value> after_start;  // the values after the initial 0 at time 0
  } follow[] = {
      {0x1400003C, {{10, 1.0}, {40, 0.0}}},  // gate
      {0x0700003C, {{10, 0.425f}}},          // pitch
      {0x1500003C, {{10, 1.0}}},             // velocity
      {0x1600003C, {{40, 64.0f / 127.0f}}},  // key-off velocity
      {0x02000007, {{50, 8192.0f / 16256.0f}, {60, (8192.0f + 127) / 16256.0f}}},
      {0x03000000, {{80, 256.0f / 16383.0f}}},  // RPN 0
      {0x05000000, {{90, 100.0f / 255.0f}}},    // SysEx 0x41
      {0x06000000, {{100, 1.0}}},               // bend
  };
  std::vector<Recorder*> recorders;
  for (const auto& f : follow) recorders.push_back(&pb.Follow(f.id));
  pb.bench.Drive(automator, u"MIDI In")
      .Send(10, {0x90, 60, 127})
      .Send(40, {0x80, 60, 64})
      .Send(50, {0xB0, 7, 64})
      .Send(60, {0xB0, 39, 127})
      .Send(70, {0xB0, 101, 0})
      .Send(70, {0xB0, 100, 0})
      .Send(80, {0xB0, 6, 2})
      .Send(90, {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x04, 0x64, 0x58, 0xF7})
      .Send(100, {0xE0, 127, 127});
  pb.bench.Run(200);
  for (std::size_t i = 0; i < std::size(follow); ++i) {
    SCOPED_TRACE(testing::Message() << "id 0x" << std::hex << follow[i].id);
    std::vector<Value> expected = {{0, 0.0}};
    for (const Value& v : follow[i].after_start) expected.push_back({v.time, float(v.number)});
    EXPECT_EQ(ValuesOf(*recorders[i]), expected);
  }
  EXPECT_EQ(automator->Decoder()->SelectedRpn(), 0);
  EXPECT_FALSE(pb.bench.OnRunList(automator)) << "asleep between messages";
}

INSTANTIATE_TEST_SUITE_P(HostBlocks, PatchAutomatorTest, testing::ValuesIn(wvtest::kHostBlocks),
                         wvtest::HostBlockName);

// A module with a program memory of its own: the program changes it is given, with their times.
class ProgramMemoryProbe final : public ug_base {
 public:
  std::unique_ptr<ug_base> Create() const override {
    return std::make_unique<ProgramMemoryProbe>();
  }
  void ListInterface(std::vector<std::unique_ptr<InterfaceObject>>&) override {}
  void OnProgramChange(SampleTime time, int program) override {
    changes.push_back({time, static_cast<double>(program)});
  }
  std::vector<Value> changes;
};

// The number of programs is the plug-in's (8 here). A program change within it selects the
// patch everywhere, from its own sample: the plug-in's current program, the manager, the
// parameters' values, the automator output's program change, a module's program memory and
// "pat2" to the panel; one beyond it is ignored.
TEST(PatchAutomatorModuleTest, ProgramChangesSelectPatchesWithinThePluginsPrograms) {
  PatchBench pb(64, 8);
  auto* automator = pb.AddAutomator();
  auto* out = pb.AddOutput();
  auto* memory = pb.bench.Add<ProgramMemoryProbe>();
  memory->patchContainer = &pb.bench.Root();
  Recorder& midi = pb.bench.Record(out, u"MIDI Out");
  Recorder& level = pb.bench.AddRecorder(DT_FLOAT);
  auto* p = pb.Parameter(0x02000007, level, 128);
  const float five = 0.5f;
  p->SetStoredValue(&five, 4, 5, 0);
  pb.bench.Drive(automator, u"MIDI In").Send(100, {0xC0, 5}).Send(300, {0xC0, 8});
  pb.bench.Run(500);

  EXPECT_EQ(automator->Decoder()->GetProgramCount(), 8);
  EXPECT_EQ(pb.programs.GetCurrentProgram(), 5);
  EXPECT_EQ(pb.manager->GetCurrentPatch(), 5);
  EXPECT_EQ(BytesOf(midi), (std::vector<Msg>{{0xC0, 5}}))
      << "the value is not sent as MIDI: Send All On Patch Change is off";
  ASSERT_EQ(midi.midi.size(), 1u);
  EXPECT_EQ(midi.midi[0].time, 100) << "at the program change's own sample";
  EXPECT_EQ(level.LastValue(), 0.5);
  ASSERT_FALSE(level.values.empty());
  EXPECT_EQ(level.values.back().time, 100) << "the program's value from its own sample";
  EXPECT_EQ(memory->changes, (std::vector<Value>{{100, 5}})) << "a module's program memory too";
  const auto pat2 = pb.bench.GuiMessages("pat2");
  ASSERT_EQ(pat2.size(), 1u);
  std::int32_t selected = -1;
  ASSERT_EQ(pat2[0].payload.size(), 8u);
  std::memcpy(&selected, pat2[0].payload.data(), 4);
  EXPECT_EQ(selected, 5);
}

// A program change that the automator's next event follows with another program change, on any
// channel, gives way to it; anything between them (a note, a message the decoder drops) keeps
// both. Each program taken is played from its own sample and told to the panel once.
TEST(PatchAutomatorModuleTest, AProgramChangeGivesWayToOneThatFollowsItOnAnyChannel) {
  struct Sent {
    SampleTime at;
    Msg bytes;
  };
  const struct {
    const char* what;
    std::vector<Sent> sent;
    std::vector<std::int32_t> taken;  // the programs told to the panel, in order
    std::vector<Value> values;        // the parameter's value as it reaches its pin
  } cases[] = {
      {"two channels at one sample", {{100, {0xC0, 3}}, {100, {0xC1, 5}}}, {5}, {{100, 0.5}}},
      {"a run over later samples and channels",
       {{100, {0xC0, 3}}, {110, {0xC5, 2}}, {120, {0xCF, 5}}},
       {5},
       {{120, 0.5}}},
      {"a note between",
       {{100, {0xC0, 3}}, {110, {0x90, 60, 100}}, {120, {0xC1, 5}}},
       {3, 5},
       {{100, 0.25}, {120, 0.5}}},
      {"a program beyond the count between",
       {{100, {0xC0, 3}}, {110, {0xC0, 20}}, {120, {0xC1, 5}}},
       {3, 5},
       {{100, 0.25}, {120, 0.5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PatchBench pb(128, 8);  // every event in one of the engine's sub-blocks
    auto* automator = pb.AddAutomator();
    Recorder& level = pb.bench.AddRecorder(DT_FLOAT);
    auto* p = pb.Parameter(0x02000007, level, 128);
    for (const auto& [patch, value] : {std::pair{3, 0.25f}, std::pair{5, 0.5f}}) {
      p->SetStoredValue(&value, 4, patch, 0);
    }
    auto& midi = pb.bench.Drive(automator, u"MIDI In");
    for (const Sent& s : c.sent) midi.Send(s.at, s.bytes);
    pb.bench.Run(256);
    std::vector<std::int32_t> taken;
    for (const auto& message : pb.bench.GuiMessages("pat2")) {
      std::int32_t program = -1;
      if (message.payload.size() >= 4) std::memcpy(&program, message.payload.data(), 4);
      taken.push_back(program);
    }
    EXPECT_EQ(taken, c.taken);
    std::vector<Value> values = ValuesOf(level);
    std::erase_if(values, [](const Value& v) { return v.time == 0; });  // the initial value
    EXPECT_EQ(values, c.values);
    EXPECT_EQ(pb.manager->GetCurrentPatch(), 5);
  }
}

// With learn pending, the next note-on binds the parameter to that key's gate, the panel hears
// the id ("lern", to the parameter's handle), and the gate's value follows at once.
TEST(PatchAutomatorModuleTest, MidiLearnBindsTheNextNoteToItsGate) {
  PatchBench pb(64);
  auto* automator = pb.AddAutomator();
  Recorder& target = pb.bench.AddRecorder(DT_FLOAT);
  auto* p = pb.Parameter(automation::kLearn, target);
  p->RegisterNewHandle();
  ASSERT_EQ(pb.manager->GetLearnTarget(), p);
  pb.bench.Drive(automator, u"MIDI In").Send(100, {0x90, 62, 90}).Send(200, {0x80, 62, 0});
  pb.bench.Run(300);

  EXPECT_EQ(pb.manager->GetLearnTarget(), nullptr);
  EXPECT_EQ(p->GetAutomationId(), 0x1400003E);
  const auto lern = pb.bench.GuiMessages("lern");
  ASSERT_EQ(lern.size(), 1u);
  EXPECT_EQ(lern[0].handle, p->handle);
  std::int32_t id = 0;
  std::memcpy(&id, lern[0].payload.data(), 4);
  EXPECT_EQ(id, 0x1400003E);
  EXPECT_EQ(ValuesOf(target), (std::vector<Value>{{0, 0.0}, {100, 1.0}, {200, 0.0}}));
}

// A polyphonic gate parameter bound to the gate id gives each key's gate to the voice the real
// voice list starts for that key; the other voices hear nothing. A note-off releases its key, the
// voice-release SysEx the voice of its key.
TEST(PatchAutomatorModuleTest, APolyphonicGateGivesEachKeyItsOwnVoice) {
  PatchBench pb(64);
  auto* automator = pb.AddAutomator();
  pb.bench.Add<wvtest::NoteSource>();
  auto* probe = pb.bench.Add<VoiceProbe>();
  pb.VoiceGate(probe->GetPlug(0));
  pb.bench.Drive(automator, u"MIDI In")
      .Send(100, {0x90, 60, 127})
      .Send(110, {0x90, 64, 127})
      .Send(200, {0x80, 60, 0})
      .Send(300, {0xF0, 0x7F, 0x00, 0x0A, 0x01, 0x00, 64, 0x78, 0xF7});
  pb.bench.Start();
  ASSERT_EQ(pb.bench.Root().GetVoiceCount(), 4);
  for (const auto& v : pb.bench.Root().voices) v->Suspend(0);  // free, as their monitors leave them

  pb.bench.Run(150);
  VoiceProbe* a = ProbeOfKey(pb.bench, 60);
  VoiceProbe* b = ProbeOfKey(pb.bench, 64);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(a, b);
  EXPECT_EQ(a->values.back(), (Value{100, 1.0}));
  EXPECT_EQ(b->values.back(), (Value{110, 1.0}));
  int silent = 0;
  for (VoiceProbe* other : pb.bench.ModulesOf<VoiceProbe>()) {
    if (other != a && other != b && other->values.empty()) ++silent;
  }
  EXPECT_EQ(silent, 2) << "the other voices get nothing";

  pb.bench.Run(250);
  EXPECT_EQ(a->values.back(), (Value{200, 0.0})) << "the note-off releases its key";
  EXPECT_FALSE(pb.bench.Root().IsKeyHeld(60));
  EXPECT_EQ(b->values.back(), (Value{300, 0.0})) << "the voice-release SysEx";
  const int voice_b = b->voiceNumber;
  EXPECT_EQ(pb.bench.Root().voices[voice_b]->state, Voice::kDeactivated);
}

// A module of every voice that ends its sound on All Sound Off, keeping when the event came.
class SoundOffProbe final : public kit::Module<SoundOffProbe> {
 public:
  static const kit::ModuleType kType;
  SoundOffProbe() { SetPolyphonic(true); }
  void ListInterface(kit::PinList& pins) override {
    kit::Declare(pins, {kit::FloatIn(u"In", &in_)});
  }
  bool EndsSoundOnSoundOff() const override { return true; }
  void HandleEvent(WavoricEvent* event) override {
    if (event->eventType == UET_SOUND_OFF) {
      wvtest::DoNotCountAllocations probe_storage;
      sound_off.push_back(event->timeStamp);
      return;
    }
    kit::Module<SoundOffProbe>::HandleEvent(event);
  }
  std::vector<SampleTime> sound_off;

 private:
  float in_ = 0.0f;
};
const kit::ModuleType SoundOffProbe::kType{.id = u"Sound Off Probe",
                                           .class_name = u"SoundOffProbe"};

// CC 120 through the automator releases every key and then silences the voices the gates play
// (each sounding voice's modules hear All Sound Off at the message's sample); CC 123 releases
// only.
TEST(PatchAutomatorModuleTest, AllSoundOffReachesTheVoicesTheGatesPlay) {
  for (const std::uint8_t controller : {120, 123}) {
    SCOPED_TRACE(static_cast<int>(controller));
    PatchBench pb(64);
    auto* automator = pb.AddAutomator();
    pb.bench.Add<wvtest::NoteSource>();
    auto* probe = pb.bench.Add<SoundOffProbe>();
    pb.VoiceGate(probe->GetPlug(0));
    pb.bench.Drive(automator, u"MIDI In")
        .Send(100, {0x90, 60, 127})
        .Send(110, {0x90, 64, 127})
        .Send(300, {0xB0, controller, 0});
    pb.bench.Start();
    for (const auto& v : pb.bench.Root().voices) v->Suspend(0);
    pb.bench.Run(250);
    SoundOffProbe* played[] = {nullptr, nullptr};
    for (SoundOffProbe* p : pb.bench.ModulesOf<SoundOffProbe>()) {
      if (p->voiceNumber == pb.bench.Root().FindVoice(60)) played[0] = p;
      if (p->voiceNumber == pb.bench.Root().FindVoice(64)) played[1] = p;
    }
    ASSERT_NE(played[0], nullptr);
    ASSERT_NE(played[1], nullptr);
    pb.bench.Run(150);
    for (SoundOffProbe* p : played) {
      EXPECT_EQ(p->sound_off,
                controller == 120 ? std::vector<SampleTime>{300} : std::vector<SampleTime>{});
    }
    EXPECT_FALSE(pb.bench.Root().IsKeyHeld(60));
    EXPECT_FALSE(pb.bench.Root().IsKeyHeld(64));
  }
}

// "Send All On Patch Change" on (a design default, which reaches the pin only at time 0): opening
// the engine sends the current program and every value that is not polyphonic as MIDI, once.
// Off: nothing goes out.
TEST(PatchAutomatorModuleTest, SendAllOnPatchChangeSendsEverythingOnceAtOpen) {
  for (const bool send_all : {false, true}) {
    SCOPED_TRACE(send_all ? "on" : "off");
    PatchBench pb(64);
    auto* automator = pb.AddAutomator();
    auto* out = pb.AddOutput();
    Recorder& midi = pb.bench.Record(out, u"MIDI Out");
    pb.bench.Pin(automator, u"Send All On Patch Change")->SetDefault(send_all ? u"1" : u"0");
    Recorder& level = pb.bench.AddRecorder(DT_FLOAT);
    auto* p = pb.Parameter(0x02000007, level);
    const float half = 0.5f;
    p->SetStoredValue(&half, 4, 0, 0);
    Recorder& bend = pb.bench.AddRecorder(DT_FLOAT);
    auto* poly = pb.Parameter(0x06000000, bend);
    poly->SetPolyphonic(true, false);  // polyphonic values are not sent
    pb.bench.Run(256);

    EXPECT_EQ(automator->SendAllOnPatchChange(), send_all);
    const std::vector<Msg> expected =
        send_all ? std::vector<Msg>{{0xC0, 0}, {0xB0, 7, 63}, {0xB0, 39, 64}} : std::vector<Msg>{};
    EXPECT_EQ(BytesOf(midi), expected);
    for (const auto& m : midi.midi) EXPECT_EQ(m.time, 0);
    EXPECT_EQ(ValuesOf(level), (std::vector<Value>{{0, 0.5}})) << "the pin's value, once";
  }
}

// ---------------------------------------------------------------------------------------------
// "MIDI Automator Output"

// Automation ids, values and SysEx templates become messages on the channel the panel chose;
// a program change always goes out on MIDI channel 1. A re-sent value (after a program change or
// a load) goes out only while the patch automator's "Send All On Patch Change" is on.
TEST(AutomatorOutputTest, AutomationBecomesMidi) {
  enum Automator { kNoAutomator, kSendAllOff, kSendAllOn };
  const struct {
    const char* name;
    int id;
    float x;
    const char16_t* sysex;
    int channel;
    bool origin;
    Automator automator;
    std::vector<Msg> bytes;
  } cases[] = {
      {"controller 7 at 0.5",
       0x02000007,
       0.5f,
       u"",
       -1,
       false,
       kNoAutomator,
       {{0xB0, 7, 63}, {0xB0, 39, 64}}},
      {"controller 74 at 1.0", 0x0200004A, 1.0f, u"", -1, false, kNoAutomator, {{0xB0, 74, 127}}},
      {"on the chosen channel", 0x0200004A, 1.0f, u"", 4, false, kNoAutomator, {{0xB4, 74, 127}}},
      {"RPN 0 at 1.0",
       0x03000000,
       1.0f,
       u"",
       0,
       false,
       kNoAutomator,
       {{0xB0, 101, 0}, {0xB0, 100, 0}, {0xB0, 6, 127}, {0xB0, 38, 127}}},
      {"NRPN 261 at 0",
       0x04000105,
       0.0f,
       u"",
       0,
       false,
       kNoAutomator,
       {{0xB0, 99, 2}, {0xB0, 98, 5}, {0xB0, 6, 0}, {0xB0, 38, 0}}},
      {"SysEx template with v, one message",
       0x05000000,
       1.0f,
       u"F0 41 10 vv F7",
       0,
       false,
       kNoAutomator,
       {{0xF0, 0x41, 0x10, 0xFF, 0xF7}}},
      {"SysEx with m and a dangling nibble",
       0x05000000,
       0.0f,
       u"F0 4m 1",
       2,
       false,
       kNoAutomator,
       {{0xF0, 0x42}}},
      {"pitch bend", 0x06000000, 0.5f, u"", 1, false, kNoAutomator, {{0xE1, 0, 64}}},
      {"aftertouch of key 60", 0x1700003C, 1.0f, u"", 0, false, kNoAutomator, {{0xA0, 60, 127}}},
      {"a voice's gate sends nothing", 0x1400003C, 1.0f, u"", 0, false, kNoAutomator, {}},
      {"below the controller ids", 0x01000007, 1.0f, u"", 0, false, kNoAutomator, {}},
      {"above the aftertouch ids", 0x18000000, 1.0f, u"", 0, false, kNoAutomator, {}},
      {"re-sent, no automator", 0x0200004A, 1.0f, u"", 0, true, kNoAutomator, {}},
      {"re-sent, Send All off", 0x0200004A, 1.0f, u"", 0, true, kSendAllOff, {}},
      {"re-sent, Send All on", 0x0200004A, 1.0f, u"", 0, true, kSendAllOn, {{0xB0, 74, 127}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PatchBench pb(64);
    auto* out = pb.AddOutput();
    if (c.automator != kNoAutomator) {
      auto* automator = pb.AddAutomator();
      pb.bench.Pin(automator, u"Send All On Patch Change")
          ->SetDefault(c.automator == kSendAllOn ? u"1" : u"0");
    }
    Recorder& midi = pb.bench.Record(out, u"MIDI Out");
    pb.bench.At(100, [&] {
      out->SetMidiChannel(c.channel);
      out->SendAutomation(-1, c.x, c.id, c.sysex, c.origin);
    });
    pb.bench.Run(192);
    // At the module's time (the start of the run holding 100); a patch automator with Send All
    // on has sent the program change at open, at time 0.
    EXPECT_EQ(BytesAt(midi, 64), c.bytes);
    EXPECT_EQ(BytesOf(midi).size(), c.bytes.size() + (c.automator == kSendAllOn ? 1 : 0));
  }
}

// A program change goes out on channel 1, at the time it is given (a MIDI program change's
// sample) or, without one, at the module's time.
TEST(AutomatorOutputTest, ProgramChangesGoOutOnChannelOne) {
  PatchBench pb(64);
  auto* out = pb.AddOutput();
  Recorder& midi = pb.bench.Record(out, u"MIDI Out");
  pb.bench.At(10, [&] {
    out->SetMidiChannel(5);
    out->SendProgramChange(37, 5);
  });
  pb.bench.At(70, [&] { out->SendProgramChange(-1, 6); });
  pb.bench.Run(128);
  EXPECT_EQ(BytesOf(midi), (std::vector<Msg>{{0xC0, 5}, {0xC0, 6}}));
  EXPECT_EQ(BytesAt(midi, 37), (std::vector<Msg>{{0xC0, 5}}));
  EXPECT_EQ(BytesAt(midi, 64), (std::vector<Msg>{{0xC0, 6}}));
}

// Two values at one time both go out; one stamped before the last message, or before the module's
// clock, is dropped. Nothing goes out without a wire or before the module is open.
TEST(AutomatorOutputTest, SendTimesNeverGoBack) {
  PatchBench pb(64);
  auto* out = pb.AddOutput();
  Recorder& midi = pb.bench.Record(out, u"MIDI Out");
  auto* unwired = pb.bench.AddAs<ug_patch_automator_out>(u"MIDI Automator Output");
  out->SendController(0, 7, 0, 1.0f);  // not open yet
  pb.bench.At(100, [&] {               // the module's clock stands at 64
    out->SendController(100, 7, 0, 1.0f);
    out->SendController(100, 74, 0, 1.0f);
    out->SendController(80, 10, 0, 1.0f);  // before the last send
    unwired->SendController(100, 7, 0, 1.0f);
  });
  pb.bench.At(200, [&] { out->SendController(150, 7, 0, 0.0f); });  // before the clock (192)
  pb.bench.At(300, [&] { out->SendController(300, 74, 0, 0.0f); });
  pb.bench.Run(400);

  const std::vector<Msg> expected = {{0xB0, 7, 127}, {0xB0, 39, 0}, {0xB0, 74, 127}, {0xB0, 74, 0}};
  EXPECT_EQ(BytesOf(midi), expected);
  std::vector<SampleTime> times;
  for (const auto& m : midi.midi) times.push_back(m.time);
  EXPECT_EQ(times, (std::vector<SampleTime>{100, 100, 100, 300}));
  EXPECT_EQ(out->LastSendTime(), 300);
  EXPECT_EQ(unwired->LastSendTime(), 0);
}

// ---------------------------------------------------------------------------------------------
// "WV Patch Parameter Setter"

// At start every pin holds its parameter's value: the setter announces its outputs when it opens,
// and the manager's initial values, sent at the same instant after it, are the ones that stay.
TEST(ParameterSetterTest, InitialValuesAreNotOverwrittenAtStart) {
  for (const int host_block : wvtest::kHostBlocks) {
    SCOPED_TRACE(host_block);
    PatchBench pb(host_block);
    Recorder& level = pb.bench.AddRecorder(DT_FLOAT);
    auto* p = pb.Parameter(0x02000007, level);
    const float value = 0.75f;
    p->SetStoredValue(&value, 4, 0, 0);
    auto* setter = pb.bench.Root().GetPatchParameterSetter();
    ASSERT_NE(dynamic_cast<ug_patch_param_setter*>(setter), nullptr);
    Recorder& active = pb.bench.Record(setter, u"VoiceActive");
    Recorder& id = pb.bench.Record(setter, u"VoiceId");
    pb.bench.Run(300);
    EXPECT_EQ(ValuesOf(level), (std::vector<Value>{{0, 0.75}}));
    EXPECT_EQ(ValuesOf(active), (std::vector<Value>{{0, 0.0}})) << "announced at start";
    EXPECT_EQ(ValuesOf(id), (std::vector<Value>{{0, 0.0}}));
  }
}

// Each voice value reaches only the copies in that voice; "VoiceActive" only when it changes.
TEST(ParameterSetterTest, VoiceValuesReachOnlyTheirVoice) {
  PatchBench pb(64);
  pb.bench.Add<wvtest::NoteSource>();
  auto* probe = pb.bench.Add<VoiceProbe>();
  auto* setter = dynamic_cast<ug_patch_param_setter*>(pb.bench.Root().GetPatchParameterSetter());
  ASSERT_NE(setter, nullptr);
  pb.bench.Connect(setter->GetPlug(ug_patch_param_setter::kVoiceActive), probe->GetPlug(0));
  pb.bench.Root().SetPolyphony(3);
  pb.bench.Root().SetPolyphonyReserve(0);
  pb.bench.At(10, [&] {
    setter->SetVoiceActive(10, 1, 1.0f);
    setter->SetVoiceActive(20, 1, 1.0f);  // no change
    setter->SetVoiceParameter(30, 1, VoiceParameter::kActive, 0.0f);
    setter->SetVoiceActive(40, 2, 1.0f);
    setter->SetVoiceActive(50, 200, 1.0f);  // no such voice
  });
  pb.bench.Run(128);
  std::vector<std::vector<Value>> by_voice(3);
  for (VoiceProbe* p : pb.bench.ModulesOf<VoiceProbe>()) {
    ASSERT_LT(p->voiceNumber, 3);
    by_voice[static_cast<std::size_t>(p->voiceNumber)] = p->values;
  }
  const Value start{0, 0.0};  // the announcement at open reaches every voice
  EXPECT_EQ(by_voice[0], (std::vector<Value>{start}));
  EXPECT_EQ(by_voice[1], (std::vector<Value>{start, {10, 1.0}, {30, 0.0}}));
  EXPECT_EQ(by_voice[2], (std::vector<Value>{start, {40, 1.0}}));
}

// A freed voice that leaves keys waiting notifies the setter, and the voice list starts them.
TEST(ParameterSetterTest, APartnerNotifyStartsTheWaitingKeys) {
  PatchBench pb(64);
  pb.bench.Add<wvtest::NoteSource>();
  auto* setter = pb.bench.Root().GetPatchParameterSetter();
  pb.bench.Start();
  for (const auto& v : pb.bench.Root().voices) v->Suspend(0);  // free, as their monitors leave them
  pb.bench.At(100, [&] {
    pb.bench.Root().pendingVelocity[64] = 90;
    setter->PostEvent(110, UET_PARTNER_NOTIFY);
  });
  pb.bench.Run(256);
  EXPECT_TRUE(pb.bench.Root().IsKeyHeld(64));
  EXPECT_EQ(pb.bench.Root().PendingVelocity(64), 0);
  EXPECT_GE(pb.bench.Root().FindVoice(64), 0);
}

// ---------------------------------------------------------------------------------------------
// "WV Patch Parameter Watcher"

// A display module whose output is bound to a patch parameter; fed by a note source, it plays in
// every voice.
class VoiceDisplay final : public kit::Module<VoiceDisplay> {
 public:
  static const kit::ModuleType kType;
  void ListInterface(kit::PinList& pins) override {
    kit::Declare(pins, {kit::FloatOut(u"patchValue", &value, IO_PATCH_STORE | IO_PRIVATE),
                        kit::AudioIn(u"In", &in_)});
  }
  float value = 0.0f;

 private:
  float* in_ = nullptr;
};
const kit::ModuleType VoiceDisplay::kType{.id = u"Voice Display", .class_name = u"VoiceDisplay"};

// A polyphonic module's output is reported for the voice the note plays in: the watcher takes the
// virtual voice id that the patch manager gives each voice (the key), and the parameter stores the
// value as that voice's.
TEST(ParameterWatcherTest, APolyphonicOutputIsStoredForItsVoice) {
  PatchBench pb(64);
  auto* source = pb.bench.Add<wvtest::NoteSource>();
  auto* display = pb.bench.Add<VoiceDisplay>();
  pb.bench.Connect(source->GetPlug(0), display->GetPlug(1));
  pb.bench.Engine().RegisterModule(display, 800);
  auto* p = static_cast<DspParameterFloat*>(pb.manager->CreateParameterById(kDspTypeFloat));
  p->SetPolyphonic(true, false);
  p->SetStorageSize(1, 128);
  p->SetModuleHandle(800);
  p->BindToModule(0);
  pb.bench.Root().SetPolyphony(4);
  pb.bench.Root().SetPolyphonyReserve(0);
  pb.bench.Start();
  for (const auto& v : pb.bench.Root().voices) v->Suspend(0);
  pb.bench.At(100, [&] { pb.bench.Root().NoteOn(100, 67, 100, VoiceList::kSoftSteal); });
  pb.bench.At(200, [&] {
    const int voice = pb.bench.Root().FindVoice(67);
    for (VoiceDisplay* d : pb.bench.ModulesOf<VoiceDisplay>()) {
      if (d->voiceNumber != voice) continue;
      d->value = 2.5f;
      d->SendPinValue(200, d->GetPlug(0));
    }
  });
  pb.bench.Run(300);
  EXPECT_EQ(pb.bench.ModulesOf<ug_patch_param_watcher>().size(), 4u) << "one per voice";
  ASSERT_GE(pb.bench.Root().FindVoice(67), 0);
  int size = 0;
  const void* stored = p->GetValue(67, size);
  ASSERT_EQ(size, 4);
  float value = 0.0f;
  std::memcpy(&value, stored, 4);
  EXPECT_EQ(value, 2.5f);
  const void* other = p->GetValue(0, size);
  std::memcpy(&value, other, 4);
  EXPECT_EQ(value, 0.0f);
}

// ---------------------------------------------------------------------------------------------
// "MIDI Automator" and the registrations

TEST(MidiAutomatorTest, PassesNoMidiOfItsOwnAndSleeps) {
  PatchBench pb(64);
  auto* automator = pb.bench.AddAs<ug_midi_automator>(u"MIDI Automator");
  pb.bench.Drive(automator, u"MIDI In").Send(10, {0x90, 60, 127}).Send(300, {0xB0, 7, 1});
  Recorder& out = pb.bench.Record(automator, u"MIDI Out");
  Recorder& hidden = pb.bench.Record(automator, u"Hidden Output");
  pb.bench.Run(512);
  EXPECT_TRUE(out.midi.empty());
  EXPECT_TRUE(hidden.midi.empty());
  EXPECT_FALSE(pb.bench.OnRunList(automator));
  EXPECT_NE(automator->flags & UGF_AUTOMATOR, 0u);
}

// "WV Patch Automator" is registered from a static record; its run-time module declares the same
// pins (clones and lookups by name read those).
TEST(PatchModuleRegistrationTest, ThePatchAutomatorsRecordAndDeclarationsAgree) {
  ModuleDatabase registry;
  RegisterBuiltInModulesInto(registry, {});
  const Module_Info* info = registry.FindModule(u"WV Patch Automator");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->GetFlags() & CF_BUILT_IN_PINS, 0);
  kit::PinList declared;
  ug_patch_automator().ListInterface(declared);
  ASSERT_EQ(info->dsp_pins().size(), declared.size());
  const char16_t* names[] = {u"Channel", u"MIDI In", u"MIDI Out", u"Hidden Output",
                             u"Send All On Patch Change"};
  for (std::size_t i = 0; i < declared.size(); ++i) {
    SCOPED_TRACE(i);
    const InterfaceObject* pin = info->FindPin(static_cast<int>(i));
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(pin->GetNameRef(), names[i]);
    EXPECT_EQ(declared[i]->GetNameRef(), names[i]);
    EXPECT_EQ(pin->GetDirection(), declared[i]->GetDirection());
    EXPECT_EQ(pin->GetDatatype(), declared[i]->GetDatatype());
    EXPECT_EQ(pin->GetFlags(), declared[i]->GetFlags());
    EXPECT_EQ(pin->GetDefaultRef(), declared[i]->GetDefaultRef());
    EXPECT_EQ(pin->GetMetadataRef(), declared[i]->GetMetadataRef());
  }
}

// ---------------------------------------------------------------------------------------------
// Steady state

// Controllers, notes, program changes and bends through the automator, their values into pins
// and their automation out as MIDI: nothing allocates on the audio thread once the pools and
// queues have reached their working size.
TEST(PatchModulesAllocationTest, SteadyStateTrafficDoesNotAllocate) {
  PatchBench pb(64);
  auto* automator = pb.AddAutomator();
  auto* out = pb.AddOutput();
  pb.bench.Pin(automator, u"Send All On Patch Change")->SetDefault(u"1");
  Recorder& midi = pb.bench.Record(out, u"MIDI Out");
  Recorder& level = pb.bench.AddRecorder(DT_FLOAT);
  auto* p = pb.Parameter(0x02000007, level, 128);
  p->SetModuleHandle(700);  // reports to the panel
  Recorder& cutoff = pb.bench.AddRecorder(DT_FLOAT);
  pb.Parameter(0x0200004A, cutoff, 128)->SetModuleHandle(701);
  wvtest::Driver& in = pb.bench.Drive(automator, u"MIDI In");
  constexpr int kPeriod = 4000;
  for (int round = 0; round < 4; ++round) {
    const SampleTime base = round * kPeriod;
    for (int i = 0; i < 40; ++i) {
      const auto v = static_cast<std::uint8_t>((i * 7 + round) & 0x7F);
      const SampleTime t = base + i * 90;
      in.Send(t, {0xB0, 7, v}).Send(t + 10, {0xB0, 74, v}).Send(t + 20, {0x90, 60, 100});
      in.Send(t + 30, {0x80, 60, 0}).Send(t + 40, {0xE0, v, v}).Send(t + 50, {0xB0, 6, v});
    }
    in.Send(base + 3700, {0xC0, static_cast<std::uint8_t>(round % 3)});
  }
  pb.bench.Run(2 * kPeriod);
  const std::size_t sent = midi.midi.size();
  const std::size_t values = level.values.size();
  pb.bench.Run(2 * kPeriod);
  EXPECT_EQ(pb.bench.Allocations(), 0);
  EXPECT_GT(midi.midi.size(), sent) << "the work was done";
  EXPECT_GE(level.values.size(), values + 80);
  EXPECT_FALSE(pb.bench.GuiMessages("ppc").empty());
}

}  // namespace

}  // namespace patch_automation_test
