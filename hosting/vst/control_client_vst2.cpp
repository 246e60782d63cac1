/*
 * Gives a plug-in's own editor a place on a panel. Show builds from the outside in: this object's
 * window, the native child inside it, then the editor inside that. The destructor undoes this from
 * the inside out, and Hide leaves the editor open for the next Show.
 */
#include "hosting/vst/control_client_vst2.h"

#include <algorithm>
#include <cstdint>

#include "hosting/vst/vst_hosted_plugin.h"
#include "platform/window/native_child.h"

CControlClient_vst2::CControlClient_vst2(VstHostedPlugin* plugin) : plugin_(plugin) {
  SetFlags(VO_OWNED, true);
}

CControlClient_vst2::~CControlClient_vst2() {
  // The plug-in's windows live inside the native child: the editor closes while they exist.
  if (editorOpened_ && plugin_ != nullptr && plugin_->EditorOpen()) plugin_->EditClose();
  native_.reset();
}

wv::gfx::SIZE CControlClient_vst2::Measure(int, int) {
  VstHostedPlugin::Rect rect;
  if (plugin_ != nullptr) rect = plugin_->EditGetRect();
  const std::int64_t width = static_cast<std::int64_t>(rect.right) - rect.left;
  const std::int64_t height = static_cast<std::int64_t>(rect.bottom) - rect.top;
  // One bad extent discards both: 300 by 0 measures 20 by 20, not 300 by 20.
  if (width <= 0 || height <= 0) {
    measured_ = wv::gfx::SIZE{kDefaultExtent, kDefaultExtent};
  } else {
    measured_ = wv::gfx::SIZE{static_cast<int>(std::min<std::int64_t>(width, kMaxExtent)),
                              static_cast<int>(std::min<std::int64_t>(height, kMaxExtent))};
  }
  return measured_;
}

void CControlClient_vst2::Show() {
  if (!IsWindow()) {
    CWndOb* host = FindWndOb();
    wv::win::Window* parent = host != nullptr ? host->LiveWnd() : nullptr;
    if (parent == nullptr || !Create(*parent, 0, GetRectInWindow())) return;
  }
  if (native_ == nullptr) {
    native_ = wv::win::NativeChild::Create(*this);
    // Without the native child the editor has nowhere to go. The window is taken down again, so
    // the next Show starts from nothing.
    if (native_ == nullptr) {
      DestroyWindow();
      return;
    }
  } else {
    native_->Follow(*this);
  }
  CVisualOb::Show();
  ShowWindow(wv::win::SW_SHOW);
  native_->Sync();
  if (!editorOpened_ && plugin_ != nullptr) {
    // Set before the call, so a Show reached from inside EditOpen does not open the editor twice.
    editorOpened_ = true;
    plugin_->EditOpen(native_->Id());
  }
}

void CControlClient_vst2::Hide() {
  CVisualOb::Hide();
  ShowWindow(wv::win::SW_HIDE);
  if (native_ != nullptr) native_->Sync();
}
