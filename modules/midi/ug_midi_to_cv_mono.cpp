#include "modules/midi/ug_midi_to_cv_mono.h"

#include "engine/module_registry.h"
#include "modules/common/ug_notesource.h"
#include "modules/midi/ug_midi_to_cv.h"

// Pins: those of "Midi to CV" without "Mono Mode" and the polyphony pins, declared by the same
// code. The process function stays the base's, which does nothing; the output blocks keep the
// zeros they were made with.
void ug_midi_to_cv_mono::ListInterface(kit::PinList& pins) {
  ug_notesource::DeclareMidiInput(pins, &midi_channel_);
  ug_midi_to_cv::DeclareBendAndOutputs(pins, &bend_range_);
  ug_midi_to_cv::DeclareLegatoPins(pins, &retrigger_, &mono_note_priority_);
}

// Registration.
const kit::ModuleType ug_midi_to_cv_mono::kType{
    .id = u"Midi to CV mono",
    .class_name = u"ug_midi_to_cv_mono",
    .name_string_id = 156,
    .group_string_id = 32829,
    .flags = CF_STRUCTURE_VIEW,
};
