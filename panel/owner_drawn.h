// The panel objects of hasOwnerDrawn (document/owner_drawn.h): they pass painting, mouse, key,
// menu and show/hide events to the drawer and add the default handling of panel objects.
//
// - CMyOwnerDrawn: a child window (a CControlClient) made on Show at the object's place in the
//   nearest window ancestor's window, with a black class background and child id 11; every paint
//   fills what it paints with black before the drawer draws (a paint need not come with an
//   erase), straight into its own paint context. Code 28 from the module repaints it while the
//   window exists.
// - CMyOwnerDrawn2: a windowless painted object; code 28 repaints its area.
//
// Both carry VO_FLEX_WIDTH, VO_FLEX_HEIGHT and VO_MENU_TO_PARENT (the menu is built for the
// enclosing object; the drawer's own entries come first, AddOwnContextMenuItems), and
// VO_KEEP_WIDTH and VO_KEEP_HEIGHT when made to keep their size. They measure as the drawer's
// GetPanelSize, limited to what is available and never below 1 x 1. A mouse move reaches the
// drawer whether or not a button is held. A key reaches the drawer once, then the key listener.
// The window form holds the window focus when its drawer takes it (a selected envelope point):
// its keys come to it, and those neither the drawer nor the key listener uses (the space bar among
// them) go on to the host (CVisualOb::MarkKeyUsed).
//
// Under the UI lock, like every panel object.
#pragma once

#include "panel/control_client.h"
#include "panel/paint_object.h"

class hasOwnerDrawn;

class CMyOwnerDrawn : public CControlClient {
 public:
  // The child id of the window.
  static constexpr int kChildId = 11;
  // The window style: WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS.
  static constexpr unsigned kStyle = 0x54000000;
  // The background the drawer paints on: black.
  static constexpr wv::gfx::COLORREF kBackground = 0x000000;

  CMyOwnerDrawn(hasOwnerDrawn* drawer, bool keep_size);
  ~CMyOwnerDrawn() override;

  hasOwnerDrawn* GetDrawer() const { return drawer_; }

  void OnNotify(Notifier* sender, int code, void* data) override;
  void KeyDown(unsigned nChar, unsigned nRepCnt, unsigned nFlags) override;
  void KeyUp(unsigned nChar, unsigned nRepCnt, unsigned nFlags) override;
  bool WantsMouseClicks() override { return true; }
  // A drawer that took the focus on its press (a selected envelope point) keeps it: the click
  // does not hand it on to the scrolling window.
  bool AcceptsFocus() override;
  void Hide() override;
  // Makes the window, shows the object, then the drawer's OnShow.
  void Show() override;
  wv::gfx::SIZE Measure(int available_width, int available_height) override;
  void AddOwnContextMenuItems(ContextMenuBuilder* builder, int x, int y) override;
  void OnKeyboardLost() override;
  // The drawer's OnCaptureLost (its button-ups come from the window, so none will), then the
  // default button-up.
  void OnMouseCaptureCancelled() override;
  // The drawer's hint.
  std::u16string GetHint() override;

 protected:
  void OnPaint(wv::gfx::DeviceContext& dc) override;
  void OnLButtonDown(unsigned flags, wv::gfx::POINT point) override;
  void OnLButtonUp(unsigned flags, wv::gfx::POINT point) override;
  void OnMouseMove(unsigned flags, wv::gfx::POINT point) override;
  void OnKeyDown(unsigned key, unsigned repeat, unsigned flags) override;
  void OnKeyUp(unsigned key, unsigned repeat, unsigned flags) override;
  // The keyboard leaving the editor: the key listener hears it, and a drag under way loses the
  // mouse (as when the scrolling window loses the keyboard).
  void OnKillFocus(wv::win::Window* new_focus) override;
  // The drawer's answer (hasOwnerDrawn::TakesTypedInput).
  bool OnTakesTypedInput() override;

 private:
  void DetachFromOwner();

  hasOwnerDrawn* drawer_;
  Notifier* owner_notifier_;  // kept apart: the drawer part may be gone when code 8 comes
};

class CMyOwnerDrawn2 : public CPaintObject {
 public:
  CMyOwnerDrawn2(hasOwnerDrawn* drawer, bool keep_size);
  ~CMyOwnerDrawn2() override;

  hasOwnerDrawn* GetDrawer() const { return drawer_; }

  void OnNotify(Notifier* sender, int code, void* data) override;
  void KeyDown(unsigned nChar, unsigned nRepCnt, unsigned nFlags) override;
  void KeyUp(unsigned nChar, unsigned nRepCnt, unsigned nFlags) override;
  bool WantsMouseClicks() override { return true; }
  void Hide() override;
  void Show() override;
  wv::gfx::SIZE Measure(int available_width, int available_height) override;
  void AddOwnContextMenuItems(ContextMenuBuilder* builder, int x, int y) override;
  void OnKeyboardLost() override;
  std::u16string GetHint() override;
  void OnKeyDown(unsigned nChar, unsigned nRepCnt, unsigned nFlags) override;
  void OnKeyUp(unsigned nChar, unsigned nRepCnt, unsigned nFlags) override;
  void Paint(wv::gfx::DeviceContext& dc) override;
  void OnLButtonDown(unsigned flags, int x, int y) override;
  void OnLButtonUp(unsigned flags, int x, int y) override;
  void OnMouseMove(unsigned flags, int x, int y) override;

 private:
  hasOwnerDrawn* drawer_;
  Notifier* owner_notifier_;
};

// A drawer's panel object, not yet in a tree: a CMyOwnerDrawn (window flag) or CMyOwnerDrawn2
// with VO_INVALIDATE_ON_MOVE, owned by the module (its design object) and attached to the
// owner's notifier.
CVisualOb* MakeOwnerDrawnHost(hasOwnerDrawn* drawer, bool keep_size);
// The panel objects' part of hasOwnerDrawn::CreatePanelGui: keep size = the parent carries
// VO_KEEP_WIDTH or VO_KEEP_HEIGHT; the object made as above is added to the parent as an owned
// child; then the drawer's OnPanelCreated.
CVisualOb* CreateOwnerDrawnHost(hasOwnerDrawn* drawer, CVisualOb* parent, int view_kind);
// Installs the makers, the skin text styles (SkinFontSelector) and the enumeration popup
// (TrackEnumPopupMenu at the object's point) for drawers (document/owner_drawn.h).
void InstallOwnerDrawnPanelHooks();
