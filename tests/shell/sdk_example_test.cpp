// The SDK's example module as an author meets it: sdk/ copied alone into a folder of its own and
// the example built there as a standalone CMake project; the library exports its entries and the
// marker only (not a helper an author left non-static), and so does the README's build line;
// embedded in a design stamped by wavoric-pack, the plug-in rendered by wavoric-render multiplies
// its input by the gain.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/module_registry.h"
#include "platform/text/codepage.h"
#include "shell/register_plugin_types.h"
#include "tests/shell/shell_designs.h"
#include "tests/support/measure.h"
#include "tests/support/wav_reader.h"

namespace sdk_example_test {
namespace {

namespace fs = std::filesystem;

using Output = wvtest::ShellOutput;
Output RunCommand(const std::string& command) { return wvtest::Shell(command); }

class SdkExample : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("wavoric-sdk-example-" + std::to_string(getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

TEST_F(SdkExample, BuildsFromTheSdkAloneAndRendersInputTimesGain) {
  // The SDK folder alone: nothing else of the project is in reach of the build.
  const fs::path sdk = folder_ / "sdk";
  fs::copy(fs::path(WAVORIC_SDK_DIR), sdk, fs::copy_options::recursive);
  // An author's helper shared between sources is not static: the build line hides it.
  {
    std::ofstream source(sdk / "examples" / "gain" / "gain.c", std::ios::app);
    source << "\nint gain_shared_helper(int x);\nint gain_shared_helper(int x) { return x + 1; }\n";
  }
  const auto build_and_list_exports = [](const fs::path& source, const fs::path& build) {
    const Output built =
        RunCommand(std::string(WAVORIC_CMAKE_COMMAND) + " -S " + source.string() + " -B " +
                   build.string() + " -DCMAKE_C_FLAGS='-Wall -Wextra -Werror' && " +
                   WAVORIC_CMAKE_COMMAND + " --build " + build.string());
    EXPECT_EQ(built.status, 0) << built.text;
    std::set<std::string> exported;
    std::istringstream symbols(
        RunCommand("nm -D --defined-only " + (build / "gain.wvm").string()).text);
    for (std::string line; std::getline(symbols, line);) {
      exported.insert(line.substr(line.rfind(' ') + 1));
    }
    return exported;
  };
  const std::set<std::string> entries{"getModuleProperties", "makeModule", "wvm_abi_marker"};

  // Its exports: the two entries and the marker, not the helper.
  const fs::path build = folder_ / "build";
  EXPECT_EQ(build_and_list_exports(sdk / "examples" / "gain", build), entries);
  const fs::path library = build / "gain.wvm";
  ASSERT_TRUE(fs::exists(library));

  // The README's build lines do the same for a project of the author's own.
  std::ifstream readme_in(sdk / "README.md");
  const std::string readme{std::istreambuf_iterator<char>(readme_in), {}};
  const std::size_t block = readme.find("```cmake\n");
  ASSERT_NE(block, std::string::npos);
  const std::size_t block_end = readme.find("```", block + 9);
  ASSERT_NE(block_end, std::string::npos);
  std::string lines = readme.substr(block + 9, block_end - block - 9);
  const std::size_t sdk_path = lines.find("path/to/sdk");
  ASSERT_NE(sdk_path, std::string::npos);
  lines.replace(sdk_path, 11, sdk.string());
  const fs::path own = folder_ / "own";
  fs::create_directories(own);
  fs::copy_file(sdk / "examples" / "gain" / "gain.c", own / "gain.c");
  std::ofstream(own / "CMakeLists.txt")
      << "cmake_minimum_required(VERSION 3.16)\nproject(own_gain C)\n"
      << lines;
  EXPECT_EQ(build_and_list_exports(own, folder_ / "own-build"), entries);

  // Registered here for the design writer (which lists its pins), embedded in the design for
  // the plug-in.
  RegisterPluginTypes();
  GetModuleDatabase().LoadModuleFile(u"", u"gain.wvm", wv::Utf8ToUtf16(library.string()));
  ASSERT_NE(GetModuleDatabase().FindModule(u"WvExample Gain"), nullptr);
  wvdesigns::GraphWriter g;
  const float gains[2] = {0.5f, -1.75f};
  const std::pair<const char16_t*, const char16_t*> roads[] = {{u"In L", u"Out L"},
                                                               {u"In R", u"Out R"}};
  for (int k = 0; k < 2; ++k) {
    g.BoundaryPin(roads[k].first, DR_IN, DT_AUDIO);
    g.BoundaryPin(roads[k].second, DR_OUT, DT_AUDIO);
    const auto gain = g.Add(u"WvExample Gain", roads[k].first);
    g.Set(gain, u"Gain", static_cast<double>(gains[k]));
    g.Connect(g.IoMod(), roads[k].first, gain, u"Signal");
    g.Connect(gain, u"Output", g.IoMod(), roads[k].second);
  }
  wvtools::DocumentHeaderRecord header;
  header.program_count = 1;
  std::ifstream in(library, std::ios::binary);
  header.embedded_files = {{u"gain.wvm", {std::istreambuf_iterator<char>(in), {}}}};
  std::string said;
  const std::string plugin = wvtest::StampDesign(
      WAVORIC_PACK_PATH, WAVORIC_PLUGIN_PATH, g.Finish(header, {}, false), folder_, "gain", &said);
  ASSERT_FALSE(plugin.empty()) << said;

  // A streaming left channel; a right one that holds still after a short ramp (the module
  // sleeps there and its output holds).
  constexpr int kRate = 44100;
  constexpr int kFrames = 20000;
  std::vector<float> left(kFrames), right(kFrames, 0.25f);
  for (int i = 0; i < kFrames; ++i) {
    left[i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 440.0 * i / kRate));
    if (i < 1000) right[i] = 0.25f * static_cast<float>(i) / 1000.0f;
  }
  std::string error;
  ASSERT_TRUE(wvtest::WriteWav((folder_ / "in.wav").string(), {left, right}, kRate, &error))
      << error;
  const Output rendered =
      RunCommand(std::string(WAVORIC_RENDER_PATH) + " " + plugin + " -o " +
                 (folder_ / "out.wav").string() + " --input " + (folder_ / "in.wav").string());
  ASSERT_EQ(rendered.status, 0) << rendered.text;
  EXPECT_EQ(rendered.text.find("Can't"), std::string::npos) << rendered.text;
  const wvtest::Audio audio = wvtest::ReadWav(folder_ / "out.wav");
  ASSERT_EQ(audio.channels.size(), 2u);
  ASSERT_GE(audio.channels[0].size(), static_cast<std::size_t>(kFrames));
  const std::vector<float>* inputs[2] = {&left, &right};
  for (int k = 0; k < 2; ++k) {
    for (int i = 0; i < kFrames; ++i) {
      ASSERT_NEAR(audio.channels[k][i], (*inputs[k])[i] * gains[k], 1e-6) << k << " at " << i;
    }
  }
}

}  // namespace
}  // namespace sdk_example_test
