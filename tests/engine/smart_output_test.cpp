/*
 * Drives a smart_output through an audio pin and reads the samples it leaves in the pin's buffer.
 * A test sets a target and a ramp length, calls Run a block at a time, and checks the curve, the
 * hold after it and whether the module may sleep. The driver carries its ramp and hold from run to
 * run, so the number of Run calls matters, including the first, which settles the initial value.
 */
#include "engine/smart_output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/ug_base.h"
#include "tests/support/module_bench.h"

namespace smart_output_test {
namespace {

// A module with one audio output driven by a smart_output, and a listener wired to it that
// records the streaming events it receives.
struct Rig {
  explicit Rig(int curve, int block = 32)
      : bench(block), source(&bench.Engine()), listener(&bench.Engine()), driver(curve, 0) {
    out = source.AddPlug(std::make_unique<UPlug>(&source, DR_OUT, DT_AUDIO));
    out->CreateValueStorage(block);
    in = listener.AddPlug(std::make_unique<UPlug>(&listener, DR_IN, DT_AUDIO));
    in->CreateValueStorage(block);
    source.ConnectPlugs(out, in);
    driver.Init(out);
  }
  // Starts at buffer position 0 and overwrites the previous block, so count must not exceed the
  // block size given to the constructor. The flag starts true, and the driver clears it while it
  // still has samples to write.
  std::vector<float> Run(int count) {
    bool can_sleep = true;
    driver.Process(0, count, can_sleep);
    last_can_sleep = can_sleep;
    return std::vector<float>(out->GetSamplePtr(), out->GetSamplePtr() + count);
  }
  wvtest::ModuleBench bench;
  ug_base source;
  ug_base listener;
  smart_output driver;
  UPlug* out = nullptr;
  UPlug* in = nullptr;
  bool last_can_sleep = true;
};

TEST(SmartOutput, JumpLandsOnTheFirstSampleThenHoldsOneSubBlock) {
  Rig rig(smart_output::kLinear);
  rig.Run(32);  // the initial 0
  rig.driver.SetValueRamped(0, 0.7f, 0);
  const auto samples = rig.Run(32);
  for (float s : samples) EXPECT_EQ(s, 0.7f);
  EXPECT_FALSE(rig.last_can_sleep);
  EXPECT_TRUE(rig.driver.IsHolding());
  rig.Run(32);  // the hold fills one more sub-block...
  EXPECT_FALSE(rig.last_can_sleep);
  rig.Run(32);  // ...and then writes nothing
  EXPECT_TRUE(rig.last_can_sleep);
}

TEST(SmartOutput, CubicRampEndsOnTargetAndIsSymmetric) {
  for (int n : {4, 9, 31}) {
    Rig rig(smart_output::kCubic);
    rig.Run(32);
    rig.driver.SetValueRamped(0, 1.0f, n);
    const auto samples = rig.Run(32);
    // A ramp of n samples reaches its target on sample n, which is index n - 1.
    EXPECT_EQ(samples[static_cast<std::size_t>(n - 1)], 1.0f) << n;
    for (int k = 1; k < n; ++k) {
      // smoothstep(k/n) + smoothstep((n-k)/n) = 1
      EXPECT_NEAR(
          samples[static_cast<std::size_t>(k - 1)] + samples[static_cast<std::size_t>(n - k - 1)],
          1.0f, 1e-5f)
          << n << " " << k;
    }
    for (int k = 1; k < n; ++k)
      EXPECT_LE(samples[static_cast<std::size_t>(k - 1)], samples[static_cast<std::size_t>(k)]);
    EXPECT_EQ(samples[31], 1.0f);
  }
}

TEST(SmartOutput, RampAcrossRunsKeepsGoingAndSameTargetWhileHoldingIsIgnored) {
  Rig rig(smart_output::kLinear);
  rig.Run(32);
  // The 48 steps span two runs: index 31 of the first is step 32, and indexes 14 and 15 of the
  // second are steps 47 and 48.
  rig.driver.SetValueRamped(0, 1.0f, 48);
  auto first = rig.Run(32);
  EXPECT_NEAR(first[31], 32.0f / 48.0f, 1e-5f);
  auto second = rig.Run(32);
  EXPECT_NEAR(second[14], 47.0f / 48.0f, 1e-5f);
  EXPECT_EQ(second[15], 1.0f);
  // Two more runs let the hold finish, so the driver is idle before the target is repeated.
  rig.Run(32);
  rig.Run(32);
  ASSERT_TRUE(rig.last_can_sleep);
  rig.driver.SetValue(0, 1.0f);  // unchanged target: still holding, nothing to do
  rig.Run(32);
  EXPECT_TRUE(rig.last_can_sleep);
}

}  // namespace

}  // namespace smart_output_test
