/*
 * Turns parameter values and program numbers into MIDI messages on one output. SendAutomation
 * sorts a value by the kind in its automation id: controllers, RPN and NRPN go on to
 * SendController, while SysEx, bend and aftertouch are written directly. Both paths share
 * lastSendTime_, which keeps their messages in time order. Each send wakes the module before it
 * reads the clock, because a sleeping module's clock is behind the engine.
 */
#include "patch/ug_patch_automator_out.h"

#include <algorithm>

#include "engine/module_registry.h"
#include "kit/ug_midi_device.h"
#include "patch/automation_ids.h"
#include "patch/automation_midi.h"
#include "patch/ug_patch_automator.h"

namespace ug_patch_automator_out_cpp {
namespace {

// Writes each message into the "MIDI Out" wires at one sample time.
class OutputSink final : public IMidiMessageSink {
 public:
  OutputSink(const midi_output& out, SampleTime time) : out_(out), time_(time) {}
  void WriteMidi(const std::uint8_t* bytes, int length) override {
    out_.SendBytes(time_, bytes, length);
  }

 private:
  // Held by reference, so a sink must not outlive the module's output; each send makes its own on
  // the stack.
  const midi_output& out_;
  SampleTime time_;
};

}  // namespace
}  // namespace ug_patch_automator_out_cpp

// Pins.
void ug_patch_automator_out::ListInterface(kit::PinList& pins) {
  kit::Declare(pins,
               {
                   kit::EnumIn(u"Channel", nullptr, ug_midi_device::kChannelList,
                               IO_NON_LINEAR_AUDIO_IN | IO_IGNORE_PATCH_CHANGE)
                       .Default(u"0"),
                   kit::MidiIn(u"Hidden Input").Default(u"0"),
                   kit::MidiOut(u"MIDI Out", &midiOut_),
                   kit::MidiOut(u"Hidden Output", &hiddenOut_, IO_PRIVATE).Default(u"0"),
                   kit::BoolIn(u"Send All On Patch Change", nullptr, IO_MINIMISED).Default(u"0"),
               });
}

int ug_patch_automator_out::Open() {
  outPlug_ = GetPlug(kMidiOut);
  auto* container = dynamic_cast<ug_container*>(parent);
  // Either cast may give null, when the parent is no ug_container or its automator is absent or of
  // another class. SendAutomation then drops the values that a patch change re-sends.
  patchAutomator_ =
      container != nullptr ? dynamic_cast<ug_patch_automator*>(container->patchAutomator) : nullptr;
  SetProcess(&ug_base::SleepProcess);
  return ug_base::Open();
}

void ug_patch_automator_out::WakeForSend() {
  Wake();
  if (suspended) Resume();
}

bool ug_patch_automator_out::ControllersGoOut() const {
  return outPlug_ != nullptr && outPlug_->IsConnected() && (flags & UGF_OPEN) != 0;
}

void ug_patch_automator_out::SendController(SampleTime time, int controller, int number,
                                            float normalized) {
  if (controller < 0 || !ControllersGoOut()) return;
  WakeForSend();
  // Late messages are dropped, not moved. After a send at sample 500, another for 500 passes and
  // one for 499 does not.
  if (time < lastSendTime_ || time < clock) return;
  lastSendTime_ = time;
  ug_patch_automator_out_cpp::OutputSink sink(midiOut_, time);
  automation_midi::SendController(channel_, controller, number, normalized, sink);
}

void ug_patch_automator_out::SendAutomation(SampleTime time, float normalized, int automation_id,
                                            std::u16string_view sysex, bool origin_patch_change) {
  if (origin_patch_change &&
      (patchAutomator_ == nullptr || !patchAutomator_->SendAllOnPatchChange())) {
    return;
  }
  if (automation_id < automation::Make(automation::kController, 0) ||
      automation_id > automation::Make(automation::kAftertouch, 0xFFFFFF)) {
    return;
  }
  int controller = -1;
  // RPN and NRPN numbers have 14 bits, which this mask keeps. Low bits of 0x0081 give parameter
  // 129, whereas the controller case masks with 0x7F and gets controller 1.
  int number = automation_id & 0x3FFF;
  switch (automation::KindOf(automation_id)) {
    case automation::kController:
      controller = automation_id & 0x7F;
      number = 0;
      break;
    case automation::kRpn:
      // In MIDI, controllers 101 and 99 carry the high half of an RPN or NRPN number, so they also
      // tell SendController which kind of parameter to select.
      controller = 101;
      break;
    case automation::kNrpn:
      controller = 99;
      break;
    case automation::kSysex:
    case automation::kPitchBend:
    case automation::kAftertouch: {
      WakeForSend();
      // Here a late value is moved forward and not dropped: time 400 with the clock at 480 and the
      // last send at 500 goes out at 500.
      const SampleTime at = std::max({time, clock, lastSendTime_});
      lastSendTime_ = at;
      ug_patch_automator_out_cpp::OutputSink sink(midiOut_, at);
      automation_midi::SendAutomation(channel_, automation_id, normalized, sysex, sink);
      return;
    }
    default:
      return;  // the voices' own kinds (pitch, gates, velocities) send nothing
  }
  // Tested before the wake, so that a closed or unwired module is not put back on the run list for
  // nothing. SendController repeats the test because it can also be called directly.
  if (!ControllersGoOut()) return;
  WakeForSend();  // the message time is the clock once awake
  // Raising the time to the clock gets the value past SendController's clock test, but not past a
  // later lastSendTime_.
  SendController(std::max(time, clock), controller, number, normalized);
}

void ug_patch_automator_out::SendProgramChange(SampleTime time, int program) {
  WakeForSend();
  // The clock is read after the wake, so a time already past becomes the engine's present.
  ug_patch_automator_out_cpp::OutputSink sink(midiOut_, std::max(time, clock));
  automation_midi::SendProgramChange(program, sink);
}

// Registration.
const kit::ModuleType ug_patch_automator_out::kType{
    .id = u"MIDI Automator Output",
    .class_name = u"ug_patch_automator_out",
    .name_string_id = 491,
    .group_string_id = 32829,
    .flags = CF_CONTROL_VIEW_MISC,
};
