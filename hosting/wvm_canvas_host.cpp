/*
 * Offers a device context to a drawing part as a table of plain functions. The constructor fills
 * the table and stores its own address as the context; each function gets that address back as its
 * first argument, turns it into the host again and draws through the host's device context. Calls
 * with a null context or a null required pointer return without drawing. Pens, brushes, fonts,
 * text settings and the line position are put back after use, so one call does not change how the
 * next one draws.
 */
#include "hosting/wvm_canvas_host.h"

#include <algorithm>
#include <cstring>

#include "platform/gfx/device_context.h"
#include "platform/gfx/surface.h"
#include "platform/text/codepage.h"
#include "sdk/wvm_sdk.h"

namespace wvm_canvas_host_cpp {
namespace {

wv::gfx::RECT ToRect(const wvm_rect& r) { return wv::gfx::RECT{r.left, r.top, r.right, r.bottom}; }

}  // namespace
}  // namespace wvm_canvas_host_cpp

WvmCanvasHost::WvmCanvasHost(wv::gfx::DeviceContext& dc, int width, int height, FontLookup fonts)
    : dc_(dc), width_(width), height_(height), fonts_(std::move(fonts)) {
  table_.abi_version = WVM_ABI_VERSION;
  // The table carries this object's address, so the object must stay alive and in place while
  // callers use the table.
  table_.context = this;
  table_.get_size = &GetSize;
  table_.get_clip = &GetClip;
  table_.fill_rect = &FillRect;
  table_.frame_rect = &FrameRect;
  table_.line = &Line;
  table_.text = &Text;
  table_.put_pixels = &PutPixels;
}

// The cast is unchecked: `context` must be the pointer stored in the table. Null stays null, which
// the callers test for.
WvmCanvasHost* WvmCanvasHost::From(void* context) { return static_cast<WvmCanvasHost*>(context); }

// Either output may be null when the caller wants only one; with a null context both keep their
// old values.
void WvmCanvasHost::GetSize(void* context, int32_t* width, int32_t* height) {
  WvmCanvasHost* host = From(context);
  if (host == nullptr) return;
  if (width != nullptr) *width = host->width_;
  if (height != nullptr) *height = host->height_;
}

void WvmCanvasHost::GetClip(void* context, wvm_rect* clip) {
  WvmCanvasHost* host = From(context);
  if (host == nullptr || clip == nullptr) return;
  wv::gfx::RECT box{};
  host->dc_.GetClipBox(&box);
  *clip = wvm_rect{box.left, box.top, box.right, box.bottom};
}

void WvmCanvasHost::FillRect(void* context, const wvm_rect* rect, uint32_t colour) {
  WvmCanvasHost* host = From(context);
  if (host == nullptr || rect == nullptr) return;
  // The mask drops the top byte, so 0xFF336699 paints as 0x336699.
  host->dc_.FillRect(wvm_canvas_host_cpp::ToRect(*rect), wv::gfx::Brush(colour & 0xFFFFFF));
}

void WvmCanvasHost::FrameRect(void* context, const wvm_rect* rect, uint32_t colour) {
  WvmCanvasHost* host = From(context);
  if (host == nullptr || rect == nullptr) return;
  wv::gfx::DeviceContext& dc = host->dc_;
  const wv::gfx::Pen pen = dc.SelectObject(wv::gfx::Pen(1, colour & 0xFFFFFF));
  // Rectangle also fills its inside with the selected brush; the hollow one keeps what is already
  // drawn there.
  const wv::gfx::Brush brush = dc.SelectObject(wv::gfx::Brush::Hollow());
  dc.Rectangle(rect->left, rect->top, rect->right, rect->bottom);
  dc.SelectObject(brush);
  dc.SelectObject(pen);
}

void WvmCanvasHost::Line(void* context, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                         uint32_t colour) {
  WvmCanvasHost* host = From(context);
  if (host == nullptr) return;
  wv::gfx::DeviceContext& dc = host->dc_;
  const wv::gfx::Pen pen = dc.SelectObject(wv::gfx::Pen(1, colour & 0xFFFFFF));
  // MoveTo answers the old position, kept because LineTo moves it.
  const wv::gfx::POINT position = dc.MoveTo(x0, y0);
  dc.LineTo(x1, y1);
  dc.MoveTo(position.x, position.y);
  dc.SelectObject(pen);
}

void WvmCanvasHost::Text(void* context, intptr_t font, const wvm_rect* rect, const char* text,
                         uint32_t colour) {
  WvmCanvasHost* host = From(context);
  if (host == nullptr || rect == nullptr || text == nullptr) return;
  wv::gfx::DeviceContext& dc = host->dc_;
  // The length search stops at kMaxTextBytes, so a text without a terminator is read no further
  // than that.
  const std::u16string wide =
      wv::Utf8ToUtf16(std::string_view(text, ::strnlen(text, kMaxTextBytes)));
  // With no lookup, or a lookup that finds nothing, the text is drawn in the context's current
  // font.
  const std::optional<wv::gfx::Font> chosen =
      host->fonts_ ? host->fonts_(font) : std::optional<wv::gfx::Font>();
  const wv::gfx::Font previous = chosen ? dc.SelectObject(*chosen) : dc.GetCurrentFont();
  const auto previous_colour = dc.SetTextColor(colour & 0xFFFFFF);
  const int previous_mode = dc.SetBkMode(wv::gfx::TRANSPARENT);
  dc.DrawText(wide, wvm_canvas_host_cpp::ToRect(*rect), 0);
  dc.SetBkMode(previous_mode);
  dc.SetTextColor(previous_colour);
  if (chosen) dc.SelectObject(previous);
}

void WvmCanvasHost::PutPixels(void* context, int32_t x, int32_t y, int32_t width, int32_t height,
                              const uint32_t* pixels, int32_t stride) {
  WvmCanvasHost* host = From(context);
  // `stride` counts pixels, not bytes, and must cover a full row; this also refuses negative
  // strides.
  if (host == nullptr || pixels == nullptr || width <= 0 || height <= 0 || stride < width) return;
  wv::gfx::DeviceContext& dc = host->dc_;
  const wv::gfx::Surface* surface = dc.GetSurface();
  if (surface == nullptr) return;
  // What can show: the rows' rectangle within the clip, the part's own area and the surface,
  // worked out in 64 bits (nothing a part gives can overflow it). Only that much is read.
  wv::gfx::RECT clip{};
  if (dc.GetClipBox(&clip) == wv::gfx::NULLREGION) return;
  const wv::gfx::POINT origin = dc.GetViewportOrg();
  // The surface's left edge lies at -origin.x in the part's coordinates. With x = -10, width 100,
  // clip 0 to 50, host width 200, origin.x 20 and a surface 60 wide, left is 0 and right is
  // min(90, 50, 200, 40) = 40.
  const std::int64_t left = std::max<std::int64_t>({x, clip.left, 0, std::int64_t{0} - origin.x});
  const std::int64_t top = std::max<std::int64_t>({y, clip.top, 0, std::int64_t{0} - origin.y});
  const std::int64_t right =
      std::min<std::int64_t>({std::int64_t{x} + width, clip.right, host->width_,
                              std::int64_t{surface->Width()} - origin.x});
  const std::int64_t bottom =
      std::min<std::int64_t>({std::int64_t{y} + height, clip.bottom, host->height_,
                              std::int64_t{surface->Height()} - origin.y});
  if (left >= right || top >= bottom) return;
  // The part's 0x00RRGGBB rows are the surface's pixel format: the visible block is copied with
  // the top bytes cleared, then blitted through the context (whose clip has the last word).
  const auto columns = static_cast<std::int32_t>(right - left);
  // Both differences fit 32 bits, since left and top are at least 0 and right and bottom at most
  // the host's size.
  const auto rows = static_cast<std::int32_t>(bottom - top);
  wv::gfx::Surface block(columns, rows);
  for (std::int32_t row = 0; row < rows; ++row) {
    // Skips the cut rows and columns: with x = -10, y = -5, stride 128 and left and top 0, the
    // first pixel read is 5 * 128 + 10 = 650.
    const uint32_t* from = pixels + (top - y + row) * std::int64_t{stride} + (left - x);
    wv::gfx::Pixel* to = block.Row(row);
    for (std::int32_t column = 0; column < columns; ++column) to[column] = from[column] & 0xFFFFFFu;
  }
  // `source` draws from `block`, so the block is declared first and outlives it.
  wv::gfx::DeviceContext source(&block);
  dc.BitBlt(static_cast<std::int32_t>(left), static_cast<std::int32_t>(top), columns, rows, source,
            0, 0);
}
