/*
 * Snaps a signal to multiples of a step that can itself be a signal. With 3.4 V in and a 1 V step,
 * q is (0.34 + 0.05) / 0.1 = 3.9, its floor 3 and the output 0.3, or 3 V.
 */
#include "modules/maths/ug_quantiser.h"

#include "engine/module_registry.h"

// Pins.
void ug_quantiser::ListInterface(kit::PinList& pins) {
  kit::Declare(pins,
               {
                   kit::AudioIn(u"Signal In", &input1_ptr, IO_NON_LINEAR_AUDIO_IN).Default(u"0"),
                   kit::AudioIn(u"Step Size", &input2_ptr, IO_NON_LINEAR_AUDIO_IN)
                       .Default(u"1")
                       .Notes(u"Quantisation step size in Volts"),
                   kit::AudioOut(u"Signal Out", &output_ptr),
               });
}

// Kernels.
void ug_quantiser::ProcessBothStreaming(int offset, int count) {
  const float* in1 = input1_ptr + offset;
  const float* in2 = input2_ptr + offset;
  float* out = output_ptr + offset;
  QuantiseBlock(in1, in2, false, out, count);
}

void ug_quantiser::ProcessInput2Static(int offset, int count) {
  const float* in1 = input1_ptr + offset;
  const float b0 = input2_ptr[offset];
  float* out = output_ptr + offset;
  // With b_held true only b[0] is read, so the address of a single local is enough.
  QuantiseBlock(in1, &b0, true, out, count);
}

void ug_quantiser::ProcessInput1Static(int offset, int count) {
  const float a0 = input1_ptr[offset];
  const float* in2 = input2_ptr + offset;
  float* out = output_ptr + offset;
  // QuantiseBlock can hold the step but not the signal, so this case runs sample by sample.
  for (int i = 0; i < count; ++i) out[i] = Quantise(a0, in2[i]);
}

// Registration, last.
const kit::ModuleType ug_quantiser::kType{
    .id = u"Quantiser",
    .class_name = u"ug_quantiser",
    .name_string_id = 503,
    .group_string_id = 303,
    .flags = CF_STRUCTURE_VIEW,
};
