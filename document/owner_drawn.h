// hasOwnerDrawn: the part of a design module that draws its own panel object instead of building
// it from skin images (the program selector, the envelope editor, the spectrum display, the
// keyboards, the text console ...). The part makes the panel object (CreatePanelGui) and receives
// that object's painting, mouse, key, menu and show/hide events; the panel object only passes
// them on and adds the default handling of panel objects.
//
// The panel object is a child window (window flag set) or a windowless painted object. Both live
// in the panel layer above this one, so the part makes them, and a drawer of this layer reaches
// the skin's text styles and the enumeration popup, through what the panel layer installs
// (OwnerDrawnPanelHooks, done by InstallPanelDesignViews); without them CreatePanelGui makes
// nothing, no style is selected and no popup opens.
//
// Mouse points are in the panel object's own client coordinates; key, repeat and flags are those
// of the window key messages.
//
// GUI thread only, under the UI lock like every panel object.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace wv::gfx {
class DeviceContext;
struct SIZE;
}  // namespace wv::gfx

class CVisualOb;
class ContextMenuBuilder;
class Notifier;

class hasOwnerDrawn {
 public:
  // `owner`: the module's notifier, which the panel object observes (code 28 repaints it, code 8
  // ends it); `window`: a child window (true) or a painted object (false).
  hasOwnerDrawn(Notifier* owner, bool window) : owner_(owner), window_(window) {}
  virtual ~hasOwnerDrawn() = default;
  hasOwnerDrawn(const hasOwnerDrawn&) = delete;
  hasOwnerDrawn& operator=(const hasOwnerDrawn&) = delete;

  // Makes the panel object under `parent` (keeping its size when the parent carries
  // VO_KEEP_WIDTH or VO_KEEP_HEIGHT), adds it as an owned child, attaches it to the owner, then
  // OnPanelCreated. Answers the object (null without a maker or a parent).
  virtual CVisualOb* CreatePanelGui(CVisualOb* parent, int view_kind);
  virtual void OnLButtonDown(CVisualOb* visual, unsigned flags, int x, int y) {}
  virtual void OnLButtonUp(CVisualOb* visual, unsigned flags, int x, int y) {}
  virtual void OnMouseMove(CVisualOb* visual, unsigned flags, int x, int y) {}
  virtual void OnKeyDown(CVisualOb* visual, unsigned key, unsigned repeat, unsigned flags) {}
  virtual void OnKeyUp(CVisualOb* visual, unsigned key, unsigned repeat, unsigned flags) {}
  virtual void Paint(CVisualOb* visual, wv::gfx::DeviceContext& dc) {}
  // Entries of the drawer in a context menu built over its panel object; they come before the
  // enclosing object's. Ids below 35300 come back as the module's OnMenuCommand.
  virtual void AddContextMenuItems(CVisualOb* visual, ContextMenuBuilder* builder, int x, int y) {}
  virtual void OnShow(CVisualOb* visual) {}
  virtual void OnHide(CVisualOb* visual) {}
  virtual void OnPanelCreated(CVisualOb* visual) {}
  // The panel object is being destroyed while the drawer still answers.
  virtual void OnPanelDestroyed(CVisualOb* visual) {}
  // The editor lost the keyboard while the panel object was the key listener (keys held down
  // will send no key-up).
  virtual void OnKeyboardLost(CVisualOb* visual) {}
  // The window form's mouse capture was taken from it (the editor lost the keyboard during a
  // drag): the button's release will not come. The painted form gets a button-up at (0, 0)
  // instead, its button-ups being the panel object's.
  virtual void OnCaptureLost(CVisualOb* visual) {}
  // Whether the panel object takes typed input now (an envelope point's keyboard edit): a click
  // on its window then takes the keys from the host, and they go back once it answers no. No by
  // default.
  virtual bool TakesTypedInput(CVisualOb* visual) { return false; }
  // The panel object's hint (its tooltip when it carries VO_HAS_TOOLTIP); none by default.
  virtual std::u16string GetHint(CVisualOb* visual) { return {}; }
  // The size the panel object asks for: 100 x 100 unless a drawer says otherwise.
  virtual void GetPanelSize(wv::gfx::SIZE* size);

  Notifier* GetOwnerNotifier() const { return owner_; }
  bool IsWindowForm() const { return window_; }
  // Panel objects made from now on take this form.
  void SetWindowForm(bool window) { window_ = window; }

 private:
  Notifier* owner_;
  bool window_;
};

// What the panel layer does for drawers of this layer.
struct OwnerDrawnPanelHooks {
  // What CreatePanelGui does (see there).
  CVisualOb* (*make_host)(hasOwnerDrawn* drawer, CVisualOb* parent, int view_kind) = nullptr;
  // Selects the text style `style` of the panel object's skin into `dc` with `alignment` (-1:
  // left and top); answers what puts back what it changed (null: nothing to put back).
  std::function<void()> (*select_text_style)(CVisualOb* visual, wv::gfx::DeviceContext& dc,
                                             std::u16string_view style, int alignment) = nullptr;
  // The enumeration popup of `list` at (x, y) of the panel object's own coordinates; its choice
  // comes back as the object's module's OnMenuCommand (34928 + the item's position).
  void (*track_enum_menu)(CVisualOb* visual, int x, int y, const std::u16string& list) = nullptr;
};
void SetOwnerDrawnPanelHooks(const OwnerDrawnPanelHooks& hooks);
const OwnerDrawnPanelHooks& GetOwnerDrawnPanelHooks();

// A skin text style selected into a context for the life of this object.
class OwnerDrawnTextStyle {
 public:
  OwnerDrawnTextStyle(CVisualOb* visual, wv::gfx::DeviceContext& dc, std::u16string_view style,
                      int alignment);
  ~OwnerDrawnTextStyle();
  OwnerDrawnTextStyle(const OwnerDrawnTextStyle&) = delete;
  OwnerDrawnTextStyle& operator=(const OwnerDrawnTextStyle&) = delete;

 private:
  std::function<void()> restore_;
};
