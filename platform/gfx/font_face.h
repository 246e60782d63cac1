// The layer's own view of a resolved font face: metrics and cached greyscale glyphs. Included
// only by the layer's sources; FreeType and fontconfig stay inside font_face.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gfx/font.h"

namespace wv::gfx::detail {

// One rendered glyph: coverage bytes (0 none .. 255 full), `width` x `rows`, placed with its
// top-left at (pen x + left, baseline - top); the pen then moves on by `advance` pixels.
struct Glyph {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t width = 0;
  std::int32_t rows = 0;
  std::int32_t advance = 0;
  std::vector<std::uint8_t> coverage;
};

class FontFace {
 public:
  virtual ~FontFace() = default;

  const TextMetrics& Metrics() const { return metrics_; }
  // Underline: its top in pixels below the baseline, and its thickness (at least 1).
  std::int32_t UnderlineOffset() const { return underline_offset_; }
  std::int32_t UnderlineThickness() const { return underline_thickness_; }
  const std::u16string& Family() const { return family_; }

  // Glyphs are read under this lock; a glyph reference stays valid until the lock is released.
  std::mutex& Lock() { return lock_; }
  // The glyph of a code point (requires Lock()). Control characters are empty and take no
  // width; a character the face lacks shows the face's missing-glyph shape.
  virtual const Glyph& GlyphFor(char32_t code) = 0;

 protected:
  TextMetrics metrics_;
  std::int32_t underline_offset_ = 1;
  std::int32_t underline_thickness_ = 1;
  std::u16string family_;

 private:
  std::mutex lock_;
};

// The face for a description: shared with every font of the same resolved file, size and
// synthesis; null only when fontconfig finds no font at all.
std::shared_ptr<FontFace> ResolveFace(const FontDescription& description);

struct FontState {
  FontDescription description;
  std::once_flag resolved;
  std::shared_ptr<FontFace> face;
};

}  // namespace wv::gfx::detail
