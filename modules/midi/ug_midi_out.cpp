/*
 * Hands each run's sub-block to WriteToDevice and then takes the module off the run list within
 * the same run.
 */
#include "modules/midi/ug_midi_out.h"

#include "engine/module_registry.h"

void ug_midi_out::ListInterface(kit::PinList& pins) {
  kit::Declare(pins, {
                         kit::MidiIn(u"MIDI In").Default(u"0"),
                     });
}

int ug_midi_out::Open() {
  SetProcess(&ug_midi_out::WriteThenSleep);
  return ug_base::Open();
}

void ug_midi_out::WriteThenSleep(int buffer_offset, int sample_count) {
  WriteToDevice(buffer_offset, sample_count);
  // Called directly, since installing it with SetProcess would replace WriteThenSleep for the next
  // run.
  SleepProcess(buffer_offset, sample_count);
}

// Registration.
const kit::ModuleType ug_midi_out::kType{
    .id = u"MIDI Out",
    .class_name = u"ug_midi_out",
    .name_string_id = 430,
    .group_string_id = 292,
    .flags = CF_STRUCTURE_VIEW,
};
