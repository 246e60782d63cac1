/*
 * Turns window messages into lines of text that a test can compare, and sets up the headless
 * screen they arrive on. Handlers that log do so first, through Log into a vector the test
 * supplies, and only then act on their flags and hooks, so lines stand in the order the handlers
 * began. Painting is kept in counters and a clip box instead. WindowTest puts its hand-driven
 * clock in place before opening the top-level; Run then advances that clock and pumps the screen.
 */
#include "tests/window/window_fixture.h"

#include <algorithm>
#include <cstdio>

#include "platform/gfx/png.h"
#include "tests/support/gfx_probes.h"

namespace wvtest {

namespace window_fixture_cpp {
namespace {

std::string Hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

std::string Point(wv::win::POINT p) { return std::to_string(p.x) + "," + std::to_string(p.y); }

}  // namespace
}  // namespace window_fixture_cpp

std::string Probe::NameOf(wv::win::Window* window) {
  // The cast gives null both for a null window and for one that is not a Probe; the second test
  // tells them apart, as "none" and "?".
  auto* probe = dynamic_cast<Probe*>(window);
  return probe != nullptr ? probe->name_ : window != nullptr ? "?" : "none";
}

void Probe::Log(const std::string& text) {
  // A probe made with a null log stays silent but still runs its hooks. Otherwise the vector must
  // outlive the probe.
  if (log_ != nullptr) log_->push_back(name_ + ":" + text);
}

void Probe::OnPaint(wv::gfx::DeviceContext& dc) {
  ++paints;
  // Stored even when paint is false, and overwritten by each paint, so after several paints only
  // the last box is left.
  dc.GetClipBox(&last_clip);
  if (paint) dc.FillRect(last_clip, wv::gfx::Brush(color_));
}

bool Probe::OnEraseBkgnd(wv::gfx::DeviceContext& dc) {
  if (log_erase) Log("erase");
  return wv::win::Window::OnEraseBkgnd(dc);
}

void Probe::OnLButtonDblClk(unsigned flags, wv::win::POINT point) {
  Log("ldblclk " + window_fixture_cpp::Point(point));
  // A double click thus leaves two lines, "ldblclk" then "ldown", and runs the press's focus,
  // capture and hook steps too.
  OnLButtonDown(flags, point);
}

void Probe::OnLButtonDown(unsigned flags, wv::win::POINT point) {
  Log("ldown " + window_fixture_cpp::Point(point) + " f=" + window_fixture_cpp::Hex(flags));
  if (focus_on_down) SetFocus();
  if (capture_on_down) SetCapture();
  // Runs last, so the hook finds focus and capture already requested.
  if (on_left_down) on_left_down();
}

void Probe::OnLButtonUp(unsigned flags, wv::win::POINT point) {
  Log("lup " + window_fixture_cpp::Point(point) + " f=" + window_fixture_cpp::Hex(flags));
  if (capture_on_down) ReleaseCapture();
  if (on_left_up) on_left_up();
}

void Probe::OnRButtonDown(unsigned flags, wv::win::POINT point) {
  Log("rdown " + window_fixture_cpp::Point(point));
}
void Probe::OnRButtonUp(unsigned flags, wv::win::POINT point) {
  Log("rup " + window_fixture_cpp::Point(point));
}
void Probe::OnMouseMove(unsigned flags, wv::win::POINT point) {
  Log("move " + window_fixture_cpp::Point(point) + " f=" + window_fixture_cpp::Hex(flags));
}

bool Probe::OnMouseWheel(unsigned flags, int delta, wv::win::POINT screen) {
  Log("wheel " + std::to_string(delta) + " at " + window_fixture_cpp::Point(screen));
  return take_wheel;
}

void Probe::OnKeyDown(unsigned key, unsigned repeat, unsigned flags) {
  Log("keydown " + std::to_string(key) + " r=" + std::to_string(repeat) +
      " f=" + window_fixture_cpp::Hex(flags) +
      (wv::win::GetKeyState(wv::win::VK_SHIFT) < 0 ? " shift" : ""));
  // Keys count as used unless listed. The marking comes before the hook, so on_key_down cannot
  // prevent it by changing the list.
  if (std::find(unused_keys.begin(), unused_keys.end(), key) == unused_keys.end())
    wv::win::MarkKeyUsed();
  if (on_key_down) on_key_down();
}

void Probe::OnKeyUp(unsigned key, unsigned repeat, unsigned flags) {
  Log("keyup " + std::to_string(key) + " f=" + window_fixture_cpp::Hex(flags));
}

void Probe::OnChar(unsigned ch, unsigned repeat, unsigned flags) {
  Log("char " + std::to_string(ch) + (wv::win::GetKeyState(wv::win::VK_SHIFT) < 0 ? " shift" : ""));
}

void Probe::OnSetFocus(wv::win::Window* old_focus) { Log("setfocus from " + NameOf(old_focus)); }
void Probe::OnKillFocus(wv::win::Window* new_focus) { Log("killfocus to " + NameOf(new_focus)); }

bool Probe::OnContextMenu(wv::win::Window* source, wv::win::POINT screen) {
  Log("contextmenu " + NameOf(source) + " at " + window_fixture_cpp::Point(screen));
  return take_context_menu;
}

void Probe::OnCommand(unsigned id) { Log("command " + std::to_string(id)); }

void Probe::OnTimer(std::uintptr_t id) {
  Log("timer " + std::to_string(id));
  if (on_timer) on_timer();
}

void Probe::OnHScroll(int code, int position) {
  Log("hscroll " + std::to_string(code) + " " + std::to_string(position));
}

void Probe::OnVScroll(int code, int position) {
  Log("vscroll " + std::to_string(code) + " " + std::to_string(position));
}

void Probe::OnDestroy() { Log("destroy"); }

WindowTest::WindowTest() : WindowTest(wv::win::SIZE{400, 300}) {}

WindowTest::WindowTest(wv::win::SIZE screen_size) : screen(screen_size) {
  PinTestFonts();
  wv::win::SetClock(&clock);
  top = wv::win::TopLevel::OpenHeadless(screen, wv::win::POINT{50, 40}, wv::win::SIZE{300, 200});
}

WindowTest::~WindowTest() {
  // The top-level goes while the clock is still set; the clock is then unset because it is a
  // member and dies after this body.
  top.reset();
  wv::win::SetClock(nullptr);
}

void WindowTest::Run(int steps, std::uint32_t step) {
  for (int i = 0; i < steps; ++i) {
    // Time moves before the pump: from 100000, Run(3, 50) pumps at 100050, 100100 and 100150. One
    // large step pumps only once.
    clock.now += step;
    screen.Pump();
  }
}

std::string WriteWindowPng(const wv::gfx::Surface& surface, const std::string& name) {
  const std::string path = TestOutputFolder("window") + "/" + name + ".png";
  wv::gfx::PngRows rows;
  rows.width = surface.Width();
  rows.height = surface.Height();
  rows.format = wv::gfx::PngRows::Format::kRgba;
  rows.pixels = reinterpret_cast<const std::uint8_t*>(surface.Row(0));
  // Stride() counts pixels, while the PNG rows want bytes.
  rows.stride = static_cast<std::size_t>(surface.Stride()) * sizeof(wv::gfx::Pixel);
  // A failed write gives an empty path and fails no test by itself; callers that care must check
  // it.
  if (!wv::gfx::WritePngFile(path, rows, wv::gfx::kPngBgr | wv::gfx::kPngInvertAlpha)) return {};
  return path;
}

}  // namespace wvtest
