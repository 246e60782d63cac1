#include "panel/panel_box.h"

#include <algorithm>

#include "engine/module_registry.h"
#include "panel/skin.h"
#include "platform/gfx/device_context.h"

namespace panel_box_cpp {
namespace {

// The first of the pieces laid `step` apart from `start` that reaches `from`: the pieces before
// it end where nothing is drawn.
int FirstPieceReaching(int start, int step, int from) {
  return from <= start ? start : start + (from - start) / step * step;
}

}  // namespace
}  // namespace panel_box_cpp

CPanelBoxWnd::CPanelBoxWnd() {
  flags_ = VO_KEEP_WIDTH | VO_FLEX_WIDTH | VO_KEEP_HEIGHT | VO_OWNED | VO_REDRAW_ON_SELECT |
           VO_FLEX_HEIGHT;
  text_.Attach(this, kText, new GuiPinUpdateDelegate_A([this] { InvalidateAll(false); }));
}

CPanelBoxWnd::~CPanelBoxWnd() = default;

void CPanelBoxWnd::Show() {
  SkinInfo* skin = GetSkin();
  image_ = skin != nullptr ? skin->GetBitmap(u"lines", 0) : AnimBitmapPtr();
  if (image_) CPaintObject::Show();
}

wv::gfx::SIZE CPanelBoxWnd::Measure(int available_width, int available_height) {
  return ClampMeasuredSize(available_width, available_height, 100, 60, 16, 16);
}

int CPanelBoxWnd::CaptionHeight() {
  SkinInfo* skin = GetSkin();
  return skin != nullptr ? skin->GetFontInfo(u"panel_group")->GetCharSize().cy : 0;
}

bool CPanelBoxWnd::ContainsPoint(const wv::gfx::POINT& point) {
  const wv::gfx::RECT client = GetClientArea();
  if (!client.Contains(point.x, point.y)) return false;
  const int g = image_ ? image_->Width() - image_->frame_width : 0;
  const int band = g + 4;
  const wv::gfx::RECT inner{client.left + band, client.top + band + CaptionHeight() / 2,
                            client.right - band, client.bottom - band};
  return !inner.Contains(point.x, point.y);
}

// The "lines" image: the frame cell fw x fh at (0, 0) holds the four corners as quadrants
// hw x hh, the middle row and column skipped; below it, at row fh and g high, the line ends (c
// wide, at 0 and fw - c) and the repeating horizontal piece (fw - 2c wide, at c); right of the
// cell, at column fw and g wide, the repeating vertical piece (fh - 2c high, from row c).
void CPanelBoxWnd::Paint(wv::gfx::DeviceContext& dc) {
  CAnimBitmap* image = image_.get();
  if (image == nullptr) return;
  const int fw = image->frame_width;
  const int fh = image->frame_height;
  const int c = image->segment_count;
  const int g = image->Width() - fw;
  const int hw = fw / 2;
  const int hh = fh / 2;
  const int f = CaptionHeight();
  const wv::gfx::RECT client = GetClientArea();
  const int left = client.left + g / 2;
  const int top = client.top + g / 2 + f / 2;
  const int right = client.right - g / 2;
  const int bottom = client.bottom - g / 2;

  image->BlendTo(dc, left, top, hw, hh, 0, 0);
  image->BlendTo(dc, right - hw, top, hw, hh, hw + 1, 0);
  image->BlendTo(dc, left, bottom - hh, hw, hh, 0, hh + 1);
  image->BlendTo(dc, right - hw, bottom - hh, hw, hh, hw + 1, hh + 1);

  int x = left + hw;
  const std::u16string caption = text_.GetValue();
  if (!caption.empty()) {
    image->BlendTo(dc, x, top, c, g, fw - c, fh);
    SkinFontSelector selector(GetSkin(), dc, u"panel_group", -1);
    const int text_x = left + hw + 2 * c;
    dc.TextOut(text_x, 0, caption);
    const int w = dc.GetTextExtentPoint32(caption).cx;
    image->BlendTo(dc, std::min(right - hw - c, text_x + w + c), top, c, g, 0, fh);
    x = text_x + w + 2 * c;
    selector.Restore(dc);
  }
  // Edges; a piece of length 0 or less, or a line without thickness, draws nothing (it would
  // never advance). Only the pieces inside the clip are drawn, each where the whole edge puts
  // it: a box far larger than the window paints in the time of the window's part of it.
  const int piece_width = fw - 2 * c;
  const int piece_height = fh - 2 * c;
  if (g <= 0) return;
  wv::gfx::RECT clip{};
  if (dc.GetClipBox(&clip) == wv::gfx::NULLREGION) return;
  if (piece_width > 0) {
    const int end = std::min(right - hw, clip.right);
    for (x = panel_box_cpp::FirstPieceReaching(x, piece_width, clip.left); x < end;
         x += piece_width)
      image->BlendTo(dc, x, top, std::min(piece_width, right - hw - x), g, c, fh);
    for (int bx = panel_box_cpp::FirstPieceReaching(left + hw, piece_width, clip.left); bx < end;
         bx += piece_width)
      image->BlendTo(dc, bx, bottom - g, std::min(piece_width, right - hw - bx), g, c, fh);
  }
  if (piece_height > 0) {
    const int end = std::min(bottom - hh, clip.bottom);
    for (int y = panel_box_cpp::FirstPieceReaching(top + hh, piece_height, clip.top); y < end;
         y += piece_height) {
      const int h = std::min(piece_height, bottom - hh - y);
      image->BlendTo(dc, right - g, y, g, h, fw, c);
      image->BlendTo(dc, left, y, g, h, fw, c);
    }
  }
}

void CPanelBoxWnd::OnNotify(Notifier* sender, int code, void* data) {
  if (code == 10) {
    InvalidateAll(false);
    return;
  }
  CPaintObject::OnNotify(sender, code, data);
}

// The "Panel Group2" record and its pin come from the stored design's registrations.
const kit::ControlType CPanelBoxWnd::kType{
    .id = u"Panel Group2",
    .display_text = nullptr,
    .flags = 0,
    .gui_pins = {},
};

wvm_gui_placeholder::wvm_gui_placeholder() {
  flags_ = VO_KEEP_WIDTH | VO_FLEX_WIDTH | VO_KEEP_HEIGHT | VO_FLEX_HEIGHT;
}

wv::gfx::SIZE wvm_gui_placeholder::Measure(int available_width, int available_height) {
  return ClampMeasuredSize(available_width, available_height, 20, 20, 20, 20);
}

void wvm_gui_placeholder::Paint(wv::gfx::DeviceContext& dc) {
  const wv::gfx::RECT client = GetClientArea();
  dc.FillRect(client, wv::gfx::Brush(0x00AD00));
  dc.SetTextAlign(0);
  dc.DrawText(u"WVM Missing", client, 0);
}
