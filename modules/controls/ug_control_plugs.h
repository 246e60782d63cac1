// "Control Plugs": the run-time side of the module that shows its inputs on the panel. Its pins
// come from the design's auto-duplicating pins. Audio inputs (from the second pin on) are
// averaged over about 1000 samples and checked ten times a second while any streams; text
// inputs are sent to the panel as "updt" messages; any other input asks for a refresh. After the
// inputs go static the module runs two more checks and sleeps.
//
// Threads: audio thread once open. The panel reads the watched values (TakeWatched) on its own
// thread while the audio thread writes them: each value it reads is an atomic. The watched list
// is sized while the graph is built and never resized afterwards.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "kit/module_kit.h"

class ug_control_plugs : public kit::Module<ug_control_plugs> {
 public:
  // One watched audio input.
  struct Watched {
    const float* samples = nullptr;  // the input's sample block
    float average = 0.0f;            // audio thread only
    std::atomic<float> lastSent{0.0f};
    std::atomic<bool> changed{false};
    int pinIndex = 0;
  };

  static const kit::ModuleType kType;

  void ListInterface(kit::PinList& pins) override;
  // Every pin gets its storage (not only the audio ones); the watched records are made here.
  void OnPlugsCreated() override;
  int Open() override;
  void OnPlugStateChange(SampleTime time, connector* wire, state_type state) override;

  void ProcessAveraging(int buffer_offset, int sample_count);
  void Check();

  // Panel side: the value last published for watched record `i` and whether it changed since the
  // previous call. False for an index outside the list.
  bool TakeWatched(int i, float& value, bool& changed);
  int WatchedCount() const { return static_cast<int>(watched_.size()); }
  float GetAverage(int i) const { return watched_[i]->average; }
  int GetCheckPeriod() const { return checkPeriod_; }
  bool IsCheckScheduled() const { return checkScheduled_; }

 private:
  bool allStatic_ = true;
  bool stopAfterCheck_ = false;
  bool checkScheduled_ = false;
  int checkPeriod_ = 1;
  std::vector<std::unique_ptr<Watched>> watched_;
};
