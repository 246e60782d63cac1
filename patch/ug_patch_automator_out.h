// "MIDI Automator Output": sends the patch memory's automation as MIDI on its "MIDI Out", so
// that modules wired to it follow the panel. The DSP-side parameters hand it each value they
// re-send (automation id, normalised value, SysEx template; see automation_midi.h for the
// messages), and the patch manager hands it program changes. The root container makes it when
// the design has a program memory, records it (ug_container::automatorOutput) beside the patch
// automator and wires the automator's output through it; the watcher's "MIDI Out" feeds its
// "Hidden Input" so that the watcher sorts ahead of it.
//
// What is sent when:
// - controllers, RPN and NRPN only while the module is open and "MIDI Out" has a wire;
// - nothing whose time lies before the last message sent (two values at one time both go out);
// - a value re-sent after a program change or a load (the origin flag) only when the container's
//   patch automator has "Send All On Patch Change" on;
// - program changes always with status 0xC0 (MIDI channel 1), everything else on the channel the
//   panel chose (max(channel, 0)).
// Messages carry the time they are given (a MIDI program change's sample), or the module's own
// sample time when that is later; the module is woken first, so that time is the engine's
// present. Between sends it is off the run list.
//
// "Channel" and "Send All On Patch Change" keep values of their own that nothing reads: the
// channel comes from the patch manager ("setc" and the container's Open).
//
// Audio thread once open; never allocates.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/midi_buffer.h"
#include "engine/ug_container.h"
#include "kit/module_kit.h"
#include "patch/dsp_patch_parameter.h"

class ug_patch_automator;

class ug_patch_automator_out : public kit::Module<ug_patch_automator_out>,
                               public IAutomationMidiOutput,
                               public IMidiChannelUser {
 public:
  enum PinId { kChannel = 0, kHiddenInput = 1, kMidiOut = 2, kHiddenOutput = 3, kSendAll = 4 };
  static const kit::ModuleType kType;

  void ListInterface(kit::PinList& pins) override;
  // Takes the "MIDI Out" plug and the container's patch automator, then sleeps until a send.
  int Open() override;

  // IMidiChannelUser.
  void SetMidiChannel(int channel) override { channel_ = static_cast<std::int16_t>(channel); }
  // IAutomationMidiOutput.
  void SendAutomation(SampleTime time, float normalized, int automation_id,
                      std::u16string_view sysex, bool origin_patch_change) override;
  void SendProgramChange(SampleTime time, int program) override;

  // Controller `controller` at `time` (99 or 101: parameter `number` selected, then data entry);
  // nothing for a negative controller, without a wire, while closed, or before the last send or
  // the module's clock.
  void SendController(SampleTime time, int controller, int number, float normalized);

  int GetMidiChannel() const { return channel_; }
  SampleTime LastSendTime() const { return lastSendTime_; }

 private:
  // Open, with a wire on "MIDI Out".
  bool ControllersGoOut() const;
  // Puts the module back on the run list (its clock then stands at the engine's present).
  void WakeForSend();

  midi_output midiOut_;
  midi_output hiddenOut_;
  UPlug* outPlug_ = nullptr;
  ug_patch_automator* patchAutomator_ = nullptr;
  SampleTime lastSendTime_ = 0;
  std::int16_t channel_ = -1;
};
