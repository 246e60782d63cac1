// Plug-ins made as a designer makes them: a stored design stamped into the built template by
// wavoric-pack, loaded by the test host. The design's root container keeps a program memory
// with two float parameters, so a fresh instance reads the same parameters as the one that
// saved the state.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/vst2/aeffect.h"
#include "shell/register_plugin_types.h"
#include "tests/document/tree_writer.h"
#include "tests/shell/shell_designs.h"
#include "tools/vst_host/vst_host.h"

namespace stamped_plugin_test {
namespace {

namespace fs = std::filesystem;
namespace vst = wv::vst2;
using wv::vsthost::HostedPlugin;
using wvtest::TreeWriter;
using wvtools::Writes;

// Document header, then a top container holding "Stateful": a program memory of two float
// parameters ("Level" and "Cutoff", 0 to 10, stored at 5) owned by a "Float Adder2" inside it.
std::vector<std::uint8_t> StatefulDesign() {
  RegisterPluginTypes();
  TreeWriter d([](wvtools::DesignWriter& w) { wvtools::WriteDocumentHeader(w, {}); });
  std::uint32_t owner = 0;
  const Writes owner_module = d.Module(u"Float Adder2", u"Owner");
  wvtools::PatchManagerRecord manager;
  for (int id = 0; id < 2; ++id) {
    wvtools::PatchParameterRecord p;
    p.type_id = 6;
    p.handle = 500 + id;
    p.name = id == 0 ? u"Level" : u"Cutoff";
    p.parameter_id = id;
    p.values = {{0, 0, 0xA0, 0x40}};  // 5.0f
    p.owner = id == 0 ? Writes([&] {
      owner = d.w.IndexOfNext("CUG");
      owner_module();
    })
                      : Writes([&] { d.w.WriteReference(owner); });
    manager.parameters.push_back(p);
  }
  const Writes root = [&] {
    wvtools::ContainerFields fields;
    fields.module.title = u"Stateful";
    fields.patch_manager = [&] { wvtools::WritePatchManager(d.w, TreeWriter::kVersion, manager); };
    fields.children = {[&] { d.w.WriteReference(owner); }};
    wvtools::WriteContainer(d.w, TreeWriter::kVersion, d.DocOb(u"Container", 400), {}, fields);
  };
  return d.Finish(d.Container(u"Top", {root}));
}

// A folder of its own with the design stamped into a copy of the template.
class StampedPlugin : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("wavoric-stamped-" + std::to_string(getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string Stamp(const std::vector<std::uint8_t>& design, const std::string& name) {
    std::string said;
    const std::string plugin =
        wvtest::StampDesign(WAVORIC_PACK_PATH, WAVORIC_PLUGIN_PATH, design, folder_, name, &said);
    EXPECT_FALSE(plugin.empty()) << said;
    return plugin;
  }

  static std::unique_ptr<HostedPlugin> Load(const std::string& path) {
    std::string error;
    auto hosted = HostedPlugin::Load(path, &error);
    EXPECT_NE(hosted, nullptr) << error;
    if (hosted != nullptr) hosted->Open();
    return hosted;
  }

  fs::path folder_;
};

std::vector<std::uint8_t> Chunk(vst::AEffect* a) {
  void* data = nullptr;
  const std::intptr_t size = a->dispatcher(a, vst::effGetChunk, 0, 0, &data, 0.0f);
  if (size <= 0 || data == nullptr) return {};
  return {static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size};
}

// What a host saves of an instance: the bank chunk, the program with its name and every
// parameter's value.
struct SavedState {
  std::vector<std::uint8_t> chunk;
  int program = 0;
  std::string program_name;
  std::vector<float> values;
};

// Saves the state of a resumed instance while blocks run on a thread of their own: `meanwhile`
// runs during the blocks, then the chunk is taken again and again, as a host's periodic save
// does.
SavedState SaveWhileRunning(HostedPlugin& plugin, const std::function<void()>& meanwhile) {
  vst::AEffect* a = plugin.effect();
  std::atomic<bool> running{true};
  std::thread audio([&] {
    std::vector<float> buffer(128);
    std::vector<float*> outputs(static_cast<std::size_t>(plugin.NumOutputs()), buffer.data());
    std::vector<float*> inputs(static_cast<std::size_t>(plugin.NumInputs()), buffer.data());
    while (running.load()) plugin.ProcessBlock(inputs, outputs, 128);
  });
  if (meanwhile) meanwhile();
  SavedState state;
  for (int i = 0; i < 50; ++i) state.chunk = Chunk(a);
  running = false;
  audio.join();
  state.program = plugin.GetProgram();
  state.program_name = plugin.ProgramName();
  for (int i = 0; i < plugin.NumParams(); ++i) state.values.push_back(a->getParameter(a, i));
  return state;
}

// Restores `state` into a fresh instance in the order Ardour uses: every saved value through
// setParameter, effMainsChanged(1), effSetProgram, effSetChunk, effMainsChanged(1). The chunk
// saved again is byte-identical; program, its name and values read back.
void ExpectRestoresInHostOrder(const std::string& path, const SavedState& state) {
  std::string error;
  auto fresh = HostedPlugin::Load(path, &error);
  ASSERT_NE(fresh, nullptr) << error;
  fresh->Open();
  vst::AEffect* b = fresh->effect();
  fresh->SetSampleRate(48000.0);
  fresh->SetBlockSize(128);
  for (std::size_t i = 0; i < state.values.size(); ++i) {
    b->setParameter(b, static_cast<std::int32_t>(i), state.values[i]);
  }
  fresh->Dispatch(vst::effMainsChanged, 0, 1);
  fresh->SetProgram(state.program);
  fresh->SetChunk(state.chunk, false);
  fresh->Dispatch(vst::effMainsChanged, 0, 1);
  EXPECT_EQ(Chunk(b), state.chunk);
  EXPECT_EQ(fresh->GetProgram(), state.program);
  EXPECT_EQ(fresh->ProgramName(), state.program_name);
  for (std::size_t i = 0; i < state.values.size(); ++i) {
    EXPECT_FLOAT_EQ(b->getParameter(b, static_cast<std::int32_t>(i)), state.values[i]) << i;
  }
  fresh->Dispatch(vst::effMainsChanged, 0, 0);
}

// The sequence itself, on a chunk-using plug-in of Debian's lsp-plugins-vst when one is
// installed.
TEST(HostOrderRestore, HoldsForAChunkUsingPluginOfAnotherMaker) {
  std::string found;
  for (const char* path : {"/usr/lib/vst/lsp-plugins/comp-delay-mono.so",
                           "/usr/lib/lxvst/lsp-plugins/comp-delay-mono.so"}) {
    if (found.empty() && fs::exists(path)) found = path;
  }
  if (found.empty()) GTEST_SKIP() << "lsp-plugins-vst is not installed";
  std::string error;
  auto first = HostedPlugin::Load(found, &error);
  ASSERT_NE(first, nullptr) << error;
  if (!first->ProgramsAreChunks()) GTEST_SKIP() << found << " keeps no chunks";
  first->Open();
  first->SetSampleRate(48000.0);
  first->SetBlockSize(128);
  first->Resume();
  const SavedState state = SaveWhileRunning(*first, {});
  first.reset();
  ASSERT_FALSE(state.chunk.empty());
  ExpectRestoresInHostOrder(found, state);
}

// The stamped plug-in's state saved while blocks run and restored into a fresh instance in a
// host's order; meanwhile a second, short-lived instance lists the program names, as such a host
// does.
TEST_F(StampedPlugin, StateRestoresIntoAFreshInstanceInAHostsOrder) {
  const std::string plugin = Stamp(StatefulDesign(), "stateful");
  auto first = Load(plugin);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->EffectName(), "Stateful");
  ASSERT_TRUE(first->ProgramsAreChunks());
  ASSERT_EQ(first->NumParams(), 2);
  // Host parameters are listed by name.
  EXPECT_EQ(first->ParamName(0), "Cutoff");
  EXPECT_EQ(first->ParamName(1), "Level");
  EXPECT_FLOAT_EQ(first->GetParameter(0), 0.5f);
  first->SetSampleRate(48000.0);
  first->SetBlockSize(128);
  first->Resume();
  vst::AEffect* a = first->effect();
  a->setParameter(a, 0, 0.25f);
  a->setParameter(a, 1, 0.75f);
  std::vector<std::string> names;
  const SavedState state = SaveWhileRunning(*first, [&] {
    auto lister = Load(plugin);
    ASSERT_NE(lister, nullptr);
    for (int p = 0; p < lister->NumPrograms(); ++p) names.push_back(lister->ProgramNameIndexed(p));
  });
  ASSERT_FALSE(state.chunk.empty());
  EXPECT_EQ(state.values, (std::vector<float>{0.25f, 0.75f}));
  ASSERT_EQ(static_cast<int>(names.size()), first->NumPrograms());
  for (int p = 0; p < first->NumPrograms(); ++p) {
    EXPECT_EQ(names[static_cast<std::size_t>(p)], first->ProgramNameIndexed(p));
  }
  first.reset();
  ExpectRestoresInHostOrder(plugin, state);

  // The chunk alone carries the values.
  auto chunk_only = Load(plugin);
  ASSERT_NE(chunk_only, nullptr);
  chunk_only->SetChunk(state.chunk, false);
  EXPECT_FLOAT_EQ(chunk_only->GetParameter(0), 0.25f);
  EXPECT_FLOAT_EQ(chunk_only->GetParameter(1), 0.75f);
  EXPECT_EQ(Chunk(chunk_only->effect()), state.chunk);
}

// The default plug-in as a host keeps it: program 3 selected and renamed from the host while
// blocks run, then the chunk saved; a fresh instance restored in the host's order has program 3
// current under its new name and saves the same bytes.
TEST(DefaultPluginState, AProgramRenamedByTheHostIsRestoredInAHostsOrder) {
  const std::string plugin = WAVORIC_DEFAULT_PLUGIN_PATH;
  std::string error;
  auto first = HostedPlugin::Load(plugin, &error);
  ASSERT_NE(first, nullptr) << error;
  first->Open();
  ASSERT_TRUE(first->ProgramsAreChunks());
  ASSERT_GT(first->NumPrograms(), 3);
  EXPECT_EQ(first->GetProgram(), 0);
  first->SetSampleRate(48000.0);
  first->SetBlockSize(128);
  first->Resume();
  const std::string before = first->ProgramNameIndexed(3);
  const SavedState state = SaveWhileRunning(*first, [&] {
    first->SetProgram(3);
    char name[] = "Host Lead";
    first->Dispatch(vst::effSetProgramName, 0, 0, name);
  });
  ASSERT_FALSE(state.chunk.empty());
  EXPECT_EQ(state.program, 3);
  EXPECT_EQ(state.program_name, "Host Lead");
  EXPECT_NE(before, "Host Lead");
  EXPECT_EQ(first->ProgramNameIndexed(3), "Host Lead");
  first.reset();
  ExpectRestoresInHostOrder(plugin, state);
}

// The design's MIDI reaches the host whole: host MIDI through the stamped pass-through ("MIDI In"
// of the root container into its "MIDI Out") comes back from the plug-in's VST 2 entry, each
// message on its sample, in time order. 128 notes released at one frame and a full panic
// (note-offs for 128 keys on 16 channels, a channel at a frame of its own) are every one of them
// there: "VST Output" once kept 64 messages a block and dropped the rest, leaving notes held in
// whatever the host feeds.
TEST_F(StampedPlugin, EveryNoteOffOfTheDesignReachesTheHost) {
  using wv::vsthost::TimedMidi;
  const std::string path = Stamp(wvtest::ThroughRootDesign(), "through");
  ASSERT_FALSE(path.empty());
  auto plugin = Load(path);
  ASSERT_NE(plugin, nullptr);
  constexpr int kBlock = 512;
  plugin->SetSampleRate(44100.0);
  plugin->SetBlockSize(kBlock);
  plugin->Resume();
  std::vector<float> buffer(kBlock);
  std::vector<float*> inputs(static_cast<std::size_t>(plugin->NumInputs()), buffer.data());
  std::vector<float*> outputs(static_cast<std::size_t>(plugin->NumOutputs()), buffer.data());
  const auto block = [&](const std::vector<TimedMidi>& midi) {
    ASSERT_TRUE(plugin->ProcessBlock(inputs, outputs, kBlock, midi));
  };
  const auto message = [](int frame, int status, int key, int velocity) {
    return TimedMidi{frame,
                     {static_cast<std::uint8_t>(status), static_cast<std::uint8_t>(key),
                      static_cast<std::uint8_t>(velocity)}};
  };
  // What the host got since the last look, against `sent` given at `block_start`.
  const auto expect_back = [&](const std::vector<TimedMidi>& sent, std::int64_t block_start,
                               const char* what) {
    const std::vector<TimedMidi> got = plugin->midi_output();
    plugin->ClearRecordings();
    ASSERT_EQ(got.size(), sent.size()) << what;
    for (std::size_t i = 0; i < sent.size(); ++i) {
      ASSERT_EQ(got[i].frame, block_start + sent[i].frame) << what << ", message " << i;
      ASSERT_EQ(got[i].bytes, sent[i].bytes) << what << ", message " << i;
    }
  };
  block({});  // the resume's all-notes-off
  plugin->ClearRecordings();

  // A chord of 128 notes, played over the block, then released at one frame.
  std::vector<TimedMidi> on, off;
  for (int key = 0; key < 128; ++key) on.push_back(message(3 * key, 0x90, key, 100));
  for (int key = 0; key < 128; ++key) off.push_back(message(200, 0x80, key, 64));
  std::int64_t start = plugin->sample_position();
  block(on);
  expect_back(on, start, "128 note-ons");
  start = plugin->sample_position();
  block(off);
  expect_back(off, start, "128 note-offs at one frame");

  // Every key on every channel held (eight channels a block), then a full panic in one block.
  for (int half = 0; half < 2; ++half) {
    std::vector<TimedMidi> notes;
    for (int channel = 8 * half; channel < 8 * half + 8; ++channel) {
      for (int key = 0; key < 128; ++key)
        notes.push_back(message(channel, 0x90 | channel, key, 90));
    }
    start = plugin->sample_position();
    block(notes);
    expect_back(notes, start, "note-ons");
  }
  std::vector<TimedMidi> panic;
  for (int channel = 0; channel < 16; ++channel) {
    for (int key = 0; key < 128; ++key)
      panic.push_back(message(17 + 31 * channel, 0x80 | channel, key, 0));
  }
  start = plugin->sample_position();
  block(panic);
  expect_back(panic, start, "a full panic");
  block({});
  expect_back({}, start, "nothing more");
}

}  // namespace
}  // namespace stamped_plugin_test
