#include "modules/logic/ug_logic_bin_count.h"

#include "engine/module_registry.h"

// Pins. None is bound: the module reaches them through its plugs.
void ug_logic_Bin_Count::ListInterface(kit::PinList& pins) {
  kit::Declare(pins, {
                         kit::AudioIn(u"Clock", nullptr, IO_NON_LINEAR_AUDIO_IN),
                         kit::AudioIn(u"Reset", nullptr, IO_NON_LINEAR_AUDIO_IN),
                     });
  DeclareBitOutputs(pins, 8);
}

// Evaluation: reset first, so a clock rising at the same sample is ignored.
void ug_logic_Bin_Count::OnInputsChanged() {
  const std::uint32_t old = pulse_count_;
  if (RisingEdge(kReset, reset_level_)) pulse_count_ = 0;
  if (RisingEdge(kClock, clock_level_) && !reset_level_ && clock != 0) ++pulse_count_;
  ShowChangedBits(old & 0xFFu, pulse_count_ & 0xFFu);
}

// Registration, last.
const kit::ModuleType ug_logic_Bin_Count::kType{
    .id = u"Binary Counter",
    .class_name = u"ug_logic_Bin_Count",
    .name_string_id = 482,
    .group_string_id = 325,
    .flags = CF_STRUCTURE_VIEW,
};
