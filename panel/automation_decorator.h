// PatchAutomationDecorator_ui: a painted object that wraps the panel of a container with a
// program memory and carries the GuiPatchAutomator through which the controls below it bind
// their GUI pins to patch parameters; FindPatchAutomator finds that automator from any panel
// object below (or at) the decorator.
//
// The decorator has at most one child, which it owns (added with AddChild or AddOwnedChild). It
// is exactly as large as its child: a child that grows grows the decorator, which keeps its own
// top-left, and the decorator's rect is passed down to the child at (0, 0).
//
// Under the UI lock, like every panel object; GUI thread.
#pragma once

#include <memory>

#include "panel/paint_object.h"

class GuiPatchAutomator;
class IGuiHost;

class PatchAutomationDecorator_ui : public CPaintObject {
 public:
  // The automator is a client of `host` (the container's patch manager; may be null).
  explicit PatchAutomationDecorator_ui(IGuiHost* host);
  // The automator goes first (it leaves its host and disconnects its observers), then the owned
  // child.
  ~PatchAutomationDecorator_ui() override;

  it_visual_ob* NewChildIterator() override { return new it_visual_ob_single(child_); }
  // The child takes (0, 0, width, height); then the rect is stored.
  void SetRect(const wv::gfx::RECT& rect) override;
  // The child's measure with the same arguments; 0 x 0 without a child.
  wv::gfx::SIZE Measure(int available_width, int available_height) override;
  // The own top-left with the child's size (not passed back to the child).
  void OnChildRectChanged(CVisualOb* child) override;

  GuiPatchAutomator& GetAutomator() { return *automator_; }
  CVisualOb* GetChild() const { return child_; }

 private:
  CVisualOb* child_ = nullptr;
  std::unique_ptr<GuiPatchAutomator> automator_;
  bool in_set_rect_ = false;
};

// The automator of the first PatchAutomationDecorator_ui from `start` upwards (`start` itself
// first); null when there is none.
GuiPatchAutomator* FindPatchAutomator(CVisualOb* start);
