// "IO Mod": a container's connection module. Inside a container it stands for the wires that
// lead to modules outside; at run time those connections are replaced by direct wires, so the
// module does no signal work. It is where the engine hangs the hidden driver pins that hold the
// default values of unconnected inputs inside the container, and its one duty is to announce
// those defaults when it opens. A connection from it does not count as a real source
// (UGF_IO_PASSTHROUGH), and polyphony does not pass through it (UGF_POLY_AGGREGATOR).
//
// Audio thread once open; asleep for good after its first event.
#pragma once

#include "kit/module_kit.h"

class ug_io_mod : public kit::Module<ug_io_mod> {
 public:
  enum PinId { kSpare = 0 };
  static const kit::ModuleType kType;

  ug_io_mod();
  void ListInterface(kit::PinList& pins) override;
  // Sleeps, and posts itself notify code 1 at its clock so that the pending default values are
  // announced (ug_base::FlushPendingOutputs).
  int Open() override;
};
