// Fixtures of the skin tests: temporary skins folders, files written whole, the panel's class
// registry, and PNG files in every form libpng writes (low-depth grey, palettes, transparency
// chunks, 16-bit samples, interlacing).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/gfx/color.h"

namespace wv {
class ClassRegistry;
}

namespace wvtest {

// A fresh folder below /tmp, removed with everything in it when the object goes.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }
  // Writes a file below the folder (making its folders) and answers its path.
  std::string Write(const std::string& relative, const std::vector<std::uint8_t>& bytes) const;
  std::string Write(const std::string& relative, const std::string& text) const;

 private:
  std::string path_;
};

// The registry with the panel's classes (and the document's and engine's below them).
const wv::ClassRegistry& PanelClasses();

// A PNG written by libpng itself: `rows` are the stored rows of the given colour type and bit
// depth (packed as PNG packs them); `palette` is RGB triples, `trns` the transparency chunk as
// stored (alphas of palette entries, or one 16-bit grey or three 16-bit RGB samples).
struct PngFields {
  std::int32_t width = 0;
  std::int32_t height = 0;
  int color_type = 0;
  int bit_depth = 8;
  bool interlaced = false;
  std::vector<std::vector<std::uint8_t>> rows = {};
  std::vector<std::uint8_t> palette = {};
  std::vector<std::uint8_t> trns = {};
};
std::vector<std::uint8_t> WritePngWithLibpng(const PngFields& fields);

// An opaque colour PNG of `width` x `height` whose pixel (x, y) is colour(x, y) (0x00BBGGRR).
std::vector<std::uint8_t> OpaqueColourPng(int width, int height,
                                          const std::function<wv::gfx::COLORREF(int, int)>& colour);

}  // namespace wvtest
