// "Voice Combiner": a float adder that stops polyphony (UGF_POLY_AGGREGATOR). The per-voice
// modules feeding it are cloned per voice, the combiner is not, so the wires of every voice end
// on its input and it sums the voices into one signal (input-major, as ug_adder2 does).
//
// Audio thread once open (as ug_adder2).
#pragma once

#include "kit/module_kit.h"
#include "modules/common/ug_adder2.h"

class ug_voice_combiner : public kit::Module<ug_voice_combiner, ug_adder2> {
 public:
  static const kit::ModuleType kType;

  ug_voice_combiner() { flags |= UGF_POLY_AGGREGATOR; }
};
