// The render harness on a pass-through and MIDI-through design (completed in memory): every
// sample and message comes back where it went in, at host blocks that split the render
// unevenly, and a design that does not load is answered with an error.
#include "tests/support/render_harness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/shell/shell_designs.h"

namespace render_harness_test {
namespace {

using wvtest::HarnessMidi;

std::vector<float> Ramp(std::int64_t frames, float scale) {
  std::vector<float> out(static_cast<std::size_t>(frames));
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = scale * static_cast<float>(static_cast<int>(i * 7919 % 2001) - 1000) / 1000.0f;
  }
  return out;
}

// Beside the root container (completed in memory), and through the root container's own pins and
// its "IO Mod" (a stored design; its wires cross the boundary both ways, which is no loop).
struct Road {
  const char* name;
  std::vector<std::uint8_t> (*design)();
  void (*complete)(CContainer&, CUG&, CUG&);
};
class RenderHarnessRoads : public testing::TestWithParam<Road> {};

TEST_P(RenderHarnessRoads, PassThroughReturnsAudioAndMidiAsTheyWentIn) {
  const std::vector<std::uint8_t> design = GetParam().design();
  std::vector<std::uint8_t> sysex(100, 0x11);
  sysex.front() = 0xF0;
  sysex.back() = 0xF7;
  const std::vector<HarnessMidi> midi = {{0, {0x90, 60, 100}},  {17, {0xC0, 5}},
                                         {440, {0x80, 60, 0}},  {441, sysex},
                                         {4095, {0xB0, 7, 99}}, {4999, {0x90, 61, 1}}};
  const std::int64_t frames = 5000;
  for (const float rate : {44100.0f, 48000.0f}) {
    for (const int block : {1, 7, 441, 4096}) {
      SCOPED_TRACE(testing::Message() << "rate " << rate << ", block " << block);
      wvtest::RenderRequest request;
      request.design = design;
      request.sample_rate = rate;
      request.block_size = block;
      request.frames = frames;
      request.inputs = {Ramp(frames, 0.5f), Ramp(frames, -0.25f)};
      request.midi_in = midi;
      request.complete = GetParam().complete;
      const wvtest::RenderResult result = wvtest::RenderDesign(request);
      ASSERT_TRUE(result.ok) << result.error;
      EXPECT_EQ(result.input_channels, 2);
      ASSERT_GE(result.outputs.size(), 2u);
      EXPECT_EQ(result.outputs[0], request.inputs[0]);
      EXPECT_EQ(result.outputs[1], request.inputs[1]);
      EXPECT_EQ(result.midi_out, midi);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Roads, RenderHarnessRoads,
    testing::Values(Road{"BesideTheRoot", &wvtest::RootDesign, &wvtest::PassThrough},
                    Road{"ThroughTheRoot", &wvtest::ThroughRootDesign, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RenderHarness, ADesignThatDoesNotLoadIsAnError) {
  const std::vector<std::uint8_t> garbage = {1, 2, 3, 4, 5};
  wvtest::RenderRequest request;
  request.design = garbage;
  request.frames = 64;
  const wvtest::RenderResult result = wvtest::RenderDesign(request);
  EXPECT_FALSE(result.ok);
  EXPECT_FALSE(result.error.empty());
  EXPECT_TRUE(result.outputs.empty());
}

}  // namespace
}  // namespace render_harness_test
