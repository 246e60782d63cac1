// Plug-ins made as a designer makes them: a stored design stamped into the built template by
// wavoric-pack, loaded by the test host. The design's root container keeps a program memory
// with two float parameters, so a fresh instance reads the same parameters as the one that
// saved the state.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/vst2/aeffect.h"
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
    const fs::path source = folder_ / (name + ".wvd");
    std::ofstream(source, std::ios::binary)
        .write(reinterpret_cast<const char*>(design.data()),
               static_cast<std::streamsize>(design.size()));
    const fs::path plugin = folder_ / (name + ".so");
    const std::string command = std::string(WAVORIC_PACK_PATH) + " " + WAVORIC_PLUGIN_PATH + " " +
                                source.string() + " -o " + plugin.string() + " 2>&1";
    std::string said;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char buffer[256];
      while (fgets(buffer, sizeof buffer, pipe) != nullptr) said += buffer;
      EXPECT_EQ(pclose(pipe), 0) << said;
    }
    return plugin.string();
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

// The state saved while blocks run, restored into a fresh instance in the order Ardour uses:
// every saved value through setParameter, effMainsChanged(1), effSetProgram, effSetChunk,
// effMainsChanged(1). The chunk saved again is byte-identical; program and values read back.
// Meanwhile a second, short-lived instance lists the program names, as such a host does.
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

  std::atomic<bool> running{true};
  std::thread audio([&] {
    std::vector<float> buffer(128);
    std::vector<float*> outputs(static_cast<std::size_t>(first->NumOutputs()), buffer.data());
    std::vector<float*> inputs(static_cast<std::size_t>(first->NumInputs()), buffer.data());
    while (running.load()) first->ProcessBlock(inputs, outputs, 128);
  });
  a->setParameter(a, 0, 0.25f);
  a->setParameter(a, 1, 0.75f);
  std::vector<std::uint8_t> saved;
  for (int i = 0; i < 50; ++i) saved = Chunk(a);
  std::vector<std::string> names;
  {
    auto lister = Load(plugin);
    ASSERT_NE(lister, nullptr);
    for (int p = 0; p < lister->NumPrograms(); ++p) names.push_back(lister->ProgramNameIndexed(p));
  }
  running = false;
  audio.join();
  ASSERT_FALSE(saved.empty());
  const int program = first->GetProgram();
  const std::vector<float> values = {a->getParameter(a, 0), a->getParameter(a, 1)};
  EXPECT_FLOAT_EQ(values[0], 0.25f);
  EXPECT_FLOAT_EQ(values[1], 0.75f);
  ASSERT_EQ(static_cast<int>(names.size()), first->NumPrograms());
  for (int p = 0; p < first->NumPrograms(); ++p) {
    EXPECT_EQ(names[static_cast<std::size_t>(p)], first->ProgramNameIndexed(p));
  }
  first.reset();

  auto fresh = Load(plugin);
  ASSERT_NE(fresh, nullptr);
  vst::AEffect* b = fresh->effect();
  fresh->SetSampleRate(48000.0);
  fresh->SetBlockSize(128);
  for (int i = 0; i < 2; ++i) b->setParameter(b, i, values[static_cast<std::size_t>(i)]);
  fresh->Dispatch(vst::effMainsChanged, 0, 1);
  fresh->SetProgram(program);
  fresh->SetChunk(saved, false);
  fresh->Dispatch(vst::effMainsChanged, 0, 1);
  EXPECT_EQ(Chunk(b), saved);
  EXPECT_EQ(fresh->GetProgram(), program);
  EXPECT_FLOAT_EQ(b->getParameter(b, 0), values[0]);
  EXPECT_FLOAT_EQ(b->getParameter(b, 1), values[1]);
  fresh->Dispatch(vst::effMainsChanged, 0, 0);
  fresh.reset();

  // The chunk alone carries the values.
  auto chunk_only = Load(plugin);
  ASSERT_NE(chunk_only, nullptr);
  chunk_only->SetChunk(saved, false);
  EXPECT_FLOAT_EQ(chunk_only->GetParameter(0), values[0]);
  EXPECT_FLOAT_EQ(chunk_only->GetParameter(1), values[1]);
  EXPECT_EQ(Chunk(chunk_only->effect()), saved);
}

}  // namespace
}  // namespace stamped_plugin_test
