/*
 * Forwards panel creation and text style selection to one shared table of function pointers, each
 * tested for null before use, so a drawer also runs when no panel layer is installed.
 */
#include "document/owner_drawn.h"

#include "platform/gfx/geometry.h"

namespace document_owner_drawn_cpp {
namespace {

// Set once, while the types register and before any panel is built; read on the GUI thread.
OwnerDrawnPanelHooks g_hooks;

}  // namespace
}  // namespace document_owner_drawn_cpp

CVisualOb* hasOwnerDrawn::CreatePanelGui(CVisualOb* parent, int view_kind) {
  if (document_owner_drawn_cpp::g_hooks.make_host == nullptr || parent == nullptr) return nullptr;
  return document_owner_drawn_cpp::g_hooks.make_host(this, parent, view_kind);
}

void hasOwnerDrawn::GetPanelSize(wv::gfx::SIZE* size) {
  if (size != nullptr) *size = wv::gfx::SIZE{100, 100};
}

// The whole table is replaced, so a hook left null in `hooks` is switched off even if it was set
// before.
void SetOwnerDrawnPanelHooks(const OwnerDrawnPanelHooks& hooks) {
  document_owner_drawn_cpp::g_hooks = hooks;
}
const OwnerDrawnPanelHooks& GetOwnerDrawnPanelHooks() { return document_owner_drawn_cpp::g_hooks; }

OwnerDrawnTextStyle::OwnerDrawnTextStyle(CVisualOb* visual, wv::gfx::DeviceContext& dc,
                                         std::u16string_view style, int alignment) {
  if (document_owner_drawn_cpp::g_hooks.select_text_style != nullptr) {
    restore_ = document_owner_drawn_cpp::g_hooks.select_text_style(visual, dc, style, alignment);
  }
}

OwnerDrawnTextStyle::~OwnerDrawnTextStyle() {
  // Empty when no hook was installed, or when the hook had nothing to put back.
  if (restore_) restore_();
}
