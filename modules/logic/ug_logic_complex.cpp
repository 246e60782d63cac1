/*
 * Shared base for logic modules with several audio inputs and outputs. OnPlugsCreated sizes the
 * tables, and Open ties them to the plugs' buffers. While an input streams, ProcessStreamingInputs
 * cuts the run at each level change and calls OnInputsChanged there; otherwise a state report
 * calls it directly. The derived module answers through SetOutput, and ProcessOutputs writes the
 * values until they settle.
 */
#include "modules/logic/ug_logic_complex.h"

#include <algorithm>
#include <string>

#include "engine/shared_values.h"
#include "engine/uplug.h"
#include "modules/common/logic_scan.h"

ug_logic_complex::ug_logic_complex() { SetProcess(&ug_logic_complex::ProcessOutputs); }

void ug_logic_complex::OnPlugsCreated() {
  ug_base::OnPlugsCreated();
  input_plugs_.clear();
  outputs_.clear();
  int output_count = 0;
  for (int i = 0; i < GetPlugCount(); ++i) {
    const UPlug* plug = GetPlug(i);
    if (plug->direction == DR_IN && plug->datatype == DT_AUDIO) input_plugs_.push_back(i);
    if (plug->direction == DR_OUT && plug->datatype == DT_AUDIO) ++output_count;
  }
  // A plain array, not std::vector<bool>, because the scan needs real bool references and a bool
  // pointer. The empty parentheses set every element to false.
  input_levels_ = std::make_unique<bool[]>(input_plugs_.size());  // all low
  input_blocks_.assign(input_plugs_.size(), nullptr);
  next_change_.assign(input_plugs_.size(), 0);
  // Instant changes: a new value takes effect at the first sample it is written for.
  outputs_.reserve(static_cast<std::size_t>(output_count));
  for (int k = 0; k < output_count; ++k) outputs_.emplace_back(smart_output::kJump, 0);
}

int ug_logic_complex::Open() {
  const int result = ug_base::Open();
  std::size_t next = 0;
  for (int i = 0; i < GetPlugCount() && next < outputs_.size(); ++i) {
    UPlug* plug = GetPlug(i);
    if (plug->direction == DR_OUT && plug->datatype == DT_AUDIO) outputs_[next++].Init(plug);
  }
  for (std::size_t i = 0; i < input_plugs_.size(); ++i) {
    const float* block = GetPlug(input_plugs_[i])->GetSamplePtr();
    if (block == nullptr) {
      // Inputs without a buffer share one block of zeros a full sub-block long, so the scan needs
      // no null test.
      if (silence_.empty()) silence_.assign(static_cast<std::size_t>(std::max(BlockSize(), 1)), 0);
      block = silence_.data();
    }
    input_blocks_[i] = block;
  }
  return result;
}

void ug_logic_complex::Wake() {
  ug_base::Wake();
  for (smart_output& out : outputs_) out.RestartStaticFill();
}

void ug_logic_complex::SetOutput(int index, float value) {
  if (index >= 0 && index < OutputCount())
    outputs_[static_cast<std::size_t>(index)].SetValue(clock, value);
}

void ug_logic_complex::DeclareBitOutputs(kit::PinList& pins, int count) {
  for (int k = 0; k < count; ++k) {
    kit::Declare(pins,
                 {kit::AudioOut(std::u16string{u'B', static_cast<char16_t>(u'0' + k)}, nullptr)});
  }
}

void ug_logic_complex::ShowChangedBits(std::uint32_t old, std::uint32_t now) {
  // Only differing bits are written: from 3 (011) to 4 (100) B0 and B1 drop to 0 and B2 goes to
  // 0.5. The limit of 32 keeps the shift within the width of the word.
  const std::uint32_t changed = old ^ now;
  for (int k = 0; k < OutputCount() && k < 32; ++k) {
    if ((changed >> k) & 1u) SetOutput(k, ((now >> k) & 1u) != 0 ? 0.5f : 0.0f);
  }
}

bool ug_logic_complex::RisingEdge(int plug_index, bool& level) const {
  const UPlug* plug = GetPlug(plug_index);
  // The level is updated on falls too, though only a rise returns true. Call this at every
  // evaluation, ahead of other conditions in an && chain, or a missed fall hides the next rise.
  return plug != nullptr && UpdateLogicState(plug->GetCurrentSample(), level) && level;
}

void ug_logic_complex::OnPlugStateChange(SampleTime, connector*, state_type) {
  Resume();
  inputs_streaming_ = false;
  for (int i : input_plugs_) inputs_streaming_ |= GetPlug(i)->state == ST_RUN;
  if (inputs_streaming_) {
    SetProcess(&ug_logic_complex::ProcessStreamingInputs);
  } else {
    SetProcess(&ug_logic_complex::ProcessOutputs);
    OnInputsChanged();
  }
}

// Process.
void ug_logic_complex::ProcessOutputs(int offset, int count) {
  bool settled = true;
  for (smart_output& out : outputs_) out.Process(offset, count, settled);
  // A streaming input keeps the module awake even with settled outputs, since its next change must
  // still be found.
  if (settled && !inputs_streaming_) SetProcess(&ug_base::SleepProcess);
}

// Each input's next change of level is found four samples at a time and stays valid until its
// own level changes; the outputs are written up to the earliest one, where the module evaluates.
void ug_logic_complex::ProcessStreamingInputs(int offset, int count) {
  const SampleTime t0 = clock;
  const auto inputs = static_cast<int>(input_plugs_.size());
  const float* const* blocks = input_blocks_.data();
  bool* levels = input_levels_.get();
  int* next = next_change_.data();
  for (int i = 0; i < inputs; ++i) next[i] = FindLogicChange(blocks[i] + offset, count, levels[i]);
  int done = 0;  // samples written so far
  for (;;) {
    int at = count;
    for (int i = 0; i < inputs; ++i) at = std::min(at, next[i]);
    if (at == count) break;
    for (int i = 0; i < inputs; ++i) {
      // Inputs that change at the same sample are all updated first, so the module evaluates once
      // for them.
      if (next[i] != at) continue;
      UpdateLogicState(blocks[i][offset + at], levels[i]);
      next[i] = at + 1 + FindLogicChange(blocks[i] + offset + at + 1, count - at - 1, levels[i]);
    }
    // Samples before the change must go out with the old values, as OnInputsChanged may set new
    // ones. With a count of 96 and changes at 10 and 40, the pieces written are 10, 30 and, after
    // the loop, 56 samples.
    if (at > done) ProcessOutputs(offset + done, at - done);
    done = at;
    clock = t0 + at;
    OnInputsChanged();
  }
  if (count > done) ProcessOutputs(offset + done, count - done);
}
