/*
 * Compares two audio inputs and puts out one of two fixed levels. A state change converts the
 * level pins from volts into high_ and low_, then picks the loop that fits the streaming inputs.
 * The loops read only these converted floats, so a new level reaches the output through
 * OnPlugStateChange and not directly from its pin.
 */
#include "modules/signal/ug_comparator.h"

#include <algorithm>

#include "engine/module_registry.h"
#include "engine/uplug.h"
#include "modules/common/round_volts.h"

namespace ug_comparator_cpp {
namespace {
using round_volts::kTenth;  // the single-precision 0.1
}  // namespace
}  // namespace ug_comparator_cpp

// Pins.
void ug_comparator::ListInterface(kit::PinList& pins) {
  kit::Declare(
      pins,
      {
          kit::AudioIn(u"Input A", &input_a_, IO_NON_LINEAR_AUDIO_IN)
              .Default(u"8")
              .Notes(u"The 2 inputs are compared.  The output goes either high or low depending"),
          kit::AudioIn(u"Input B", &input_b_, IO_NON_LINEAR_AUDIO_IN).Default(u"8"),
          kit::AudioOut(u"Output", &output_).Default(u"0"),
          kit::DoubleIn(u"Hi Out Val", &hi_out_val_, IO_MINIMISED).Default(u"5"),
          kit::DoubleIn(u"Lo Out Val", &lo_out_val_, IO_MINIMISED).Default(u"-5"),
      });
}

// Every change (a value pin's too) re-reads the two output values and picks the variant; with
// both inputs held the static countdown restarts, so a new value is written at once.
void ug_comparator::OnPlugStateChange(SampleTime time, connector*, state_type) {
  const UPlug* a = GetPlug(kInputA);
  const UPlug* b = GetPlug(kInputB);
  if (a == nullptr || b == nullptr) return;
  // The product is formed in double and rounded once: 5 V becomes the sample 0.5, and -5 V becomes
  // -0.5.
  high_ = static_cast<float>(hi_out_val_ * ug_comparator_cpp::kTenth);
  low_ = static_cast<float>(lo_out_val_ * ug_comparator_cpp::kTenth);
  const state_type s = std::max(a->state, b->state);
  // Both inputs are tested first, so each later branch can take the other input as held.
  if (a->state == ST_RUN && b->state == ST_RUN) {
    SetProcess(&ug_comparator::ProcessBothStreaming);
  } else if (a->state == ST_RUN) {
    SetProcess(&ug_comparator::ProcessBHeld);
  } else if (b->state == ST_RUN) {
    SetProcess(&ug_comparator::ProcessAHeld);
  } else {
    StartStaticHold<&ug_comparator::ProcessStatic>();
  }
  if (UPlug* out = GetPlug(kOutput)) out->SetState(time, s == ST_RUN ? ST_RUN : ST_STATIC);
}

// Process functions.
void ug_comparator::ProcessBothStreaming(int offset, int count) {
  const float* a = input_a_ + offset;
  const float* b = input_b_ + offset;
  float* out = output_ + offset;
  // A NaN on either side makes the comparison false and gives the low level.
  for (int i = 0; i < count; ++i) out[i] = Compare(a[i], b[i]);
}

void ug_comparator::ProcessBHeld(int offset, int count) {
  const float* a = input_a_ + offset;
  // A held input has one value for the whole sub-block, so it is read once, at the offset and not
  // at the start of the buffer.
  const float b = input_b_[offset];
  float* out = output_ + offset;
  for (int i = 0; i < count; ++i) out[i] = Compare(a[i], b);
}

void ug_comparator::ProcessAHeld(int offset, int count) {
  const float a = input_a_[offset];
  const float* b = input_b_ + offset;
  float* out = output_ + offset;
  for (int i = 0; i < count; ++i) out[i] = Compare(a, b[i]);
}

void ug_comparator::ProcessStatic(int offset, int count) {
  // With both inputs at their default of 8 V neither is above the other, so the fill value is
  // low_.
  std::fill_n(output_ + offset, count, Compare(input_a_[offset], input_b_[offset]));
}

// Registration, last.
const kit::ModuleType ug_comparator::kType{
    .id = u"Comparator",
    .class_name = u"ug_comparator",
    .name_string_id = 498,
    .group_string_id = 303,
    .flags = CF_STRUCTURE_VIEW,
};
