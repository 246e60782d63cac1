#include "tools/designs/default_skin.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "panel/anim_bitmap.h"
#include "panel/skin.h"
#include "platform/gfx/device_context.h"
#include "platform/gfx/font.h"
#include "platform/gfx/surface.h"

namespace wvdesigns {
namespace default_skin_cpp {
namespace {

// Colours as 0x00RRGGBB.
constexpr std::uint32_t kPanel = 0xD8D4CC;
constexpr std::uint32_t kSectionFill = 0xCBC6BC;
constexpr std::uint32_t kSectionEdge = 0x8A857C;
constexpr std::uint32_t kTitleText = 0x3A3632;
constexpr std::uint32_t kKnobBody = 0x2E2E33;
constexpr std::uint32_t kKnobRim = 0x55555C;
constexpr std::uint32_t kPointer = 0xF4F1EA;
constexpr std::uint32_t kTrack = 0xE07A1F;

std::uint32_t Mix(std::uint32_t a, std::uint32_t b, double t) {
  std::uint32_t out = 0;
  for (int shift : {0, 8, 16}) {
    const double x = ((a >> shift) & 0xFF) * (1.0 - t) + ((b >> shift) & 0xFF) * t;
    out |= static_cast<std::uint32_t>(std::lround(std::clamp(x, 0.0, 255.0))) << shift;
  }
  return out;
}

// How much of a one-pixel square at distance `d` from an edge lies inside (d < 0 inside).
double Coverage(double d) { return std::clamp(0.5 - d, 0.0, 1.0); }

// Distance from (x, y) to the segment (ax, ay)-(bx, by).
double SegmentDistance(double x, double y, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay;
  const double t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return std::hypot(x - (ax + t * dx), y - (ay + t * dy));
}

// One knob image: `frames` frames of size x size stacked top to bottom; frame f points at
// -135 + 270 f / (frames - 1) degrees from straight up, with the travel so far lit on the rim.
// Pixels outside the knob are fully transparent.
wvtools::SkinImageRecord Knob(const char16_t* name, int size, int frames) {
  wvtools::SkinImageRecord image;
  image.name = name;
  image.width = size;
  image.height = size * frames;
  image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
  const double centre = size / 2.0;
  const double outer = centre - 0.5;         // the lit track's outer edge
  const double track = outer - size / 12.0;  // its inner edge, the body's rim
  const double body = track - 1.0;
  constexpr double kStart = -0.75 * std::numbers::pi, kSweep = 1.5 * std::numbers::pi;
  for (int f = 0; f < frames; ++f) {
    const double angle = kStart + kSweep * f / (frames - 1);
    const double px = centre + std::sin(angle) * body * 0.85;
    const double py = centre - std::cos(angle) * body * 0.85;
    const double qx = centre + std::sin(angle) * body * 0.25;
    const double qy = centre - std::cos(angle) * body * 0.25;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        const double cx = x + 0.5 - centre, cy = y + 0.5 - centre;
        const double r = std::hypot(cx, cy);
        const double at = std::atan2(cx, -cy);  // from straight up, clockwise
        // The track: lit from the start to the pointer, dark beyond.
        const bool lit = at >= kStart && at <= angle;
        std::uint32_t colour = lit ? kTrack : kKnobRim;
        double alpha = Coverage(r - outer) * (1.0 - Coverage(r - track));
        // The body: lighter at the top, a rim, the pointer.
        const double shade = 0.5 - cy / size;
        std::uint32_t face = Mix(kKnobBody, 0x6A6A72, std::clamp(shade * 0.6, 0.0, 1.0));
        face = Mix(face, kKnobRim, 1.0 - Coverage(r - (body - 1.5)));
        const double width = std::max(1.0, size / 16.0);
        face = Mix(face, kPointer,
                   Coverage(SegmentDistance(x + 0.5, y + 0.5, qx, qy, px, py) - width));
        const double inside = Coverage(r - body);
        colour = Mix(colour, face, alpha + inside > 0.0 ? inside / (alpha + inside) : 0.0);
        alpha = std::min(1.0, alpha + inside);
        const auto transparency = static_cast<std::uint32_t>(std::lround(255.0 * (1.0 - alpha)));
        image.pixels[static_cast<std::size_t>(f * size + y) * size + x] =
            (transparency << 24) | colour;
      }
    }
  }
  image.type = CAnimBitmap::kKnob;
  image.response_mode = 0;  // vertical drags
  image.frame_width = size;
  image.frame_height = size;
  image.last_frame = frames - 1;
  return image;
}

// The peak meter's bar graph: frame 0 lit, frame 1 unlit, stacked; kMeterSegments segments of
// 3 pixels with a gap of 1 from the bottom up, green, amber near the top, red at the top.
wvtools::SkinImageRecord BarGraph() {
  wvtools::SkinImageRecord image;
  image.name = u"bar_graph1";
  image.width = kMeterWidth;
  image.height = 2 * kMeterHeight;
  image.pixels.assign(static_cast<std::size_t>(image.width) * image.height, 0x1E1E22);
  for (int segment = 0; segment < kMeterSegments; ++segment) {
    const double t = static_cast<double>(segment) / (kMeterSegments - 1);
    // The meter reads 1.125 % of its bar per dB of level, -6 dBFS at 90 %: green below,
    // amber, then red for the last two segments (from about -2 dBFS).
    const std::uint32_t lit = t < 0.7   ? 0x2FB84A
                              : t < 0.9 ? Mix(0x2FB84A, 0xE8C21C, (t - 0.7) / 0.2)
                                        : 0xE5322B;
    const std::uint32_t unlit = Mix(lit, 0x1E1E22, 0.8);
    const int bottom = kMeterHeight - 1 - segment * 4;  // the segment's lowest row
    for (int row = bottom - 2; row <= bottom; ++row) {
      for (int x = 1; x < kMeterWidth - 1; ++x) {
        image.pixels[static_cast<std::size_t>(row) * kMeterWidth + x] = lit;
        image.pixels[static_cast<std::size_t>(row + kMeterHeight) * kMeterWidth + x] = unlit;
      }
    }
  }
  image.type = CAnimBitmap::kBarGraph;
  image.frame_width = kMeterWidth;
  image.frame_height = kMeterHeight;
  image.last_frame = 1;
  // n of the segment_count + 1 steps light n x 4 pixels from the bottom.
  image.segment_count = kMeterSegments;
  image.range_first = 1;
  image.range_second = 4;
  return image;
}

// The background: the panel colour, each section a filled box with an edge and its title.
wvtools::SkinImageRecord Background() {
  wv::gfx::Surface surface(kPanelWidth, kPanelHeight);
  surface.Fill(kPanel);
  wv::gfx::DeviceContext dc(&surface);
  wv::gfx::FontDescription description;
  description.height = -11;
  description.weight = wv::gfx::FW_BOLD;
  dc.SelectObject(wv::gfx::Font(description));
  dc.SetBkMode(wv::gfx::TRANSPARENT);
  dc.SetTextColor(wv::gfx::ToColorRef(kTitleText));
  description.weight = wv::gfx::FW_NORMAL;
  const wv::gfx::Font note_font(description);
  for (const PanelSection& section : kPanelSections) {
    const auto [left, top, right, bottom] = section.rect;
    dc.FillRect({left, top, right, bottom}, wv::gfx::Brush(wv::gfx::ToColorRef(kSectionEdge)));
    dc.FillRect({left + 1, top + 1, right - 1, bottom - 1},
                wv::gfx::Brush(wv::gfx::ToColorRef(kSectionFill)));
    dc.TextOut(left + 6, top + 4, section.title);
    if (section.note != nullptr) {
      const int after = dc.GetTextExtentPoint32(section.title).cx;
      const auto title_font = dc.SelectObject(note_font);
      dc.TextOut(left + 6 + after + 12, top + 4, section.note);
      dc.SelectObject(title_font);
    }
  }
  wvtools::SkinImageRecord image;
  image.name = u"background";
  image.width = kPanelWidth;
  image.height = kPanelHeight;
  image.pixels.reserve(static_cast<std::size_t>(kPanelWidth) * kPanelHeight);
  for (int y = 0; y < kPanelHeight; ++y) {
    for (int x = 0; x < kPanelWidth; ++x) image.pixels.push_back(surface.At(x, y) & 0xFFFFFF);
  }
  image.response_mode = -1;  // drawn once, not tiled
  image.frame_width = kPanelWidth;
  image.frame_height = kPanelHeight;
  image.last_frame = 0;
  return image;
}

}  // namespace
}  // namespace default_skin_cpp

std::array<std::int32_t, 4> ControlCell(int section, int index) {
  const auto& rect = kPanelSections[section].rect;
  const std::int32_t left = rect[0] + 4 + index * kCellWidth;
  const std::int32_t top = rect[1] + 22;
  return {left, top, left + kCellWidth, top + kCellHeight};
}

wvtools::SkinRecord DefaultSkin() {
  wvtools::SkinRecord skin;
  skin.name = u"Wavoric";
  skin.images.push_back(default_skin_cpp::Background());
  skin.images.push_back(default_skin_cpp::Knob(u"knob_med", 40, 64));
  skin.images.push_back(default_skin_cpp::Knob(u"knob_sm", 24, 64));
  skin.images.push_back(default_skin_cpp::BarGraph());
  // The self-drawn panels' text (they draw on black): a light grey that reads there.
  skin.styles.push_back({.category = kSelfDrawnTextStyle,
                         .family = u"Arial",
                         .size = 12,
                         .colour = kSelfDrawnTextColour});
  return skin;
}

}  // namespace wvdesigns
