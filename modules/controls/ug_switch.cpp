/*
 * Copies one input block to the selected output and writes zeros to outputs that are not selected
 * until each has had a full block of them. Open caches the output blocks and starts the
 * countdowns. OnPlugStateChange then selects the output, announces states and picks the process:
 * plain copy, copy with clearing, or a static hold. The countdowns tie these together: events and
 * Wake set them, and ProcessCopyAndClear counts them down.
 */
#include "modules/controls/ug_switch.h"

#include <algorithm>

#include "engine/module_registry.h"
#include "engine/uplug.h"

ug_switch::ug_switch() { SetProcess(&ug_switch::ProcessCopy); }

// Pins. The outputs are the wired copies of "Spare Output", from plug 2.
void ug_switch::ListInterface(kit::PinList& pins) {
  kit::Declare(
      pins, {
                kit::EnumIn(u"Choice", &choice_, u"{AUTO}")
                    .Default(u"0")
                    .Notes(u"Chooses which output to route the input signal to.  Connect to "
                           u"a 'List Entry' module."),
                kit::AudioIn(u"Input", &input_, IO_LINEAR_INPUT).Default(u"0"),
                kit::AudioOut(u"Spare Output", nullptr, IO_RENAME | IO_AUTODUPLICATE | IO_DYNAMIC),
            });
}

// State. A pin of a stored design that is no audio output where an output belongs has no block
// to write: it is never written.
int ug_switch::Open() {
  ug_base::Open();
  SetProcess(&ug_switch::ProcessCopy);
  // A null current_ makes the next event count as the first one, which selects an output whichever
  // pin it arrives on.
  current_ = nullptr;
  current_index_ = -1;
  current_samples_ = nullptr;
  input_state_ = ST_STOP;
  // Five plugs give 5 - 2 = 3 outputs; the lower limit keeps a module with fewer than two plugs
  // from getting a negative size.
  output_count_ = std::max(GetPlugCount() - kFirstOutput, 0);
  countdowns_.assign(output_count_, BlockSize());
  outputs_.assign(output_count_, nullptr);
  for (int k = 0; k < output_count_; ++k) {
    UPlug* out = GetPlug(k + kFirstOutput);
    if (out->direction == DR_OUT && out->datatype == DT_AUDIO) outputs_[k] = out->GetSamplePtr();
  }
  return 0;
}

void ug_switch::Wake() {
  ug_base::Wake();
  for (int& countdown : countdowns_) {
    // Only unfinished clears restart: with a block of 64 and 24 samples left, the count returns to
    // 64. Zero or less means nothing is left to clear and must stay so.
    if (countdown > 0) countdown = BlockSize();
  }
}

void ug_switch::SelectOutput() {
  if (output_count_ == 0) return;
  if (current_ != nullptr) {
    // The old output is handled before current_index_ is overwritten. If "Choice" names the same
    // output again, this count does not last, because OnPlugStateChange then sets the current
    // output's own.
    countdowns_[current_index_ - kFirstOutput] = BlockSize();
    Announce(current_index_ - kFirstOutput, ST_STATIC);
  }
  // With three outputs, a choice of 7 becomes output 2 at plug 4, and -1 becomes output 0 at plug
  // 2.
  current_index_ = std::clamp(static_cast<int>(choice_), 0, output_count_ - 1) + kFirstOutput;
  current_ = GetPlug(current_index_);
  current_samples_ = outputs_[current_index_ - kFirstOutput];
  // ST_STOP here means that no input state has arrived since Open, or that the input itself
  // stopped; the output is announced static in both cases.
  Announce(current_index_ - kFirstOutput, input_state_ == ST_STOP ? ST_STATIC : input_state_);
  StartStaticCountdown();
}

void ug_switch::Announce(int output, state_type state) {
  if (outputs_[output] != nullptr) GetPlug(output + kFirstOutput)->SetState(clock, state);
}

void ug_switch::OnPlugStateChange(SampleTime, connector* wire, state_type state) {
  UPlug* plug = wire != nullptr ? wire->to : nullptr;
  const bool first = current_ == nullptr;
  if (first) {
    for (int k = 0; k < output_count_; ++k) {
      if (k != choice_) Announce(k, ST_STATIC);
    }
  }
  if (first || plug == GetPlug(kChoice)) SelectOutput();
  if (plug != nullptr && plug == GetPlug(kInput)) {
    input_state_ = state;
    if (current_ != nullptr) Announce(current_index_ - kFirstOutput, state);
  }

  // Without outputs current_index_ is still -1, so the countdown lookup below would fall outside
  // the vector.
  if (output_count_ == 0) {
    SetProcess(&ug_base::SleepProcess);
    return;
  }
  int& current_countdown = countdowns_[current_index_ - kFirstOutput];
  if (input_state_ == ST_RUN) {
    // This is tested before the current output's count becomes -1, so it can choose the clearing
    // process with nothing else to clear; that process then changes to ProcessCopy in its first
    // run.
    const bool clearing = std::any_of(countdowns_.begin(), countdowns_.end(),
                                      [](int countdown) { return countdown > 0; });
    if (clearing) {
      SetProcess(&ug_switch::ProcessCopyAndClear);
    } else {
      SetProcess(&ug_switch::ProcessCopy);
    }
    current_countdown = -1;
  } else {
    current_countdown = BlockSize();
    StartStaticHold<&ug_switch::ProcessCopyAndClear>();
  }
}

// Process. Nothing is copied before the first selection (no current output yet), nor from or
// to a pin without a block.
void ug_switch::ProcessCopy(int buffer_offset, int sample_count) {
  if (current_samples_ == nullptr || input_ == nullptr) return;
  std::copy_n(input_ + buffer_offset, sample_count, current_samples_ + buffer_offset);
}

void ug_switch::ProcessCopyAndClear(int buffer_offset, int sample_count) {
  for (int k = output_count_ - 1; k >= 0; --k) {
    if (k == choice_ || countdowns_[k] <= 0) continue;
    if (outputs_[k] != nullptr) std::fill_n(outputs_[k] + buffer_offset, sample_count, 0.0f);
    countdowns_[k] -= sample_count;
  }
  const bool clearing = std::any_of(countdowns_.begin(), countdowns_.end(),
                                    [](int countdown) { return countdown > 0; });
  // The process is replaced only if it is this one. During a static hold another function is
  // installed and calls this, and replacing it would cancel the sleep that ends the hold.
  if (!clearing && GetProcess() == static_cast<ProcessFunction>(&ug_switch::ProcessCopyAndClear)) {
    SetProcess(&ug_switch::ProcessCopy);
  }
  // The copy comes last because choice_ is not limited to the outputs: with a choice of 7 the loop
  // may zero the current output too, and the copy then overwrites those zeros.
  ProcessCopy(buffer_offset, sample_count);
}

// Registration, last.
const kit::ModuleType ug_switch::kType{
    .id = u"Switch (1->Many)",
    .class_name = u"ug_switch",
    .name_string_id = 438,
    .group_string_id = 239,
    .flags = CF_STRUCTURE_VIEW,
};
