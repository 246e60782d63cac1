// "Thrasher": a module type for exercising other modules. Its run-time module declares its pins
// and opens, and does no processing: whatever feeds "Signal in" is ignored, and "Freq" and
// "Resonance" keep their cleared blocks (0) and never stream. It exists so that a design holding
// it loads, builds and runs.
#pragma once

#include "kit/module_kit.h"

class UThrasher : public kit::Module<UThrasher> {
 public:
  enum PinId { kSignalIn = 0, kFreq = 1, kResonance = 2, kTestPoints = 3 };
  static const kit::ModuleType kType;

  void ListInterface(kit::PinList& pins) override;

 private:
  double test_points_ = 20.0;
};
