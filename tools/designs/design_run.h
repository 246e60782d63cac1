// A design played offline the way the plug-in plays it: the design bytes scrambled into the .dat
// file beside a plug-in path in a temporary folder, loaded by the VST application
// (CWavoricAppVST), its root container wired to "VST Input" and "VST Output" as the effect wires
// it, its engine started on the top container, and host blocks run inside EngineBlockScope under
// ScopedFpuGuard. Notes go in through "VST Input"'s MIDI output at exact samples; the two host
// output channels are read from "VST Output" after each block.
//
// One thread plays the roles of host and audio thread, one block at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/module_registry.h"
#include "kit/vst_io_bridge.h"
#include "shell/wavoric_app.h"

namespace wvdesigns {

struct MidiEvent {
  std::int64_t frame;  // from the start of the run
  std::uint8_t status;
  std::uint8_t key;
  std::uint8_t velocity;
};

class DesignRun {
 public:
  // Loads `design` and starts its engine at `rate` with host blocks of `host_block` samples.
  DesignRun(std::vector<std::uint8_t> design, float rate, int host_block);
  ~DesignRun();
  DesignRun(const DesignRun&) = delete;
  DesignRun& operator=(const DesignRun&) = delete;

  // False when the design did not load, the engine did not start, or it lacks host MIDI in or
  // two host outputs; Error() says which.
  bool Ready() const { return error_.empty(); }
  const std::string& Error() const { return error_; }
  CWavoricAppVST& App() { return app_; }
  int HostBlock() const { return host_block_; }
  std::int64_t Frame() const { return frame_; }

  // Runs one host block, sending first the events of `events` (sorted by frame) that fall in it,
  // from `*next` on (advanced past them), into "VST Input"'s MIDI output at their samples. When
  // `left`/`right` are given they receive the block's two host output channels. False when the
  // engine did not run.
  bool RunBlock(const std::vector<MidiEvent>& events, std::size_t* next, float* left = nullptr,
                float* right = nullptr);
  // Runs host blocks for `frames` samples (rounded up to whole blocks), playing `events` (frames
  // counted from the start of this render); answers both outputs, or empty channels when the
  // engine stopped.
  std::vector<std::vector<float>> Render(std::int64_t frames, const std::vector<MidiEvent>& events);

 private:
  // The application with the host bridge an effect would give it.
  class RunApp final : public CWavoricAppVST {
   public:
    ~RunApp() override { CloseAndDestroyEngine(); }
    IVstIoBridge* GetVstIoBridge() override { return &slots; }
    VstIoSlots slots;
  };

  std::filesystem::path dir_;
  ModuleDatabase registry_;
  RunApp app_;
  int host_block_;
  std::int64_t frame_ = 0;
  std::vector<float> scratch_;  // host output channels nobody reads
  std::string error_;
};

// Note-on and note-off events for notes at velocity 100, sorted by frame.
struct NoteSpan {
  double on_s;
  double off_s;
  int key;
};
std::vector<MidiEvent> NoteEvents(const std::vector<NoteSpan>& notes, float rate);

}  // namespace wvdesigns
