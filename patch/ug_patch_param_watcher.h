// "WV Patch Parameter Watcher": watches the module outputs that are bound to patch parameters
// (a display module's "patchValue" output, say) and reports each change to its parameter, which
// stores it and tells the panel side (dsp_patch_parameter_base::OnPinChanged). The container makes
// one on first demand while the graph is built.
//
// Each watched output gets an input of its own here (input i + 3 belongs to watched parameter i),
// wired from the output. A change from a polyphonic module is reported for the voice named by
// "Voice/VirtualVoiceId" (a host control the patch manager drives), others for voice 0. The
// watcher's "MIDI Out" is wired to the "Hidden Input" of its container's "MIDI Automator Output",
// so that the watcher sorts ahead of it.
//
// Threads: AddWatchedParameter is set-up; everything else runs on the audio thread and never
// allocates. Never sleeps.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/midi_buffer.h"
#include "kit/module_kit.h"
#include "patch/dsp_patch_parameter.h"

class ug_patch_param_watcher : public kit::Module<ug_patch_param_watcher>,
                               public IPatchParameterWatcher {
 public:
  enum PinId { kMidiIn = 0, kMidiOut = 1, kVirtualVoiceId = 2, kFirstWatched = 3 };
  static const kit::ModuleType kType;

  ug_patch_param_watcher();

  // A clone watches the same parameters (its inputs are copies of the master's).
  std::unique_ptr<ug_base> Create() const override;
  void ListInterface(kit::PinList& pins) override;
  void OnPlugsCreated() override;
  // Notes which watched inputs a polyphonic module feeds.
  int Open() override;
  void OnPlugStateChange(SampleTime time, connector* wire, state_type state) override;

  // IPatchParameterWatcher: a new input of the bound output's datatype, wired from that output.
  // A parameter bound to no output is not watched.
  void AddWatchedParameter(dsp_patch_parameter_base* parameter) override;

  const std::vector<dsp_patch_parameter_base*>& Watched() const { return watched_; }
  std::int32_t GetVirtualVoiceId() const { return virtualVoiceId_; }

 private:
  midi_output midiOut_;
  std::int32_t virtualVoiceId_ = 0;
  std::vector<dsp_patch_parameter_base*> watched_;
  // One per watched input: its source module is polyphonic. Sized with watched_.
  std::vector<std::uint8_t> polyphonicSource_;
};
