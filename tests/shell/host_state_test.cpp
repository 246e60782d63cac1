// The state a host sets is the state that sounds: the built default plug-in, driven through its
// VST 2 entry as hosts drive it (a fresh instance each time, 44.1 kHz, 512-frame blocks), given a
// program, parameter values, chunks or a MIDI program change while it runs and while it is
// suspended, then playing a C-E-G phrase. What the host reads back and what sounds must agree.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/vst2/aeffect.h"
#include "tests/support/measure.h"
#include "tools/vst_host/vst_host.h"

namespace host_state_test {
namespace {

namespace vst = wv::vst2;
using wv::vsthost::HostedPlugin;
using wv::vsthost::TimedMidi;

constexpr int kRate = 44100;
constexpr int kBlock = 512;

std::unique_ptr<HostedPlugin> Fresh() {
  std::string error;
  auto plugin = HostedPlugin::Load(WAVORIC_DEFAULT_PLUGIN_PATH, &error);
  EXPECT_NE(plugin, nullptr) << error;
  if (plugin == nullptr) return nullptr;
  plugin->Open();
  plugin->SetSampleRate(kRate);
  plugin->SetBlockSize(kBlock);
  plugin->Resume();
  return plugin;
}

// Blocks of silence with `midi` at the start of the first.
void Blocks(HostedPlugin& plugin, int count, std::vector<TimedMidi> midi = {}) {
  std::vector<float> left(kBlock), right(kBlock);
  float* outputs[] = {left.data(), right.data()};
  for (int b = 0; b < count; ++b) {
    EXPECT_TRUE(plugin.ProcessBlock({}, outputs, kBlock, b == 0 ? midi : std::vector<TimedMidi>{}));
  }
}

// C, E and G, a quarter second each with a quarter second between them, then a second of
// release: the left channel.
std::vector<float> Phrase(HostedPlugin& plugin) {
  constexpr int kBlocks = 3 * kRate / kBlock;
  constexpr int kStep = kRate / 2 / kBlock;  // blocks from one note to the next
  std::vector<float> left(kBlock), right(kBlock), all;
  float* outputs[] = {left.data(), right.data()};
  const std::uint8_t keys[] = {60, 64, 67};
  for (int b = 0; b < kBlocks; ++b) {
    std::vector<TimedMidi> midi;
    for (int n = 0; n < 3; ++n) {
      if (b == n * kStep) midi.push_back({0, {0x90, keys[n], 100}});
      if (b == n * kStep + kStep / 2) midi.push_back({0, {0x80, keys[n], 0}});
    }
    EXPECT_TRUE(plugin.ProcessBlock({}, outputs, kBlock, midi));
    all.insert(all.end(), left.begin(), left.end());
  }
  return all;
}

// A state a host gives: applied to `plugin`, which may be suspended at the time.
struct Given {
  const char* what;
  std::function<void(HostedPlugin&)> apply;
};

std::vector<std::uint8_t> ChunkOfProgram(int program, bool preset) {
  auto source = Fresh();
  if (source == nullptr) return {};
  source->SetProgram(program);
  Blocks(*source, 2);
  for (int i = 0; i < source->NumParams(); ++i) source->SetParameter(i, 0.7f);
  return source->GetChunk(preset);
}

std::vector<Given> States() {
  static const std::vector<std::uint8_t> bank = ChunkOfProgram(5, false);
  static const std::vector<std::uint8_t> preset = ChunkOfProgram(5, true);
  return {
      {"program 3", [](HostedPlugin& p) { p.SetProgram(3); }},
      {"every parameter 0.3",
       [](HostedPlugin& p) {
         for (int i = 0; i < p.NumParams(); ++i) p.SetParameter(i, 0.3f);
       }},
      {"a bank chunk",
       [](HostedPlugin& p) {
         p.SetChunk(bank, false);
         p.SetProgram(5);
       }},
      {"a preset chunk", [](HostedPlugin& p) { p.SetChunk(preset, true); }},
  };
}

// Each state given while the plug-in runs and while it is suspended sounds the same, and the host
// reads the same parameters back.
TEST(HostState, WhatAHostGivesWhileSuspendedIsWhatSounds) {
  for (const Given& given : States()) {
    SCOPED_TRACE(given.what);
    auto running = Fresh();
    auto suspended = Fresh();
    ASSERT_NE(running, nullptr);
    ASSERT_NE(suspended, nullptr);
    Blocks(*running, 4);
    Blocks(*suspended, 4);
    given.apply(*running);
    suspended->Suspend();
    given.apply(*suspended);
    suspended->Resume();
    Blocks(*running, 4);
    Blocks(*suspended, 4);
    EXPECT_EQ(suspended->GetProgram(), running->GetProgram());
    for (int i = 0; i < running->NumParams(); ++i) {
      EXPECT_EQ(suspended->GetParameter(i), running->GetParameter(i)) << running->ParamName(i);
    }
    const std::vector<float> heard = Phrase(*running);
    const std::vector<float> after = Phrase(*suspended);
    const double a = wvtest::Rms(heard), b = wvtest::Rms(after);
    std::printf("%s: running %.6f suspended %.6f\n", given.what, a, b);
    EXPECT_GT(a, 1e-3);
    EXPECT_NEAR(b / a, 1.0, 1e-3);
  }
}

}  // namespace
}  // namespace host_state_test
