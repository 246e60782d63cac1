// "OS Command": each time "Trigger in" rises through the logic threshold (UpdateLogicState: above
// 1/3 after below 1/6) the "Command" text is run as a new process in the plug-in's folder, found
// at Open through the engine (IWvAudioMaster::GetPluginFolder).
//
// The audio thread only hands the text to the module's LaunchSlot (platform/system/
// process_launcher.h): one pending request per module, a trigger while one waits is dropped and
// counted; the launcher thread splits the text into words (no shell) and starts the program. The
// module never spawns, waits or allocates on the audio thread, and the host's current folder is
// never changed.
//
// The trigger's level survives sleep, so a trigger that stays high starts the command once; a new
// "Command" applies the rule to the same trigger sample again, which starts nothing unless the
// level changes. A level starts low at every Open, so a trigger held high starts again at each
// engine start.
#pragma once

#include <cstdint>
#include <string>

#include "engine/ug_generic_1_1.h"
#include "kit/module_kit.h"
#include "platform/system/process_launcher.h"

class ug_system_command : public kit::Module<ug_system_command, ug_generic_1_1> {
 public:
  enum PinId { kTriggerIn = 0, kCommand = 1 };
  static const kit::ModuleType kType;

  void ListInterface(kit::PinList& pins) override;
  // ug_generic_1_1::Open, then the slot joins the launcher with the plug-in folder.
  int Open() override;
  int Close() override;
  void OnPlugStateChange(SampleTime time, connector* wire, state_type state) override;
  // Scans "Trigger in" for the samples that change its level and checks each one there.
  void ProcessSamples(int offset, int count) override;
  // The level at the module's clock; a rise hands the command over.
  void CheckTrigger();

  // Requests dropped because one was still waiting (or the text did not fit).
  std::int64_t DroppedRequests() const { return slot_.Dropped(); }
  std::int64_t Requests() const { return requests_; }

 private:
  bool level_ = false;
  bool trigger_streaming_ = false;
  std::u16string command_;
  std::int64_t requests_ = 0;
  wv::LaunchSlot slot_;
};
