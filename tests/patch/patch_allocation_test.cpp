// No allocation on the audio thread for what a running patch memory does in steady state:
// fixed-size parameter changes (from MIDI controllers, from the panel's "ppc", from the host),
// their reports, program changes, and the decoding of controllers. The executable's counting
// allocator counts every allocation made on the audio thread while counting is on.
#include <gtest/gtest.h>

#include <memory>

#include "engine/sample_time.h"
#include "patch/dsp_patch_manager.h"
#include "patch/patch_automator_decoder.h"
#include "platform/system/gui_lock.h"
#include "tests/patch/counting_allocator.h"
#include "tests/patch/patch_engine.h"

namespace patch_allocation_test {
namespace {

using wvtest::Bytes;
using wvtest::PatchEngine;
using wvtest::ValueProbe;

TEST(PatchAllocationTest, SteadyStateChangesAndProgramChangesDoNotAllocate) {
  PatchEngine e;
  auto* probe = e.Add(std::make_unique<ValueProbe>());
  auto* level = e.Twin<DspParameterFloat>(kDspTypeFloat, 5000, probe, 128, 700);
  level->SetAutomationId(0x02000007);
  auto* choice_probe = e.Add(std::make_unique<ValueProbe>());
  auto* choice = e.Twin<DspParameterEnum>(kDspTypeEnum, 5001, choice_probe, 128, 701);
  choice->SetEnumList(u"Sine=0,Saw=1,Square=2,Noise=7");
  choice->SetAutomationId(0x0200004A);
  PatchAutomatorDecoder decoder(128);
  e.Start();

  const std::string ppc = Bytes().U8(0).I32(0).F32(3.0f).bytes;
  auto round = [&](int i) {
    const auto v = static_cast<std::uint8_t>(i % 128);
    const std::uint8_t midi[][3] = {{0xB0, 7, v},   {0xB0, 39, v}, {0xB0, 74, v}, {0xB0, 101, 0},
                                    {0xB0, 100, 0}, {0xB0, 6, v},  {0xB0, 38, v}, {0x90, 60, 100},
                                    {0x80, 60, 0},  {0xE0, v, v}};
    {
      wv::AudioThreadScope audio_thread;
      for (const auto& m : midi) decoder.Decode(e.engine.GetNow(), m, 3, *e.manager);
      const std::uint8_t program[2] = {0xC0, static_cast<std::uint8_t>(i % 4)};
      decoder.Decode(e.engine.GetNow(), program, 2, *e.manager);
      level->SetNormalized(static_cast<float>(i % 10) / 10.0f);
    }
    e.Send(5000, "ppc", ppc);  // from the panel's thread
    e.Run(PatchEngine::kServicePeriod);
    e.host.TakeFrames();  // the panel reads its queue
  };
  for (int i = 0; i < 8; ++i) round(i);  // pools and queues reach their working size

  const int changes = probe->changes;
  const int choice_changes = choice_probe->changes;
  wvtest::audio_allocations = 0;
  wvtest::audio_counting = true;
  for (int i = 0; i < 50; ++i) round(i);
  wvtest::audio_counting = false;
  EXPECT_EQ(wvtest::audio_allocations.load(), 0);
  EXPECT_GE(probe->changes, changes + 50) << "the work was done (one value per pin and instant)";
  EXPECT_GE(choice_probe->changes, choice_changes + 50);

  // The counter itself sees an allocation made on the audio thread.
  wvtest::audio_counting = true;
  {
    wv::AudioThreadScope audio_thread;
    auto made = std::make_unique<int>(1);
  }
  wvtest::audio_counting = false;
  EXPECT_EQ(wvtest::audio_allocations.load(), 1);
}

}  // namespace

}  // namespace patch_allocation_test
