// libFuzzer target for the lane roads (scripts/fuzz lanes; tests/fuzz): the bytes choose a
// voice count (1 to 128), a host block and a note script (see MakeLaneScript), and the reference
// patch plays it from a fresh load on each road: one clone at a time, lanes of 4 (SSE2) and lanes
// of 8 (AVX2, where the processor has it). A finding is an output that differs in any bit between
// the roads, or a voice that is not silent and asleep once every note has ended.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "tests/support/lane_roads.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr int kVoices[] = {1, 2, 3, 4, 5, 7, 8, 9, 12, 16, 17, 31, 52, 60, 64, 65, 128};
  static constexpr int kBlocks[] = {1, 7, 32, 64, 100, 441, 512, 4096};
  wvtest::LaneChoices choices(data, size);
  const int voices = kVoices[choices.Below(static_cast<int>(std::size(kVoices)))];
  // Host blocks of one sample cost a block's work per sample: only with short scripts.
  const int host_block = kBlocks[choices.Below(static_cast<int>(std::size(kBlocks)))];
  const bool restrike_held = choices.Below(2) == 1;
  const wvtest::LaneScript script =
      wvtest::MakeLaneScript(choices, voices, host_block, host_block == 1 ? 4 : 48, restrike_held);
  wvtest::LaneRoads roads(voices, host_block);
  if (!roads.Error().empty()) {
    std::fprintf(stderr, "lane roads: %s\n", roads.Error().c_str());
    std::abort();
  }
  const wvtest::LaneOutcome outcome = roads.Play(script);
  bool fault = outcome.differing_road >= 0;
  if (fault) {
    std::fprintf(stderr, "lane roads: %s first differs from the per-clone road at frame %lld\n",
                 wvtest::LaneRoadName(outcome.differing_road),
                 static_cast<long long>(outcome.first_difference));
  }
  for (int road = 0; road < wvtest::kLaneRoads; ++road) {
    if (!wvtest::LaneRoadAvailable(road)) continue;
    if (!outcome.ran[road] || !outcome.awake[road].empty()) {
      std::fprintf(stderr, "lane roads: %s: %s\n", wvtest::LaneRoadName(road),
                   outcome.awake[road].c_str());
      fault = true;
    }
  }
  if (fault) {
    std::fprintf(stderr, "lane roads: %s\n", script.Describe().c_str());
    std::abort();
  }
  return 0;
}
