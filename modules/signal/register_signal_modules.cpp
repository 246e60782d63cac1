#include "modules/signal/signal_modules.h"
#include "modules/signal/ug_adder2.h"
#include "modules/signal/ug_adder_midi.h"
#include "modules/signal/ug_filter_1pole.h"
#include "modules/signal/ug_filter_biquad.h"

namespace {
constexpr kit::TypeEntry kTypes[] = {
    kit::Entry<ug_adder2>(),       kit::Entry<ug_adder_midi>(),      kit::Entry<ug_filter_biquad>(),
    kit::Entry<ug_filter_1pole>(), kit::Entry<ug_filter_1pole_hp>(),
};
}  // namespace

std::span<const kit::TypeEntry> SignalModuleTypes() { return kTypes; }

void RegisterSignalModules(ModuleDatabase& registry) { kit::RegisterTypes(registry, kTypes); }
