// The bases of design objects that paint their own panel object (document/owner_drawn.h), both
// in window form: their panel object is a CMyOwnerDrawn window (panel/owner_drawn.h) that passes
// painting, mouse, keys and the context menu to the design object.
//
// - Ctl_SelfDrawing: a CControl (a control value) with a hasOwnerDrawn part; the base of the
//   envelope editor, the spectrum display, the old keyboard, the text console and the SoundFont
//   panels. Stored form: the CUG part; from file version 111000 on, the panel rectangle (16
//   bytes; older files carry none and the rectangle stays empty).
// - Ctl_SelfDrawing2: a CUG with a hasOwnerDrawn part and a panel rectangle of its own (view kind
//   128; a changed rectangle is stored and notified, code 35 with 128); the base of the
//   wave-shape editors. Stored form: the CUG part, then the panel rectangle, whatever the version.
//
// Both answer Refresh with code 28 (the panel object repaints) and ignore wires coming and going.
// Their panel object takes the rectangle the design stores (KeepStoredSize); without one it takes
// the drawer's size. A module that overrides nothing shows an unpainted 100 x 100 window.
//
// GUI thread only.
#pragma once

#include <map>

#include "document/control.h"
#include "document/owner_drawn.h"
#include "platform/gfx/geometry.h"

class HasGuiPins;

// The client size of a panel object (0 x 0 for none), and whether Shift or Ctrl is held: what the
// self-drawn objects' input handlers ask.
wv::gfx::SIZE ClientSizeOf(CVisualOb* visual);
bool ShiftOrCtrlHeld();
// The panel object built under `parent` takes the rectangle its module's design stores (the
// measured size where none is stored): VO_KEEP_WIDTH and VO_KEEP_HEIGHT on `parent`, the frame or
// the title group the module's panel part goes into.
void KeepStoredSize(CVisualOb* parent);

class Ctl_SelfDrawing : public CControl, public hasOwnerDrawn {
 public:
  // The first file version whose stored form holds the panel rectangle.
  static constexpr int kRectFileVersion = 111000;

  Ctl_SelfDrawing() : Ctl_SelfDrawing(nullptr) {}
  explicit Ctl_SelfDrawing(Module_Info* type);
  // The panel objects leave first, while the drawer part still answers.
  ~Ctl_SelfDrawing() override;

  static const wv::ClassRecord& RuntimeClass();
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }
  void Serialize(wv::Archive& archive) override;

  // The module's panel object: the drawer's window.
  void CreatePanelGui(CVisualOb* view, std::map<int, HasGuiPins*>* pin_owners) override;
  using hasOwnerDrawn::CreatePanelGui;
  void OnLineConnected(CLine2*) override {}
  void OnLineRemoved(IPlug*) override {}
  // Code 28: the panel object repaints.
  void Refresh() override;
};

class Ctl_SelfDrawing2 : public CUG, public hasOwnerDrawn {
 public:
  Ctl_SelfDrawing2() : Ctl_SelfDrawing2(nullptr) {}
  explicit Ctl_SelfDrawing2(Module_Info* type);
  ~Ctl_SelfDrawing2() override;

  static const wv::ClassRecord& RuntimeClass();
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }
  void Serialize(wv::Archive& archive) override;
  ViewRect GetRect(int view_kind) override;
  void SetRect(int view_kind, const ViewRect& rect) override;

  void CreatePanelGui(CVisualOb* view, std::map<int, HasGuiPins*>* pin_owners) override;
  using hasOwnerDrawn::CreatePanelGui;
  void OnLineConnected(CLine2*) override {}
  void OnLineRemoved(IPlug*) override {}
  void Refresh() override;

  // Three operations the wave-shape editors fill in; empty here.
  virtual void ShapeHook1(int, int, int, int) {}
  virtual void ShapeHook2(int, int, int, int) {}
  virtual void ShapeHook3(int, int, int, int) {}

 private:
  ViewRect panel_rect_;
};
