// "X-Mix": cross-fades "Input A" and "Input B" into "Signal Out" under "Mix" (+5 V A alone, -5 V
// B alone, beyond that the ends), with the three fade laws of "Pan" and no volume. With
// p = 0.5 - mix (1.0 = 10 V) held to 0..1, NaN taken as 0: law 0 gives (1 - p) A + p B, laws 1
// and 2 curve(1 - p) A + curve(p) B.
//
// ug_cross_fade derives from ug_pan: Open (the shared fade curves), CalcGains, SelectCurve and
// the polyphony rule are Pan's, on this type's own plug numbers. Four variants: the held gains
// while "Mix" holds (an input streaming), the same for one sub-block before sleeping when nothing
// streams, and per-sample gains while "Mix" streams (linear or curve), four samples at a time.
//
// Audio thread once open.
#pragma once

#include "modules/signal/ug_pan.h"

class ug_cross_fade : public kit::Module<ug_cross_fade, ug_pan> {
 public:
  enum PinId { kInputA = 0, kInputB = 1, kMix = 2, kSignalOut = 3, kFadeLaw = 4 };
  static const kit::ModuleType kType;

  void ListInterface(kit::PinList& pins) override;
  void OnPlugStateChange(SampleTime time, connector* wire, state_type state) override;

  void ProcessStaticGains(int buffer_offset, int sample_count);
  void ProcessLinearStreaming(int buffer_offset, int sample_count);
  void ProcessCurveStreaming(int buffer_offset, int sample_count);

 protected:
  bool OpenBlocks() override;

 private:
  float* input_b_ = nullptr;
  UPlug* a_plug_ = nullptr;
  UPlug* b_plug_ = nullptr;
  UPlug* mix_plug_ = nullptr;
  UPlug* out_plug_ = nullptr;
};
