// "Feedback Delay" outside a design, for the module bench and the benchmarks: the input half
// joined to an output half in the same container as its design object joins them.
#pragma once

#include <cstddef>
#include <vector>

#include "engine/ug_container.h"
#include "modules/signal/ug_feedback_delay.h"
#include "tests/support/test_modules.h"

namespace wvtest {

// Makes the output half of `in` in `container`, partners the two and redirects the input half's
// "Audio Out" and "Delay Time Out" to the output half's. Answers the output half.
inline ug_feedback_delay_out* JoinOutputHalf(ug_feedback_delay* in, ug_container& container) {
  auto* out = dynamic_cast<ug_feedback_delay_out*>(AddModule(container, in->CreateOutputHalf()));
  in->SetPartner(out);
  for (int id : {ug_feedback_delay::kAudioOut, ug_feedback_delay::kDelayTimeOut}) {
    in->FindPlugById(id)->redirect = out->FindPlugById(id);
  }
  return out;
}

// Whether there are `count` input halves, each the partner of its own partner, in one voice.
inline bool PairsLinked(const std::vector<ug_feedback_delay*>& halves, std::size_t count) {
  if (halves.size() != count) return false;
  for (const ug_feedback_delay* half : halves) {
    const ug_feedback_delay_out* out = half->Partner();
    if (out == nullptr || out->Partner() != half || out->voiceNumber != half->voiceNumber) {
      return false;
    }
  }
  return true;
}

}  // namespace wvtest
