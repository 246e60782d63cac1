// ScrollDecorator: the scrolling window a container puts its panel in when the panel may be larger
// than the space it gets. It is a window of our window system with its own two scroll bars and
// one child (the panel), which it paints tiled with the viewport moved by minus the scroll
// position.
//
// Geometry (UpdateScrollBars): the content is the extent of the child's children (measuring modes
// 2 and 3; a module frame counted without its invisible margin), the child's measured size (modes
// below 0) or the area itself (mode 1). No bar shows when the content fits; otherwise each axis
// whose content does not fit in what the other bar leaves gets its bar, and a position that is
// not 0 keeps the bar of its axis. For each axis, with overflow = content - area (the area less
// the shown bars): range 0..overflow + overflow/4, page overflow/4; an overflow below 0 gives
// range 0..0. Bars, wheel and auto-scroll stop at the overflow (the bar's own limit would scroll
// a pixel past the content).
//
// Input: a button-down goes to the first object, from the one under the point upwards, that
// wants mouse clicks; the wheel to the object under the pointer, then its parents (a knob turns),
// and it scrolls the panel when none of them takes it; moves and the release to the capture holder,
// else the object under the point; keys and their characters, the space bar's among them, to the
// focus object (a key it does not use, CVisualOb::MarkKeyUsed, goes on to the host). Losing the
// keyboard cancels the mouse capture. Context menus and tooltips as in the view.
//
// Auto-scroll: while the framework's drag code has started it (StartAutoScroll), timer 1 ticks
// every 30 ms; a tick with the last mouse point within 10 px of an edge sets the pending
// direction and replays the move, and the drag code's ApplyPendingScroll scrolls 10 px that way.
// Every left button-up stops it.
//
// Under the UI lock, like every panel object; the window system's handlers hold it.
#pragma once

#include <cstdint>
#include <string>

#include "panel/wnd_ob.h"
#include "platform/window/window.h"

class ScrollDecorator : public wv::win::Window, public CWndOb {
 public:
  static constexpr std::uintptr_t kAutoScrollTimer = 1;
  static constexpr std::uint32_t kAutoScrollPeriod = 30;  // ms
  static constexpr int kAutoScrollBand = 10;              // px from an edge
  static constexpr int kLine = 10;                        // px of a line step
  static constexpr int kScrollNotification = 13;          // to the child, with the new position

  // Measuring modes: how the content size is found (see the top of this file).
  static constexpr int kMeasureChildExtent = 2;
  static constexpr int kMeasureSizeToContent = 3;

  // Position (0, 0), no child, measuring mode 2; VO_FLEX_WIDTH, VO_OWNED and VO_FLEX_HEIGHT on.
  ScrollDecorator();
  // Deletes the owned child, then the window.
  ~ScrollDecorator() override;

  it_visual_ob* NewChildIterator() override { return new it_visual_ob_single(child_); }
  wv::gfx::POINT GetScrollOffset() override { return position_; }
  // Makes the window under the nearest window ancestor's (at GetRectInWindow, with both bars),
  // shows the panel objects and updates the bars.
  void Show() override;
  // Stops the auto-scroll, then the window object's hide (the window goes).
  void Hide() override;
  // The child gets (0, 0, its measured size); the decorator takes `rect`; the bars are updated.
  void SetRect(const wv::gfx::RECT& rect) override;
  // The child measured with 20000 x 20000. Mode 3: the child's size limited to the application's
  // default size, plus a horizontal bar's height when the width was limited and a vertical bar's
  // width when the child is taller than the result. Other modes: one bar's width by one bar's
  // height.
  wv::gfx::SIZE Measure(int available_width, int available_height) override;
  // With the drag-scroll flag set: one line in each pending direction (vertical first), the flag
  // cleared, and the contents' move answered (old position - new position); else (0, 0).
  wv::gfx::POINT ApplyPendingScroll() override;

  // Stores the position and sets both bars to it; with a child, a window and a change: the
  // window's contents scroll by the difference (painted at once during an auto-scroll) and the
  // child hears code 13 with a pointer to the new position.
  void ScrollTo(int x, int y);
  void UpdateScrollBars();
  // Starts the auto-scroll timer unless it runs.
  void StartAutoScroll() override;
  void StopAutoScroll();

  int GetMeasuringMode() const { return measuring_mode_; }
  void SetMeasuringMode(int mode) { measuring_mode_ = mode; }
  CVisualOb* GetChild() const { return child_; }
  bool HasVerticalBar() const { return vertical_bar_; }
  bool HasHorizontalBar() const { return horizontal_bar_; }
  bool IsAutoScrolling() const { return timer_ != 0; }
  // The largest position on each axis (the overflow, at least 0).
  wv::gfx::POINT GetScrollStop() const { return stop_; }

 protected:
  void OnPaint(wv::gfx::DeviceContext& dc) override;
  void OnLButtonDown(unsigned flags, wv::gfx::POINT point) override;
  void OnLButtonUp(unsigned flags, wv::gfx::POINT point) override;
  void OnMouseMove(unsigned flags, wv::gfx::POINT point) override;
  bool OnMouseWheel(unsigned flags, int delta, wv::gfx::POINT screen) override;
  void OnKeyDown(unsigned key, unsigned repeat, unsigned flags) override;
  void OnKeyUp(unsigned key, unsigned repeat, unsigned flags) override;
  void OnChar(unsigned ch, unsigned repeat, unsigned flags) override;
  void OnKillFocus(wv::win::Window* new_focus) override;
  bool OnContextMenu(wv::win::Window* source, wv::gfx::POINT screen) override;
  void OnTimer(std::uintptr_t id) override;
  void OnHScroll(int code, int position) override;
  void OnVScroll(int code, int position) override;
  std::intptr_t OnToolHitTest(wv::gfx::POINT point, wv::win::ToolInfo* info) override;
  std::u16string OnToolTipText(const wv::win::ToolInfo& info) override;

 private:
  // A scroll-bar action on one axis (SB_HORZ or SB_VERT); a bar not shown ignores it.
  void ScrollBarAction(int bar, int code, int position);

  std::uintptr_t timer_ = 0;  // the auto-scroll timer's id while it runs
  bool drag_scroll_ = false;
  wv::gfx::POINT last_mouse_;  // client coordinates
  wv::gfx::POINT position_;
  bool vertical_bar_ = false;
  bool horizontal_bar_ = false;
  int pending_x_ = -1;  // -1 none, 0 towards the start, 1 towards the end
  int pending_y_ = -1;
  int measuring_mode_ = kMeasureChildExtent;
  wv::gfx::POINT page_;  // each bar's page
  wv::gfx::POINT stop_;
  CVisualOb* child_ = nullptr;
};
