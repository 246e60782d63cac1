/*
 * Declares four pins and the module's registration record; only the number of test points is bound
 * to a member, the audio pins to none.
 */
#include "modules/signal/ug_thrasher.h"

#include "engine/module_registry.h"

// Pins. The process function stays ug_base's, which writes nothing.
void UThrasher::ListInterface(kit::PinList& pins) {
  // The entries stand in the order of PinId, from kSignalIn = 0 to kTestPoints = 3.
  kit::Declare(
      pins, {
                kit::AudioIn(u"Signal in", nullptr, IO_NON_LINEAR_AUDIO_IN).Default(u"0"),
                kit::AudioOut(u"Freq", nullptr, IO_NON_LINEAR_AUDIO_IN),
                kit::AudioOut(u"Resonance", nullptr, IO_NON_LINEAR_AUDIO_IN),
                kit::DoubleIn(u"Number of test points", &test_points_, IO_MINIMISED).Default(u"20"),
            });
}

// Registration.
const kit::ModuleType UThrasher::kType{
    .id = u"Thrasher",
    .class_name = u"UThrasher",
    .name_string_id = 422,
    .group_string_id = 32829,
    .flags = CF_STRUCTURE_VIEW,
};
