// Colours as the panel code names them and pixels as surfaces store them.
//
// A COLORREF is the platform's colour value 0x00BBGGRR (red in the low byte), the form that skin
// files, text styles and the system colour table use. A surface pixel is 0x00RRGGBB (blue in the
// low byte), the order of a 32-bit device-independent bitmap; the top byte of a drawn pixel is 0.
#pragma once

#include <cstdint>

namespace wv::gfx {

using COLORREF = std::uint32_t;
using Pixel = std::uint32_t;

constexpr COLORREF RGB(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) |
         (static_cast<COLORREF>(b) << 16);
}
constexpr std::uint8_t GetRValue(COLORREF c) { return static_cast<std::uint8_t>(c); }
constexpr std::uint8_t GetGValue(COLORREF c) { return static_cast<std::uint8_t>(c >> 8); }
constexpr std::uint8_t GetBValue(COLORREF c) { return static_cast<std::uint8_t>(c >> 16); }

// COLORREF to pixel and back; the top byte is dropped.
constexpr Pixel ToPixel(COLORREF c) {
  return ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}
constexpr COLORREF ToColorRef(Pixel p) {
  return ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu);
}

}  // namespace wv::gfx
