// WndControl<W>: the panel side of a window control (W: wv::win::Button, BitmapButton, Edit,
// StaticText, platform/window/controls.h). Like every window object it is a window of our window
// system and a CWndOb; its window is a child of the nearest window ancestor's window at
// GetRectInWindow, so inside the scrolling window or an offset group it sits at its place and
// scrolls with the panel.
//
// CreateControl makes the window (control id 1) in the skin font "control_edit" (the owner's
// font); a subclass calls it from Show, then CVisualOb::Show. Hide destroys the window.
//
// Its tooltip is the object's hint when the object carries VO_HAS_TOOLTIP.
//
// DeleteLater ends the object from inside one of its own handlers (a temporary editor that goes
// when it loses the focus): it hides and destroys its window at once, and leaves its parent once
// no walk over the parent's children runs (CVisualOb::EndAfterTreeWork: the focus loss may come
// from a walk that hides the panel). The object itself is deleted last: by PostNcDestroy when the
// window system ends the window after the running handlers, else when it leaves its parent.
// Deleting the object in its handler instead would run the rest of the handler, and the window
// system's own code after it, on a freed object; unlinking it under a walk would pull the walk's
// list from under it.
//
// Under the UI lock, like every panel object.
#pragma once

#include <string_view>

#include "panel/skin.h"
#include "panel/wnd_ob.h"
#include "platform/window/controls.h"

template <typename W>
class WndControl : public W, public CWndOb {
 public:
  // Makes the window, when it does not exist and a window ancestor has one. False otherwise.
  bool CreateControl(unsigned style, std::u16string_view text = {}) {
    if (W::IsWindow() || IsEnding()) return false;
    CWndOb* host = FindWndOb();
    wv::win::Window* parent_window = host != nullptr ? host->LiveWnd() : nullptr;
    if (parent_window == nullptr) return false;
    if (!W::Create(*parent_window, style, GetRectInWindow(), kControlId, text)) return false;
    if (SkinInfo* skin = GetSkin()) W::SetFont(skin->GetFont(u"control_edit"));
    return true;
  }

  // Hides the object, destroys its window and ends the object after it (see above). A second
  // call does nothing. The caller must not touch the object afterwards.
  void DeleteLater() {
    if (IsEnding()) return;
    CVisualOb::Hide();
    W::DestroyWindow();
    EndAfterTreeWork();
  }
  bool IsDeletedWithWindow() const { return delete_with_window_; }

  static constexpr int kControlId = 1;

 protected:
  // Tooltips: the object's hint when it carries VO_HAS_TOOLTIP (CWndOb::ToolHitTest).
  std::intptr_t OnToolHitTest(wv::gfx::POINT point, wv::win::ToolInfo* info) override {
    return ToolHitTest(point.x, point.y, info);
  }
  std::u16string OnToolTipText(const wv::win::ToolInfo&) override { return GetHint(); }
  void PostNcDestroy() override {
    if (delete_with_window_) delete this;
  }
  // Out of its parent; deleted now, or by PostNcDestroy while its window is still ending.
  void EndNow() override {
    if (CVisualOb* parent = GetParent()) parent->RemoveChild(this);
    delete_with_window_ = true;
    W::DestroyWindow();
    if (W::IsWindowOrEnding()) return;
    delete this;
  }

 private:
  bool delete_with_window_ = false;
};
