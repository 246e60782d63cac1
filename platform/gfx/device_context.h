// Device contexts: drawing into a 32-bit surface with the platform's pixel rules.
//
// A device context draws into the surface selected into it (none for the screen context that
// panel code uses to measure text). Coordinates are logical: a pixel lands at logical + viewport
// origin. Drawing is limited to the clip rectangle, kept in device pixels, and to the surface.
// Lines leave out their end point; rectangles and fills exclude their right and bottom edges.
//
// A fresh context holds a black 1-pixel pen, a white brush, black text on an opaque white
// background, left-top text alignment, the default font, viewport origin (0, 0), no clip
// beyond the surface, and the current position (0, 0).
//
// Threads: a device context and its surface belong to one thread at a time. Text holds its
// font's glyph lock while it draws or measures. Drawing allocates only for polygons and for
// glyphs a font renders the first time.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/gfx/color.h"
#include "platform/gfx/font.h"
#include "platform/gfx/geometry.h"
#include "platform/gfx/icon.h"
#include "platform/gfx/surface.h"

namespace wv::gfx {

// Answers of the clipping calls.
enum RegionType : int { NULLREGION = 1, SIMPLEREGION = 2 };

// GetDeviceCaps index: bits per pixel of the device (always 32).
inline constexpr int BITSPIXEL = 12;
// The one raster operation BitBlt knows: copy the source.
inline constexpr std::uint32_t SRCCOPY = 0x00CC0020;
// DrawIconEx flags: the icon's image blended over the destination through its alpha.
inline constexpr unsigned DI_NORMAL = 0x0003;

// Background modes: whether text fills its cell with the background colour first.
enum BackgroundMode : int { TRANSPARENT = 1, OPAQUE = 2 };

// Text alignment: where the reference point of TextOut and ExtTextOut lies on the text's cell.
// Vertically it is always the top of the cell.
inline constexpr unsigned TA_LEFT = 0;
inline constexpr unsigned TA_TOP = 0;
inline constexpr unsigned TA_RIGHT = 2;
inline constexpr unsigned TA_CENTER = 6;

// ExtTextOut options: fill the rectangle with the background colour; clip the text to it.
inline constexpr unsigned ETO_OPAQUE = 0x0002;
inline constexpr unsigned ETO_CLIPPED = 0x0004;

// DrawText formats.
inline constexpr unsigned DT_TOP = 0x0000;
inline constexpr unsigned DT_LEFT = 0x0000;
inline constexpr unsigned DT_CENTER = 0x0001;
inline constexpr unsigned DT_RIGHT = 0x0002;
inline constexpr unsigned DT_WORDBREAK = 0x0010;
inline constexpr unsigned DT_SINGLELINE = 0x0020;
inline constexpr unsigned DT_NOCLIP = 0x0100;

// A solid pen. Width 0 and 1 draw 1-pixel lines that leave out their end; wider pens draw round
// ends and joins, both ends included.
class Pen {
 public:
  Pen() = default;
  Pen(std::int32_t width, COLORREF color) : width_(width), color_(color) {}
  std::int32_t Width() const { return width_; }
  COLORREF Color() const { return color_; }

 private:
  std::int32_t width_ = 1;
  COLORREF color_ = 0;
};

// A solid brush, or the hollow brush that fills nothing (for outlines only).
class Brush {
 public:
  Brush() = default;
  explicit Brush(COLORREF color) : color_(color) {}
  static Brush Hollow() {
    Brush brush;
    brush.hollow_ = true;
    return brush;
  }
  bool IsHollow() const { return hollow_; }
  COLORREF Color() const { return color_; }

 private:
  COLORREF color_ = 0xFFFFFF;
  bool hollow_ = false;
};

// A solid brush of a system colour (GetSysColor).
Brush GetSysColorBrush(int index);

class DeviceContext {
 public:
  // The screen context: no surface. Text is measured as on any context; drawing does nothing.
  DeviceContext();
  // A context drawing into `surface` (null: none), which must outlive the context or be
  // replaced with SelectSurface first.
  explicit DeviceContext(Surface* surface);
  ~DeviceContext();
  DeviceContext(const DeviceContext&) = delete;
  DeviceContext& operator=(const DeviceContext&) = delete;

  // Selects another surface (or none) and answers the previous one. The clip rectangle stays
  // and is limited by the new surface.
  Surface* SelectSurface(Surface* surface);
  Surface* GetSurface() const { return surface_; }

  // BITSPIXEL answers 32; every other index 0.
  int GetDeviceCaps(int index) const;

  // Viewport origin: each answers the previous origin.
  POINT SetViewportOrg(std::int32_t x, std::int32_t y);
  POINT OffsetViewportOrg(std::int32_t dx, std::int32_t dy);
  POINT GetViewportOrg() const { return state_.origin; }

  // Clipping. The clip is a rectangle in device pixels: IntersectClipRect converts its logical
  // rectangle with the origin in force at the call, and GetClipBox answers the clip in the
  // logical coordinates of the origin in force when it is read. Each answers NULLREGION when
  // nothing can be drawn, else SIMPLEREGION. ResetClip leaves only the surface's bounds.
  int ResetClip();
  int IntersectClipRect(std::int32_t left, std::int32_t top, std::int32_t right,
                        std::int32_t bottom);
  int IntersectClipRect(const RECT& rect) {
    return IntersectClipRect(rect.left, rect.top, rect.right, rect.bottom);
  }
  int GetClipBox(RECT* box) const;
  // True when some pixel of the logical rectangle lies inside the clip.
  bool RectVisible(const RECT& rect) const;

  // Saves everything selected and set (pen, brush, font, colours, modes, alignment, origin,
  // clip, current position) and answers the new save level (1, 2, ...). RestoreDC(-1) restores
  // the latest save, RestoreDC(n > 0) save level n (later saves are dropped); false when there
  // is no such save.
  int SaveDC();
  bool RestoreDC(int saved);

  // Selection: each answers what was selected before, to be selected back after drawing.
  Pen SelectObject(const Pen& pen);
  Brush SelectObject(const Brush& brush);
  Font SelectObject(const Font& font);
  const Pen& GetCurrentPen() const { return state_.pen; }
  const Brush& GetCurrentBrush() const { return state_.brush; }
  const Font& GetCurrentFont() const { return state_.font; }

  // Lines with the current pen. MoveTo answers the previous position; LineTo draws from the
  // current position and makes (x, y) current. Polyline draws through the points in turn, 1-pixel
  // lines leaving out the last point, and does not use or move the current position.
  POINT MoveTo(std::int32_t x, std::int32_t y);
  bool LineTo(std::int32_t x, std::int32_t y);
  POINT GetCurrentPosition() const { return state_.position; }
  bool Polyline(std::span<const POINT> points);

  // Filled with the current brush and outlined with the current pen. A 1-pixel pen outlines
  // Rectangle(l, t, r, b) on columns l and r - 1 and rows t and b - 1; the brush fills inside.
  // Polygon fills by the alternate rule, then outlines the closed shape, every vertex included.
  bool Rectangle(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
  bool Polygon(std::span<const POINT> points);

  // Fills [left, right) x [top, bottom) with the brush (a hollow brush fills nothing).
  bool FillRect(const RECT& rect, const Brush& brush);

  // Copies w x h pixels from `source` at logical (sx, sy) to logical (x, y) here. Only SRCCOPY
  // is known; pixels outside the source's surface or this context's clip are not copied. Source
  // and destination may be the same surface.
  bool BitBlt(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
              const DeviceContext& source, std::int32_t sx, std::int32_t sy,
              std::uint32_t rop = SRCCOPY);

  // Text settings; each setter answers the previous value.
  COLORREF SetTextColor(COLORREF color);
  COLORREF GetTextColor() const { return state_.text_color; }
  COLORREF SetBkColor(COLORREF color);
  COLORREF GetBkColor() const { return state_.bk_color; }
  int SetBkMode(int mode);  // TRANSPARENT or OPAQUE; other values leave the mode
  int GetBkMode() const { return state_.bk_mode; }
  unsigned SetTextAlign(unsigned align);  // TA_LEFT, TA_RIGHT or TA_CENTER
  unsigned GetTextAlign() const { return state_.text_align; }

  // Text in the selected font, antialiased in the text colour. Text is UTF-16; control
  // characters draw nothing and take no width. The cell of a text is its extent (the sum of
  // the glyph advances, no kerning) by the font's height, its top at y.
  //
  // TextOut places the cell by the text alignment against x and fills it with the background
  // colour first in OPAQUE mode. ExtTextOut does the same; with ETO_OPAQUE it first fills
  // `rect` with the background colour, and with ETO_CLIPPED it draws nothing outside `rect`
  // (either needs a rect). Neither uses or moves the current position.
  bool TextOut(std::int32_t x, std::int32_t y, std::u16string_view text);
  bool ExtTextOut(std::int32_t x, std::int32_t y, unsigned options, const RECT* rect,
                  std::u16string_view text);

  // Text laid out in a rectangle, from its top, with the alignment of `format` (DT_LEFT,
  // DT_CENTER, DT_RIGHT; the context's own text alignment is not used). Lines break at line
  // feeds (and carriage returns); with DT_WORDBREAK also at blanks, before a word that would
  // cross the right edge (a word wider than the rectangle stands alone on its line); with
  // DT_SINGLELINE never. Lines are one font height apart. Nothing is drawn outside the
  // rectangle unless DT_NOCLIP. Answers the height of the text drawn.
  int DrawText(std::u16string_view text, const RECT& rect, unsigned format);

  // Greyed text: the text in the system grey-text colour (COLOR_GRAYTEXT) with its cell's
  // top-left at (x, y), transparent, limited to width x height (0: the text's own extent).
  bool GrayString(std::u16string_view text, std::int32_t x, std::int32_t y, std::int32_t width,
                  std::int32_t height);

  // The extent of a text in the selected font: sum of advances by the font's height.
  SIZE GetTextExtentPoint32(std::u16string_view text) const;
  TextMetrics GetTextMetrics() const { return state_.font.Metrics(); }

  // Draws the icon's top-left cx x cy pixels (0: the icon's width or height; never scaled) at
  // (x, y), each blended over the destination through its alpha.
  bool DrawIconEx(std::int32_t x, std::int32_t y, const Icon& icon, std::int32_t cx = 0,
                  std::int32_t cy = 0, unsigned flags = DI_NORMAL);

 private:
  struct State {
    Pen pen;
    Brush brush;
    Font font;
    COLORREF text_color = 0;
    COLORREF bk_color = 0xFFFFFF;
    int bk_mode = OPAQUE;
    unsigned text_align = TA_LEFT;
    POINT origin;
    POINT position;
    bool clipped = false;  // whether `clip` limits drawing beyond the surface
    RECT clip;             // device pixels
  };

  // The device pixels drawing may touch: the clip within the surface.
  RECT DrawableRect() const;
  void StrokeSegment(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1);
  void StrokeClosed(std::span<const POINT> points);
  // Draws one line of text with its cell's top-left at device (x, y), clipped to `limit`
  // (device pixels, already inside the surface); fills the cell first when `opaque`.
  void DrawTextLine(std::u16string_view text, std::int64_t x, std::int64_t y, const RECT& limit,
                    bool opaque);

  Surface* surface_ = nullptr;
  State state_;
  std::vector<State> saved_;
};

}  // namespace wv::gfx
