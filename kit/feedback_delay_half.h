// The main run-time half of a feedback delay, as its design object (CFeedbackDelay,
// document/control.h) joins the two halves while the graph is built: it makes its output half,
// and each half takes the other as its partner. "Feedback Delay" (ug_feedback_delay,
// modules/signal) implements it.
//
// Runs while the engine is built, before any module is opened; never on the audio thread.
#pragma once

#include <memory>

class ug_base;

class IFeedbackDelayHalf {
 public:
  virtual ~IFeedbackDelayHalf() = default;
  // A new output half (the caller owns it until a container takes it).
  virtual std::unique_ptr<ug_base> CreateOutputHalf() = 0;
  // This half's partner; null unlinks it.
  virtual void SetPartner(ug_base* partner) = 0;
};
