#include "modules/signal/ug_adder_midi.h"

#include "engine/module_registry.h"
#include "engine/module_setup.h"

// Pins.
void ug_adder_midi::ListInterface(kit::PinList& pins) {
  kit::Declare(pins, {
                         kit::MidiOut(u"Out", &midi_out_),
                         kit::MidiIn(u"In", IO_MULTI_INPUT),
                     });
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
const kit::ModuleType ug_adder_midi::kType{
    .id = kMidiAdderName,
    .class_name = u"ug_adder_midi",
    .name_string_id = 474,
    .group_string_id = 32829,
    .flags = CF_CONTROL_VIEW_MISC,
};
