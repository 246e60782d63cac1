// CMyBrowseButton2: the small bitmap push button beside a file-name field. A click (press and
// release on it) opens the application's open-file dialog for the extension in its pin 1,
// starting at the path in its pin 0, and writes the chosen path into the value pin 0 watches. The
// dialog is not modal: its answer comes later, and the button stays busy (a second release opens
// none) until then; the answer reaches the button only while it exists. Like every window
// control its window is a child of the nearest window ancestor at GetRectInWindow, so it sits at
// its place inside the scrolling window or an offset group and scrolls with the panel.
//
// Its two 21 x 21 images (a folder over three dots, up and pressed) are ours, compiled in.
//
// Under the UI lock, like every panel object.
#pragma once

#include <memory>
#include <string>

#include "panel/control_kit.h"
#include "panel/window_control.h"
#include "platform/gfx/surface.h"
#include "values/gui_pin_typed.h"

class CMyBrowseButton2 : public kit::Control<CMyBrowseButton2, WndControl<wv::win::BitmapButton>>,
                         public HasGuiPins {
 public:
  enum PinId { kFileName = 0, kExtension = 1 };
  static const kit::ControlType kType;
  static constexpr int kImageSize = 21;

  CMyBrowseButton2();
  ~CMyBrowseButton2() override;

  GuiPinIn<std::u16string>& FileNamePin() { return file_name_; }
  GuiPinIn<std::u16string>& ExtensionPin() { return extension_; }
  bool IsBusy() const { return busy_; }

  // The window (an owner-drawn button, id 1) showing the up image in every state.
  void Show() override;
  // 20 x 20.
  wv::gfx::SIZE Measure(int available_width, int available_height) override;

  // The images: 0 up, 1 pressed.
  static wv::gfx::Surface Image(int which);

 protected:
  void OnLButtonDown(unsigned flags, wv::gfx::POINT point) override;
  void OnLButtonUp(unsigned flags, wv::gfx::POINT point) override;

 private:
  GuiPinIn<std::u16string> file_name_;
  GuiPinIn<std::u16string> extension_;
  bool busy_ = false;
  // Expires with the button: a late answer of the dialog finds it gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
