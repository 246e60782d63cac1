#include "modules/signal/ug_adder_midi.h"

#include "engine/interface_object.h"
#include "engine/module_registry.h"
#include "modules/signal/signal_modules.h"

// Pins.
void ug_adder_midi::ListInterface(std::vector<std::unique_ptr<InterfaceObject>>& pins) {
  pins.push_back(std::make_unique<InterfaceObject>(&midi_out_, VariableType::MidiOutput, u"Out",
                                                   DR_OUT, DT_MIDI, u""));
  pins.push_back(std::make_unique<InterfaceObject>(nullptr, VariableType::MidiInput, u"In", DR_IN,
                                                   DT_MIDI, u"", u"", IO_MULTI_INPUT));
}

int ug_adder_midi::Open() {
  ug_base::Open();
  SetProcess(&ug_adder_midi::SleepProcess);
  return 0;
}

// Passes each message on at its own time: in one piece inside the event (up to 4 bytes) or in
// the event's own buffer.
void ug_adder_midi::HandleEvent(WavoricEvent* event) {
  if (event->eventType != UET_EVENT_MIDI) {
    ug_base::HandleEvent(event);
    return;
  }
  const int size = event->parm2;
  if (size <= 0) return;
  if (size <= 4) {
    midi_out_.SendBytes(event->timeStamp, reinterpret_cast<const std::uint8_t*>(&event->parm3),
                        size);
  } else if (event->ExtraData() != nullptr && event->ExtraSize() >= size) {
    midi_out_.SendBytes(event->timeStamp, event->ExtraData(), size);
  }
}

// Registration.
namespace {
ug_base* CreateUgAdderMidi() { return new ug_adder_midi(); }
}  // namespace

void RegisterUgAdderMidi(ModuleDatabase& registry) {
  registry.RegisterModule(std::make_unique<Module_Info>(u"MIDI Adder2", 474, 32829, nullptr,
                                                        &CreateUgAdderMidi, CF_CONTROL_VIEW_MISC));
}
