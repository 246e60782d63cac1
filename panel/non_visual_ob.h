// Invisible panel objects. NonVisualOb occupies no room and draws nothing: its rectangle stays
// empty whatever is set, and its minimum size is 0 by 0. GuiObjectNonVisibleBase adds a GUI-pin
// table: the base of invisible panel objects with GUI pins (the panel-side converters, the file
// dialog trigger), which hold their pins as members and attach them in their constructors.
//
// GUI thread only.
#pragma once

#include "panel/visual_ob.h"
#include "values/gui_pin.h"

class NonVisualOb : public CVisualOb {
 public:
  NonVisualOb() : CVisualOb(nullptr) {}
  void InvalidateAll(bool) override {}
  void Draw(wv::gfx::DeviceContext&) override {}
  void SetRect(const wv::gfx::RECT&) override {}
  wv::gfx::RECT GetRect() override { return {}; }
  wv::gfx::RECT GetClientArea() override { return {}; }
  wv::gfx::SIZE GetMinimumSize() override { return {0, 0}; }
};

class GuiObjectNonVisibleBase : public NonVisualOb, public HasGuiPins {
 public:
  // The pin table goes first (owned pins deleted), then the panel-object part.
  ~GuiObjectNonVisibleBase() override { DeleteOwnedPins(); }
};
