// CPaintObject: a windowless panel object. It paints itself into the device context of the
// window that hosts its tree (the context's origin at its top-left), asks its parent to repaint
// the area it occupies whenever it moves, changes size, shows, hides, is selected, raised or
// lowered, and splits the generic input operations into handlers a control overrides. Almost
// every control, group, label and frame derives from it.
//
// Under the UI lock, like every panel object.
#pragma once

#include "panel/visual_ob.h"

class CPaintObject : public CVisualOb {
 public:
  explicit CPaintObject(CDocOb* owner = nullptr) : CVisualOb(owner) {}

  // Handlers. The key handlers pass what they do not take to the key listener; OnChar moves the
  // focus on Tab and Enter.
  virtual void OnKeyDown(unsigned nChar, unsigned nRepCnt, unsigned nFlags) {
    CVisualOb::KeyDown(nChar, nRepCnt, nFlags);
  }
  virtual void OnKeyUp(unsigned nChar, unsigned nRepCnt, unsigned nFlags) {
    CVisualOb::KeyUp(nChar, nRepCnt, nFlags);
  }
  virtual void OnChar(unsigned nChar, unsigned nRepCnt, unsigned nFlags) {
    DoChar(nChar, nRepCnt, nFlags);
  }
  // Paints the object itself; its children are drawn after it.
  virtual void Paint(wv::gfx::DeviceContext& dc) {}
  virtual void OnLButtonDown(unsigned flags, int x, int y) { DoLButtonDown(flags, x, y); }
  virtual void OnLButtonUp(unsigned flags, int x, int y) { DoLButtonUp(flags, x, y); }
  virtual void OnMouseMove(unsigned flags, int x, int y) { DoMouseMove(flags, x, y); }
  virtual void OnLButtonDblClk(unsigned flags, int x, int y) {}

  void KeyDown(unsigned nChar, unsigned nRepCnt, unsigned nFlags) override {
    OnKeyDown(nChar, nRepCnt, nFlags);
  }
  void KeyUp(unsigned nChar, unsigned nRepCnt, unsigned nFlags) override {
    OnKeyUp(nChar, nRepCnt, nFlags);
  }
  void KeyChar(unsigned nChar, unsigned nRepCnt, unsigned nFlags) override {
    OnChar(nChar, nRepCnt, nFlags);
  }
  void LButtonDown(unsigned flags, int x, int y) override { OnLButtonDown(flags, x, y); }
  void LButtonUp(unsigned flags, int x, int y) override { OnLButtonUp(flags, x, y); }
  void MouseMove(unsigned flags, int x, int y) override { OnMouseMove(flags, x, y); }
  void LButtonDblClk(unsigned flags, int x, int y) override { OnLButtonDblClk(flags, x, y); }

  // Paint, then the children.
  void Draw(wv::gfx::DeviceContext& dc) override;
  wv::gfx::RECT GetClientArea() override { return {0, 0, rect_.Width(), rect_.Height()}; }
  // While visible and parented: the area, moved by the object's top-left, to the parent.
  void InvalidateArea(const wv::gfx::RECT& area) override;
  // The parent repaints the paint rect.
  void InvalidateAll(bool erase) override;
  void Show() override;
  void Hide() override;
  void Select(bool state) override;
  void BringToFront() override;
  void SendToBack() override;
  // A rect equal to the paint rect does nothing. Otherwise the rect is stored (the parent told),
  // the children hear OnMoved when the top-left moved, and the parent repaints the old and the
  // new area together.
  void SetRect(const wv::gfx::RECT& rect) override;
  // The real keyboard focus moves to the nearest window ancestor's window first (when it does not
  // have it), so that the keys reach the window that routes them here.
  void TakeFocus() override;
  // Codes 9 and 36 repaint an object with VO_REDRAW_ON_SELECT whose selection differed from the
  // new state; every code then as CVisualOb.
  void OnNotify(Notifier* sender, int code, void* data) override;

  // The area the object last occupied on screen, in the parent's content coordinates.
  wv::gfx::RECT GetPaintRect() const { return paint_rect_; }

 private:
  void RepaintPaintRect();

  wv::gfx::RECT paint_rect_;
};
