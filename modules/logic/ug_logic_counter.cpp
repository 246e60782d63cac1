#include "modules/logic/ug_logic_counter.h"

#include "engine/module_registry.h"

// Pins. "Out" gives one output per step (auto-duplicating).
void ug_logic_counter::ListInterface(kit::PinList& pins) {
  kit::Declare(pins, {
                         kit::AudioIn(u"Clock", nullptr, IO_NON_LINEAR_AUDIO_IN),
                         kit::AudioIn(u"Reset", nullptr, IO_NON_LINEAR_AUDIO_IN),
                         kit::AudioOut(u"Out", nullptr, IO_AUTODUPLICATE),
                     });
}

// State.
int ug_logic_counter::Open() {
  const int result = ug_logic_complex::Open();
  step_count_ = OutputCount();
  step_ = 0;
  if (step_count_ > 0) SetOutput(0, 0.5f);
  return result;
}

void ug_logic_counter::OnInputsChanged() { Evaluate(true); }

// Reset first, so a clock rising at the same sample is ignored; exactly one output is lit.
void ug_logic_counter::Evaluate(bool count_at_zero) {
  const int old = step_;
  if (RisingEdge(kReset, reset_level_)) step_ = 0;
  if (RisingEdge(kClock, clock_level_) && !reset_level_ && (count_at_zero || clock != 0)) {
    if (++step_ >= step_count_) step_ = 0;
  }
  if (step_ == old) return;
  SetOutput(old, 0.0f);
  SetOutput(step_, 0.5f);
}

// Registration, last.
const kit::ModuleType ug_logic_counter::kType{
    .id = u"Step Counter",
    .class_name = u"ug_logic_counter",
    .name_string_id = 493,
    .group_string_id = 32829,
    .flags = CF_STRUCTURE_VIEW,
};
