// A notice across the top of a top-level: one line of text on a strip above every other window
// of it, which a click on the strip answers (the owner's handler runs, from the pump, as a
// handler). The owner shows and hides it; the editor shows "the sound engine is stopped" with it.
//
// Threads: the top-level's (its editor's, under its instance's GUI lock); each call takes the UI
// lock.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/gfx/geometry.h"

namespace wv::win {

class TopLevel;

class NoticeBar {
 public:
  // `clicked` runs on a left click on the strip; it may hide the bar or destroy it.
  NoticeBar(TopLevel& top, std::function<void()> clicked);
  ~NoticeBar();
  NoticeBar(const NoticeBar&) = delete;
  NoticeBar& operator=(const NoticeBar&) = delete;

  // Shows `text` across the top-level's width (making the strip, or raising it above windows
  // made since and redrawing it when the text changed). Hide takes it away.
  void Show(std::u16string_view text);
  void Hide();

  bool Showing() const;
  // The strip's rectangle in top-level coordinates (empty when hidden) and its text.
  gfx::RECT Rect() const;
  const std::u16string& Text() const;

  class Strip;

 private:
  TopLevel& top_;
  std::unique_ptr<Strip> strip_;
};

}  // namespace wv::win
