// The effect through its VST 2 entries, as a host calls them: a pass-through and MIDI-through
// design (a stored design completed in memory: two "Float Adder2" between the audio pins of
// "VST Input" and "VST Output", a "MIDI Adder2" between their MIDI pins) at many host blocks and
// two rates, the MIDI
// roads both ways, silence whenever a block is not run, the guards of the program entries, and
// construction failures that leave the construction lock free.
#include "shell/wv_vst.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <limits>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "document/container.h"
#include "document/line.h"
#include "document/plug.h"
#include "document/ug.h"
#include "engine/module_registry.h"
#include "modules/host/ug_vst_in.h"
#include "panel/skin.h"
#include "patch/dsp_patch_manager.h"
#include "patch/dsp_patch_parameter.h"
#include "patch/patch_manager.h"
#include "patch/patch_parameter_typed.h"
#include "platform/system/idle_timer.h"
#include "platform/text/codepage.h"
#include "platform/text/fourcc.h"
#include "platform/text/wide_string.h"
#include "shell/register_plugin_types.h"
#include "tests/shell/effect_in_process.h"
#include "tests/shell/shell_designs.h"
#include "tests/support/capture_notifier.h"
#include "tests/support/noise.h"
#include "tests/support/test_vst_plugin.h"
#include "tools/designs/designs.h"
#include "tools/designs/graph_writer.h"

namespace wv_vst_test {
namespace {

namespace vst = wv::vst2;
using Bytes = std::vector<std::uint8_t>;

struct HostMidi {
  int delta;
  Bytes bytes;
};

// The host: answers its version, records the MIDI and automation the effect sends.
struct Host {
  static std::intptr_t Callback(vst::AEffect*, std::int32_t opcode, std::int32_t index,
                                std::intptr_t value, void* ptr, float opt) {
    Host& h = Instance();
    switch (opcode) {
      case vst::audioMasterVersion:
        return h.version;
      case vst::audioMasterProcessEvents: {
        const auto* events = static_cast<const vst::VstEvents*>(ptr);
        for (int i = 0; i < events->numEvents; ++i) {
          const vst::VstEvent* e = vst::EventPointers(*events)[i];
          if (e->type == vst::kVstMidiType) {
            const auto* m = reinterpret_cast<const vst::VstMidiEvent*>(e);
            h.midi.push_back({m->deltaFrames, Bytes(m->midiData, m->midiData + 4)});
          } else if (e->type == vst::kVstSysExType) {
            const auto* s = reinterpret_cast<const vst::VstMidiSysexEvent*>(e);
            h.midi.push_back({s->deltaFrames, Bytes(s->sysexDump, s->sysexDump + s->dumpBytes)});
          }
        }
        return 1;
      }
      case vst::audioMasterAutomate: {
        h.automation.push_back({index, opt});
        h.letters += 'A';
        ++h.depth;
        h.deepest = std::max(h.deepest, h.depth);
        if (h.on_automate) h.on_automate();
        --h.depth;
        return 1;
      }
      case vst::audioMasterBeginEdit:
        h.letters += 'B';
        return 1;
      case vst::audioMasterEndEdit:
        h.letters += 'E';
        return 1;
      case vst::audioMasterUpdateDisplay:
        ++h.displays;
        h.letters += 'D';
        return 1;
      default:
        return 0;
    }
  }
  static Host& Instance() {
    static Host host;
    return host;
  }
  // The host as new: its callback.
  static vst::audioMasterCallback Fresh() {
    Instance() = Host();
    return &Callback;
  }
  std::intptr_t version = 2400;
  std::vector<HostMidi> midi;
  std::vector<std::pair<int, float>> automation;
  int displays = 0;
  // Automation, the start and end of an edit and display updates, in the order heard.
  std::string letters;
  // Called within each automation call (a host that reads the value's text there), and how many
  // automation calls were in progress at once at most.
  std::function<void()> on_automate;
  int depth = 0;
  int deepest = 0;
};

using wvtest::RootDesign;

using wvtest::AddModule;
using wvtest::PassThrough;

struct Effect {
  explicit Effect(bool pass_through = true) {
    Host::Instance() = Host();
    bool failed = true;
    const WvVst::DesignSource source{
        .plugin_path = {}, .bytes = design, .complete = pass_through ? &PassThrough : nullptr};
    effect = new WvVst(&Host::Callback, source, failed);
    EXPECT_FALSE(failed);
    a = effect->GetAEffect();
  }
  ~Effect() { Call(vst::effClose); }
  std::intptr_t Call(std::int32_t opcode, std::int32_t index = 0, std::intptr_t value = 0,
                     void* ptr = nullptr, float opt = 0.0f) {
    return a->dispatcher(a, opcode, index, value, ptr, opt);
  }
  void Start(float rate, int block) {
    Call(vst::effSetSampleRate, 0, 0, nullptr, rate);
    Call(vst::effSetBlockSize, 0, block);
    Call(vst::effMainsChanged, 0, 1);
  }
  // One block of two channels; `in` and `out` hold the block's samples.
  void Block(const float* in0, const float* in1, float* out0, float* out1, int frames) {
    float* ins[] = {const_cast<float*>(in0), const_cast<float*>(in1)};
    float* outs[] = {out0, out1};
    a->processReplacing(a, ins, outs, frames);
  }

  std::vector<std::uint8_t> design = RootDesign();
  WvVst* effect = nullptr;
  vst::AEffect* a = nullptr;
};

// A host event list of MIDI events and one SysEx, kept alive with its events.
struct Events {
  void Midi(int delta, Bytes bytes) {
    auto e = std::make_unique<vst::VstMidiEvent>();
    std::memset(e.get(), 0, sizeof *e);
    e->type = vst::kVstMidiType;
    e->byteSize = sizeof *e - 8;
    e->deltaFrames = delta;
    std::memcpy(e->midiData, bytes.data(), std::min<std::size_t>(bytes.size(), 4));
    pointers.push_back(reinterpret_cast<vst::VstEvent*>(e.get()));
    midi.push_back(std::move(e));
  }
  void Sysex(int delta, Bytes bytes) {
    sysex_bytes.push_back(std::make_unique<Bytes>(std::move(bytes)));
    auto e = std::make_unique<vst::VstMidiSysexEvent>();
    std::memset(e.get(), 0, sizeof *e);
    e->type = vst::kVstSysExType;
    e->byteSize = sizeof *e - 8;
    e->deltaFrames = delta;
    e->dumpBytes = static_cast<std::int32_t>(sysex_bytes.back()->size());
    e->sysexDump = reinterpret_cast<char*>(sysex_bytes.back()->data());
    pointers.push_back(reinterpret_cast<vst::VstEvent*>(e.get()));
    sysex.push_back(std::move(e));
  }
  vst::VstEvents* List() {
    block.assign(vst::VstEventsSize(pointers.size()), 0);
    auto* list = reinterpret_cast<vst::VstEvents*>(block.data());
    list->numEvents = static_cast<std::int32_t>(pointers.size());
    for (std::size_t i = 0; i < pointers.size(); ++i) vst::EventPointers(*list)[i] = pointers[i];
    return list;
  }
  std::vector<std::unique_ptr<vst::VstMidiEvent>> midi;
  std::vector<std::unique_ptr<vst::VstMidiSysexEvent>> sysex;
  std::vector<std::unique_ptr<Bytes>> sysex_bytes;
  std::vector<vst::VstEvent*> pointers;
  std::vector<std::uint8_t> block;
};

std::vector<float> Noise(int n, unsigned seed) {
  std::vector<float> s = wvtest::Noise(n, 1.0f, seed);
  for (float& x : s) {
    if (x == 0.0f) x = 0.5f;  // no signed zeros: the adder writes +0 for -0
  }
  return s;
}

using BlockRate = std::tuple<int, float>;
class VstBlocks : public testing::TestWithParam<BlockRate> {};

// Audio bit for bit at every host block; host MIDI at deltas 0, 17 and block - 1 comes back with
// the same deltas, a program change as C0 05 FF 00, a 100-byte SysEx whole, a delta past the
// block at its last sample; each resume injects exactly one B0 7B 00.
TEST_P(VstBlocks, PassThroughAndMidiThrough) {
  const auto [block, rate] = GetParam();
  Effect fx;
  ASSERT_EQ(fx.a->numInputs, 2);
  ASSERT_EQ(fx.a->numOutputs, 2);
  fx.Start(rate, block);
  const int blocks = block >= 1021 ? 3 : 7;
  const int n = block * blocks;
  const std::vector<float> a = Noise(n, 1), b = Noise(n, 2);
  std::vector<float> out0(static_cast<std::size_t>(n), 7.0f), out1(out0);
  Bytes sysex(100, 0x41);
  sysex.front() = 0xF0;
  sysex.back() = 0xF7;
  std::vector<HostMidi> sent;
  for (int i = 0; i < blocks; ++i) {
    const std::size_t at = static_cast<std::size_t>(i) * block;
    Events events;
    if (i == 1) {
      events.Midi(0, {0x90, 60, 100, 0});
      if (block > 17) events.Midi(17, {0x80, 60, 0, 0});
      events.Midi(block - 1, {0xC0, 5, 0, 0});
      events.Sysex(0, sysex);
      events.Midi(block + 5, {0xB1, 7, 99, 0});
      fx.Call(vst::effProcessEvents, 0, 0, events.List());
    }
    fx.Block(a.data() + at, b.data() + at, out0.data() + at, out1.data() + at, block);
    if (i == 1) {
      EXPECT_EQ(events.midi.back()->deltaFrames, block + 5) << "the host's events are not written";
    }
  }
  EXPECT_EQ(std::memcmp(out0.data(), a.data(), a.size() * 4), 0);
  EXPECT_EQ(std::memcmp(out1.data(), b.data(), b.size() * 4), 0);

  const std::vector<HostMidi>& midi = Host::Instance().midi;
  // The resume's All-Notes-Off on each of the 16 channels, then the note.
  const auto all_notes_off_on = [](int channel) {
    return Bytes{static_cast<std::uint8_t>(0xB0 | channel), 0x7B, 0x00, 0x00};
  };
  std::vector<HostMidi> expected;
  for (int c = 0; c < 16; ++c) expected.push_back({0, all_notes_off_on(c)});
  expected.push_back({0, {0x90, 60, 100, 0}});
  // The four sent at the block's last sample (one past the block is clamped to it), in order.
  ASSERT_GE(midi.size(), 18u);
  for (std::size_t k = 0; k < expected.size(); ++k) {
    EXPECT_EQ(midi[k].delta, expected[k].delta) << k;
    EXPECT_EQ(midi[k].bytes, expected[k].bytes) << k;
  }
  int all_notes_off = 0, program = 0, sysexes = 0, late = 0;
  for (const HostMidi& m : midi) {
    if (m.bytes.size() == 4 && (m.bytes[0] & 0xF0) == 0xB0 && m.bytes[1] == 0x7B) ++all_notes_off;
    if (m.bytes == Bytes{0xC0, 5, 0xFF, 0}) {
      ++program;
      EXPECT_EQ(m.delta, block - 1);
    }
    if (m.bytes == sysex) {
      ++sysexes;
      EXPECT_EQ(m.delta, 0);
    }
    if (m.bytes == Bytes{0xB1, 7, 99, 0}) {
      ++late;
      EXPECT_EQ(m.delta, block - 1);
    }
    if (block > 17 && m.bytes == Bytes{0x80, 60, 0, 0}) {
      EXPECT_EQ(m.delta, 17);
    }
  }
  EXPECT_EQ(all_notes_off, 16);
  EXPECT_EQ(program, 1);
  EXPECT_EQ(sysexes, 1);
  EXPECT_EQ(late, 1);

  // effMainsChanged(1) again without (0): one more All-Notes-Off on every channel, no hang, the
  // audio goes on.
  Host::Instance().midi.clear();
  fx.Call(vst::effMainsChanged, 0, 1);
  std::vector<float> o0(static_cast<std::size_t>(block)), o1(o0);
  fx.Block(a.data(), b.data(), o0.data(), o1.data(), block);
  ASSERT_EQ(Host::Instance().midi.size(), 16u);
  for (int c = 0; c < 16; ++c) {
    EXPECT_EQ(Host::Instance().midi[static_cast<std::size_t>(c)].bytes, all_notes_off_on(c));
  }
  EXPECT_EQ(std::memcmp(o0.data(), a.data(), o0.size() * 4), 0);
}

INSTANTIATE_TEST_SUITE_P(Blocks, VstBlocks,
                         testing::Combine(testing::Values(1, 7, 64, 300, 441, 512, 1021, 4096),
                                          testing::Values(44100.0f, 48000.0f)),
                         [](const testing::TestParamInfo<BlockRate>& info) {
                           return "Block" + std::to_string(std::get<0>(info.param)) + "_" +
                                  std::to_string(static_cast<int>(std::get<1>(info.param))) + "Hz";
                         });

// A SysEx message as large as a hosted plug-in's road carries (65,536 bytes) reaches the design
// whole and comes back to the host through the MIDI pass-through, at its delta.
TEST(VstEffect, ALargeSysexPassesWhole) {
  Effect fx;
  fx.Start(44100.0f, 512);
  std::vector<float> in(512), out0(512), out1(512);
  fx.Block(in.data(), in.data(), out0.data(), out1.data(), 512);  // the resume's All-Notes-Off
  for (const int size : {16385, KeptEvents::kSysexBytes}) {
    SCOPED_TRACE(size);
    Bytes dump(static_cast<std::size_t>(size));
    for (std::size_t i = 0; i < dump.size(); ++i) dump[i] = static_cast<std::uint8_t>(i % 127);
    dump.front() = 0xF0;
    dump.back() = 0xF7;
    Events events;
    events.Sysex(9, dump);
    fx.Call(vst::effProcessEvents, 0, 0, events.List());
    Host::Instance().midi.clear();
    fx.Block(in.data(), in.data(), out0.data(), out1.data(), 512);
    ASSERT_EQ(Host::Instance().midi.size(), 1u);
    EXPECT_EQ(Host::Instance().midi[0].delta, 9);
    EXPECT_TRUE(Host::Instance().midi[0].bytes == dump);
  }
}

// Outputs are zero whenever a block is not run, whatever the host left in its buffers: before the
// first resume, when suspended, after a stop request; the accumulating entry leaves them alone.
TEST(VstEffect, SilenceWheneverABlockIsNotRun) {
  Effect fx;
  constexpr int kBlock = 64;
  const std::vector<float> in(kBlock, 0.5f);
  std::vector<float> o0(kBlock), o1(kBlock);
  const std::vector<float> zero(kBlock, 0.0f);
  auto dirty_block = [&] {
    std::fill(o0.begin(), o0.end(), 9.0f);
    std::fill(o1.begin(), o1.end(), 9.0f);
    fx.Block(in.data(), in.data(), o0.data(), o1.data(), kBlock);
  };
  dirty_block();
  EXPECT_EQ(o0, zero) << "before the first resume";
  fx.Start(44100.0f, kBlock);
  dirty_block();
  EXPECT_EQ(o0, in);
  fx.Call(vst::effMainsChanged, 0, 0);
  dirty_block();
  EXPECT_EQ(o0, zero) << "suspended";
  EXPECT_EQ(o1, zero);
  fx.Call(vst::effMainsChanged, 0, 1);
  dirty_block();
  EXPECT_EQ(o1, in);
  fx.effect->App().GetEngine()->RequestStop();
  dirty_block();
  EXPECT_EQ(o0, zero) << "after a stop request";
  EXPECT_EQ(o1, zero);
  float* nulls[] = {nullptr, nullptr};
  fx.a->processReplacing(fx.a, nulls, nulls, kBlock);  // null channels are not touched
  fx.a->processReplacing(fx.a, nullptr, nullptr, kBlock);
}

// The program entries refuse programs outside 0..numPrograms-1; a host's program name is read
// to at most 24 bytes; names reach the host cut to 19 bytes.
TEST(VstEffect, ProgramEntriesKeepTheirRanges) {
  Effect fx;
  const int programs = fx.a->numPrograms;
  ASSERT_GE(programs, 1);
  for (const std::intptr_t bad : {std::intptr_t{-1}, std::intptr_t{programs}}) {
    fx.Call(vst::effSetProgram, 0, bad);
    EXPECT_EQ(fx.Call(vst::effGetProgram), 0);
    char name[32];
    std::memset(name, 'x', sizeof name);
    EXPECT_EQ(fx.Call(vst::effGetProgramNameIndexed, static_cast<std::int32_t>(bad), 0, name), 0);
    EXPECT_EQ(name[0], 'x') << "nothing written";
    EXPECT_EQ(fx.Call(vst::effCopyProgram, 0, bad), 0);
  }
  // A program memory for the names (the test design carries none).
  CContainer* root = fx.effect->GetRootContainer();
  root->SetPatchManager(std::make_unique<CPatchManager>(root));
  char long_name[40];
  std::memset(long_name, 'N', sizeof long_name);  // no terminator within 40 bytes
  fx.Call(vst::effSetProgramName, 0, 0, long_name);
  char out[64];
  std::memset(out, 'x', sizeof out);
  fx.Call(vst::effGetProgramName, 0, 0, out);
  EXPECT_EQ(std::string(out), std::string(19, 'N'));
  char effect_name[64];
  fx.Call(vst::effGetEffectName, 0, 0, effect_name);
  EXPECT_EQ(std::string(effect_name), "Pass Through");
  // The root container has no MIDI pins (the test design's MIDI goes around it).
  EXPECT_EQ(fx.Call(vst::effCanDo, 0, 0, const_cast<char*>("receiveVstMidiEvent")), -1);
  EXPECT_EQ(fx.Call(vst::effCanDo, 0, 0, const_cast<char*>("sendVstMidiEvent")), -1);
  EXPECT_EQ(fx.Call(vst::effCanDo, 0, 0, const_cast<char*>("somethingElse")), 0);
  EXPECT_EQ(fx.Call(vst::effGetParamName, 5, 0, out), 0);
  EXPECT_EQ(out[0], 0) << "an index outside the list gives an empty text";
}

// A design that cannot be loaded fails the construction and leaves the lock free: a construction
// on another thread right after it succeeds.
TEST(VstEffect, AFailedConstructionLeavesTheLockFree) {
  wvtest::CaptureNotifier notifier;
  RegisterPluginTypes();
  const std::vector<std::uint8_t> garbage = {1, 2, 3, 4, 5};
  bool failed = false;
  auto* bad =
      new WvVst(&Host::Callback, {.plugin_path = {}, .bytes = garbage, .complete = {}}, failed);
  EXPECT_TRUE(failed);
  delete bad;
  const std::vector<std::uint8_t> design = RootDesign();
  bool second_failed = true;
  std::thread([&] {
    WvVst good(&Host::Callback, {.plugin_path = {}, .bytes = design, .complete = {}},
               second_failed);
  }).join();
  EXPECT_FALSE(second_failed);
}

}  // namespace
}  // namespace wv_vst_test

namespace wv_vst_test {
namespace {

// The VST I/O wiring: every non-spare pin of the root container goes to the I/O modules, audio
// outputs to new copies of "VST Output"'s spare "Audio" in pin order, inputs to "VST Input"'s,
// MIDI to the MIDI pins; the host's channel counts are the wired pins.
TEST(VstIoWiring, EveryRootPinReachesItsIoModule) {
  RegisterPluginTypes();
  ModuleDatabase& registry = GetModuleDatabase();
  CContainer top(registry.FindModule(u"Container"));
  top.Initialise(false);
  auto* root = static_cast<CContainer*>(
      top.AddChild(std::make_unique<CContainer>(registry.FindModule(u"Container"))));
  root->Initialise(false);
  CUG* io = root->GetIoModule(true);
  ASSERT_NE(io, nullptr);
  CUG* a = AddModule(*root, u"Float Adder2");
  CUG* b = AddModule(*root, u"Float Adder2");
  CUG* midi = AddModule(*root, u"MIDI Adder2");
  root->CreateLine(io->FindSpareIoPlug(), a->FindPlug(DR_IN, DT_AUDIO, 0));    // audio in 0
  root->CreateLine(a->FindPlug(DR_OUT, DT_AUDIO, 0), io->FindSpareIoPlug());   // audio out 0
  root->CreateLine(b->FindPlug(DR_OUT, DT_AUDIO, 0), io->FindSpareIoPlug());   // audio out 1
  root->CreateLine(io->FindSpareIoPlug(), midi->FindPlug(DR_IN, DT_MIDI, 0));  // MIDI in
  ASSERT_EQ(root->CountAudioPlugs(DR_IN), 1);
  ASSERT_EQ(root->CountAudioPlugs(DR_OUT), 2);

  CWavoricAppVST app;
  const CWavoricAppVST::VstIoDesign wired = app.AddVstIoModules(top, *root);
  ASSERT_NE(wired.input, nullptr);
  ASSERT_NE(wired.output, nullptr);
  EXPECT_EQ(wired.input->GetParent(), &top);
  EXPECT_EQ(wired.input->CountAudioPlugs(DR_OUT), 1);
  EXPECT_EQ(wired.output->CountAudioPlugs(DR_IN), 2);
  // Host output k is root output k.
  for (int k = 0; k < 2; ++k) {
    IPlug* pin = wired.output->FindPlug(DR_IN, DT_AUDIO, k);
    ASSERT_NE(pin, nullptr);
    ASSERT_EQ(pin->GetLineCount(), 1);
    EXPECT_EQ(pin->GetLines()[0]->GetFrom(), root->FindPlug(DR_OUT, DT_AUDIO, k)) << k;
  }
  IPlug* midi_out = wired.input->FindPlugByName(u"MIDI Out");
  ASSERT_NE(midi_out, nullptr);
  EXPECT_EQ(midi_out->GetLineCount(), 1) << "the root's MIDI input";
  EXPECT_EQ(wired.output->FindPlugByName(u"MIDI In")->GetLineCount(), 0) << "no MIDI output";
}

}  // namespace
}  // namespace wv_vst_test

namespace wv_vst_test {
namespace {

using PatchParameterFloat = PatchParameter<float, MetaData_ranged<float>>;

struct ChunkEffect : Effect {
  ChunkEffect() : Effect(false) {}
};

WvVst* MakeEffect(const std::vector<std::uint8_t>& design) {
  bool failed = true;
  auto* effect = new WvVst(
      &Host::Callback,
      {.plugin_path = {}, .bytes = design, .complete = &wvtest::PassThroughWithParameters}, failed);
  EXPECT_FALSE(failed);
  return effect;
}

std::intptr_t Call(WvVst* effect, std::int32_t opcode, std::int32_t index = 0,
                   std::intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f) {
  vst::AEffect* a = effect->GetAEffect();
  return a->dispatcher(a, opcode, index, value, ptr, opt);
}

Bytes Chunk(WvVst* effect) {
  void* data = nullptr;
  const std::intptr_t size = Call(effect, vst::effGetChunk, 0, 0, &data);
  if (size <= 0 || data == nullptr) return {};
  return Bytes(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
}

// Calls as a host makes them: each block from a thread of its own, suspend and resume from the
// processing thread, chunk, program and parameter calls from another thread while blocks run.
// Then the state saved is restored in the order such a host uses and saved again byte for byte.
TEST(VstEffectThreads, HostCallsWhileBlocksRunAndStateRoundTrip) {
  Host::Instance() = Host();
  const std::vector<std::uint8_t> design = RootDesign();
  WvVst* first = MakeEffect(design);
  vst::AEffect* a = first->GetAEffect();
  ASSERT_EQ(a->numParams, 2);
  // Without a "WV Patch Automator" the design has one program whatever its document says: a
  // program change to 2 is refused.
  ASSERT_EQ(a->numPrograms, 1);
  Call(first, vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
  Call(first, vst::effSetBlockSize, 0, 128);
  Call(first, vst::effMainsChanged, 0, 1);
  std::atomic<bool> running{true};
  std::thread audio([&] {
    std::vector<float> in(128, 0.25f), o0(128), o1(128);
    for (int i = 0; i < 300; ++i) {
      std::thread([&] {
        float* ins[] = {in.data(), in.data()};
        float* outs[] = {o0.data(), o1.data()};
        a->processReplacing(a, ins, outs, 128);
        if (i % 100 == 50) {
          Call(first, vst::effMainsChanged, 0, 0);
          Call(first, vst::effMainsChanged, 0, 1);
        }
      }).join();
    }
    running = false;
  });
  Bytes saved;
  int calls = 0;
  while (running.load()) {
    a->setParameter(a, 0, 0.1f * static_cast<float>(calls % 10));
    a->setParameter(a, 1, 0.75f);
    Call(first, vst::effSetProgram, 0, 2);
    char text[64];
    Call(first, vst::effGetParamDisplay, 0, 0, text);
    Call(first, vst::effGetProgramNameIndexed, calls % 4, 0, text);
    saved = Chunk(first);
    ++calls;
  }
  audio.join();
  EXPECT_GT(calls, 0);
  ASSERT_FALSE(saved.empty());
  const float level = a->getParameter(a, 0);
  saved = Chunk(first);

  // Restored in the order such a host uses (values, resume, program, chunk, resume) over changed
  // values: the chunk saved again is byte-identical, program and values read back. (A fresh
  // instance of this test design would give its parameters new handles: the test design makes
  // them in memory.)
  a->setParameter(a, 0, 0.9f);
  Call(first, vst::effSetProgram, 0, 0);
  a->setParameter(a, 0, level);
  a->setParameter(a, 1, 0.75f);
  Call(first, vst::effMainsChanged, 0, 1);
  Call(first, vst::effSetProgram, 0, 2);
  Call(first, vst::effSetChunk, 0, static_cast<std::intptr_t>(saved.size()), saved.data());
  Call(first, vst::effMainsChanged, 0, 1);
  EXPECT_EQ(Chunk(first), saved);
  EXPECT_EQ(Call(first, vst::effGetProgram), 0);
  EXPECT_FLOAT_EQ(a->getParameter(a, 0), level);
  EXPECT_FLOAT_EQ(a->getParameter(a, 1), 0.75f);
  Call(first, vst::effClose);
}

// What effGetChunk gives the host stays valid while the host copies it after the call, whatever
// others ask meanwhile: thread A takes the bank, then, before A copies it (a kilobyte at a time),
// thread B asks for the program's chunk, or the panel saves a program and a bank file. A's copy
// is the bank byte for byte (with the container's one buffer, the sanitizer build reports a
// heap-use-after-free, and the plain build reads freed bytes). A's own next call frees its chunk.
TEST(VstEffectThreads, AChunkStaysValidWhileItsThreadCopiesIt) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("wavoric_chunk_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const struct {
    const char* what;
    std::function<void(WvVst*)> meanwhile;  // on thread B
  } roads[] = {
      {"another thread's chunk",
       [](WvVst* effect) {
         void* data = nullptr;
         const std::intptr_t size = Call(effect, vst::effGetChunk, 1, 0, &data);
         ASSERT_GT(size, 0);
         const Bytes program(static_cast<std::uint8_t*>(data),
                             static_cast<std::uint8_t*>(data) + size);
         EXPECT_FALSE(program.empty());
       }},
      {"the panel's program and bank files",
       [&folder](WvVst* effect) {
         std::lock_guard gui(effect->App().GuiLock());
         CContainer* root = effect->GetRootContainer();
         EXPECT_TRUE(root->WriteFxChunkFile(true, wv::Widen((folder / "saved.fxp").string())));
         EXPECT_TRUE(root->WriteFxChunkFile(false, wv::Widen((folder / "saved.fxb").string())));
       }},
  };
  for (const auto& road : roads) {
    SCOPED_TRACE(road.what);
    Host::Instance() = Host();
    WvVst* effect = MakeEffect(RootDesign());
    vst::AEffect* a = effect->GetAEffect();
    a->setParameter(a, 0, 0.25f);
    char name[] = "Copied";
    Call(effect, vst::effSetProgramName, 0, 0, name);
    const Bytes bank = Chunk(effect);
    ASSERT_FALSE(bank.empty());
    std::promise<void> taken, asked;
    Bytes copy;
    std::thread a_thread([&] {
      void* data = nullptr;
      const std::intptr_t size = Call(effect, vst::effGetChunk, 0, 0, &data);
      taken.set_value();
      asked.get_future().wait();
      const auto* bytes = static_cast<const std::uint8_t*>(data);
      for (std::intptr_t at = 0; at < size; at += 1024) {
        copy.insert(copy.end(), bytes + at, bytes + std::min<std::intptr_t>(size, at + 1024));
      }
    });
    std::thread b_thread([&] {
      taken.get_future().wait();
      road.meanwhile(effect);
      asked.set_value();
    });
    b_thread.join();
    a_thread.join();
    EXPECT_EQ(copy, bank);
    Call(effect, vst::effClose);
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace wv_vst_test

namespace wv_vst_test {
namespace {

// One idle pass over `effect`, run as the timer runs it (the GUI lock taken), in which the test
// design's "Level" (host parameter 1) is set to each of `values` in turn, as a panel control does
// (with `grab`, the control takes hold of it first and keeps holding it); the calls to the host
// the pass raised wait in `notifications`.
void SetLevelInAnIdlePass(WvVst* effect, const std::vector<float>& values,
                          wv::HostNotifications& notifications, bool grab = false) {
  auto* level = dynamic_cast<PatchParameterFloat*>(effect->HostParameters()[1]->GetParameter());
  ASSERT_NE(level, nullptr);
  // Kept by its first call (made at once in the GUI role); edits on its second, in the pass.
  struct Edits final : IdleClient {
    bool OnIdle() override {
      if (++calls == 2) {
        if (grab) {
          const std::uint8_t held = 1;
          parameter->SetFieldRaw(FT_GRAB, 0, &held, 1);
        }
        for (const float value : values) parameter->SetValue(-1, value);
      }
      return calls < 2;
    }
    PatchParameterFloat* parameter = nullptr;
    std::vector<float> values;
    bool grab = false;
    int calls = 0;
  } edits;
  edits.parameter = level;
  edits.values = values;
  edits.grab = grab;
  {
    std::lock_guard gui(effect->App().GuiLock());
    effect->App().AddIdleClient(&edits);
    effect->App().OnIdleTick(notifications);
  }
  effect->App().RemoveIdleClient(&edits);  // gone with this scope, whatever the pass did
  ASSERT_EQ(edits.calls, 2);
}

// A panel-side change is reported to the host as automation under its index; one raised during
// an idle pass waits until the pass has ended (and released the GUI lock).
TEST(VstEffectThreads, AutomationFromAnIdlePassIsSentAfterThePass) {
  Host::Instance() = Host();
  WvVst* effect = MakeEffect(RootDesign());
  auto* level = dynamic_cast<PatchParameterFloat*>(effect->HostParameters()[1]->GetParameter());
  ASSERT_NE(level, nullptr);
  ASSERT_EQ(level->GetName(), u"Level");
  {
    std::lock_guard gui(effect->App().GuiLock());
    level->SetValue(-1, 8.0f);
  }
  ASSERT_EQ(Host::Instance().automation.size(), 1u);
  EXPECT_EQ(Host::Instance().automation[0].first, 1);
  EXPECT_FLOAT_EQ(Host::Instance().automation[0].second, 0.8f);

  Host::Instance().automation.clear();
  wv::HostNotifications notifications;
  ASSERT_NO_FATAL_FAILURE(SetLevelInAnIdlePass(effect, {2.0f}, notifications));
  EXPECT_TRUE(Host::Instance().automation.empty()) << "nothing sent during the pass";
  ASSERT_FALSE(notifications.empty());
  notifications.Send();
  ASSERT_EQ(Host::Instance().automation.size(), 1u);
  EXPECT_FLOAT_EQ(Host::Instance().automation[0].second, 0.2f);
  Call(effect, vst::effClose);
}

// Calls to the host raised under the GUI lock by two threads reach the host in the order the
// lock's holders raised them, whichever thread comes to send first: the timer's pass takes hold
// of a value and edits it (an edit's start and the automation), and before the timer sends them
// the host closes the editor, which ends the edit, and its call sends the end as it ends. A host
// call that raises none (reading a value's text, as a host's GUI thread does while answering a
// callback) sends nothing of the others'.
TEST(VstEffectThreads, TheHostHearsTheCallsOfTwoThreadsInTheOrderRaised) {
  Host::Instance() = Host();
  WvVst* effect = MakeEffect(RootDesign());
  wv::HostNotifications notifications;
  ASSERT_NO_FATAL_FAILURE(SetLevelInAnIdlePass(effect, {3.0f}, notifications, true));
  ASSERT_FALSE(notifications.empty());
  Host::Instance().letters.clear();
  char text[64] = {};
  Call(effect, vst::effGetParamDisplay, 1, 0, text);
  EXPECT_EQ(Host::Instance().letters, "");
  Call(effect, vst::effEditClose);
  notifications.Send();
  EXPECT_EQ(Host::Instance().letters, "BAE");
  Call(effect, vst::effClose);
}

// A host that calls the plug-in back within an automation call gets the next call after that one
// has returned, however many calls wait: a call back that raises none (reading the value's text)
// sends nothing, and one that raises calls of its own (closing the editor, which ends the edit a
// control holds) sends those at once, within it, and not the rest of the outbox nested inside it.
TEST(VstEffectThreads, AHostCallingBackWithinACallGetsTheNextOneAfterIt) {
  const struct {
    const char* what;
    void (*call_back)(WvVst* effect);
    const char* heard;
  } cases[] = {
      {"reading the value's text",
       [](WvVst* effect) {
         char text[64] = {};
         Call(effect, vst::effGetParamDisplay, 1, 0, text);
       },
       "BAAAA"},
      {"closing the editor", [](WvVst* effect) { Call(effect, vst::effEditClose); }, "BAEAAA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Host::Instance() = Host();
    WvVst* effect = MakeEffect(RootDesign());
    wv::HostNotifications notifications;
    ASSERT_NO_FATAL_FAILURE(
        SetLevelInAnIdlePass(effect, {1.0f, 2.0f, 3.0f, 4.0f}, notifications, true));
    Host& host = Host::Instance();
    host.letters.clear();
    host.on_automate = [&] { c.call_back(effect); };
    notifications.Send();
    host.on_automate = nullptr;
    EXPECT_EQ(host.letters, c.heard);
    EXPECT_EQ(host.deepest, 1) << "automation calls nested inside one another";
    Call(effect, vst::effClose);
  }
}

}  // namespace
}  // namespace wv_vst_test

namespace wv_vst_test {
namespace {

// The channel layout a host reads: a root container with its own audio (and optionally MIDI)
// pins, each through a module inside it, wired to the I/O modules as the plug-in wires a stored
// design. Blocks are not run here, only the dispatcher's answers.
struct Layout {
  int inputs = 2;
  int outputs = 2;
  std::uint32_t plugin_flags = 0;
  bool can_mono = false;
  bool midi = false;
};

IPlug* SpareAudio(CUG& module) {
  for (int i = module.GetPlugCount() - 1; i >= 0; --i) {
    IPlug* p = module.GetPlug(i);
    if (p->IsSpare() && p->GetDatatype() == DT_AUDIO) return p;
  }
  return nullptr;
}

using wvtest::TreeWriter;

struct LayoutEffect {
  explicit LayoutEffect(const Layout& layout) {
    Host::Instance() = Host();
    RegisterPluginTypes();
    wvtools::DocumentHeaderRecord header;
    header.plugin_flags = layout.plugin_flags;
    header.can_mono = layout.can_mono ? 1 : 0;
    TreeWriter d([&](wvtools::DesignWriter& w) { wvtools::WriteDocumentHeader(w, header); });
    design = d.Finish(d.Container(u"Top", {d.Container(u"Layout", {})}));
    const auto complete = [layout](CContainer& top, CUG& in, CUG& out) {
      CContainer* root = nullptr;
      for (CDocOb* child : top.GetChildList()) {
        if (root == nullptr) root = dynamic_cast<CContainer*>(child);
      }
      ASSERT_NE(root, nullptr);
      // The stored root has no pins yet: its spare pin partners the "IO Mod"'s.
      if (root->GetPlugCount() == 0) root->CreatePlugs();
      CUG* io = root->GetIoModule(true);
      for (int k = 0; k < layout.inputs; ++k) {
        CUG* a = AddModule(*root, u"Float Adder2");
        root->CreateLine(io->FindSpareIoPlug(), a->FindPlug(DR_IN, DT_AUDIO, 0));
        top.CreateLine(SpareAudio(in), root->FindPlug(DR_IN, DT_AUDIO, k));
      }
      for (int k = 0; k < layout.outputs; ++k) {
        CUG* a = AddModule(*root, u"Float Adder2");
        root->CreateLine(a->FindPlug(DR_OUT, DT_AUDIO, 0), io->FindSpareIoPlug());
        top.CreateLine(root->FindPlug(DR_OUT, DT_AUDIO, k), SpareAudio(out));
      }
      if (layout.midi) {
        CUG* m = AddModule(*root, u"MIDI Adder2");
        root->CreateLine(io->FindSpareIoPlug(), m->FindPlug(DR_IN, DT_MIDI, 0));
        root->CreateLine(m->FindPlug(DR_OUT, DT_MIDI, 0), io->FindSpareIoPlug());
      }
    };
    bool failed = true;
    effect = new WvVst(&Host::Callback, {.plugin_path = {}, .bytes = design, .complete = complete},
                       failed);
    EXPECT_FALSE(failed);
    a = effect->GetAEffect();
    EXPECT_EQ(a->numInputs, layout.inputs);
    EXPECT_EQ(a->numOutputs, layout.outputs);
  }
  ~LayoutEffect() { Call(vst::effClose); }
  std::intptr_t Call(std::int32_t opcode, std::int32_t index = 0, std::intptr_t value = 0,
                     void* ptr = nullptr, float opt = 0.0f) {
    return a->dispatcher(a, opcode, index, value, ptr, opt);
  }
  IPlug* RootOutput(int k) { return effect->GetRootContainer()->FindPlug(DR_OUT, DT_AUDIO, k); }

  std::vector<std::uint8_t> design;
  WvVst* effect = nullptr;
  vst::AEffect* a = nullptr;
};

constexpr std::uint32_t kSynth = CWavoricDocBase::kPluginIsSynth;
constexpr std::uint32_t kStereo = CWavoricDocBase::kPluginStereoOutputs;
constexpr std::uint32_t kTimeInfo = CWavoricDocBase::kPluginSendsTimeInfo;

// Every output pin reports active, and stereo too when the outputs pair up (an even count of at
// least 2) and the design says its outputs are stereo; the label is the root container's pin
// name. No pin past the host's outputs (the root's spare pin is none), no input properties.
TEST(VstLayout, OutputPinProperties) {
  struct Case {
    int outputs;
    std::uint32_t flags;
    std::int32_t pin_flags;
  };
  for (const Case& c : {Case{4, kStereo, 3}, Case{2, kStereo, 3}, Case{3, kStereo, 1},
                        Case{1, kStereo, 1}, Case{2, 0, 1}, Case{6, kStereo | kSynth, 3}}) {
    SCOPED_TRACE(testing::Message() << c.outputs << " outputs, flags " << c.flags);
    LayoutEffect fx({.inputs = 1, .outputs = c.outputs, .plugin_flags = c.flags});
    for (int k = 0; k < c.outputs; ++k) {
      vst::VstPinProperties p;
      std::memset(&p, 0x5A, sizeof p);
      ASSERT_EQ(fx.Call(vst::effGetOutputProperties, k, 0, &p), 1) << k;
      EXPECT_EQ(p.flags, c.pin_flags) << k;
      EXPECT_EQ(p.arrangementType, 0);
      EXPECT_EQ(std::string(p.label), wv::Utf16ToUtf8(fx.RootOutput(k)->GetName()));
      EXPECT_EQ(p.future[47], 0) << "the whole record is cleared";
    }
    vst::VstPinProperties p;
    std::memset(&p, 0x5A, sizeof p);
    EXPECT_EQ(fx.Call(vst::effGetOutputProperties, c.outputs, 0, &p), 0);
    EXPECT_EQ(p.label[0], 0);
    EXPECT_EQ(fx.Call(vst::effGetOutputProperties, -1, 0, &p), 0);
    EXPECT_EQ(fx.Call(vst::effGetOutputProperties, 0, 0, nullptr), 0);
    EXPECT_EQ(fx.Call(vst::effGetInputProperties, 0, 0, &p), 0);
  }
}

// Labels are cut on a character boundary: 63 bytes in the label, 7 in the short label.
TEST(VstLayout, PinLabelsAreCutToTheirFields) {
  LayoutEffect fx({.inputs = 0, .outputs = 2});
  // 61 ASCII bytes, then two-byte characters: the one that would take bytes 63 and 64 goes.
  fx.RootOutput(0)->SetName(std::u16string(61, u'L') + u"\u00e4\u00e4\u00e4");
  fx.RootOutput(1)->SetName(u"Right \u00e4x");
  vst::VstPinProperties p;
  ASSERT_EQ(fx.Call(vst::effGetOutputProperties, 0, 0, &p), 1);
  EXPECT_EQ(std::string(p.label), std::string(61, 'L') + "\xc3\xa4");
  EXPECT_EQ(std::string(p.shortLabel, strnlen(p.shortLabel, sizeof p.shortLabel)), "LLLLLLL");
  ASSERT_EQ(fx.Call(vst::effGetOutputProperties, 1, 0, &p), 1);
  EXPECT_EQ(std::string(p.label), "Right \xc3\xa4x");
  EXPECT_EQ(std::string(p.shortLabel), "Right ") << "the 'a' with umlaut would end past byte 7";
}

// The category and the MIDI and time answers follow the design.
TEST(VstLayout, CategoryAndCanDo) {
  struct Case {
    Layout layout;
    std::intptr_t category;
    std::intptr_t midi;
    std::intptr_t time_info;
  };
  const Case cases[] = {
      {{.inputs = 2, .outputs = 2}, 1, -1, -1},
      {{.inputs = 3, .outputs = 2}, 7, -1, -1},
      {{.inputs = 0, .outputs = 6, .plugin_flags = kSynth, .midi = true}, 2, 1, -1},
      {{.inputs = 1, .outputs = 4, .plugin_flags = kTimeInfo, .midi = true}, 7, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.layout.inputs << " in, " << c.layout.outputs << " out");
    LayoutEffect fx(c.layout);
    EXPECT_EQ(fx.Call(vst::effGetPlugCategory), c.category);
    EXPECT_EQ(fx.Call(vst::effCanDo, 0, 0, const_cast<char*>("receiveVstMidiEvent")), c.midi);
    EXPECT_EQ(fx.Call(vst::effCanDo, 0, 0, const_cast<char*>("sendVstMidiEvent")), c.midi);
    EXPECT_EQ(fx.Call(vst::effCanDo, 0, 0, const_cast<char*>("sendVstTimeInfo")), c.time_info);
    EXPECT_EQ(fx.Call(vst::effCanDo, 0, 0, const_cast<char*>("receivevstmidievent")), 0);
    EXPECT_EQ(fx.Call(vst::effCanDo, 0, 0, nullptr), 0);
    EXPECT_EQ((fx.a->flags & vst::effFlagsIsSynth) != 0, (c.layout.plugin_flags & kSynth) != 0);
  }
}

// A host's arrangement with `channels` speakers, laid out as hosts lay out ones of more than 8.
struct HostArrangement {
  explicit HostArrangement(int channels) {
    const int room = std::max(channels, 8);
    storage.assign(offsetof(vst::VstSpeakerArrangement, speakers) +
                       static_cast<std::size_t>(room) * sizeof(vst::VstSpeakerProperties),
                   0);
    Get()->type = vst::SpeakerArrangementTypeForChannels(channels);
    Get()->numChannels = channels;
    for (int k = 0; k < std::min(channels, room); ++k) {
      vst::VstSpeakerProperties& speaker = vst::Speakers(*Get())[k];
      std::snprintf(speaker.name, sizeof speaker.name, "host %d", k);
    }
  }
  vst::VstSpeakerArrangement* Get() {
    return reinterpret_cast<vst::VstSpeakerArrangement*>(storage.data());
  }
  std::vector<std::uint8_t> storage;
};

// effSetSpeakerArrangement keeps a host's arrangement of our channel count (or a mono or stereo
// input for a design that can run mono with fewer than 3 inputs) and refuses any other, resetting
// ours to its channel count; effGetSpeakerArrangement hands out what is kept, at the same address
// for the instance's life. An arrangement claiming more speakers than we have channels is never
// read past its header.
TEST(VstLayout, SpeakerArrangements) {
  struct Case {
    int inputs, outputs;
    bool can_mono;
    int offered_in, offered_out;
    std::intptr_t result;
    std::int32_t in_type, in_channels, out_type, out_channels;
  };
  const Case cases[] = {
      {2, 2, false, 2, 2, 1, 1, 2, 1, 2},       // ours, taken as offered
      {1, 2, true, 2, 2, 1, 1, 2, 1, 2},        // mono design takes stereo in
      {2, 2, true, 1, 2, 1, 0, 1, 1, 2},        // and mono in
      {3, 2, true, 2, 2, 0, 7, 3, 1, 2},        // not with 3 inputs: ours again
      {2, 2, false, 1, 2, 0, 1, 2, 1, 2},       // not without mono
      {2, 2, true, 2, 6, 0, 1, 2, 1, 2},        // outputs must match
      {1, 1, true, 1000000, 1, 0, 0, 1, 0, 1},  // a hostile count: refused, not read
      {1, 1, true, -5, 1, 0, 0, 1, 0, 1},       // so is a negative one
      {0, 10, false, 0, 10, 1, -1, 0, 28, 10},  // 10 speakers: more than the 8 declared
      {0, 12, false, 0, 11, 0, -1, 0, -2, 12},  // user-defined beyond 10
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.inputs << "/" << c.outputs << " offered " << c.offered_in
                                    << "/" << c.offered_out);
    LayoutEffect fx({.inputs = c.inputs, .outputs = c.outputs, .can_mono = c.can_mono});
    vst::VstSpeakerArrangement* in_before = nullptr;
    vst::VstSpeakerArrangement* out_before = nullptr;
    ASSERT_EQ(fx.Call(vst::effGetSpeakerArrangement, 0, reinterpret_cast<std::intptr_t>(&in_before),
                      &out_before),
              1);
    ASSERT_NE(in_before, nullptr);
    ASSERT_NE(out_before, nullptr);
    EXPECT_EQ(in_before->type, vst::SpeakerArrangementTypeForChannels(c.inputs));
    EXPECT_EQ(in_before->numChannels, c.inputs);
    EXPECT_EQ(out_before->numChannels, c.outputs);

    // The host's arrangements are read only as far as a count we accept: the hostile one is a
    // plain 8-speaker record, so AddressSanitizer sees any read past it.
    HostArrangement in(c.offered_in == 1000000 || c.offered_in < 0 ? 0 : c.offered_in);
    in.Get()->numChannels = c.offered_in;
    HostArrangement out(c.offered_out);
    EXPECT_EQ(fx.Call(vst::effSetSpeakerArrangement, 0, reinterpret_cast<std::intptr_t>(in.Get()),
                      out.Get()),
              c.result);

    vst::VstSpeakerArrangement* in_after = nullptr;
    vst::VstSpeakerArrangement* out_after = nullptr;
    fx.Call(vst::effGetSpeakerArrangement, 0, reinterpret_cast<std::intptr_t>(&in_after),
            &out_after);
    EXPECT_EQ(in_after, in_before);
    EXPECT_EQ(out_after, out_before);
    EXPECT_EQ(in_after->type, c.in_type);
    EXPECT_EQ(in_after->numChannels, c.in_channels);
    EXPECT_EQ(out_after->type, c.out_type);
    EXPECT_EQ(out_after->numChannels, c.out_channels);
    const bool out_taken = c.offered_out == c.outputs;
    for (int k = 0; k < c.out_channels; ++k) {
      EXPECT_EQ(std::string(vst::Speakers(*out_after)[k].name),
                out_taken ? "host " + std::to_string(k) : std::string())
          << k;
    }
  }
  LayoutEffect fx({});
  HostArrangement stereo(2);
  EXPECT_EQ(fx.Call(vst::effSetSpeakerArrangement, 0, 0, stereo.Get()), 0);
  EXPECT_EQ(fx.Call(vst::effSetSpeakerArrangement, 0, reinterpret_cast<std::intptr_t>(stereo.Get()),
                    nullptr),
            0);
  EXPECT_EQ(fx.Call(vst::effGetSpeakerArrangement), 1) << "null places are not written";
}

}  // namespace
}  // namespace wv_vst_test

namespace wv_vst_test {
namespace {

// The pass-through effect at 64-frame blocks, its first block run and the resume's
// all-notes-off that block sent the host forgotten: MIDI posted to its "VST Output" (`out`) is
// what the host hears next.
struct VstOutputRig {
  static constexpr int kBlock = 64;
  VstOutputRig() {
    fx.Start(44100.0f, kBlock);
    Block();
    Host::Instance().midi.clear();
    out = static_cast<VstIoSlots*>(fx.effect->VstIo())->VstOutput();
  }
  void Block() { fx.Block(in.data(), in.data(), o0.data(), o1.data(), kBlock); }

  Effect fx;
  std::vector<float> in = std::vector<float>(kBlock, 0.5f);
  std::vector<float> o0 = std::vector<float>(kBlock);
  std::vector<float> o1 = std::vector<float>(kBlock);
  ug_vst_out* out = nullptr;
};

// MIDI the design sends for a time past the block's end waits in "VST Output"'s queue and reaches
// the host with the block that holds it, at its sample there.
TEST(VstEffect, MidiForALaterBlockWaitsForIt) {
  VstOutputRig rig;
  ug_vst_out* out = rig.out;
  ASSERT_NE(out, nullptr);
  const std::uint8_t note[] = {0x90, 64, 90};
  ASSERT_TRUE(out->PostPinEvent(out->clock + VstOutputRig::kBlock + 10, ug_vst_out::kMidiIn,
                                DT_MIDI, note, 3));  // the block after next
  rig.Block();
  EXPECT_TRUE(Host::Instance().midi.empty());
  rig.Block();
  ASSERT_EQ(Host::Instance().midi.size(), 1u);
  EXPECT_EQ(Host::Instance().midi[0].delta, 10);
  EXPECT_EQ(Host::Instance().midi[0].bytes, (Bytes{0x90, 64, 90, 0}));
  EXPECT_FALSE(out->HasHostMidi());
}

// A message the host cannot be given (over 4 bytes and not SysEx: no VST event form) is counted
// by "VST Output"; the messages around it reach the host in order, at their samples.
TEST(VstEffect, MidiWithoutAnEventFormIsCounted) {
  VstOutputRig rig;
  ug_vst_out* out = rig.out;
  ASSERT_NE(out, nullptr);
  const std::uint8_t on[] = {0x90, 64, 90};
  const std::uint8_t long_message[] = {0x90, 1, 2, 3, 4};
  const std::uint8_t off[] = {0x80, 64, 0};
  ASSERT_TRUE(out->PostPinEvent(out->clock + 3, ug_vst_out::kMidiIn, DT_MIDI, on, 3));
  ASSERT_TRUE(out->PostPinEvent(out->clock + 5, ug_vst_out::kMidiIn, DT_MIDI, long_message, 5));
  ASSERT_TRUE(out->PostPinEvent(out->clock + 9, ug_vst_out::kMidiIn, DT_MIDI, off, 3));
  rig.Block();
  ASSERT_EQ(Host::Instance().midi.size(), 2u);
  EXPECT_EQ(Host::Instance().midi[0].delta, 3);
  EXPECT_EQ(Host::Instance().midi[0].bytes, (Bytes{0x90, 64, 90, 0}));
  EXPECT_EQ(Host::Instance().midi[1].delta, 9);
  EXPECT_EQ(Host::Instance().midi[1].bytes, (Bytes{0x80, 64, 0, 0}));
  EXPECT_EQ(out->DroppedMidi(), 1);
}

// A design whose engine cannot be built (two modules feeding each other) leaves the instance
// without one: it says why, and its blocks write silence whatever the host's buffers held. A
// parameter change from a thread that cannot act at once is the host's word all the same: read
// back at once, and on the panel side after the next call that takes the lock.
TEST(VstEffect, SilenceWithoutAnEngine) {
  wvtest::CaptureNotifier notifier;
  Host::Instance() = Host();
  const std::vector<std::uint8_t> design = RootDesign();
  const auto loop = [](CContainer& top, CUG& in, CUG& out) {
    wvtest::PassThroughWithParameters(top, in, out);
    CUG* a = AddModule(top, u"Float Adder2");
    CUG* b = AddModule(top, u"Float Adder2");
    top.CreateLine(a->FindPlug(DR_OUT, DT_AUDIO, 0), b->FindPlug(DR_IN, DT_AUDIO, 0));
    top.CreateLine(b->FindPlug(DR_OUT, DT_AUDIO, 0), a->FindPlug(DR_IN, DT_AUDIO, 0));
  };
  bool failed = true;
  WvVst* effect =
      new WvVst(&Host::Callback, {.plugin_path = {}, .bytes = design, .complete = loop}, failed);
  ASSERT_FALSE(failed);
  vst::AEffect* a = effect->GetAEffect();
  Call(effect, vst::effSetBlockSize, 0, 32);
  Call(effect, vst::effMainsChanged, 0, 1);
  EXPECT_EQ(effect->App().GetEngine(), nullptr);
  EXPECT_FALSE(notifier.messages.empty()) << "the feedback path is reported";
  std::vector<float> in(32, 0.5f), o0(32, 9.0f), o1(32, 9.0f);
  float* ins[] = {in.data(), in.data()};
  float* outs[] = {o0.data(), o1.data()};
  a->processReplacing(a, ins, outs, 32);
  EXPECT_EQ(o0, std::vector<float>(32, 0.0f));
  EXPECT_EQ(o1, std::vector<float>(32, 0.0f));
  const float wanted = a->getParameter(a, 0) == 0.25f ? 0.75f : 0.25f;
  PatchParameter_base* panel_side = effect->HostParameters()[0]->GetParameter();
  float panel_while_held = wanted;
  std::thread([&] {
    std::lock_guard gui(effect->App().GuiLock());  // held: the set below cannot act at once
    std::thread([&] { a->setParameter(a, 0, wanted); }).join();
    // Read while the lock is still held: once it is free, the process-wide timer's idle pass may
    // take the word to the panel side before this thread looks.
    panel_while_held = panel_side->GetNormalized();
  }).join();
  EXPECT_EQ(a->getParameter(a, 0), wanted);
  EXPECT_NE(panel_while_held, wanted);
  char text[64];
  Call(effect, vst::effGetParamDisplay, 0, 0, text);
  EXPECT_FLOAT_EQ(panel_side->GetNormalized(), wanted);
  Call(effect, vst::effClose);
}

// Hosts restore their parameters before the first resume. An idle pass holding the GUI lock at
// that moment must not lose them: with no engine to queue for, a host thread waits for the pass.
TEST(VstEffect, ChangesBeforeTheFirstResumeWaitForAnIdlePass) {
  Host::Instance() = Host();
  WvVst* effect = MakeEffect(RootDesign());
  vst::AEffect* a = effect->GetAEffect();
  ASSERT_EQ(effect->App().GetEngine(), nullptr);
  const float wanted = a->getParameter(a, 0) == 0.25f ? 0.75f : 0.25f;
  std::atomic<bool> held{false};
  std::thread pass([&] {
    std::lock_guard gui(effect->App().GuiLock());
    held = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  });
  while (!held) std::this_thread::yield();
  a->setParameter(a, 0, wanted);
  pass.join();
  EXPECT_EQ(a->getParameter(a, 0), wanted);
  Call(effect, vst::effClose);
}

// A host's change that found the GUI lock held while blocks ran waits in the engine's ring. The
// host suspends before a block applied it and changes another parameter meanwhile, so the resume
// builds the engine again: the waiting change reaches the panel's side and from there the new
// engine; it is not lost with the old one.
TEST(VstEffect, AQueuedChangeOutlivesTheEngineThatMissedIt) {
  Host::Instance() = Host();
  WvVst* effect = MakeEffect(RootDesign());
  vst::AEffect* a = effect->GetAEffect();
  Call(effect, vst::effMainsChanged, 0, 1);
  std::vector<float> buffer(64);
  float* buffers[] = {buffer.data(), buffer.data()};
  a->processReplacing(a, buffers, buffers, 64);
  const float wanted = a->getParameter(a, 0) == 0.25f ? 0.75f : 0.25f;
  std::atomic<bool> held{false};
  std::atomic<bool> queued{false};
  PatchParameter_base* panel_side = effect->HostParameters()[0]->GetParameter();
  float panel_while_held = 0.0f;
  std::thread pass([&] {
    std::lock_guard gui(effect->App().GuiLock());
    held = true;
    while (!queued) std::this_thread::yield();
    // Read under the lock: once it is let go, the idle timer's pass may take the word at once.
    panel_while_held = panel_side->GetNormalized();
  });
  while (!held) std::this_thread::yield();
  a->setParameter(a, 0, wanted);
  queued = true;
  pass.join();
  ASSERT_NE(panel_while_held, wanted);
  Call(effect, vst::effMainsChanged, 0, 0);
  a->setParameter(a, 1, a->getParameter(a, 1) == 0.5f ? 0.25f : 0.5f);
  Call(effect, vst::effMainsChanged, 0, 1);
  EXPECT_FLOAT_EQ(panel_side->GetNormalized(), wanted);
  EXPECT_FLOAT_EQ(a->getParameter(a, 0), wanted);
  Call(effect, vst::effClose);
}

// The design's unique id ("WvTs" in the test header) is the plug-in's and its program files':
// a program saved through the root container carries it; one carrying a foreign id is refused
// with that id, and its name and values are not applied.
TEST(VstEffect, ProgramFilesCarryTheDesignsId) {
  Host::Instance() = Host();
  WvVst* effect = MakeEffect(RootDesign());
  const std::int32_t id = static_cast<std::int32_t>(wv::FourCC("WvTs"));
  EXPECT_EQ(effect->GetAEffect()->uniqueID, id);
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("wavoric_fxid_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::u16string path = wv::Widen((folder / "mine.fxp").string());
  const std::u16string foreign_path = wv::Widen((folder / "foreign.fxp").string());
  CContainer* root = effect->GetRootContainer();
  wvtest::CaptureNotifier notifier;
  {
    std::lock_guard gui(effect->App().GuiLock());
    root->SetCurrentPatchName(u"Mine");
    ASSERT_TRUE(root->WriteFxChunkFile(true, path));
  }
  std::vector<std::uint8_t> bytes;
  {
    std::ifstream in(folder / "mine.fxp", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ASSERT_GE(bytes.size(), 60u);
  EXPECT_EQ(std::string(bytes.begin() + 16, bytes.begin() + 20), "WvTs");
  std::memcpy(bytes.data() + 16, "Zq9x", 4);
  std::memcpy(bytes.data() + 28, "Foreign", 8);
  std::ofstream(folder / "foreign.fxp", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  {
    std::lock_guard gui(effect->App().GuiLock());
    root->SetCurrentPatchName(u"Before");
    EXPECT_FALSE(root->ReadFxChunkFile(true, foreign_path));
    EXPECT_EQ(root->GetCurrentPatchName(), u"Before");
    ASSERT_EQ(notifier.messages.size(), 1u);
    EXPECT_EQ(notifier.messages[0].text, u"This file not compatible - Zq9x");
    EXPECT_TRUE(root->ReadFxChunkFile(true, path));
    EXPECT_EQ(root->GetCurrentPatchName(), u"Mine");
  }
  std::filesystem::remove_all(folder);
  Call(effect, vst::effClose);
}

// effSetChunk with a chunk the plug-in refuses (an unknown version, a program's chunk offered as
// the bank, a cut one): answered 0 as every chunk is, said once, and the state stays as it was.
TEST(VstEffect, ARefusedChunkLeavesTheStateAsItWas) {
  Host::Instance() = Host();
  WvVst* effect = MakeEffect(RootDesign());
  vst::AEffect* a = effect->GetAEffect();
  char name[] = "Saved";
  Call(effect, vst::effSetProgramName, 0, 0, name);
  a->setParameter(a, 0, 0.25f);
  const Bytes bank = Chunk(effect);
  void* data = nullptr;
  const std::intptr_t size = Call(effect, vst::effGetChunk, 1, 0, &data);
  ASSERT_GT(size, 0);
  const Bytes program(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
  Bytes unknown = bank;
  unknown[0] ^= 0x01;
  const Bytes* const program_chunk = &program;
  const Bytes cut(bank.begin(), bank.begin() + static_cast<long>(bank.size() / 2));

  char other[] = "Changed";
  Call(effect, vst::effSetProgramName, 0, 0, other);
  a->setParameter(a, 0, 0.75f);
  const Bytes before = Chunk(effect);
  for (const Bytes* refused : {static_cast<const Bytes*>(&unknown), program_chunk, &cut}) {
    wvtest::CaptureNotifier notifier;
    Bytes copy = *refused;
    EXPECT_EQ(
        Call(effect, vst::effSetChunk, 0, static_cast<std::intptr_t>(copy.size()), copy.data()), 0);
    EXPECT_EQ(notifier.messages.size(), 1u);
    EXPECT_EQ(Chunk(effect), before);
    EXPECT_FLOAT_EQ(a->getParameter(a, 0), 0.75f);
  }
  wvtest::CaptureNotifier notifier;
  Bytes copy = bank;
  EXPECT_EQ(Call(effect, vst::effSetChunk, 0, static_cast<std::intptr_t>(copy.size()), copy.data()),
            0);
  EXPECT_TRUE(notifier.messages.empty());
  EXPECT_FLOAT_EQ(a->getParameter(a, 0), 0.25f);
  char read[32] = {};
  Call(effect, vst::effGetProgramName, 0, 0, read);
  EXPECT_STREQ(read, "Saved");
  Call(effect, vst::effClose);
}

// What the blocks say (a wave file that cannot be opened) waits for the idle pass, which an
// offline host may never give it: it is shown at suspend. What the modules say as the engine
// goes (a recorder's report) is shown at close.
TEST(VstEffect, MessagesOfTheBlocksAreShownAtSuspendAndAtClose) {
  RegisterPluginTypes();
  wvdesigns::RegisterDesignModules();
  wvdesigns::GraphWriter g;
  g.BoundaryPin(u"Out L", DR_OUT, DT_AUDIO);
  const auto player = g.Add(u"Wave Player", u"Player");
  g.Set(player, u"File Name", std::u16string(u"missing-wavoric-test.wav"));
  g.Connect(player, u"Left Out", g.IoMod(), u"Out L");
  const auto recorder = g.Add(u"Audio Out", u"Recorder");
  g.Set(recorder, u"Mode", std::u16string(u"2"));  // no audio: renders in silence, writes nothing
  g.Set(recorder, u"Report Stats", std::u16string(u"1"));
  wvtools::DocumentHeaderRecord header;
  header.program_count = 1;
  const std::vector<std::uint8_t> design = g.Finish(header, {}, false);

  Host::Instance() = Host();
  bool failed = true;
  auto* effect =
      new WvVst(&Host::Callback, {.plugin_path = {}, .bytes = design, .complete = {}}, failed);
  ASSERT_FALSE(failed);
  // No idle pass from here on, as in a render that ends before the timer's first tick.
  effect->App().StopIdleTimer();
  wvtest::CaptureNotifier notifier;
  Call(effect, vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
  Call(effect, vst::effSetBlockSize, 0, 64);
  Call(effect, vst::effMainsChanged, 0, 1);
  vst::AEffect* a = effect->GetAEffect();
  std::vector<float> out(64);
  std::vector<float*> outs(static_cast<std::size_t>(std::max(a->numOutputs, 1)), out.data());
  for (int i = 0; i < 4; ++i) a->processReplacing(a, nullptr, outs.data(), 64);
  EXPECT_TRUE(notifier.messages.empty()) << "shown only by a pass or a suspend";
  Call(effect, vst::effMainsChanged, 0, 0);
  ASSERT_EQ(notifier.messages.size(), 1u);
  EXPECT_EQ(notifier.messages[0].text.rfind(u"Player : Can't open: missing-wavoric-test.wav", 0),
            0u);
  Call(effect, vst::effClose);
  ASSERT_EQ(notifier.messages.size(), 2u);
  EXPECT_EQ(notifier.messages[1].text.rfind(u"Recorder : 0.0 seconds of sound rendered in", 0), 0u);
}

// The host's own samples that are not finite enter an effect design as 0 and are reported once
// as the host's input; "VST Output", which then sees nothing amiss, says nothing (it named "a
// hosted plug-in's output, or a module gone unstable"). The rest passes through.
TEST(VstEffect, AHostsNonFiniteInputIsSilencedAndNamedAsTheHosts) {
  Host::Instance() = Host();
  WvVst* effect = MakeEffect(RootDesign());
  effect->App().StopIdleTimer();
  wvtest::CaptureNotifier notifier;
  Call(effect, vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
  Call(effect, vst::effSetBlockSize, 0, 64);
  Call(effect, vst::effMainsChanged, 0, 1);
  vst::AEffect* a = effect->GetAEffect();
  ASSERT_EQ(a->numInputs, 2);
  ASSERT_EQ(a->numOutputs, 2);
  std::vector<float> in0(64, 0.5f), in1(64, -0.25f), out0(64), out1(64);
  in0[5] = std::numeric_limits<float>::quiet_NaN();
  in1[9] = std::numeric_limits<float>::infinity();
  float* ins[] = {in0.data(), in1.data()};
  float* outs[] = {out0.data(), out1.data()};
  for (int block = 0; block < 4; ++block) a->processReplacing(a, ins, outs, 64);
  for (int i = 0; i < 64; ++i) {
    ASSERT_EQ(out0[i], i == 5 ? 0.0f : 0.5f) << i;
    ASSERT_EQ(out1[i], i == 9 ? 0.0f : -0.25f) << i;
  }
  Call(effect, vst::effMainsChanged, 0, 0);
  std::vector<std::u16string> texts;
  for (const auto& message : notifier.messages) texts.push_back(message.text);
  ASSERT_EQ(texts.size(), 1u) << wv::Utf16ToUtf8(texts.empty() ? u"" : texts.back());
  EXPECT_NE(texts[0].find(u"VST Input: input 1 from the host carried samples that are not "
                          u"numbers or are infinite; the design gets silence in their place."),
            std::u16string::npos)
      << wv::Utf16ToUtf8(texts[0]);
  Call(effect, vst::effClose);
}

// Skin files are looked up in "skins" in the plug-in's data folder (beside the plug-in, named
// after it), which the effect hands to the skins as it starts: a missing image then names a path
// there, not a bare name.
TEST(VstEffect, SkinsAreLookedUpInTheDataFolder) {
  Host::Instance() = Host();
  const std::vector<std::uint8_t> design = RootDesign();
  bool failed = true;
  auto* effect = new WvVst(
      &Host::Callback,
      {.plugin_path = "/nowhere/plugins/Synth.so", .bytes = design, .complete = {}}, failed);
  ASSERT_FALSE(failed);
  EXPECT_EQ(SkinManager::Instance().SkinsFolder(), "/nowhere/plugins/Synth/skins");
  Call(effect, vst::effClose);
}

}  // namespace
}  // namespace wv_vst_test

namespace wv_vst_test {
namespace {

// An "Oscillator" into a "VST Plugin" whose output is the design's "Left", and by a wire of its
// own into "Right". The instrument's outputs are the design's whatever the hosted plug-in
// reports: with no channels (-3, read as 0) the plug-in loses its plugs and their wire, and the
// instrument still has two outputs, "Left" silent and the oscillator on output 1.
TEST(VstEffect, OutputsStayTheDesignsWhenAHostedPluginLosesItsPlugs) {
  wvtest::TestVstPlugin test;
  // The process's file list is shared: the path listed as the other tests list it, absolute, so
  // that whichever runs first, a design naming the file finds the same path.
  GetModuleDatabase().AddModuleFile(
      wv::Utf8ToUtf16(std::filesystem::absolute(wvtest::TestVstPlugin::Path()).string()));
  RegisterPluginTypes();
  wvdesigns::GraphWriter g;
  g.BoundaryPin(u"Left", DR_OUT, DT_AUDIO);
  g.BoundaryPin(u"Right", DR_OUT, DT_AUDIO);
  const auto osc = g.Add(u"Oscillator", u"Oscillator");
  wvtools::VstPluginRecord record;
  record.file_name =
      wv::Utf8ToUtf16(std::filesystem::path(wvtest::TestVstPlugin::Path()).filename().string());
  const auto hosted = g.AddVstPlugin(u"Hosted", record);
  g.Connect(osc, u"Audio Out", hosted, u"Signal in");
  g.Connect(hosted, u"Signal Out", g.IoMod(), u"Left");
  g.Connect(osc, u"Audio Out", g.IoMod(), u"Right");
  wvtools::DocumentHeaderRecord header;
  header.program_count = 1;
  const std::vector<std::uint8_t> design = g.Finish(header, {u"Init"});

  struct Case {
    std::int32_t channels;  // what the hosted plug-in reports
    bool left_sounds;
  } cases[] = {{2, true}, {-3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channels);
    wvtest::TestPluginBehaviour b;
    b.numInputs = c.channels;
    b.numOutputs = c.channels;
    test.Configure(b);
    Host::Instance() = Host();
    bool failed = true;
    auto* effect =
        new WvVst(&Host::Callback, {.plugin_path = {}, .bytes = design, .complete = {}}, failed);
    ASSERT_FALSE(failed);
    vst::AEffect* a = effect->GetAEffect();
    EXPECT_EQ(test.Record().instancesCreated, 1) << "the design hosts the test plug-in";
    EXPECT_EQ(a->numOutputs, 2);
    Call(effect, vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
    Call(effect, vst::effSetBlockSize, 0, 256);
    Call(effect, vst::effMainsChanged, 0, 1);
    std::vector<float> left(256), right(256);
    double left_energy = 0.0, right_energy = 0.0;
    for (int block = 0; block < 8; ++block) {
      float* outs[] = {left.data(), right.data()};
      a->processReplacing(a, nullptr, outs, 256);
      for (int i = 0; i < 256; ++i) {
        left_energy += double{left[i]} * left[i];
        right_energy += double{right[i]} * right[i];
      }
    }
    EXPECT_GT(right_energy, 1.0) << "the oscillator on output 1";
    if (c.left_sounds) {
      EXPECT_GT(left_energy, 1.0) << "the oscillator through the plug-in on output 0";
    } else {
      EXPECT_EQ(left_energy, 0.0) << "output 0 silent";
    }
    Call(effect, vst::effClose);
  }
}

}  // namespace
}  // namespace wv_vst_test

namespace wv_vst_test {
namespace {

// The default instrument in this process, built from its design's bytes (as the template carries
// it), resumed at 44.1 kHz and 512-frame blocks: its GUI lock is at hand, so a test can hold it
// from another thread as an idle pass would, and the host's calls on this thread then find it
// held.
class Instrument {
 public:
  Instrument() {
    EXPECT_FALSE(effect_.Failed());
    if (!effect_.Failed()) effect_.Start(44100.0f, 512);
  }

  std::intptr_t Call(std::int32_t opcode, std::int32_t index = 0, std::intptr_t value = 0,
                     void* ptr = nullptr) {
    return effect_.Call(opcode, index, value, ptr);
  }
  void Set(int index, float value) { a_->setParameter(a_, index, value); }
  float Get(int index) { return a_->getParameter(a_, index); }
  int Params() const { return a_->numParams; }
  // The host index of the parameter named `name` (-1: none).
  int Index(const std::string& name) {
    for (int i = 0; i < Params(); ++i) {
      char text[64] = {};
      Call(vst::effGetParamName, i, 0, text);
      if (name == text) return i;
    }
    return -1;
  }
  void Blocks(int count) {
    std::vector<float> left(512), right(512);
    float* outputs[] = {left.data(), right.data()};
    for (int b = 0; b < count; ++b) a_->processReplacing(a_, nullptr, outputs, 512);
  }
  Bytes Chunk(bool preset = false) { return effect_.Chunk(preset); }
  // Runs `calls` on this thread while another thread holds the instance's GUI lock.
  void WhileLocked(const std::function<void()>& calls) {
    std::atomic<bool> held{false};
    std::atomic<bool> done{false};
    std::thread holder([&] {
      std::lock_guard gui(effect_.Effect().App().GuiLock());
      held = true;
      while (!done) std::this_thread::yield();
    });
    while (!held) std::this_thread::yield();
    calls();
    done = true;
    holder.join();
  }
  // What the panel side and the engine hold of host parameter `index` (normalised).
  float Panel(int index) {
    return effect_.Effect().HostParameters()[index]->GetParameter()->GetNormalized();
  }
  float Engine(int index) {
    const dsp_patch_parameter_base* twin =
        effect_.Effect().HostParameters()[index]->GetParameter()->GetDspTwin();
    return twin != nullptr ? twin->GetNormalized() : -1.0f;
  }
  int EngineProgram() {
    dsp_patch_manager* manager = effect_.Effect().GetDspPatchManager();
    return manager != nullptr ? manager->GetCurrentPatch() : -1;
  }
  WvVst& Effect() { return effect_.Effect(); }

 private:
  wvtest::EffectInProcess effect_{Host::Fresh(), wvdesigns::DefaultDesign()};
  vst::AEffect* a_ = effect_.AEffect();
};

// A program the host sets while another thread holds the lock is read back at once; then the host
// suspends, sets another program and resumes: the last one is the program on every side, and stays
// so as the panel's passes run.
TEST(HostWords, TheLastProgramWinsOverOneQueuedBeforeIt) {
  Instrument synth;
  synth.Blocks(2);
  // Read back at once, the lock still held (from another thread: a read that waited for the lock
  // ends only once it is released).
  std::future<std::intptr_t> read;
  bool at_once = false;
  synth.WhileLocked([&] {
    synth.Call(vst::effSetProgram, 0, 7);
    read = std::async(std::launch::async, [&] { return synth.Call(vst::effGetProgram); });
    at_once = read.wait_for(std::chrono::seconds(1)) == std::future_status::ready;
  });
  EXPECT_TRUE(at_once);
  EXPECT_EQ(read.get(), 7);
  synth.Call(vst::effMainsChanged, 0, 0);
  synth.Call(vst::effSetProgram, 0, 2);
  synth.Call(vst::effMainsChanged, 0, 1);
  synth.Blocks(2);
  wv::RunIdleTick();
  synth.Blocks(2);
  char name[64] = {};
  synth.Call(vst::effGetProgramName, 0, 0, name);
  EXPECT_EQ(synth.Call(vst::effGetProgram), 2);
  EXPECT_EQ(synth.EngineProgram(), 2);
  EXPECT_STREQ(name, wv::Utf16ToUtf8(wvdesigns::DefaultProgramNames()[2]).c_str());
  // Queued while blocks run: the engine plays it from the next block, before the panel takes it.
  synth.WhileLocked([&] {
    synth.Call(vst::effSetProgram, 0, 9);
    synth.Blocks(1);
    EXPECT_EQ(synth.EngineProgram(), 9);
  });
  synth.Call(vst::effGetProgramName, 0, 0, name);
  EXPECT_STREQ(name, wv::Utf16ToUtf8(wvdesigns::DefaultProgramNames()[9]).c_str());
  EXPECT_EQ(synth.Call(vst::effGetProgram), 9);
}

// Values given on both roads, direct and queued (the lock held), in every order and with blocks
// between or not: the host's last value is what the engine plays, the panel shows, the host reads
// back (a list its step, as an instance given every value directly reads it) and the chunk
// saves.
TEST(HostWords, TheLastValueWinsWhicheverRoadEachTook) {
  Instrument synth;
  Instrument reference;
  const int n = synth.Params();
  ASSERT_GT(n, 10);
  synth.Blocks(2);
  // Direct, then queued, then a block: the queued one is the last.
  synth.Set(3, 0.2f);
  synth.WhileLocked([&] { synth.Set(3, 0.6f); });
  synth.Blocks(1);
  EXPECT_FLOAT_EQ(synth.Engine(3), 0.6f);
  // Queued, then direct, then a block: the direct one is the last.
  synth.WhileLocked([&] { synth.Set(3, 0.3f); });
  synth.Set(3, 0.7f);
  synth.Blocks(1);
  EXPECT_FLOAT_EQ(synth.Engine(3), 0.7f);
  // Queued while blocks run: the engine takes it at the next block, the lock still held.
  synth.WhileLocked([&] {
    synth.Set(3, 0.4f);
    EXPECT_EQ(synth.Get(3), 0.4f);
    synth.Blocks(1);
    EXPECT_FLOAT_EQ(synth.Engine(3), 0.4f);
  });
  // Five thousand values with no block between, every thirteenth with the lock held, then every
  // parameter to its target (every third with the lock held).
  std::mt19937 random(3);
  for (int k = 0; k < 5000; ++k) {
    const int index = static_cast<int>(random() % n);
    const float value = static_cast<float>(random() % 1000) / 1000.0f;
    if (k % 13 == 0) {
      synth.WhileLocked([&] { synth.Set(index, value); });
    } else {
      synth.Set(index, value);
    }
  }
  std::vector<float> targets;
  for (int i = 0; i < n; ++i) targets.push_back(static_cast<float>(random() % 1000) / 1000.0f);
  for (int i = 0; i < n; ++i) {
    if (i % 3 == 0) {
      synth.WhileLocked([&] { synth.Set(i, targets[i]); });
    } else {
      synth.Set(i, targets[i]);
    }
    reference.Set(i, targets[i]);
  }
  synth.Blocks(1);
  reference.Blocks(1);
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(synth.Get(i), reference.Get(i)) << i;
    EXPECT_NEAR(synth.Engine(i), reference.Engine(i), 1e-6) << i;
  }
  EXPECT_EQ(synth.Chunk(), reference.Chunk());
  for (int i = 0; i < n; ++i) EXPECT_NEAR(synth.Panel(i), reference.Panel(i), 1e-6) << i;
}

// A value the host gives while the lock is held belongs to the program it gave it for, also when
// a program it sets next (queued as well) is taken first; the program's preset chunk holds it.
TEST(HostWords, AQueuedValueBelongsToTheProgramItWasGivenFor) {
  Instrument synth;
  synth.Blocks(1);
  synth.WhileLocked([&] {
    synth.Call(vst::effSetProgram, 0, 5);
    synth.Set(4, 0.35f);
    synth.Call(vst::effSetProgram, 0, 6);
  });
  synth.Blocks(1);
  EXPECT_EQ(synth.EngineProgram(), 6);
  synth.Call(vst::effSetProgram, 0, 5);
  synth.Blocks(1);
  EXPECT_FLOAT_EQ(synth.Get(4), 0.35f);
  EXPECT_FLOAT_EQ(synth.Engine(4), 0.35f);
}

// The host's calls in groups, each group given while another thread holds the lock or with the
// lock free: values for the program current then, program changes, and blocks between some. After
// every call the host reads from every parameter what an instance given the same calls with the
// lock free reads (a list its step); after a block the engine plays what that instance plays; at
// the end both save the same bank. The first groups are a host's calls that lost values before:
// a value and then a program change given while the lock is busy (the host read the old
// program's value as the new one's, and a set of that same value for the new program was
// dropped), and two programs' values for one parameter given before one block (only the second
// was kept).
TEST(HostWords, WhatTheHostReadsIsWhatPlaysWhateverTheLockWasDoing) {
  Instrument synth;
  Instrument reference;
  const int n = synth.Params();
  ASSERT_GT(n, 10);
  synth.Blocks(1);
  reference.Blocks(1);
  struct Step {
    int program;  // a program change, or -1: a value
    int index;
    float value;
  };
  const auto give = [](Instrument& to, const Step& step) {
    if (step.program >= 0) {
      to.Call(vst::effSetProgram, 0, step.program);
    } else {
      to.Set(step.index, step.value);
    }
  };
  const auto same_reading = [&](const std::string& after) {
    ASSERT_EQ(synth.Call(vst::effGetProgram), reference.Call(vst::effGetProgram)) << after;
    for (int i = 0; i < n; ++i) ASSERT_EQ(synth.Get(i), reference.Get(i)) << after << ", " << i;
  };
  // "Cutoff (oct)" is 1 of 4.5 in program 0 and 3.5 of 4.5 in program 4.
  const int cutoff = synth.Index("Cutoff (oct)");
  ASSERT_GE(cutoff, 0);
  std::vector<std::vector<Step>> groups = {
      {{-1, cutoff, 0.5f}, {4, 0, 0.0f}, {-1, cutoff, 0.5f}},
      {{0, 0, 0.0f}},
      {{-1, cutoff, 0.25f}, {9, 0, 0.0f}, {-1, cutoff, 0.75f}},
  };
  std::mt19937 random(5);
  for (int g = 0; g < 40; ++g) {
    std::vector<Step> group;
    for (int k = 1 + static_cast<int>(random() % 4); k > 0; --k) {
      if (random() % 4 == 0) {
        group.push_back({static_cast<int>(random() % 16), 0, 0.0f});
      } else {
        group.push_back({-1, static_cast<int>(random() % static_cast<unsigned>(n)),
                         static_cast<float>(random() % 1001) / 1000.0f});
      }
    }
    groups.push_back(group);
  }
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const auto calls = [&] {
      for (std::size_t k = 0; k < groups[g].size(); ++k) {
        give(synth, groups[g][k]);
        give(reference, groups[g][k]);
        same_reading("group " + std::to_string(g) + " call " + std::to_string(k));
      }
    };
    if (g % 3 != 1) {
      synth.WhileLocked(calls);
    } else {
      calls();
    }
    same_reading("group " + std::to_string(g) + " done");
    if (g % 2 == 0 || g < 3) {
      synth.Blocks(1);
      reference.Blocks(1);
      EXPECT_EQ(synth.EngineProgram(), reference.EngineProgram()) << g;
      for (int i = 0; i < n; ++i) EXPECT_NEAR(synth.Engine(i), reference.Engine(i), 1e-6) << g;
    }
  }
  EXPECT_EQ(synth.Chunk(), reference.Chunk());
  // Every program reads the same.
  for (int program = 0; program < 16; ++program) {
    synth.Call(vst::effSetProgram, 0, program);
    reference.Call(vst::effSetProgram, 0, program);
    same_reading("program " + std::to_string(program));
  }
}

// A list answers the step it plays, on either road, and a save and reload answers the same: set
// to 0.8, "Amp Attack" (24 times) reads 19/23. Every parameter set to 0.8 reads back, on either
// road, what an instance loaded with the saved bank reads.
TEST(HostWords, AListAnswersItsStepAsAReloadDoes) {
  Instrument synth;
  const int n = synth.Params();
  const int attack = synth.Index("Amp Attack");
  ASSERT_GE(attack, 0);
  std::vector<float> read(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    if (i % 2 == 0) {
      synth.Set(i, 0.8f);
    } else {
      synth.WhileLocked([&] { synth.Set(i, 0.8f); });
    }
    read[static_cast<std::size_t>(i)] = synth.Get(i);
  }
  EXPECT_EQ(read[static_cast<std::size_t>(attack)], 19.0f / 23.0f);
  const Bytes bank = synth.Chunk();
  Instrument reloaded;
  reloaded.Call(vst::effSetChunk, 0, static_cast<std::intptr_t>(bank.size()),
                const_cast<std::uint8_t*>(bank.data()));
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(synth.Get(i), read[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(reloaded.Get(i), read[static_cast<std::size_t>(i)]) << i;
  }
  // Read again after a block (the queued ones taken by the engine) and an idle pass (by the
  // panel): the same.
  synth.Blocks(1);
  wv::RunIdleTick();
  for (int i = 0; i < n; ++i) EXPECT_EQ(synth.Get(i), read[static_cast<std::size_t>(i)]) << i;
}

// What the host gives itself is never told back to it, on either road: its program given with the
// lock free and with the lock held (taken by the engine at its next block and by the panel side in
// an idle pass), a bank and a program chunk, a program copied, the current program renamed. Ardour
// 7 takes any display update as a change of the plug-in's own and marks the preset it has just
// chosen or loaded as modified ("* Sub Bass"), and an automation report as the user's. Each change
// is made, and read back at once.
TEST(HostWords, TheHostsOwnChangesAreNotToldBack) {
  const Bytes bank = [] {
    Instrument other;
    other.Call(vst::effSetProgram, 0, 6);
    for (int i = 0; i < other.Params(); ++i) other.Set(i, 0.4f);
    return other.Chunk();
  }();
  const Bytes program = [] {
    Instrument other;
    other.Call(vst::effSetProgram, 0, 12);
    return other.Chunk(true);
  }();
  const auto set_chunk = [](Instrument& synth, const Bytes& chunk, bool preset) {
    synth.Call(vst::effSetChunk, preset ? 1 : 0, static_cast<std::intptr_t>(chunk.size()),
               const_cast<std::uint8_t*>(chunk.data()));
  };
  const struct {
    const char* what;
    bool locked;  // the GUI lock held by another thread (an idle pass) meanwhile
    std::function<void(Instrument&)> give;
    const char* program_name;  // of the current program afterwards
  } cases[] = {
      {"effSetProgram", false, [](Instrument& s) { s.Call(vst::effSetProgram, 0, 11); },
       "Sub Bass"},
      {"effSetProgram, the lock held", true,
       [](Instrument& s) { s.Call(vst::effSetProgram, 0, 11); }, "Sub Bass"},
      {"effSetChunk of a bank", false, [&](Instrument& s) { set_chunk(s, bank, false); },
       "Soft Saw"},
      {"effSetChunk of a program", false, [&](Instrument& s) { set_chunk(s, program, true); },
       "Bell Pluck"},
      {"effCopyProgram", false, [](Instrument& s) { s.Call(vst::effCopyProgram, 0, 9); },
       "Soft Saw"},
      {"effSetProgramName", false,
       [](Instrument& s) {
         char name[] = "Renamed";
         s.Call(vst::effSetProgramName, 0, 0, name);
       },
       "Renamed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Instrument synth;
    synth.Blocks(1);
    wv::RunIdleTick();
    Host& host = Host::Instance();
    host.letters.clear();
    if (c.locked) {
      synth.WhileLocked([&] { c.give(synth); });
    } else {
      c.give(synth);
    }
    char name[64] = {};
    synth.Call(vst::effGetProgramName, 0, 0, name);
    EXPECT_STREQ(name, c.program_name);
    // The engine and the panel side take it: still nothing is told.
    for (int round = 0; round < 2; ++round) {
      synth.Blocks(1);
      wv::RunIdleTick();
    }
    EXPECT_EQ(host.letters, "") << "A automation, B and E an edit, D a display update";
  }
  // The copy was made: the host reads its name when it asks.
  Instrument synth;
  synth.Call(vst::effCopyProgram, 0, 9);
  char name[64] = {};
  synth.Call(vst::effGetProgramNameIndexed, 9, 0, name);
  EXPECT_STREQ(name, "(Copy 1) Soft Saw");
}

// A change the host did not make is told: a program copied on the panel (its "Patch Copy" dialog
// hands the ranges to CopyPrograms) into programs other than the current one, and the current
// program renamed there ("ProgramName"), each by one display update, after which the host reads
// the new names.
TEST(HostWords, AProgramCopiedOrRenamedOnThePanelIsToldByOneDisplayUpdate) {
  Instrument synth;
  synth.Blocks(1);
  wv::RunIdleTick();
  Host& host = Host::Instance();
  CContainer* root = synth.Effect().GetRootContainer();
  ASSERT_NE(root, nullptr);
  const struct {
    const char* what;
    std::function<void()> panel;
    int program;
    const char* name;
  } cases[] = {
      {"copied", [&] { root->CopyPrograms(5, 7); }, 6, "(Copy 2) Soft Saw"},
      {"renamed",
       [&] {
         // As an edit bound to "ProgramName" writes it.
         PatchParameter_base* name =
             root->GetPatchManager()->GetHostControlParameter(u"ProgramName", true);
         ASSERT_NE(name, nullptr);
         const std::u16string text = u"Mine";
         name->SetFieldRaw(FT_VALUE, 0, text.data(), static_cast<int>(text.size() * 2));
       },
       0, "Mine"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host.letters.clear();
    {
      std::lock_guard gui(synth.Effect().App().GuiLock());
      c.panel();
    }
    EXPECT_EQ(host.letters, "D");
    char name[64] = {};
    synth.Call(vst::effGetProgramNameIndexed, c.program, 0, name);
    EXPECT_STREQ(name, c.name);
  }
}

// A value a MIDI controller moves (controller 74 learned for "Cutoff (oct)") reaches the host as
// automation alone, as a program change's values do: the start and end of an edit are a user's
// hand on the panel, and a host takes them as such (Ardour records the lane as touched).
TEST(HostWords, AValueAMidiControllerMovesIsAutomationWithNoEdit) {
  Instrument synth;
  const int cutoff = synth.Index("Cutoff (oct)");
  ASSERT_GE(cutoff, 0);
  {
    std::lock_guard gui(synth.Effect().App().GuiLock());
    const std::int32_t controller = 0x0200004A;
    synth.Effect().HostParameters()[cutoff]->GetParameter()->SetFieldRaw(FT_AUTOMATION, 0,
                                                                         &controller, 4);
  }
  synth.Blocks(1);
  wv::RunIdleTick();
  Host& host = Host::Instance();
  host.letters.clear();
  host.automation.clear();
  wv::vst2::VstEventList list(1);
  const std::uint8_t turn[] = {0xB0, 74, 100};
  list.Add(100, turn, 3);
  synth.Call(vst::effProcessEvents, 0, 0, list.Block());
  synth.Blocks(1);
  wv::RunIdleTick();
  EXPECT_EQ(host.letters, "A");
  ASSERT_EQ(host.automation.size(), 1u);
  EXPECT_EQ(host.automation[0].first, cutoff);
  EXPECT_NEAR(host.automation[0].second, 100.0f / 127.0f, 0.01f);
}

// Events beyond the room kept for one block (other than those that end a sound) are dropped and
// counted; the earliest are kept.
TEST(HostWords, EventsBeyondTheRoomOfABlockAreDroppedAndCounted) {
  Instrument synth;
  wv::vst2::VstEventList list(KeptEvents::kEvents + 76);
  for (int i = 0; i < KeptEvents::kEvents + 76; ++i) {
    const std::uint8_t pressure[] = {0xD0, static_cast<std::uint8_t>(i % 128)};
    list.Add(0, pressure, 2);
  }
  synth.Call(vst::effProcessEvents, 0, 0, list.Block());
  EXPECT_EQ(synth.Effect().KeptHostEvents().DroppedEvents(), 76);
  synth.Blocks(1);
  list.Clear();
  const std::uint8_t note[] = {0x90, 60, 100};
  list.Add(0, note, 3);
  synth.Call(vst::effProcessEvents, 0, 0, list.Block());
  EXPECT_EQ(synth.Effect().KeptHostEvents().DroppedEvents(), 76) << "room again after the block";
}

// SysEx is kept whole or not at all: a message larger than the room of a block is dropped and
// counted, two that fill the room are kept, and one more waits for no room; after the block there
// is room again.
TEST(HostWords, SysexBeyondTheRoomOfABlockIsDroppedWholeAndCounted) {
  Instrument synth;
  const auto sysex = [](int size) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size), 0x11);
    bytes.front() = 0xF0;
    bytes.back() = 0xF7;
    return bytes;
  };
  const std::vector<std::uint8_t> too_large = sysex(KeptEvents::kSysexBytes + 1);
  const std::vector<std::uint8_t> half = sysex(KeptEvents::kSysexBytes / 2);
  const std::vector<std::uint8_t> small = sysex(2);
  wv::vst2::VstEventList list(4);
  list.Add(0, too_large.data(), static_cast<int>(too_large.size()));
  list.Add(0, half.data(), static_cast<int>(half.size()));
  list.Add(1, half.data(), static_cast<int>(half.size()));
  list.Add(2, small.data(), static_cast<int>(small.size()));
  synth.Call(vst::effProcessEvents, 0, 0, list.Block());
  EXPECT_EQ(synth.Effect().KeptHostEvents().DroppedEvents(), 2);
  synth.Blocks(1);
  list.Clear();
  list.Add(0, half.data(), static_cast<int>(half.size()));
  list.Add(0, small.data(), static_cast<int>(small.size()));
  synth.Call(vst::effProcessEvents, 0, 0, list.Block());
  EXPECT_EQ(synth.Effect().KeptHostEvents().DroppedEvents(), 2) << "room again after the block";
}

}  // namespace
}  // namespace wv_vst_test
