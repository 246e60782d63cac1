/*
 * Lists the signal module types in one constant table and offers it in two ways, as a read-only
 * span and as a registration into a given registry. Each row is made at compile time by kit::Entry
 * from the module's class. Both functions read the same table, so a row added or moved there
 * changes what both deliver.
 */
#include "modules/common/ug_adder2.h"
#include "modules/signal/signal_modules.h"
#include "modules/signal/ug_8_stage.h"
#include "modules/signal/ug_adder_midi.h"
#include "modules/signal/ug_adsr.h"
#include "modules/signal/ug_clipper.h"
#include "modules/signal/ug_comparator.h"
#include "modules/signal/ug_cross_fade.h"
#include "modules/signal/ug_cv_midi.h"
#include "modules/signal/ug_delay.h"
#include "modules/signal/ug_denormal_detect.h"
#include "modules/signal/ug_denormal_stop.h"
#include "modules/signal/ug_envelope_ms.h"
#include "modules/signal/ug_feedback_delay.h"
#include "modules/signal/ug_filter_1pole.h"
#include "modules/signal/ug_filter_allpass.h"
#include "modules/signal/ug_filter_biquad.h"
#include "modules/signal/ug_filter_eq_parametric.h"
#include "modules/signal/ug_filter_sv.h"
#include "modules/signal/ug_oscillator2.h"
#include "modules/signal/ug_oscillator_pd.h"
#include "modules/signal/ug_pan.h"
#include "modules/signal/ug_test_tone.h"
#include "modules/signal/ug_thrasher.h"
#include "modules/signal/ug_vca.h"
#include "modules/signal/ug_wave_shaper.h"

namespace register_signal_modules_cpp {
namespace {
// One row per module type, in the order of the built-in registrations.
// clang-format off
constexpr kit::TypeEntry kSignalTypes[] = {
    kit::Entry<ug_adder2>(),
    kit::Entry<ug_adder_midi>(),
    kit::Entry<ug_adsr>(),
    kit::Entry<ug_oscillator2>(),
    kit::Entry<ug_filter_biquad>(),
    kit::Entry<ug_filter_1pole>(),
    kit::Entry<ug_filter_1pole_hp>(),
    kit::Entry<ug_filter_sv>(),
    kit::Entry<ug_filter_allpass>(),
    kit::Entry<ug_filter_eq_parametric>(),
    kit::Entry<ug_oscillator_pd>(),
    kit::Entry<ug_test_tone>(),
    kit::Entry<ug_8_stage>(),
    kit::Entry<ug_envelope_ms>(),
    // Gate to MIDI notes.
    kit::Entry<ug_cv_midi>(),
    kit::Entry<ug_delay>(),
    kit::Entry<ug_delay2>(),
    kit::Entry<ug_clipper>(),
    kit::Entry<ug_comparator>(),
    kit::Entry<ug_denormal_detect>(),
    kit::Entry<ug_denormal_stop>(),
    kit::Entry<ug_feedback_delay>(),
    kit::Entry<ug_wave_shaper>(),
    kit::Entry<ug_wave_shaper2>(),
    kit::Entry<ug_cross_fade>(),  // "X-Mix"
    kit::Entry<UThrasher>(),
    kit::Entry<ug_vca>(),
    kit::Entry<ug_pan>(),
};
// clang-format on
}  // namespace
}  // namespace register_signal_modules_cpp

// The span refers to the table itself, which has static storage, so a caller may keep it for the
// life of the program and frees nothing.
std::span<const kit::TypeEntry> SignalModuleTypes() {
  return register_signal_modules_cpp::kSignalTypes;
}

// Takes its types from the table instead of naming them here, so a new type needs its header
// included above and one row in the table. The registry is passed on by reference and stays the
// caller's.
void RegisterSignalModules(ModuleDatabase& registry) {
  kit::RegisterTypes(registry, register_signal_modules_cpp::kSignalTypes);
}
