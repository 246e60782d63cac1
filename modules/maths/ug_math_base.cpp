/*
 * Connects two inputs and an output for sample-by-sample math and chooses which kernel runs. Open
 * gives an input without a buffer a block of zeros, so the kernels can read both pointers
 * unchecked. Each state report then compares the two inputs' states, installs a kernel or sleep
 * through SetProcess, and passes a running or static state on to the output plug.
 */
#include "modules/maths/ug_math_base.h"

#include <algorithm>
#include <utility>

#include "engine/uplug.h"

// Until the first state report the module writes nothing (ug_base::ProcessNothing).
int ug_math_base::Open() {
  const int result = ug_base::Open();
  for (float** input : {&input1_ptr, &input2_ptr}) {
    if (*input != nullptr) continue;
    // Sized to a whole block because kernels index it by block offset; both inputs can share it,
    // as kernels only read their inputs.
    if (silence_.empty()) silence_.assign(static_cast<std::size_t>(std::max(BlockSize(), 1)), 0.0f);
    *input = silence_.data();
  }
  return result;
}

void ug_math_base::DeclareTwoInputPins(kit::PinList& pins, int input1_flags, int input2_flags,
                                       std::u16string input1_notes) {
  // The list order must match PinId, since GetPlug looks the plugs up by those indexes.
  kit::Declare(pins, {
                         kit::AudioIn(u"Input 1", &input1_ptr, input1_flags)
                             .Default(u"8")
                             .Notes(std::move(input1_notes)),
                         kit::AudioIn(u"Input 2", &input2_ptr, input2_flags).Default(u"8"),
                         kit::AudioOut(u"Output", &output_ptr).Default(u"0"),
                     });
}

bool ug_math_base::NeedsPolyphony() const {
  const UPlug* a = GetPlug(kInput1);
  const UPlug* b = GetPlug(kInput2);
  return a != nullptr && b != nullptr && (a->pinFlags & PF_POLY_FED) != 0 &&
         (b->pinFlags & PF_POLY_FED) != 0;
}

// The reporting input reads ST_STATIC during the call, other held inputs ST_STOP.
void ug_math_base::OnPlugStateChange(SampleTime time, connector*, state_type) {
  const UPlug* a = GetPlug(kInput1);
  const UPlug* b = GetPlug(kInput2);
  if (a == nullptr || b == nullptr) return;
  state_type out = std::max(a->state, b->state);
  // A held 0 fixes a product: with input 1 streaming and input 2 held at 0, out drops from ST_RUN
  // to ST_STATIC.
  if (zero_makes_static_ && ((a->state < ST_RUN && a->GetCurrentSample() == 0.0f) ||
                             (b->state < ST_RUN && b->GetCurrentSample() == 0.0f))) {
    out = ST_STATIC;
  }
  if (output_ptr == nullptr) {
    SetProcess(&ug_base::SleepProcess);
  } else if (out < ST_RUN) {
    // One sample from the present values, then held for one sub-block.
    SetProcess(&ug_math_base::ProcessInput2Static);
    StartHoldAfterOneSample();
  } else if (a->state != ST_RUN) {
    SetProcess(&ug_math_base::ProcessInput1Static);
  } else if (b->state != ST_RUN) {
    SetProcess(&ug_math_base::ProcessInput2Static);
  } else {
    SetProcess(&ug_math_base::ProcessBothStreaming);
  }
  if (UPlug* plug = GetPlug(kOutput)) plug->SetState(time, out < ST_RUN ? ST_STATIC : ST_RUN);
}
