// Text on device contexts: cells, alignment, opaque backgrounds, clipping, line breaking.
#include <algorithm>
#include <utility>
#include <vector>

#include "platform/gfx/device_context.h"
#include "platform/gfx/font_face.h"
#include "platform/gfx/raster.h"
#include "platform/gfx/system_tables.h"

namespace wv::gfx {

namespace text_cpp {
namespace {

// Calls f(code point, UTF-16 units it took) for each character; a lone surrogate is U+FFFD.
template <typename F>
void ForEachCodePoint(std::u16string_view text, F f) {
  // i counts UTF-16 units. The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; the
  // extra ++i steps over its second unit, which would otherwise come out as U+FFFD.
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      f(c, 2);
      ++i;
    } else {
      f(c >= 0xD800 && c < 0xE000 ? char32_t{0xFFFD} : c, 1);
    }
  }
}

// Requires the face's lock.
std::int64_t AdvanceSum(detail::FontFace& face, std::u16string_view text) {
  std::int64_t sum = 0;
  ForEachCodePoint(text, [&](char32_t c, int) { sum += face.GlyphFor(c).advance; });
  return sum;
}

std::int32_t ClampTextToInt32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// Moves a rectangle from logical to device coordinates. Each sum is taken in 64 bits, since two
// large int32 values would overflow before the clamp could act.
RECT ToDeviceRect(const RECT& rect, const POINT& origin) {
  return RECT{ClampTextToInt32(std::int64_t{rect.left} + origin.x),
              ClampTextToInt32(std::int64_t{rect.top} + origin.y),
              ClampTextToInt32(std::int64_t{rect.right} + origin.x),
              ClampTextToInt32(std::int64_t{rect.bottom} + origin.y)};
}

// Paints one coverage bitmap with its top left corner at device position (x, y). Nothing but the
// clip bounds the writes, so it must lie inside the surface. A glyph wholly outside it leaves l >=
// r or t >= b, and no pixel is written.
void DrawGlyph(const raster::Target& target, const detail::Glyph& glyph, std::int64_t x,
               std::int64_t y, Pixel color) {
  const std::int64_t l = std::max<std::int64_t>(x, target.clip.left);
  const std::int64_t t = std::max<std::int64_t>(y, target.clip.top);
  const std::int64_t r = std::min<std::int64_t>(x + glyph.width, target.clip.right);
  const std::int64_t b = std::min<std::int64_t>(y + glyph.rows, target.clip.bottom);
  for (std::int64_t row = t; row < b; ++row) {
    // Subtracting x lets col, a device column, index the bitmap row directly: with x = 10, col =
    // 12 reads the row's third byte.
    const std::uint8_t* coverage = glyph.coverage.data() + (row - y) * glyph.width - x;
    Pixel* d = target.pixels + row * target.stride;
    for (std::int64_t col = l; col < r; ++col) {
      const std::uint32_t a = coverage[col];
      if (a == 255)
        d[col] = color;
      else if (a != 0)
        d[col] = raster::Blend(d[col], color, a);
    }
  }
}

// Splits text into the lines DrawText draws.
std::vector<std::u16string_view> LayoutLines(detail::FontFace* face, std::u16string_view text,
                                             std::int64_t width, unsigned format) {
  // The lines are views into text, which must outlive them. When face is not null its lock must be
  // held, because GlyphFor is called.
  std::vector<std::u16string_view> lines;
  if (text.empty()) return lines;
  std::vector<std::u16string_view> paragraphs;
  if ((format & DT_SINGLELINE) != 0) {
    paragraphs.push_back(text);
  } else {
    std::size_t start = 0;
    // i runs one past the last unit so that the end of the text closes the last paragraph too. A
    // CR LF pair counts as one break: "a\r\nb" gives "a" and "b" with no empty line between.
    for (std::size_t i = 0; i <= text.size(); ++i) {
      if (i == text.size() || text[i] == u'\n' || text[i] == u'\r') {
        paragraphs.push_back(text.substr(start, i - start));
        if (i + 1 < text.size() && text[i] == u'\r' && text[i + 1] == u'\n') ++i;
        start = i + 1;
      }
    }
    // A final line feed ends the last line; it starts no new one.
    if (paragraphs.size() > 1 && paragraphs.back().empty()) paragraphs.pop_back();
  }
  if ((format & DT_WORDBREAK) == 0 || (format & DT_SINGLELINE) != 0 || face == nullptr) {
    return paragraphs;
  }
  std::vector<std::int64_t> advances;
  for (std::u16string_view paragraph : paragraphs) {
    // advances[i]: the width of the character starting at unit i (0 for a second surrogate).
    advances.assign(paragraph.size(), 0);
    std::size_t unit = 0;
    ForEachCodePoint(paragraph, [&](char32_t c, int units) {
      advances[unit] = face->GlyphFor(c).advance;
      unit += static_cast<std::size_t>(units);
    });
    std::size_t start = 0;
    bool first = true;
    // Each turn lays out one line. Blanks that open the paragraph are kept, while those at a break
    // are dropped, so a wrapped line starts with a word.
    while (true) {
      if (!first) {
        while (start < paragraph.size() && paragraph[start] == u' ') ++start;
        if (start >= paragraph.size()) break;
      }
      std::size_t end = start;  // end of the words taken, trailing blanks left out
      std::int64_t taken = 0;   // width of paragraph[start, end)
      std::size_t scan = start;
      std::int64_t scanned = 0;  // width of paragraph[start, scan)
      // Each turn tries the blanks at scan plus the word behind them. With 10-pixel characters and
      // a width of 50, "aaa bb cc" first takes "aaa" (30); adding " bb" makes 60, so the line
      // ends. The next line, "bb cc", is exactly 50 and fits.
      while (scan < paragraph.size()) {
        std::size_t word_end = scan;
        std::int64_t w = scanned;
        while (word_end < paragraph.size() && paragraph[word_end] == u' ')
          w += advances[word_end++];
        if (word_end >= paragraph.size()) break;  // only blanks remain
        while (word_end < paragraph.size() && paragraph[word_end] != u' ')
          w += advances[word_end++];
        // end != start holds once the line has a word. The first word is taken even when it is too
        // wide, so the layout always moves on.
        if (end != start && w > width) break;
        end = word_end;
        taken = w;
        scan = word_end;
        scanned = w;
        if (taken > width) break;  // a word wider than the rectangle stands alone
      }
      lines.push_back(paragraph.substr(start, end - start));
      first = false;
      if (end == start) break;  // an empty or all-blank paragraph is one empty line
      start = end;
    }
  }
  return lines;
}

}  // namespace
}  // namespace text_cpp

Font DeviceContext::SelectObject(const Font& font) {
  Font previous = state_.font;
  state_.font = font;
  return previous;
}

COLORREF DeviceContext::SetTextColor(COLORREF color) {
  return std::exchange(state_.text_color, color);
}

COLORREF DeviceContext::SetBkColor(COLORREF color) { return std::exchange(state_.bk_color, color); }

int DeviceContext::SetBkMode(int mode) {
  const int previous = state_.bk_mode;
  if (mode == TRANSPARENT || mode == OPAQUE) state_.bk_mode = mode;
  return previous;
}

unsigned DeviceContext::SetTextAlign(unsigned align) {
  return std::exchange(state_.text_align, align);
}

// Measures text as a single line; line feeds add no height. Without a face the width is 0, but the
// height still comes from the font. This takes the face's std::mutex, so it must not be called
// with that lock held.
SIZE DeviceContext::GetTextExtentPoint32(std::u16string_view text) const {
  const std::int32_t height = state_.font.Metrics().height;
  detail::FontFace* face = state_.font.Face();
  if (face == nullptr) return SIZE{0, height};
  std::lock_guard<std::mutex> lock(face->Lock());
  return SIZE{text_cpp::ClampTextToInt32(text_cpp::AdvanceSum(*face, text)), height};
}

// Draws one line whose cell has its top left corner at device position (x, y), origin already
// added. limit becomes the clip and must lie inside the surface. The face is locked here, so
// callers must not hold its lock.
void DeviceContext::DrawTextLine(std::u16string_view text, std::int64_t x, std::int64_t y,
                                 const RECT& limit, bool opaque) {
  detail::FontFace* face = state_.font.Face();
  if (face == nullptr || limit.IsEmpty()) return;
  const raster::Target target{surface_->Row(0), surface_->Stride(), limit};
  const TextMetrics& metrics = face->Metrics();
  std::lock_guard<std::mutex> lock(face->Lock());
  const std::int64_t width = text_cpp::AdvanceSum(*face, text);
  if (opaque)
    raster::FillRect(target, x, y, x + width, y + metrics.height, ToPixel(state_.bk_color));
  const Pixel color = ToPixel(state_.text_color);
  const std::int64_t baseline = y + metrics.ascent;
  std::int64_t pen = x;
  text_cpp::ForEachCodePoint(text, [&](char32_t c, int) {
    // The bitmap is placed by its offsets from pen and baseline: baseline 20 and top 12 start it
    // at row 8. A glyph without coverage draws nothing but still moves the pen.
    const detail::Glyph& glyph = face->GlyphFor(c);
    if (!glyph.coverage.empty())
      text_cpp::DrawGlyph(target, glyph, pen + glyph.left, baseline - glyph.top, color);
    pen += glyph.advance;
  });
  if (state_.font.Description().underline) {
    const std::int64_t top = baseline + face->UnderlineOffset();
    raster::FillRect(target, x, top, x + width, top + face->UnderlineThickness(), color);
  }
}

bool DeviceContext::TextOut(std::int32_t x, std::int32_t y, std::u16string_view text) {
  return ExtTextOut(x, y, 0, nullptr, text);
}

// Answers true even when clipping leaves nothing to draw. The options count only when rect is
// given.
bool DeviceContext::ExtTextOut(std::int32_t x, std::int32_t y, unsigned options, const RECT* rect,
                               std::u16string_view text) {
  RECT limit = DrawableRect();
  if (limit.IsEmpty()) return true;
  if (rect != nullptr) {
    const RECT device = text_cpp::ToDeviceRect(*rect, state_.origin);
    if ((options & ETO_OPAQUE) != 0) {
      const raster::Target target{surface_->Row(0), surface_->Stride(), limit};
      raster::FillRect(target, device.left, device.top, device.right, device.bottom,
                       ToPixel(state_.bk_color));
    }
    if ((options & ETO_CLIPPED) != 0) limit = Intersect(limit, device);
  }
  std::int64_t start = std::int64_t{x} + state_.origin.x;
  // TA_CENTER (6 on the platform) contains the bit of TA_RIGHT (2), so the full mask is tested
  // first; otherwise centred text would be right-aligned. For x = 100 and a width of 31, centred
  // text starts at 85 and right-aligned text at 69.
  if ((state_.text_align & TA_CENTER) == TA_CENTER)
    start -= GetTextExtentPoint32(text).cx / 2;
  else if ((state_.text_align & TA_RIGHT) != 0)
    start -= GetTextExtentPoint32(text).cx;
  DrawTextLine(text, start, std::int64_t{y} + state_.origin.y, limit, state_.bk_mode == OPAQUE);
  return true;
}

// Returns the height of all lines, drawn or not: three lines of 16 pixels give 48. Without a face
// there are no lines, so the answer is 0.
int DeviceContext::DrawText(std::u16string_view text, const RECT& rect, unsigned format) {
  detail::FontFace* face = state_.font.Face();
  const std::int32_t height = state_.font.Metrics().height;
  std::vector<std::u16string_view> lines;
  std::vector<std::int64_t> widths;
  // Lines and widths are gathered under one lock, which this block releases before DrawTextLine
  // takes it again.
  if (face != nullptr) {
    std::lock_guard<std::mutex> lock(face->Lock());
    lines = text_cpp::LayoutLines(face, text, rect.Width(), format);
    for (std::u16string_view line : lines) widths.push_back(text_cpp::AdvanceSum(*face, line));
  }
  RECT limit = DrawableRect();
  if ((format & DT_NOCLIP) == 0)
    limit = Intersect(limit, text_cpp::ToDeviceRect(rect, state_.origin));
  if (!limit.IsEmpty()) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      std::int64_t x = rect.left;
      // A centred line wider than the rectangle gets a negative offset and overhangs both sides: a
      // width of 50 and a line of 70 start it 10 pixels left of the rectangle.
      if ((format & DT_CENTER) != 0)
        x += (std::int64_t{rect.Width()} - widths[i]) / 2;
      else if ((format & DT_RIGHT) != 0)
        x = std::int64_t{rect.right} - widths[i];
      const std::int64_t y = std::int64_t{rect.top} + static_cast<std::int64_t>(i) * height;
      DrawTextLine(lines[i], x + state_.origin.x, y + state_.origin.y, limit,
                   state_.bk_mode == OPAQUE);
    }
  }
  return text_cpp::ClampTextToInt32(static_cast<std::int64_t>(lines.size()) * height);
}

bool DeviceContext::GrayString(std::u16string_view text, std::int32_t x, std::int32_t y,
                               std::int32_t width, std::int32_t height) {
  const SIZE extent = GetTextExtentPoint32(text);
  const RECT box{x, y,
                 text_cpp::ClampTextToInt32(std::int64_t{x} + (width > 0 ? width : extent.cx)),
                 text_cpp::ClampTextToInt32(std::int64_t{y} + (height > 0 ? height : extent.cy))};
  // The whole state is copied and put back, so the caller's alignment, mode and colour survive.
  // Left alignment makes x the text's left edge, matching the box it is clipped to.
  const State kept = state_;
  state_.text_align = TA_LEFT;
  state_.bk_mode = TRANSPARENT;
  state_.text_color = GetSysColor(COLOR_GRAYTEXT);
  ExtTextOut(x, y, ETO_CLIPPED, &box, text);
  state_ = kept;
  return true;
}

}  // namespace wv::gfx
