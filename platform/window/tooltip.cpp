// Tooltips: on each pointer move the window under the pointer, then its ancestors, are asked for
// a tool (OnToolHitTest). When the pointer has rested 500 ms on a tool the tip shows its text,
// asked for once, wrapped at 128 px, below the pointer and on the screen. Leaving the tool's
// rectangle hides it; a button, the wheel or a key hides it for good, until another tool.
#include <algorithm>

#include "platform/gfx/system_tables.h"
#include "platform/window/core.h"
#include "platform/window/text_layout.h"

namespace wv::win::detail {

namespace tooltip_cpp {
namespace {

constexpr std::uint32_t kRestTime = 500;
constexpr int kWrapWidth = 128;
constexpr int kPadding = 3;  // inside the 1-px border
constexpr int kBelowPointer = 20;

}  // namespace
}  // namespace tooltip_cpp

void Core::TooltipPointer(POINT local) {
  bool in_client = true;
  Node* hit_node = HitTest(local, &in_client);
  Node* owner = nullptr;
  std::intptr_t hit = -1;
  ToolInfo info;
  for (Node* n = in_client ? hit_node : nullptr; n != nullptr && n->parent != nullptr;
       n = n->parent) {
    if (!Alive(n) || n->window == nullptr) continue;
    const POINT o = OriginInTop(n);
    ToolInfo candidate;
    candidate.window = n->window;
    std::intptr_t answer = -1;
    {
      Dispatch scope;
      answer = n->window->OnToolHitTest(POINT{local.x - o.x, local.y - o.y}, &candidate);
    }
    if (answer != -1 && Alive(n)) {
      owner = n;
      hit = answer;
      info = candidate;
      break;
    }
  }
  RECT rect_in_top;
  Node* frame = nullptr;
  if (owner != nullptr) {
    frame = info.window != nullptr ? info.window->node_ : owner;
    if (!Alive(frame) || frame->core != this) frame = owner;
    const POINT o = OriginInTop(frame);
    rect_in_top = gfx::Offset(info.rect, o.x, o.y);
    if (!rect_in_top.Contains(local.x, local.y)) owner = nullptr;
  }
  if (owner != nullptr && owner == tooltip_.owner && hit == tooltip_.hit) {
    if (!tooltip_.shown) tooltip_.rest_since = Now();
    return;
  }
  TooltipHide(false);
  tooltip_.owner = owner;
  tooltip_.hit = hit;
  tooltip_.info = info;
  tooltip_.frame = owner != nullptr ? frame : nullptr;
  tooltip_.rect_in_top = rect_in_top;
  tooltip_.rest_since = Now();
  tooltip_.suppressed = false;
}

void Core::TooltipHide(bool suppress) {
  if (tooltip_.shown) {
    tooltip_.popup.reset();
    tooltip_.shown = false;
  }
  if (suppress && tooltip_.owner != nullptr) tooltip_.suppressed = true;
}

void Core::TooltipTick(std::uint32_t now) {
  Tooltip& tip = tooltip_;
  if (tip.owner == nullptr || tip.shown || tip.suppressed) return;
  if (now - tip.rest_since < tooltip_cpp::kRestTime) return;
  // Asked once: an empty answer or a failed show is not asked again for this tool.
  tip.suppressed = true;
  std::u16string text;
  {
    Node* owner = tip.owner;
    if (!Alive(owner) || owner->window == nullptr) return;
    Dispatch scope;
    text = owner->window->OnToolTipText(tip.info);
  }
  if (text.empty() || tip.owner == nullptr) return;
  tip.suppressed = false;

  gfx::DeviceContext measure;
  measure.SelectObject(MenuFont());
  const std::vector<TextLine> lines = WrapText(measure, text, tooltip_cpp::kWrapWidth);
  const int line_height = measure.GetTextMetrics().height;
  int width = 0;
  for (const TextLine& line : lines) width = std::max(width, line.width);
  const SIZE size{width + 2 * (tooltip_cpp::kPadding + 1),
                  static_cast<int>(lines.size()) * line_height + 2 * (tooltip_cpp::kPadding + 1)};

  gfx::Surface image(size.cx, size.cy);
  gfx::DeviceContext dc(&image);
  dc.SelectObject(gfx::Pen(1, gfx::GetSysColor(gfx::COLOR_WINDOWFRAME)));
  dc.SelectObject(gfx::GetSysColorBrush(gfx::COLOR_INFOBK));
  dc.Rectangle(0, 0, size.cx, size.cy);
  dc.SelectObject(MenuFont());
  dc.SetBkMode(gfx::TRANSPARENT);
  dc.SetTextColor(gfx::GetSysColor(gfx::COLOR_INFOTEXT));
  int y = tooltip_cpp::kPadding + 1;
  for (const TextLine& line : lines) {
    dc.TextOut(tooltip_cpp::kPadding + 1, y, line.text);
    y += line_height;
  }

  const RECT bounds = backend_->ScreenBounds();
  const POINT cursor = G().cursor;
  POINT at{cursor.x, cursor.y + tooltip_cpp::kBelowPointer};
  if (at.y + size.cy > bounds.bottom) at.y = cursor.y - size.cy;
  at.x = std::clamp(at.x, bounds.left, std::max(bounds.left, bounds.right - size.cx));
  at.y = std::clamp(at.y, bounds.top, std::max(bounds.top, bounds.bottom - size.cy));
  tip.popup = backend_->CreatePopup();
  if (tip.popup == nullptr) return;
  tip.popup->Show(image, RECT{at.x, at.y, at.x + size.cx, at.y + size.cy});
  tip.shown = true;
}

}  // namespace wv::win::detail
