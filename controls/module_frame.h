// Ctl_Wnd: a module's frame in the structure view of a design. A border filled with the button
// face, whose rectangle is the module's stored rectangle for the view kind it sits in: moving
// the frame stores the new rectangle in the module, and the module's report of a changed
// rectangle for that view kind (35) moves the frame. A press selects the module and takes the
// mouse capture, so a move drags the view's selection (snapped to the view's grid) and, near the
// edge of a scrolling window, starts its auto-scroll; a double click opens the module; a single
// click gives the focus to the view (the frame takes none).
//
// The design views make it for every module of a structure view (DesignViewParts'
// structure_frame, installed by InstallModuleFrames).
//
// Under the UI lock, like every panel object.
#pragma once

#include "panel/groups.h"

class Ctl_Wnd : public CBorder {
 public:
  // Owned by `module` (not null); placed at `rect` (none: empty); selected as the module is.
  Ctl_Wnd(CDocOb* module, const wv::gfx::RECT* rect);
  ~Ctl_Wnd() override;

  // The module's stored rectangle for this object's view kind.
  wv::gfx::RECT GetRect() override;
  // The module stores the rectangle for this object's view kind; then the border takes it.
  void SetRect(const wv::gfx::RECT& rect) override;
  std::u16string GetHint() override { return {}; }
  // The button face over the client area, then the border.
  void Paint(wv::gfx::DeviceContext& dc) override;
  void OnLButtonDown(unsigned flags, int x, int y) override;
  void OnLButtonUp(unsigned flags, int x, int y) override;
  // The module opens.
  void OnLButtonDblClk(unsigned flags, int x, int y) override;
  // 9 selects and redraws; 10 does nothing; 35 from the module for this view kind follows its
  // stored rectangle; the rest as a painted object.
  void OnNotify(Notifier* sender, int code, void* data) override;
};

// Makes the design views build a Ctl_Wnd for each module of a structure view. Idempotent.
void InstallModuleFrames();
