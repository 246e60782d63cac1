// CWndOb: a panel object that owns a window of our window system (platform/window). The concrete
// class derives from both wv::win::Window and CWndOb; the CWndOb part reaches its window by a
// run-time cast (GetWnd). A window object moves, shows, captures the mouse, takes the focus and
// invalidates through its window, turns the window's mouse, key, tooltip and context-menu messages
// into operations on the tree below it (the Route... calls, which the concrete class's handlers
// call), and paints its windowless descendants in 128 x 128 tiles through one tile shared by every
// window object of the process (PaintTiled).
//
// The window is created by the concrete class, normally in Show (with GetRectInWindow as its
// rect and the nearest window ancestor's window as its parent), and destroyed by Hide. While it
// does not exist every operation does nothing or uses the fallback its comment names.
//
// The shared tile is made by the first window object and freed by the last; it and everything
// here is used under the UI lock (panel/ui_lock.h), which the window system's handlers hold.
#pragma once

#include <cstdint>
#include <string>

#include "panel/visual_ob.h"
#include "platform/gfx/surface.h"

namespace wv::win {
struct ToolInfo;
}

class CWndOb : public CVisualOb {
 public:
  // The size of the shared tile in both directions.
  static constexpr int kTileSize = 128;

  // Joins the shared tile (the first window object makes it).
  CWndOb();
  // Leaves it (the last window object frees it).
  ~CWndOb() override;

  // A scrolling window applies a scroll position that is still pending and answers by how much
  // the contents moved; the base has nothing pending.
  virtual wv::gfx::POINT ApplyPendingScroll() { return {}; }
  // A drag began inside: a scrolling window starts its auto-scroll (it stops when the button
  // goes up); the base does nothing.
  virtual void StartAutoScroll() {}

  // The window's screen position minus the scroll offset added to (x, y); the chain ends here.
  // Without a window the point comes back unchanged.
  wv::gfx::POINT LocalToScreen(int x, int y) override;
  // Captures the real mouse, then becomes the capture holder.
  void SetMouseCapture() override;
  void KeyChar(unsigned nChar, unsigned nRepCnt, unsigned nFlags) override {}
  void InvalidateAll(bool erase) override;
  // While visible: the area less the scroll offset is invalidated in the window (no erase).
  void InvalidateArea(const wv::gfx::RECT& area) override;
  // A window paints itself in its own paint message, with PaintTiled.
  void Draw(wv::gfx::DeviceContext& dc) override {}
  void PropagateFront() override;
  void PropagateBack() override;
  void TakeFocus() override;
  // Moves the window by `delta` inside its parent window.
  void OnMoved(const wv::gfx::POINT& delta) override;
  // CVisualOb::Hide, then the window is destroyed (Show of the concrete class makes it again).
  void Hide() override;
  // Stores the rect, then moves and sizes the window there (the rect converted to the client
  // coordinates of the nearest window ancestor); VO_INVALIDATE_ON_MOVE repaints the window.
  void SetRect(const wv::gfx::RECT& rect) override;
  // The window's client rectangle; without a window the rect moved to (0, 0).
  wv::gfx::RECT GetClientArea() override;

  // The window of this object (null when the object is not a window type), whether or not it
  // exists now; LiveWnd only while it exists.
  wv::win::Window* GetWnd();
  wv::win::Window* LiveWnd();

  // Input from the window's handlers, at client points.
  // The hit object gets LButtonDown at the point plus the scroll offset, mapped into it.
  void RouteLButtonDown(unsigned flags, int x, int y);
  // The capture holder, else the object under the point, gets the move or the release.
  void RouteMouseMove(unsigned flags, int x, int y);
  void RouteLButtonUp(unsigned flags, int x, int y);
  // The object under the point, then its parents up to this object, are offered the wheel
  // (MouseWheel, at the point plus the scroll offset mapped into each); answers whether one
  // took it.
  bool RouteMouseWheel(unsigned flags, int delta, int x, int y);
  // The focus object, else this object, gets the key.
  void RouteKeyDown(unsigned nChar, unsigned nRepCnt, unsigned nFlags);
  void RouteKeyUp(unsigned nChar, unsigned nRepCnt, unsigned nFlags);
  // The capture holder is told its capture is cancelled (OnMouseCaptureCancelled: by default
  // LButtonUp(0, 0, 0)); the window lost the keyboard.
  void CancelMouseCapture();
  // Builds and shows the context menu for the object at a client point (see the .cpp). `window`
  // is the window that received the request; the menu is owned by GetHostWnd().
  void ShowContextMenu(wv::win::Window* window, int screen_x, int screen_y, int client_x,
                       int client_y);
  // The tool under a client point: -1 when the object there lacks VO_HAS_TOOLTIP; else the
  // object (as the hit id), with the window and rect of its tool in `info`.
  std::intptr_t ToolHitTest(int x, int y, wv::win::ToolInfo* info);
  // The tooltip text for the cursor: the hint of the object under it when that object carries
  // VO_HAS_TOOLTIP; empty when the cursor is outside the client area or without a window.
  std::u16string ToolTipTextAtCursor();
  // The window system watches the pointer for its tooltips itself, so controls that relay their
  // mouse messages here need nothing done.
  void RelayToolTipMessage() {}
  // Paints the visible children over the context's clip box, tile by tile (see the .cpp).
  void PaintTiled(wv::gfx::DeviceContext& dc);
  // Gives the window the keyboard focus when it exists and does not have it.
  void FocusWindow();
  // Fills the context's clip box with the system window colour, on the context's own surface.
  static void FillOffscreenWithWindowColor(wv::gfx::DeviceContext& dc);

  // The shared tile, null while no window object exists.
  static wv::gfx::Surface* GetTile();
  // The number of window objects alive.
  static int WindowObjectCount();

 private:
  // Where a mouse message at a client point goes: with `to_capture` the capture holder when
  // there is one, else the object under the point; `point` gets the client point plus the scroll
  // offset, mapped into it. Null when nothing takes the message.
  CVisualOb* MouseTarget(int x, int y, bool to_capture, wv::gfx::POINT& point);
};
