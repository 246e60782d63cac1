/*
 * Draws a stored load as a coloured bar. SetLoad keeps the value as given and asks for a repaint;
 * OnPaint then derives the bar's end and colour through two static helpers, which both limit the
 * load first.
 */
#include "controls/cpu_load.h"

#include <algorithm>
#include <cmath>

#include "platform/gfx/device_context.h"
#include "platform/gfx/system_tables.h"

namespace cpu_load_cpp {
namespace {

// NaN is handled apart because clamping would not remove it, and converting it to int is
// undefined.
float Limited(float load) { return std::isnan(load) ? 0.0f : std::clamp(load, 0.0f, 100.0f); }

}  // namespace
}  // namespace cpu_load_cpp

void CMyCpuLoadWnd::SetLoad(float load) {
  if (load == load_) return;
  load_ = load;
  InvalidateRect(nullptr, false);
}

wv::gfx::COLORREF CMyCpuLoadWnd::BarColour(float load) {
  const float x = cpu_load_cpp::Limited(load);
  // Red 155 + load, green 255 - 2 load: within 0..255 for loads within 0..100.
  const int red = static_cast<int>(155.0f + x);
  // A load of 50 gives red 205 and green 155; a load of 100 gives 255 and 55.
  const int green = static_cast<int>(255.0f - 2.0f * x);
  return wv::gfx::RGB(static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green), 0);
}

int CMyCpuLoadWnd::BarRight(float load) { return static_cast<int>(cpu_load_cpp::Limited(load)); }

void CMyCpuLoadWnd::Show() {
  CreateControl(wv::win::WS_CHILD | wv::win::WS_VISIBLE);
  CVisualOb::Show();
}

wv::gfx::SIZE CMyCpuLoadWnd::Measure(int, int) {
  measured_ = {102, 15};
  return measured_;
}

void CMyCpuLoadWnd::OnPaint(wv::gfx::DeviceContext& dc) {
  const wv::gfx::RECT client = GetClientRect();
  dc.FillRect(client, wv::gfx::GetSysColorBrush(wv::gfx::COLOR_BTNFACE));
  const int right = BarRight(load_);
  dc.FillRect(wv::gfx::RECT{client.left, 7, right, 15}, wv::gfx::Brush(BarColour(load_)));
  // At load 30 the track runs from 31 to 100; from 99 on there is none left to fill.
  if (right + 1 < 100) dc.FillRect(wv::gfx::RECT{right + 1, 7, 100, 15}, wv::gfx::Brush(0));
}

const kit::ControlType CMyCpuLoadWnd::kType{.id = nullptr, .display_text = u"Controls/CPU Load"};
