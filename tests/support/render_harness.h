// The render harness: a design run through the application and the host audio modules ("VST
// Input", "VST Output") by a small host loop of its own, without the VST 2 layer. The loop plays
// the effect's part: it gives the engine a host bridge, hands each block's host buffers to the
// two modules, feeds the timed MIDI that falls in the block to "VST Input" and collects what
// "VST Output" timed before the block's end. For tests and benchmarks of whole designs.
//
// One thread: the caller's, which acts as the GUI and, for each block, as the audio thread.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

class CContainer;
class CUG;

namespace wvtest {

// A MIDI message (short, or whole SysEx) at an absolute sample position.
struct HarnessMidi {
  std::int64_t sample = 0;
  std::vector<std::uint8_t> bytes;
  bool operator==(const HarnessMidi&) const = default;
};

struct RenderRequest {
  std::span<const std::uint8_t> design;  // a whole document (header and tree)
  float sample_rate = 44100.0f;
  int block_size = 512;  // the host's block; the last block may be shorter
  std::int64_t frames = 0;
  // One buffer per host input channel, each at least `frames` long (fewer channels get silence).
  std::vector<std::vector<float>> inputs;
  std::vector<HarnessMidi> midi_in;  // in time order
  // Runs on the loaded design after the host audio modules are wired (finishes small designs in
  // memory), as the effect's design source does.
  std::function<void(CContainer& top, CUG& vst_in, CUG& vst_out)> complete;
  // After every block, an idle pass as the plug-in's timer runs it: the engine's message boxes
  // reach the notifier and its refresh requests the design objects.
  bool idle_passes = false;
};

struct RenderResult {
  bool ok = false;
  std::string error;
  int input_channels = 0;
  std::vector<std::vector<float>> outputs;  // one per host output channel, `frames` long
  std::vector<HarnessMidi> midi_out;        // what the design sent the host
};

RenderResult RenderDesign(const RenderRequest& request);

}  // namespace wvtest
