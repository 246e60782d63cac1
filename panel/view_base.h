// CWavoricViewBase: the editor's view, a window of our window system that is also the root of a
// tree of panel objects. It holds one child (the panel object that fills it, normally the
// scrolling window the root container puts its panel in), the pin owners of everything shown in
// it (emptied when it hides) and its view kind, and it turns its window's messages into the
// framework's routing:
//
// - paint: tiled painting of the panel objects (CWndOb::PaintTiled);
// - left button down: the object under the point gets LButtonDown at the point mapped into it;
//   moves and the release go to the capture holder, else the object under the point;
// - wheel: the object under the pointer, then its parents, may take it (CWndOb::RouteMouseWheel);
// - keys and characters: to the focus object when there is one other than the view, else the
//   view's own key handlers (characters then go to nobody);
// - context menu: ignored while an object holds the capture; otherwise the point becomes the
//   framework's last mouse point and the menu is built and shown (CWndOb::ShowContextMenu);
// - tooltips: the tool hit test of the framework; the text is the hint of the object under the
//   cursor when it carries VO_HAS_TOOLTIP;
// - commands 34909-34912, 34915-34924, 34927-35055, 35057-35059 and 41301-41800: the menu
//   dispatch (below).
//
// The shell's plug-in view derives from it (the host's window, VO_DIRECT_HOST); tests open it in
// a headless top-level. Under the UI lock, like every panel object; the window system's handlers
// hold it.
#pragma once

#include <map>
#include <string>

#include "document/doc_ob.h"
#include "panel/wnd_ob.h"
#include "platform/window/window.h"

class HasGuiPins;
class SkinInfo;

namespace wv::win {
class TopLevel;
}

class CWavoricViewBase : public wv::win::Window, public CWndOb {
 public:
  // The string ids of the texts that go with some commands: "Insert Module" (35300..41300) and
  // "Insert Prefab" (32784).
  static constexpr int kInsertModuleTextId = 32812;
  static constexpr int kInsertPrefabTextId = 32816;
  // The envelope editor's segment commands ("Del Segment", "Ins Segment", "Sustain Seg").
  static constexpr int kFirstSegmentCommand = 35057;
  static constexpr int kLastSegmentCommand = 35059;

  explicit CWavoricViewBase(int view_kind = VIEW_STRUCTURE);
  ~CWavoricViewBase() override;

  // Creates the view's window in `top` at (0, 0) with the view rect's size, measures the child
  // within that size and gives it the view rect, then shows the panel objects. False when the
  // window could not be made.
  bool Open(wv::win::TopLevel& top);

  // The skin "default" of the skin manager.
  SkinInfo* GetSkin() override;
  it_visual_ob* NewChildIterator() override { return new it_visual_ob_single(child_); }
  int GetViewFlags() override { return view_kind_; }
  // The view's own window (the owner of the menus shown for its objects).
  wv::win::Window* GetHostWnd() override { return LiveWnd(); }
  // The window object's hide (the window goes), then the pin owners are forgotten.
  void Hide() override;
  // The child gets the rect first, then the view takes it.
  void SetRect(const wv::gfx::RECT& rect) override;
  wv::gfx::SIZE GetMinimumSize() override;

  CVisualOb* GetChild() const { return child_; }
  int GetViewKind() const { return view_kind_; }
  // The GUI-pin owners of the modules shown in the view, by module handle.
  std::map<int, HasGuiPins*>& PinOwners() { return pin_owners_; }

  // The menu dispatch of a command id, as the command message runs it:
  // 1. The last mouse point is mapped from the view into the menu target.
  // 2. 41301..41800: the builder's entry id - 41301 is run at that point.
  // 3. Other ids: the entry's target for the id (ContextMenuBuilder::FindTarget), else the menu
  //    target, gets the command through the application's MenuCommandRouter (a text goes with
  //    35300..41300 and 32784, see above).
  // 4. The menu target is cleared.
  void DispatchMenuCommand(unsigned id);
  // Whether the view handles `id` as a menu command.
  static bool IsMenuCommand(unsigned id);

 protected:
  void OnPaint(wv::gfx::DeviceContext& dc) override;
  void OnLButtonDown(unsigned flags, wv::gfx::POINT point) override;
  void OnLButtonUp(unsigned flags, wv::gfx::POINT point) override;
  void OnMouseMove(unsigned flags, wv::gfx::POINT point) override;
  void OnKeyDown(unsigned key, unsigned repeat, unsigned flags) override;
  void OnKeyUp(unsigned key, unsigned repeat, unsigned flags) override;
  void OnChar(unsigned ch, unsigned repeat, unsigned flags) override;
  // The editor losing the keyboard tells the key listener.
  void OnKillFocus(wv::win::Window* new_focus) override;
  // The object under the pointer or one of its parents may take the wheel (a knob turns).
  bool OnMouseWheel(unsigned flags, int delta, wv::gfx::POINT screen) override;
  bool OnContextMenu(wv::win::Window* source, wv::gfx::POINT screen) override;
  void OnCommand(unsigned id) override;
  std::intptr_t OnToolHitTest(wv::gfx::POINT point, wv::win::ToolInfo* info) override;
  std::u16string OnToolTipText(const wv::win::ToolInfo& info) override;

 private:
  CVisualOb* child_ = nullptr;
  std::map<int, HasGuiPins*> pin_owners_;
  int view_kind_;
};
