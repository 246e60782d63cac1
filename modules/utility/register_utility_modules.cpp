/*
 * Collects the module types of this folder in one constant table and offers it in two ways: as a
 * read-only span, and as the input to kit::RegisterTypes, which enters the types in a registry. A
 * row pairs the address of a type's description with the function that registers it. kit::Entry
 * builds a row from the class alone; the rows in braces name both parts themselves, because the
 * type has its own Register function or, as with kLevelAdjType, is a second type of a class that
 * already has a row. Row order carries meaning, so a new type goes where its registration belongs.
 */
#include "modules/utility/ug_combobox.h"
#include "modules/utility/ug_control_plugs.h"
#include "modules/utility/ug_fixed_values.h"
#include "modules/utility/ug_float_to_volts.h"
#include "modules/utility/ug_freq_anal.h"
#include "modules/utility/ug_inverter.h"
#include "modules/utility/ug_io_mod.h"
#include "modules/utility/ug_led.h"
#include "modules/utility/ug_logic_and.h"
#include "modules/utility/ug_logic_bin_count.h"
#include "modules/utility/ug_logic_counter.h"
#include "modules/utility/ug_logic_counter2.h"
#include "modules/utility/ug_logic_decade.h"
#include "modules/utility/ug_logic_nand.h"
#include "modules/utility/ug_logic_nor.h"
#include "modules/utility/ug_logic_not.h"
#include "modules/utility/ug_logic_or.h"
#include "modules/utility/ug_logic_shift.h"
#include "modules/utility/ug_logic_xor.h"
#include "modules/utility/ug_math_ceil.h"
#include "modules/utility/ug_math_div.h"
#include "modules/utility/ug_math_floor.h"
#include "modules/utility/ug_math_mult.h"
#include "modules/utility/ug_math_sub.h"
#include "modules/utility/ug_monitor.h"
#include "modules/utility/ug_monostable.h"
#include "modules/utility/ug_multiplier.h"
#include "modules/utility/ug_obsolete.h"
#include "modules/utility/ug_pan.h"
#include "modules/utility/ug_peak_det.h"
#include "modules/utility/ug_peak_meter.h"
#include "modules/utility/ug_quantiser.h"
#include "modules/utility/ug_random.h"
#include "modules/utility/ug_rectifier.h"
#include "modules/utility/ug_sample_hold.h"
#include "modules/utility/ug_slider.h"
#include "modules/utility/ug_soundcard.h"
#include "modules/utility/ug_switch.h"
#include "modules/utility/ug_switch2.h"
#include "modules/utility/ug_system_command.h"
#include "modules/utility/ug_text_entry.h"
#include "modules/utility/ug_vca.h"
#include "modules/utility/ug_voice_combiner.h"
#include "modules/utility/ug_voice_monitor.h"
#include "modules/utility/ug_volt_meter.h"
#include "modules/utility/ug_voltage_to_enum.h"
#include "modules/utility/ug_volts_to_float.h"
#include "modules/utility/ug_vst_in.h"
#include "modules/utility/ug_vst_out.h"
#include "modules/utility/utility_modules.h"

namespace {
// One row per module type, in the order of the built-in registrations.
// clang-format off
constexpr kit::TypeEntry kTypes[] = {
    kit::Entry<ug_control_plugs>(),
    kit::Entry<ug_io_mod>(),
    kit::Entry<ug_voice_combiner>(),
    kit::Entry<ug_voice_monitor>(),
    kit::Entry<ug_vca>(),
    kit::Entry<ug_pan>(),
    kit::Entry<ug_fixed_values>(),
    // Registered from its static record (its pins are the record's, bound by BindPlugVariable).
    {&ug_float_to_volts::kType, &ug_float_to_volts::Register},
    kit::Entry<ug_peak_det>(),
    kit::Entry<ug_random>(),
    kit::Entry<ug_sample_hold>(),
    kit::Entry<ug_voltage_to_enum>(),
    // Panel controls and switches.
    kit::Entry<ug_combobox>(),
    kit::Entry<ug_slider>(),
    kit::Entry<ug_switch>(),
    kit::Entry<ug_switch2>(),
    kit::Entry<ug_text_entry>(),
    // One-in/one-out, logic, counters, two-input math, monostable.
    kit::Entry<ug_inverter>(),
    kit::Entry<ug_rectifier>(),
    kit::Entry<ug_math_ceil>(),
    kit::Entry<ug_math_floor>(),
    kit::Entry<ug_logic_AND>(),
    kit::Entry<ug_logic_NAND>(),
    kit::Entry<ug_logic_NOR>(),
    kit::Entry<ug_logic_OR>(),
    kit::Entry<ug_logic_XOR>(),
    kit::Entry<ug_logic_not>(),
    kit::Entry<ug_logic_Bin_Count>(),
    kit::Entry<ug_logic_counter>(),
    kit::Entry<ug_logic_counter2>(),
    kit::Entry<ug_logic_decade>(),
    kit::Entry<ug_logic_shift>(),
    kit::Entry<ug_math_div>(),
    kit::Entry<ug_math_mult>(),
    kit::Entry<ug_math_sub>(),
    kit::Entry<ug_multiplier>(),  // "Ring Modulator"
    {&ug_multiplier::kLevelAdjType, &ug_multiplier::RegisterLevelAdj},
    kit::Entry<ug_quantiser>(),
    kit::Entry<ug_monostable>(),
    kit::Entry<ug_system_command>(),
    // Meters and monitors.
    kit::Entry<ug_volt_meter>(),
    {&ug_volts_to_float::kType, &ug_volts_to_float::Register},
    kit::Entry<ug_led>(),
    kit::Entry<ug_peak_meter>(),
    kit::Entry<ug_monitor>(),
    kit::Entry<ug_freq_anal>(),
    // The sound card's input and output (no device here: silent and inert).
    kit::Entry<ug_soundcard_in>(),
    kit::Entry<ug_soundcard_out>(),
    // Retired types: their old pins, a message at Open, nothing else.
    kit::Entry<ug_obs_UPushButton>(),
    kit::Entry<ug_obs_USwitch_v1>(),
    kit::Entry<ug_obs_USwitch2_v1>(),
    // The host's audio and MIDI in and out.
    kit::Entry<ug_vst_in>(),
    kit::Entry<ug_vst_out>(),
};
// clang-format on
}  // namespace

// The span is a view of the static table, not a copy: it stays valid for the whole run of the
// program, costs nothing to return and may be kept by the caller. Its length comes from the array
// itself, so adding or removing a row needs no count to be changed here. The rows are const and
// hold addresses, so a caller can read a type's description through them but cannot alter the
// table.
std::span<const kit::TypeEntry> UtilityModuleTypes() { return kTypes; }

// Hands over the same table that UtilityModuleTypes exposes, so the listed types and the
// registered ones cannot drift apart. A type that has a header and a class but no row in kTypes is
// not registered by this call. The registry is only borrowed by reference; nothing in this
// function keeps it.
void RegisterUtilityModules(ModuleDatabase& registry) { kit::RegisterTypes(registry, kTypes); }
