// "IO Mod": a container's connection module. Inside a container it stands for the wires that
// lead to modules outside; at run time those connections are replaced by direct wires, so the
// module does no signal work. It is where the engine hangs the hidden driver pins that hold the
// default values of unconnected inputs inside the container, and its one duty is to announce
// those defaults when it opens. A connection from it does not count as a real source
// (UGF_IO_PASSTHROUGH), and polyphony does not pass through it (UGF_POLY_AGGREGATOR).
//
// Audio thread once open; asleep for good after its first event.
#pragma once

#include <memory>
#include <vector>

#include "engine/ug_base.h"

class ug_io_mod : public ug_base {
 public:
  enum PinId { kSpare = 0 };

  ug_io_mod();
  std::unique_ptr<ug_base> Create() const override { return std::make_unique<ug_io_mod>(); }
  void ListInterface(std::vector<std::unique_ptr<InterfaceObject>>& pins) override;
  // Sleeps, and posts itself notify code 1 at its clock so that the pending default values are
  // announced (ug_base::FlushPendingOutputs).
  int Open() override;
  std::u16string GetTypeName() const override { return u"ug_io_mod"; }
};
