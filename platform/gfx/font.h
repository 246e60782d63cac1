// Fonts from a description, resolved through fontconfig and rendered with FreeType (both kept
// out of this header). The platform's face names that fontconfig maps to metric-compatible free
// faces ("Arial" to Liberation Sans, ...) keep their widths; an unknown face falls back to the
// generic family of the description, never fails.
//
// A Font is a cheap handle: copies share one resolved face and its glyph cache, and fonts of the
// same description share them too. A font resolves on its first use, not when it is made. Any
// thread may use fonts; each face guards its glyph cache with its own lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace wv::gfx {

namespace detail {
class FontFace;
struct FontState;
}  // namespace detail

enum FontWeight : std::int32_t {
  FW_DONTCARE = 0,  // normal
  FW_LIGHT = 300,
  FW_NORMAL = 400,
  FW_BOLD = 700,
};

// Pitch in the low two bits, family in the high four, as font descriptions carry them.
enum PitchAndFamily : std::uint8_t {
  DEFAULT_PITCH = 0,
  FIXED_PITCH = 1,
  VARIABLE_PITCH = 2,
  FF_DONTCARE = 0x00,
  FF_ROMAN = 0x10,
  FF_SWISS = 0x20,
  FF_MODERN = 0x30,
  FF_SCRIPT = 0x40,
  FF_DECORATIVE = 0x50,
};

struct FontDescription {
  // Negative: the em height in pixels (a character height of -height). Positive: the cell
  // height, ascent + descent. 0: a cell height of 16.
  std::int32_t height = 0;
  std::int32_t weight = FW_DONTCARE;
  bool italic = false;
  bool underline = false;
  std::uint8_t pitch_and_family = 0;
  // A face name; empty, or not installed, leaves the choice to the family in pitch_and_family
  // (roman: serif, modern or fixed pitch: monospace, script: cursive, decorative: fantasy, any
  // other: sans-serif).
  std::u16string face;
};

// In pixels; height = ascent + descent, the distance between lines of text.
struct TextMetrics {
  std::int32_t height = 0;
  std::int32_t ascent = 0;
  std::int32_t descent = 0;
};

class Font {
 public:
  // The default font of a fresh device context: the sans-serif face, bold, 16-pixel cell height.
  Font();
  explicit Font(const FontDescription& description);

  const FontDescription& Description() const;
  // The family of the face fontconfig chose (empty when no font is installed at all).
  std::u16string FamilyName() const;
  TextMetrics Metrics() const;

  // The resolved face (null when no font is installed); for the layer's own text code.
  detail::FontFace* Face() const;

 private:
  std::shared_ptr<detail::FontState> state_;
};

// Installed font families (fontconfig's list), sorted, each once, plus "Arial",
// "Times New Roman" and "Courier New" when fontconfig maps them to an installed
// metric-compatible face. Any thread; asks fontconfig on each call.
std::vector<std::u16string> InstalledFontFamilies();

}  // namespace wv::gfx
