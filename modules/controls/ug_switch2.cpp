/*
 * Keeps the chosen input's sample pointer in a field, so that copying a block needs no plug
 * lookup. Open and later state changes drive it: an input's change is recorded in input_states_,
 * while a change of the choice goes through SelectInput. ChooseProcess then picks copying, a held
 * copy or silence from the index, pointer and state left there, so it has to run after them.
 */
#include "modules/controls/ug_switch2.h"

#include <algorithm>

#include "engine/module_registry.h"
#include "engine/uplug.h"

ug_switch2::ug_switch2() { SetProcess(&ug_switch2::ProcessCopy); }

// Pins. The inputs are the wired copies of "Spare Input", from plug 2.
void ug_switch2::ListInterface(kit::PinList& pins) {
  kit::Declare(pins,
               {
                   kit::EnumIn(u"Choice", &choice_, u"{AUTO}")
                       .Default(u"0")
                       .Notes(u"Chooses which output to route the input signal to.  Connect to "
                              u"a 'List Entry' module."),
                   kit::AudioOut(u"Output", &output_),
                   kit::AudioIn(u"Spare Input", nullptr,
                                IO_LINEAR_INPUT | IO_RENAME | IO_AUTODUPLICATE | IO_DYNAMIC),
               });
}

// State. Without inputs there is nothing to copy: the output is silent from the start. A pin of
// a stored design that is no audio pin of the right direction has no block: nothing is read
// from it, and without an "Output" block nothing is written.
int ug_switch2::Open() {
  ug_base::Open();
  SetProcess(&ug_switch2::ProcessCopy);
  current_samples_ = nullptr;
  // Plugs before kFirstInput are no inputs: 5 plugs give 3 inputs, and the floor of 0 keeps a
  // negative count out of assign.
  input_count_ = std::max(GetPlugCount() - kFirstInput, 0);
  input_states_.assign(input_count_, ST_STOP);
  SelectInput();
  // Only the silent case is settled here; with a readable input, ProcessCopy stays set until a
  // state change arrives.
  if (input_count_ == 0 || current_samples_ == nullptr) ChooseProcess();
  return 0;
}

void ug_switch2::SelectInput() {
  // With 3 inputs a choice of 7 gives 2 and -1 gives 0. The inner max keeps the upper bound at 0
  // without inputs, since std::clamp needs a low bound no greater than the high one.
  current_ = static_cast<std::int16_t>(
      std::clamp(static_cast<int>(choice_), 0, std::max(input_count_ - 1, 0)));
  state_type state = ST_STATIC;
  if (input_count_ > 0) {
    const UPlug* in = GetPlug(current_ + kFirstInput);
    current_samples_ =
        in->direction == DR_IN && in->datatype == DT_AUDIO ? in->GetSamplePtr() : nullptr;
    state = std::max(input_states_[current_], ST_STATIC);
  }
  Announce(state);
}

void ug_switch2::Announce(state_type state) {
  UPlug* out = GetPlug(kOutput);
  if (out != nullptr && out->direction == DR_OUT && out->datatype == DT_AUDIO) {
    out->SetState(clock, state);
  }
}

void ug_switch2::ChooseProcess() {
  if (input_count_ == 0 || current_samples_ == nullptr) {
    StartStaticHold<&ug_switch2::ProcessSilence>();
  } else if (input_states_[current_] == ST_RUN) {
    SetProcess(&ug_switch2::ProcessCopy);
  } else {
    StartStaticHold<&ug_switch2::ProcessCopy>();
  }
}

void ug_switch2::OnPlugStateChange(SampleTime, connector* wire, state_type state) {
  UPlug* plug = wire != nullptr ? wire->to : nullptr;
  if (plug == nullptr || plug->owner != this) return;
  if (plug->index >= kFirstInput) {
    const int k = plug->index - kFirstInput;
    if (k >= input_count_) return;
    // Stored for unselected inputs too, so that a later change of choice can announce the right
    // state at once.
    input_states_[k] = state;
    if (k != current_) return;
    Announce(state);
    ChooseProcess();
  } else if (plug->index == kChoice) {
    if (input_count_ > 0) SelectInput();
    ChooseProcess();
  }
}

// Process.
void ug_switch2::ProcessCopy(int buffer_offset, int sample_count) {
  if (output_ == nullptr || current_samples_ == nullptr) return;
  std::copy_n(current_samples_ + buffer_offset, sample_count, output_ + buffer_offset);
}

void ug_switch2::ProcessSilence(int buffer_offset, int sample_count) {
  if (output_ != nullptr) std::fill_n(output_ + buffer_offset, sample_count, 0.0f);
}

// Registration, last.
const kit::ModuleType ug_switch2::kType{
    .id = u"Switch (Many->1)",
    .class_name = u"ug_switch2",
    .name_string_id = 439,
    .group_string_id = 239,
    .flags = CF_STRUCTURE_VIEW,
};
