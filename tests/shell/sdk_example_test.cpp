// The SDK's example module as an author meets it: sdk/ copied alone into a folder of its own and
// the example built there as a standalone CMake project; the library exports its entries and the
// marker only (not a helper an author left non-static), and so do the README's build lines, for C
// and for a library with C++ helpers (which then also unloads);
// embedded in a design stamped by wavoric-pack, the plug-in rendered by wavoric-render multiplies
// its input by the gain.
#include <dlfcn.h>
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

// The README's CMake blocks, in order, "path/to/sdk" standing for `sdk`.
std::vector<std::string> ReadmeCmakeBlocks(const fs::path& sdk) {
  std::ifstream in(sdk / "README.md");
  const std::string readme{std::istreambuf_iterator<char>(in), {}};
  std::vector<std::string> blocks;
  for (std::size_t at = readme.find("```cmake\n"); at != std::string::npos;
       at = readme.find("```cmake\n", at)) {
    const std::size_t end = readme.find("```", at + 9);
    if (end == std::string::npos) break;
    std::string lines = readme.substr(at + 9, end - at - 9);
    for (std::size_t p = lines.find("path/to/sdk"); p != std::string::npos;
         p = lines.find("path/to/sdk", p)) {
      lines.replace(p, 11, sdk.string());
    }
    blocks.push_back(std::move(lines));
    at = end + 3;
  }
  return blocks;
}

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

  // The README's build lines do the same for a project of the author's own: its C lines, and
  // its C++ lines for a library with C++ helpers (which instantiate the C++ library's templates,
  // visible whatever the presets say): their exports are the entries and the marker, and the
  // library unloads.
  const std::vector<std::string> readme_blocks = ReadmeCmakeBlocks(sdk);
  ASSERT_EQ(readme_blocks.size(), 2u);
  const fs::path own = folder_ / "own";
  fs::create_directories(own);
  fs::copy_file(sdk / "examples" / "gain" / "gain.c", own / "gain.c");
  std::ofstream(own / "CMakeLists.txt")
      << "cmake_minimum_required(VERSION 3.16)\nproject(own_gain C)\n"
      << readme_blocks[0];
  EXPECT_EQ(build_and_list_exports(own, folder_ / "own-build"), entries);
  const fs::path own_cxx = folder_ / "own-cxx";
  fs::create_directories(own_cxx);
  fs::copy_file(sdk / "examples" / "gain" / "gain.c", own_cxx / "gain.c");
  std::ofstream(own_cxx / "helpers.cpp")
      << "#include <string>\n#include <vector>\n"
      << "int gain_label_length(int x);\n"
      << "int gain_label_length(int x) {\n"
      << "  std::vector<std::string> labels{std::to_string(x), std::to_string(x * 2)};\n"
      << "  return static_cast<int>(labels[0].size() + labels[1].size());\n}\n";
  std::ofstream(own_cxx / "CMakeLists.txt")
      << "cmake_minimum_required(VERSION 3.16)\nproject(own_gain C CXX)\n"
      << readme_blocks[1];
  EXPECT_EQ(build_and_list_exports(own_cxx, folder_ / "own-cxx-build"), entries);
  const std::string cxx_library = (folder_ / "own-cxx-build" / "gain.wvm").string();
  void* handle = dlopen(cxx_library.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  dlclose(handle);
  void* still = dlopen(cxx_library.c_str(), RTLD_NOW | RTLD_NOLOAD);
  EXPECT_EQ(still, nullptr) << "the library stays loaded after it was closed";
  if (still != nullptr) dlclose(still);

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
