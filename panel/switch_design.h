// CSwitch: a design object of stored designs that behaves exactly as the plain module design
// object (CUG) does. Nothing creates one but the archive while a design loads; registering its
// class lets designs that hold one load with their modules and wires.
//
// GUI role (loading a design); no state of its own.
#pragma once

#include "document/ug.h"

class CSwitch final : public CUG {
 public:
  CSwitch() = default;

  static const wv::ClassRecord& RuntimeClass();
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }
};
