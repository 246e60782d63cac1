// "WV Patch Automator": decodes the MIDI that reaches its "MIDI In" into automation events for
// the DSP-side patch manager that serves it (see patch_automator_decoder.h for the rules): notes
// become per-voice gate, pitch and velocity values, controllers 14-bit controller, RPN and NRPN
// values, bend, polyphonic pressure and one SysEx form their own ids, program changes select
// patches (SetPatch) and the universal voice-release SysEx frees a key's voice. Each event is
// stamped with the message's sample time. The MIDI channel ("setc", through the root container)
// is stored but does not filter the decoding.
//
// When "Send All On Patch Change" is on, opening the engine applies the current patch once, so
// that the program change and every value that is not polyphonic go out as MIDI at start.
//
// The type is registered from its static record (no built-in pins: its pins are the record's,
// bound by BindPlugVariable); ListInterface declares the same pins for clones and lookups by
// name. "Channel" binds no member. MIDI Out and Hidden Output carry nothing: they place the
// module in the sort order of the modules wired to them.
//
// Threads: set-up (OnPlugsCreated) makes the decoder with the plug-in's number of programs, which
// stays fixed for the instance; everything else runs on the audio thread and never allocates.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/midi_buffer.h"
#include "engine/ug_container.h"
#include "kit/ug_midi_device.h"

class ModuleDatabase;
class PatchAutomatorDecoder;
class dsp_patch_manager;

class ug_patch_automator : public kit::Module<ug_patch_automator, ug_midi_device>,
                           public IMidiChannelUser {
 public:
  enum PinId { kChannel = 0, kMidiIn = 1, kMidiOut = 2, kHiddenOutput = 3, kSendAll = 4 };
  static const kit::ModuleType kType;
  // Registers the type's static record (the form that lists it on the structure view).
  static bool Register(ModuleDatabase& registry);

  ug_patch_automator();
  ~ug_patch_automator() override;

  void ListInterface(kit::PinList& pins) override;
  void BindPlugVariable(int pin_id, UPlug* plug) override;
  // Makes the decoder: the number of programs comes from the plug-in (128 when the engine has no
  // program state to ask).
  void OnPlugsCreated() override;
  // Sleeps between messages; finds its patch manager; with "Send All On Patch Change" on, applies
  // the current patch.
  int Open() override;
  // A program change that the next event the module takes (at the same sample or later) follows
  // with a program change of its own, on any channel, gives way to it: every channel chooses the
  // one program, and nothing comes between the two, so only the last of a run is built (the
  // program changes of a MIDI file's channels, a host's flood before a block). Other events go
  // to ug_midi_device.
  void HandleEvent(WavoricEvent* event) override;
  void OnMidiData(int length, const std::uint8_t* bytes) override;

  // IMidiChannelUser.
  void SetMidiChannel(int channel) override { midiChannel = static_cast<std::int16_t>(channel); }

  bool SendAllOnPatchChange() const { return sendAll_; }
  // Null before the module is set up.
  const PatchAutomatorDecoder* Decoder() const { return decoder_.get(); }

 private:
  // The value "Send All On Patch Change" holds from time 0: a design default reaches the pin as
  // an event at time 0, after Open, so Open reads it where it waits (the driving output).
  bool StartingSendAll() const;
  // A MIDI event the decoder makes a program change of.
  bool SelectsProgram(const WavoricEvent& event) const;

  midi_output midiOut_;
  midi_output hiddenOut_;
  bool sendAll_ = false;
  std::unique_ptr<PatchAutomatorDecoder> decoder_;
  dsp_patch_manager* manager_ = nullptr;
};
