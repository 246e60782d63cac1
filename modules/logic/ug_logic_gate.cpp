#include "modules/logic/ug_logic_gate.h"

#include <algorithm>

#include "engine/shared_values.h"
#include "engine/uplug.h"
#include "modules/common/logic_scan.h"

// Pins. The inputs are reached through their plugs; "Output" is bound when declared, else read
// from its plug at Open.
void ug_logic_gate::ListInterface(kit::PinList& pins) {
  kit::Declare(pins, {
                         kit::AudioOut(u"Output", &output_ptr_),
                         kit::AudioIn(u"Input", nullptr,
                                      IO_NON_LINEAR_AUDIO_IN | IO_AUTODUPLICATE | IO_DYNAMIC),
                     });
}

void ug_logic_gate::OnPlugsCreated() {
  ug_base::OnPlugsCreated();
  input_count_ = std::max(GetPlugCount() - 1, 0);
  input_levels_ = std::make_unique<bool[]>(static_cast<std::size_t>(input_count_));  // all low
  input_blocks_.assign(static_cast<std::size_t>(input_count_), nullptr);
  next_change_.assign(static_cast<std::size_t>(input_count_), 0);
  high_count_ = 0;
}

int ug_logic_gate::Open() {
  const int result = ug_base::Open();
  if (const UPlug* out = GetPlug(kOutput)) output_ptr_ = out->GetSamplePtr();
  for (int i = 0; i < input_count_; ++i) {
    const float* block = GetPlug(i + 1)->GetSamplePtr();
    if (block == nullptr) {
      if (silence_.empty()) silence_.assign(static_cast<std::size_t>(std::max(BlockSize(), 1)), 0);
      block = silence_.data();
    }
    input_blocks_[static_cast<std::size_t>(i)] = block;
  }
  SetProcess(output_ptr_ != nullptr ? &ug_logic_gate::ProcessGate : &ug_base::SleepProcess);
  ScheduleCall(clock, &ug_logic_gate::OnOpenEvaluate);
  return result;
}

void ug_logic_gate::OnOpenEvaluate() { UpdateOutput(clock); }

// A static value counts as news only until the next report, so the plugs' own states (ST_RUN
// while streaming) tell whether any input streams.
void ug_logic_gate::OnPlugStateChange(SampleTime, connector*, state_type) {
  inputs_streaming_ = false;
  for (int i = 1; i <= input_count_; ++i) inputs_streaming_ |= GetPlug(i)->state == ST_RUN;
  if (output_ptr_ != nullptr) SetProcess(&ug_logic_gate::ProcessGate);
}

void ug_logic_gate::UpdateOutput(SampleTime time) {
  const float x = CombineInputs(high_count_, input_count_) ? 0.5f : 0.0f;
  if (x == output_value_) return;
  output_value_ = x;
  if (UPlug* out = GetPlug(kOutput)) out->SetState(time, ST_STATIC);
  StartStaticCountdown();
  if (output_ptr_ != nullptr) SetProcess(&ug_logic_gate::ProcessGate);
}

// Process. The inputs are scanned for the sample where each next changes level (four samples at
// a time); between such samples the output only repeats. At a change every input applies the
// level rule in order and the gate is re-evaluated there, so the new level is written from the
// sample that caused it. An input's next change stays valid until its own level changes.
void ug_logic_gate::ProcessGate(int offset, int count) {
  const SampleTime t0 = clock;
  float* out = output_ptr_ + offset;
  const int inputs = input_count_;
  const float* const* blocks = input_blocks_.data();
  bool* levels = input_levels_.get();
  int* next = next_change_.data();
  for (int i = 0; i < inputs; ++i) next[i] = FindLogicChange(blocks[i] + offset, count, levels[i]);
  int last_change = -1;
  int k = 0;
  while (k < count) {
    int at = count;
    for (int i = 0; i < inputs; ++i) at = std::min(at, next[i]);
    std::fill(out + k, out + at, output_value_);
    if (at == count) break;
    for (int i = 0; i < inputs; ++i) {
      if (next[i] != at) continue;
      UpdateLogicState(blocks[i][offset + at], levels[i]);
      high_count_ += levels[i] ? 1 : -1;
      next[i] = at + 1 + FindLogicChange(blocks[i] + offset + at + 1, count - at - 1, levels[i]);
    }
    UpdateOutput(t0 + at);
    last_change = at;
    out[at] = output_value_;
    k = at + 1;
  }
  // The hold counts from the last change.
  if (!inputs_streaming_) CountStaticDown(last_change < 0 ? count : count - last_change);
}
