#include "panel/automation_decorator.h"

#include "patch/gui_patch_automator.h"

using wv::gfx::RECT;
using wv::gfx::SIZE;

PatchAutomationDecorator_ui::PatchAutomationDecorator_ui(IGuiHost* host)
    : automator_(std::make_unique<GuiPatchAutomator>(host)) {}

PatchAutomationDecorator_ui::~PatchAutomationDecorator_ui() {
  automator_.reset();
  DeleteOwnedChildren();
}

void PatchAutomationDecorator_ui::SetRect(const RECT& rect) {
  if (child_ != nullptr) {
    // The child's change of size is the one being made here: not taken back as the child's.
    in_set_rect_ = true;
    child_->SetRect(RECT{0, 0, rect.Width(), rect.Height()});
    in_set_rect_ = false;
  }
  CPaintObject::SetRect(rect);
}

SIZE PatchAutomationDecorator_ui::Measure(int available_width, int available_height) {
  measured_ = child_ != nullptr ? child_->Measure(available_width, available_height) : SIZE{};
  return measured_;
}

void PatchAutomationDecorator_ui::OnChildRectChanged(CVisualOb* child) {
  if (in_set_rect_ || child == nullptr) return;
  const RECT c = child->GetRect();
  const RECT r{rect_.left, rect_.top, rect_.left + c.Width(), rect_.top + c.Height()};
  if (r != rect_) CPaintObject::SetRect(r);
}

GuiPatchAutomator* FindPatchAutomator(CVisualOb* start) {
  for (CVisualOb* o = start; o != nullptr; o = o->GetParent())
    if (auto* decorator = dynamic_cast<PatchAutomationDecorator_ui*>(o))
      return &decorator->GetAutomator();
  return nullptr;
}
