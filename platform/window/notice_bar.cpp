/*
 * Shows a one-line clickable strip across the top edge of a top-level. The Strip object lives as
 * long as its NoticeBar and holds the text and the click handler, while its window comes and goes:
 * Show creates it or updates it in place, Hide destroys it. Show may be called over and over,
 * since Present compares text, rectangle and stacking before it acts.
 */
#include "platform/window/notice_bar.h"

#include <algorithm>
#include <utility>

#include "platform/gfx/device_context.h"
#include "platform/window/core.h"
#include "platform/window/top_level.h"
#include "platform/window/ui_lock.h"
#include "platform/window/window.h"

namespace wv::win {

namespace notice_bar_cpp {
namespace {

constexpr int kNoticePad = 4;
// Dark text on a warm yellow, with a darker line under it: a notice, not part of the panel.
constexpr gfx::COLORREF kNoticeFace = gfx::RGB(255, 224, 128);
constexpr gfx::COLORREF kNoticeLine = gfx::RGB(160, 120, 0);
constexpr gfx::COLORREF kNoticeText = gfx::RGB(0, 0, 0);

}  // namespace
}  // namespace notice_bar_cpp

class NoticeBar::Strip final : public Window {
 public:
  explicit Strip(std::function<void()> clicked) : clicked_(std::move(clicked)) {}
  ~Strip() override { DestroyWindow(); }

  void Present(TopLevel& top, std::u16string_view text) {
    // Compared before text_ is overwritten; text_ is set before Create so that the first paint has
    // it.
    const bool changed = text != text_;
    text_.assign(text);
    gfx::DeviceContext measure;
    measure.SelectObject(detail::MenuFont());
    // Padding above and below plus one row for the line: a 14-pixel font gives 14 + 8 + 1 = 23.
    const int height = measure.GetTextMetrics().height + 2 * notice_bar_cpp::kNoticePad + 1;
    const RECT rect{0, 0, std::max(1, top.GetSize().cx), std::max(1, height)};
    if (!IsWindow()) {
      Create(top, WS_VISIBLE, rect, gfx::Brush(notice_bar_cpp::kNoticeFace));
      return;
    }
    // Shown each idle while it applies: only a change costs a paint.
    if (GetRectInParent() != rect || top.core().desktop()->children.back()->window != this)
      SetWindowPos(HWND_TOP, rect.left, rect.top, rect.Width(), rect.Height(), 0);
    // The text is centred, so a new one may start elsewhere: the whole strip is repainted.
    if (changed) InvalidateRect(nullptr, true);
  }

  const std::u16string& text() const { return text_; }

 protected:
  void OnPaint(gfx::DeviceContext& dc) override {
    const RECT client = GetClientRect();
    dc.FillRect(client, gfx::Brush(notice_bar_cpp::kNoticeFace));
    dc.FillRect(RECT{client.left, client.bottom - 1, client.right, client.bottom},
                gfx::Brush(notice_bar_cpp::kNoticeLine));
    dc.SelectObject(detail::MenuFont());
    dc.SetBkMode(gfx::TRANSPARENT);
    dc.SetTextColor(notice_bar_cpp::kNoticeText);
    const SIZE extent = dc.GetTextExtentPoint32(text_);
    // Centred, but never left of the padding: in a width of 200, a 120-pixel text starts at 40,
    // while a 220-pixel one would start at -10 and is put at 4, losing its end instead of its
    // beginning.
    dc.TextOut(std::max(notice_bar_cpp::kNoticePad, (client.Width() - extent.cx) / 2),
               notice_bar_cpp::kNoticePad, text_);
  }

  void OnLButtonDown(unsigned, POINT) override {
    // A copy: the handler may destroy the strip.
    const std::function<void()> clicked = clicked_;
    // Nothing of the strip may be used after this call.
    if (clicked) clicked();
  }

 private:
  std::function<void()> clicked_;
  std::u16string text_;
};

NoticeBar::NoticeBar(TopLevel& top, std::function<void()> clicked)
    : top_(top), strip_(std::make_unique<Strip>(std::move(clicked))) {}

NoticeBar::~NoticeBar() {
  UiLock lock;
  // Reset here because members are destroyed only after the lock in this body has been released.
  strip_.reset();
}

void NoticeBar::Show(std::u16string_view text) {
  UiLock lock;
  strip_->Present(top_, text);
}

void NoticeBar::Hide() {
  UiLock lock;
  if (strip_->IsWindow()) strip_->DestroyWindow();
}

bool NoticeBar::Showing() const {
  UiLock lock;
  return strip_->IsWindow();
}

gfx::RECT NoticeBar::Rect() const {
  UiLock lock;
  return strip_->IsWindow() ? strip_->GetRectInParent() : gfx::RECT{};
}

// Still answers the last text after Hide; the reference ends with the bar and changes with the
// next Show.
const std::u16string& NoticeBar::Text() const { return strip_->text(); }

}  // namespace wv::win
