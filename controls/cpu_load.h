// CMyCpuLoadWnd: a small window showing a load in percent as a horizontal bar whose colour runs
// from yellow-green to red as the load grows, on a black track to x = 100. Its owner places it and
// feeds it the load; nothing in the system makes one, and it has no status-bar placement (our
// windows have no status bars). Loads outside 0..100 are drawn as 0 or 100.
//
// Under the UI lock, like every panel object.
#pragma once

#include "panel/control_kit.h"
#include "panel/window_control.h"
#include "platform/gfx/color.h"

class CMyCpuLoadWnd : public kit::Control<CMyCpuLoadWnd, WndControl<wv::win::Control>> {
 public:
  static const kit::ControlType kType;

  // Stores a load that differs from the stored one and invalidates the whole window once.
  void SetLoad(float load);
  float GetLoad() const { return load_; }

  // The bar's colour and right end for a load (limited to 0..100).
  static wv::gfx::COLORREF BarColour(float load);
  static int BarRight(float load);

  void Show() override;
  // 102 x 15: room for the whole track.
  wv::gfx::SIZE Measure(int available_width, int available_height) override;

 protected:
  // The face colour over the client area; the bar from the left edge to the load at y 7..15;
  // black from one past the bar to 100.
  void OnPaint(wv::gfx::DeviceContext& dc) override;

 private:
  float load_ = 0.0f;
};
