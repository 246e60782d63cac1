// A design using a module of a newer-interface module library, with the library embedded,
// stamped into the plug-in by wavoric-pack and rendered by wavoric-render: the module's exact
// output comes out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/module_registry.h"
#include "hosting/sdk3/module_info3.h"
#include "hosting/xml/xml_tree.h"
#include "platform/text/codepage.h"
#include "tests/hosting/wvm3/test_module3_description.h"
#include "tests/support/wav_reader.h"
#include "tests/tools/tool_run.h"
#include "tools/design_writer/module_info3_record.h"
#include "tools/designs/designs.h"
#include "tools/designs/graph_writer.h"

namespace sdk3_render_test {
namespace {

namespace fs = std::filesystem;

std::string BinaryDir() {
  const char* dir = std::getenv("WAVORIC_BINARY_DIR");
  return dir ? dir : ".";
}

std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

void WriteMonoFloatWav(const fs::path& path, const std::vector<float>& samples, int rate) {
  std::vector<std::uint8_t> b;
  auto put = [&](std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  const std::uint32_t data = static_cast<std::uint32_t>(samples.size() * 4);
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  put(36 + data, 4);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put(16, 4);
  put(3, 2);  // IEEE float
  put(1, 2);
  put(static_cast<std::uint32_t>(rate), 4);
  put(static_cast<std::uint32_t>(rate) * 4, 4);
  put(4, 2);
  put(32, 2);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  put(data, 4);
  for (float s : samples) {
    std::uint32_t bits;
    std::memcpy(&bits, &s, 4);
    put(bits, 4);
  }
  WriteBytes(path, b);
}

TEST(Sdk3Render, ADesignWithAnEmbeddedModuleLibraryRendersTheModulesOutput) {
  const fs::path dir =
      fs::temp_directory_path() / ("wavoric_sdk3_render_" + std::to_string(::getpid()));
  fs::create_directories(dir);

  // The module type, read from the library's XML as the design tool reads it; the design names
  // the library by a Windows path, as a design made on another machine does.
  wvdesigns::RegisterDesignModules();
  auto amp = wvtest::ReadTestModule3(u"WvTest Amp3", u"C:\\Modules\\Test_Module3_Plain");
  ASSERT_NE(amp, nullptr);
  const Module_Info3* amp_type = amp.get();
  if (GetModuleDatabase().FindModule(u"WvTest Amp3") == nullptr) {
    GetModuleDatabase().RegisterModule(std::move(amp));
    amp_type = static_cast<const Module_Info3*>(GetModuleDatabase().FindModule(u"WvTest Amp3"));
  }

  wvdesigns::GraphWriter g;
  g.SetTypeRecordWriter(u"WvTest Amp3", [amp_type](wvtools::DesignWriter& writer) {
    return wvtools::WriteModuleInfo3(writer, *amp_type);
  });
  g.BoundaryPin(u"In L", DR_IN, DT_AUDIO);
  g.BoundaryPin(u"Out L", DR_OUT, DT_AUDIO);
  const auto module = g.Add(u"WvTest Amp3", u"Amp");
  g.Connect(g.IoMod(), u"In L", module, u"Signal In");
  g.Connect(module, u"Signal Out", g.IoMod(), u"Out L");
  wvtools::DocumentHeaderRecord header;
  header.program_count = 1;
  header.embedded_files = {
      {u"C:\\Modules\\TEST_MODULE3_PLAIN.wvm", ReadBytes(wvtest::TestModule3Path())}};
  ASSERT_FALSE(header.embedded_files[0].second.empty());
  WriteBytes(dir / "design.wvd", g.Finish(header, {u"One"}, false));

  const fs::path plugin = dir / "Amp3Synth.so";
  const wvtest::ToolResult pack =
      wvtest::RunTool({BinaryDir() + "/tools/wavoric-pack", WAVORIC_TEMPLATE_PLUGIN,
                       (dir / "design.wvd").string(), "-o", plugin.string()},
                      dir);
  ASSERT_EQ(pack.exit_code, 0) << pack.err;

  const int rate = 44100;
  std::vector<float> input(3000);
  for (std::size_t i = 0; i < input.size(); ++i)
    input[i] = 0.001f * static_cast<float>(i % 700) - 0.3f;
  WriteMonoFloatWav(dir / "in.wav", input, rate);
  const wvtest::ToolResult render =
      wvtest::RunTool({BinaryDir() + "/tools/render/wavoric-render", plugin.string(), "-o",
                       (dir / "out.wav").string(), "--input", (dir / "in.wav").string()},
                      dir);
  ASSERT_EQ(render.exit_code, 0) << render.err;
  const wvtest::Audio audio = wvtest::ReadWav(dir / "out.wav");
  ASSERT_FALSE(audio.channels.empty());
  ASSERT_GE(audio.channels[0].size(), input.size());
  // The module's output: the input times the Gain pin's default, 0.5, sample for sample.
  for (std::size_t i = 0; i < input.size(); ++i) {
    ASSERT_EQ(audio.channels[0][i], input[i] * 0.5f) << i;
  }
  // The embedded library was written beside the plug-in, in its data folder.
  EXPECT_TRUE(fs::exists(dir / "Amp3Synth" / "TEST_MODULE3_PLAIN.wvm"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace sdk3_render_test
