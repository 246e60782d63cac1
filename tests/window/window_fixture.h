// A headless screen with one top-level, a clock driven by hand, and windows that record every
// message they get, for the tests of the window system.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/color.h"
#include "platform/window/headless.h"
#include "platform/window/input.h"
#include "platform/window/top_level.h"
#include "platform/window/window.h"

namespace wvtest {

class FakeClock : public wv::win::Clock {
 public:
  std::uint32_t Milliseconds() override { return now; }
  std::uint32_t now = 100000;
};

// A window that logs its messages as "name:event details" and paints its colour over its clip
// box. Hooks let a test act inside a handler.
class Probe : public wv::win::Window {
 public:
  Probe(std::string name, std::vector<std::string>* log, wv::gfx::COLORREF color = 0)
      : name_(std::move(name)), log_(log), color_(color) {}
  ~Probe() override { DestroyWindow(); }

  const std::string& name() const { return name_; }
  wv::gfx::RECT last_clip;  // the clip box of the last paint
  int paints = 0;
  bool paint = true;  // fill the clip box with the colour
  bool log_erase = false;
  bool capture_on_down = false;
  bool take_wheel = false;
  bool take_context_menu = false;
  bool focus_on_down = false;         // takes the focus on a left press
  bool typing = false;                // answers OnTakesTypedInput
  std::vector<unsigned> unused_keys;  // key-downs it leaves unused (MarkKeyUsed); it uses others
  std::function<void()> on_left_down;
  std::function<void()> on_left_up;
  std::function<void()> on_timer;
  std::function<void()> on_key_down;

  static std::string NameOf(wv::win::Window* window);

 protected:
  void OnPaint(wv::gfx::DeviceContext& dc) override;
  bool OnEraseBkgnd(wv::gfx::DeviceContext& dc) override;
  void OnLButtonDown(unsigned flags, wv::win::POINT point) override;
  // Logged as "ldblclk", then handled as a press.
  void OnLButtonDblClk(unsigned flags, wv::win::POINT point) override;
  void OnLButtonUp(unsigned flags, wv::win::POINT point) override;
  void OnRButtonDown(unsigned flags, wv::win::POINT point) override;
  void OnRButtonUp(unsigned flags, wv::win::POINT point) override;
  void OnMouseMove(unsigned flags, wv::win::POINT point) override;
  bool OnMouseWheel(unsigned flags, int delta, wv::win::POINT screen) override;
  void OnKeyDown(unsigned key, unsigned repeat, unsigned flags) override;
  void OnKeyUp(unsigned key, unsigned repeat, unsigned flags) override;
  void OnChar(unsigned ch, unsigned repeat, unsigned flags) override;
  void OnSetFocus(wv::win::Window* old_focus) override;
  void OnKillFocus(wv::win::Window* new_focus) override;
  bool OnTakesTypedInput() override { return typing; }
  bool OnContextMenu(wv::win::Window* source, wv::win::POINT screen) override;
  void OnCommand(unsigned id) override;
  void OnTimer(std::uintptr_t id) override;
  void OnHScroll(int code, int position) override;
  void OnVScroll(int code, int position) override;
  void OnDestroy() override;

  void Log(const std::string& text);

 private:
  std::string name_;
  std::vector<std::string>* log_;
  wv::gfx::COLORREF color_;
};

// A 400 x 300 screen with a 300 x 200 top-level at (50, 40), a fake clock, and the pinned fonts.
class WindowTest : public ::testing::Test {
 protected:
  WindowTest();
  // On a screen of another size.
  explicit WindowTest(wv::win::SIZE screen_size);
  ~WindowTest() override;

  // Pumps `steps` times, advancing the clock by `step` ms before each.
  void Run(int steps, std::uint32_t step = 1);
  // A screen point from a window's client point.
  wv::win::POINT At(const wv::win::Window& window, int x, int y) const {
    return window.ClientToScreen(wv::win::POINT{x, y});
  }

  FakeClock clock;
  std::vector<std::string> log;
  wv::win::HeadlessScreen screen;
  std::unique_ptr<wv::win::TopLevel> top;
};

// Writes the surface as a PNG into the "window" test output folder; answers the path.
std::string WriteWindowPng(const wv::gfx::Surface& surface, const std::string& name);

}  // namespace wvtest
