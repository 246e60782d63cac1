// Two small painted objects of the panel:
//
// - CPanelBoxWnd, the "Panel Group2" GUI module: a frame drawn from the skin image "lines" around
//   an area of the panel, with a caption (GUI pin 0, "Text") set into its top edge in the text
//   style "panel_group". It lies behind the other objects (layer 1) and is hit only on its frame
//   band, so the controls inside it stay reachable. Its record and pin come from the stored
//   design's registrations; panel/'s control table adds its factory.
// - wvm_gui_placeholder: stands in the panel for a module of the newer external SDK that declares
//   a GUI while its module library is missing: a 20 x 20 green box with the text "WVM Missing".
#pragma once

#include <string>

#include "panel/anim_bitmap.h"
#include "panel/control_kit.h"
#include "panel/paint_object.h"
#include "values/gui_pin_typed.h"

class CPanelBoxWnd : public kit::Control<CPanelBoxWnd, CPaintObject>, public HasGuiPins {
 public:
  enum PinId { kText = 0 };
  static const kit::ControlType kType;

  // No owner; flags VO_KEEP_WIDTH, VO_FLEX_WIDTH, VO_KEEP_HEIGHT, VO_OWNED, VO_REDRAW_ON_SELECT,
  // VO_FLEX_HEIGHT; pin 0 repaints the box when its text changes.
  CPanelBoxWnd();
  ~CPanelBoxWnd() override;

  int GetLayer() override { return 1; }
  // Takes the skin's image "lines"; shows itself only when there is one.
  void Show() override;
  // 100 x 60 at most, 16 x 16 at least.
  wv::gfx::SIZE Measure(int available_width, int available_height) override;
  // Inside the client area and outside the inner area (less the line thickness and 4 px, and
  // half the caption height more at the top): only the frame band takes clicks.
  bool ContainsPoint(const wv::gfx::POINT& point) override;
  void Paint(wv::gfx::DeviceContext& dc) override;
  // Code 10 (title changed) repaints the box.
  void OnNotify(Notifier* sender, int code, void* data) override;

  GuiPinIn<std::u16string>& TextPin() { return text_; }
  CAnimBitmap* GetImage() const { return image_.get(); }

 private:
  // The height of a character of the style "panel_group" (0 without a skin).
  int CaptionHeight();

  AnimBitmapPtr image_;
  GuiPinIn<std::u16string> text_;
};

class wvm_gui_placeholder : public CPaintObject {
 public:
  // Flags VO_KEEP_WIDTH, VO_FLEX_WIDTH, VO_KEEP_HEIGHT, VO_FLEX_HEIGHT; no owner.
  wvm_gui_placeholder();
  // Always 20 x 20.
  wv::gfx::SIZE Measure(int available_width, int available_height) override;
  // The client area in green (0x00AD00), "WVM Missing" drawn in it.
  void Paint(wv::gfx::DeviceContext& dc) override;
};
