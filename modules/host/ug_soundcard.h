// "Sound In" and "Sound Out": the sound-card modules, on the bases of
// modules/common/ug_soundcard_base.h.
//
// The plug-in has no sound-card driver (the host's audio comes through "VST Input" and "VST
// Output"): "Sound In" feeds silence and never streams, "Sound Out" reads nothing, and no device
// is ever installed by the system.
//
// Audio thread once open.
#pragma once

#include <array>

#include "kit/module_kit.h"
#include "modules/common/ug_soundcard_base.h"

// "Sound In": 12 outputs "1" to "12", silent.
class ug_soundcard_in : public kit::Module<ug_soundcard_in, ug_soundcard_in_base> {
 public:
  static const kit::ModuleType kType;
  void ListInterface(kit::PinList& pins) override;
  void FillInputBuffers() override {}

 private:
  std::array<float*, 12> outputs_{};
};

// "Sound Out": 12 linear inputs "1" to "12", read by nothing; the voices of a design meet in it.
class ug_soundcard_out : public kit::Module<ug_soundcard_out, ug_soundcard_out_base> {
 public:
  static const kit::ModuleType kType;
  ug_soundcard_out();
  void ListInterface(kit::PinList& pins) override;
};
