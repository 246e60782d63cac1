#include "kit/ug_midi_device.h"

#include <cstring>

std::unique_ptr<ug_base> ug_midi_device::Create() const {
  return std::make_unique<ug_midi_device>();
}

void ug_midi_device::ListInterface(kit::PinList& pins) {
  kit::Declare(pins, {
                         kit::EnumIn(u"Channel", &midiChannel, kChannelList,
                                     IO_NON_LINEAR_AUDIO_IN | IO_IGNORE_PATCH_CHANGE)
                             .Default(u"-1")
                             .Notes(u"MIDI Channel"),
                         kit::MidiIn(u"MIDI In").Default(u"0"),
                     });
}

int ug_midi_device::Open() {
  SetProcess(&ug_base::SleepProcess);
  return ug_base::Open();
}

// Up to 4 bytes travel inside the event (first byte lowest), longer messages in the event's own
// buffer; a count that the buffer does not hold is not delivered.
void ug_midi_device::HandleEvent(WavoricEvent* event) {
  if (event->eventType != UET_EVENT_MIDI) {
    ug_base::HandleEvent(event);
    return;
  }
  const int length = event->parm2;
  if (length <= 0) return;
  if (length <= 4) {
    std::uint8_t bytes[4];
    static_assert(sizeof bytes == sizeof event->parm3);
    std::memcpy(bytes, &event->parm3, sizeof bytes);
    OnMidiData(length, bytes);
  } else if (event->ExtraData() != nullptr && event->ExtraSize() >= length) {
    OnMidiData(length, event->ExtraData());
  }
}
