// "Voice Combiner": a float adder that stops polyphony (UGF_POLY_AGGREGATOR). The per-voice
// modules feeding it are cloned per voice, the combiner is not, so the wires of every voice end
// on its input and it sums the voices into one signal.
//
// Audio thread once open (as ug_adder2).
#pragma once

#include <memory>

#include "modules/signal/ug_adder2.h"

class ug_voice_combiner : public ug_adder2 {
 public:
  ug_voice_combiner() { flags |= UGF_POLY_AGGREGATOR; }
  std::unique_ptr<ug_base> Create() const override { return std::make_unique<ug_voice_combiner>(); }
  std::u16string GetTypeName() const override { return u"ug_voice_combiner"; }
};
