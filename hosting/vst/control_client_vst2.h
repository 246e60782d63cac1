// CControlClient_vst2: the hosted plug-in's own editor on a panel. A window object whose window
// carries a native child window (platform/window/native_child.h) at its client area, in which
// the plug-in makes its editor.
//
// - Measure: the plug-in's editor rectangle (effEditGetRect), right - left by bottom - top; 20 x
//   20 when the plug-in gives none or one of zero or negative extent; at most 16384 each way.
// - Show: makes the window (a child of the nearest window ancestor's, at GetRectInWindow) and the
//   native child, shows them, and the first time opens the plug-in's editor in the native
//   child's id. The native child is on the display before its id goes out.
// - Hide: hides both; the editor stays open in the hidden window (Show shows it again, in a
//   window made again when the old one went with its parent).
// - Destruction: the plug-in's editor is closed (effEditClose) before the native child goes,
//   then the window.
//
// The plug-in wrapper belongs to the design object, which outlives its panel objects. Under the
// UI lock, GUI thread, like every panel object.
#pragma once

#include <memory>

#include "panel/control_client.h"

class VstHostedPlugin;
namespace wv::win {
class NativeChild;
}

class CControlClient_vst2 final : public CControlClient {
 public:
  // What an editor without a rectangle measures.
  static constexpr int kDefaultExtent = 20;
  static constexpr int kMaxExtent = 16384;

  explicit CControlClient_vst2(VstHostedPlugin* plugin);
  ~CControlClient_vst2() override;

  wv::gfx::SIZE Measure(int available_width, int available_height) override;
  void Show() override;
  void Hide() override;
  bool WantsMouseClicks() override { return true; }

  // The native child (null before the first Show, or when it could not be made).
  wv::win::NativeChild* Native() const { return native_.get(); }

 private:
  VstHostedPlugin* plugin_;
  std::unique_ptr<wv::win::NativeChild> native_;
  bool editorOpened_ = false;
};
