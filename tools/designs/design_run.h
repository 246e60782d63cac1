// A design played offline the way the plug-in plays it: the design bytes scrambled into the .dat
// file beside a plug-in path in a temporary folder, loaded by the VST application
// (CWavoricAppVST), its engine started on the top container, and host blocks run inside
// EngineBlockScope under ScopedFpuGuard. Notes go in through the design's "MIDI In" at exact
// samples; the two "Voice Combiner" outputs are read after each block.
//
// One thread plays the roles of host and audio thread, one block at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/module_registry.h"
#include "shell/wavoric_app.h"

class ug_base;
class ug_midi_in;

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

  // False when the design did not load, the engine did not start, or it lacks its "MIDI In" or
  // its two outputs; Error() says which.
  bool Ready() const { return error_.empty(); }
  const std::string& Error() const { return error_; }
  CWavoricAppVST& App() { return app_; }
  int HostBlock() const { return host_block_; }
  std::int64_t Frame() const { return frame_; }
  // Messages the "MIDI In" queue had no room for.
  std::int64_t DroppedEvents() const;

  // Runs one host block, queuing first the events of `events` (sorted by frame) that fall in it,
  // from `*next` on (advanced past them). When `left`/`right` are given and the host block is the
  // engine's sub-block, they receive the block's output. False when the engine did not run.
  bool RunBlock(const std::vector<MidiEvent>& events, std::size_t* next, float* left = nullptr,
                float* right = nullptr);
  // Runs host blocks for `frames` samples (rounded up to whole blocks), playing `events` (frames
  // counted from the start of this render);
  // answers both outputs (host block equal to the sub-block) or empty channels when the engine
  // stopped.
  std::vector<std::vector<float>> Render(std::int64_t frames, const std::vector<MidiEvent>& events);

 private:
  std::filesystem::path dir_;
  ModuleDatabase registry_;
  CWavoricAppVST app_;
  int host_block_;
  std::int64_t frame_ = 0;
  ug_midi_in* midi_ = nullptr;
  std::vector<ug_base*> outputs_;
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
