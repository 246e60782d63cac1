/*
 * Turns a character picture into an RGBA icon the first time it is asked for, then hands out the
 * same object on each later call. Callers get a pointer to a static, so they must not delete it.
 */
#include "panel/panel_icons.h"

#include <cstdint>
#include <vector>

#include "platform/gfx/icon.h"

namespace panel_icons_cpp {
namespace {

// Icon 139, one character a pixel: '.' clear, 'd' the dark rim, 'r' red, 'w' white.
constexpr const char* kIcon139[16] = {
    "................",  //
    ".....dddddd.....",  //
    "...ddrrrrrrdd...",  //
    "..drrrrrrrrrrd..",  //
    "..drrrrrrrrrrd..",  //
    ".drrrrrrrrrrrrd.",  //
    ".drrrrrrrrrrrrd.",  //
    ".drwwwwwwwwwwrd.",  //
    ".drwwwwwwwwwwrd.",  //
    ".drrrrrrrrrrrrd.",  //
    ".drrrrrrrrrrrrd.",  //
    "..drrrrrrrrrrd..",  //
    "..drrrrrrrrrrd..",  //
    "...ddrrrrrrdd...",  //
    ".....dddddd.....",  //
    "................",  //
};

// Reads exactly 16 characters from each of the 16 rows, top to bottom; a character without a case
// stays fully transparent.
wv::gfx::Icon MakeIcon(const char* const (&rows)[16]) {
  std::vector<std::uint8_t> rgba;
  rgba.reserve(16 * 16 * 4);
  for (const char* row : rows) {
    for (int x = 0; x < 16; ++x) {
      std::uint8_t pixel[4] = {0, 0, 0, 0};
      switch (row[x]) {
        case 'd':
          pixel[0] = 0x80, pixel[1] = 0x10, pixel[2] = 0x10, pixel[3] = 0xFF;
          break;
        case 'r':
          pixel[0] = 0xD8, pixel[1] = 0x24, pixel[2] = 0x24, pixel[3] = 0xFF;
          break;
        case 'w':
          pixel[0] = 0xFF, pixel[1] = 0xFF, pixel[2] = 0xFF, pixel[3] = 0xFF;
          break;
        default:
          break;
      }
      // Four bytes a pixel, row by row: the 'w' at row 7, column 3 starts at byte (7 * 16 + 3) * 4
      // = 460.
      rgba.insert(rgba.end(), pixel, pixel + 4);
    }
  }
  return wv::gfx::Icon(16, 16, rgba.data(), 16 * 4);
}

}  // namespace
}  // namespace panel_icons_cpp

const wv::gfx::Icon* FindPanelIcon(int id) {
  if (id != 139) return nullptr;
  static const wv::gfx::Icon icon = panel_icons_cpp::MakeIcon(panel_icons_cpp::kIcon139);
  return &icon;
}
