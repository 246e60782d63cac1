#include "modules/logic/ug_logic_shift.h"

#include "engine/module_registry.h"
#include "engine/shared_values.h"

// Pins. None is bound: the module reaches them through its plugs.
void ug_logic_shift::ListInterface(kit::PinList& pins) {
  kit::Declare(pins, {
                         kit::AudioIn(u"Clock", nullptr, IO_NON_LINEAR_AUDIO_IN),
                         kit::AudioIn(u"Input", nullptr, IO_NON_LINEAR_AUDIO_IN),
                         kit::AudioIn(u"Reset", nullptr, IO_NON_LINEAR_AUDIO_IN),
                     });
  DeclareBitOutputs(pins, 10);
}

// Evaluation in the order "Reset", "Input", "Clock": the bit shifted in is the level "Input"
// has at the clock's sample.
void ug_logic_shift::OnInputsChanged() {
  const std::uint32_t old = register_bits_;
  if (RisingEdge(kReset, reset_level_)) register_bits_ = 0;
  if (const UPlug* input = GetPlug(kInput))
    UpdateLogicState(input->GetCurrentSample(), data_level_);
  if (RisingEdge(kClock, clock_level_))
    register_bits_ = (register_bits_ << 1) | (data_level_ ? 1u : 0u);
  ShowChangedBits(old, register_bits_);
}

// Registration, last.
const kit::ModuleType ug_logic_shift::kType{
    .id = u"Shift Register",
    .class_name = u"ug_logic_shift",
    .name_string_id = 485,
    .group_string_id = 325,
    .flags = CF_STRUCTURE_VIEW,
};
