// Skin images in memory: CSkinBitmap holds either 32-bit pixels with a transparency byte (a
// colour image, kind 0) or one coverage byte per pixel (a grey image, kind 1), loads itself from
// a PNG or BMP file or from the stored design, and blends itself into a device context's surface.
//
// Colour pixels are 0xTTRRGGBB: blue in bits 0-7, green 8-15, red 16-23 and the transparency T
// in 24-31 (0 opaque, 255 invisible, between: the destination shows through in proportion
// T / 256). Grey pixels are coverages (255 full, 0 none). Rows run top to bottom.
//
// The blits write into the surface selected into the device context, at the context's viewport
// origin, within its clip box, the source image and the surface: whatever the caller asks, no
// pixel outside any of the three is read or written.
//
// An image read from the stored design keeps its PNG bytes and is decoded on the first use of its
// pixels or its size (any accessor below): a plug-in instance that never opens its editor never
// decodes its skin, and an instance whose skins are already known (every further one in the
// process) drops them undecoded. Until then the image announces the size its PNG header names.
//
// Threads: an image is loaded on one thread, then only read; drawing reads it from any thread
// that owns the device context. The decode on first use runs once, under the UI lock (images are
// shared by every instance's panel). The gamma tables are built once, on first use.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/archive/class_record.h"
#include "platform/gfx/color.h"
#include "platform/gfx/image_limits.h"
#include "platform/gfx/surface.h"

namespace wv {
class MemoryFile;
}
namespace wv::gfx {
class DeviceContext;
struct BmpImage;
}  // namespace wv::gfx

// Skin images larger than 16384 pixels a side or 2^24 pixels are refused (left empty).
inline constexpr wv::gfx::ImageLimits kSkinImageLimits{16384, std::uint64_t{1} << 24};

// Gamma tables for mixing in linear light: gamma[i] = round(16384 x (i / 255)^2.2) in single
// precision, and mid[k] = (gamma[k - 1] + gamma[k]) / 2 with mid[0] = 0. Built once (the
// application calls InitGammaTables at start-up; the first use builds them otherwise).
void InitGammaTables();
int GammaToLinear(std::uint8_t byte);
// The byte whose gamma entry is nearest to `linear`: the largest k with mid[k] < linear, by an
// 8-step halving search (0 when there is none).
std::uint8_t LinearToByte(int linear);

// Decoded pixels of a skin image, as the readers below deliver them.
struct SkinPixels {
  std::int32_t width = 0;
  std::int32_t height = 0;
  // kind 0: width x height values 0xTTRRGGBB, each stored as 4 little-endian bytes (the
  // layout the PNG transforms deliver, so a decoded image is kept without a copy)
  std::vector<std::uint8_t> colour;
  std::vector<std::uint8_t> grey;  // kind 1: width x height coverages
  bool Empty() const { return colour.empty() && grey.empty(); }
};

// PNG reading with the skin transforms (16-bit to 8, low depths unpacked, palettes, low-depth
// grey and transparency chunks expanded, blue-green-red order, inverted alpha). Colour: grey g
// gives g in each channel, RGB its channels, both with T = 0; grey with alpha and RGBA give
// T = 255 - alpha. Grey images take the grey, or blue of RGB, or green of RGBA. An image that
// does not decode, or lies beyond kSkinImageLimits, leaves `out` empty. Answer 1 only for an
// allocation failure, else 0.
int ReadPngMemory(std::span<const std::uint8_t> bytes, SkinPixels* out, bool grey);
int ReadPngFile(const std::string& path, SkinPixels* out, bool grey);
// PNG writing: 8-bit grey, or colour pixels as RGBA with alpha = 255 - T. False on failure.
bool WritePngFile(const std::string& path, std::int32_t width, std::int32_t height,
                  const void* pixels, bool grey);
bool WritePngStream(wv::MemoryFile& file, std::int32_t width, std::int32_t height,
                    const void* pixels, bool grey);

class CSkinBitmap : public wv::Serializable {
 public:
  CSkinBitmap() = default;
  CSkinBitmap(std::u16string name, int kind) : kind_(kind), name_(std::move(name)) {}
  ~CSkinBitmap() override;
  CSkinBitmap(const CSkinBitmap&) = delete;
  CSkinBitmap& operator=(const CSkinBitmap&) = delete;

  static const wv::ClassRecord& RuntimeClass();
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }
  // Loading only: height, width, name, from 95163 the kind, from 94961 a PNG file image (whose
  // size replaces the stored one; kept to be decoded on first use), before it raw pixels. Raw
  // pixels whose count is not width x height give an empty image (the bytes are still consumed);
  // so does an image beyond kSkinImageLimits. A storing archive gets the write-only error.
  void Serialize(wv::Archive& archive) override;
  // True while a stored PNG image waits for its first use.
  bool DecodePending() const { return pending_.load(std::memory_order_acquire); }

  // Reads a PNG or BMP file (a native path). BMP: a "_mask.bmp" beside it gives T = the mask's
  // red; else the colour of the pixel (x, y), when x >= 0 and it lies inside the image, becomes
  // black with T = 255; else every pixel is opaque. Answers true on failure (no file, a BMP that
  // does not decode); a PNG that exists answers success even when it does not decode (the image
  // stays empty).
  bool Load(const std::string& path, std::int32_t transparent_x, std::int32_t transparent_y);

  // Frees the pixels and allocates width x height colour pixels (0); false when the size is
  // beyond kSkinImageLimits (the image stays empty).
  bool Allocate(std::int32_t width, std::int32_t height);
  void Free();
  bool IsEmpty() const {
    Ready();
    return colour_.empty() && grey_.empty();
  }
  int GetKind() const { return kind_; }
  std::int32_t Width() const {
    Ready();
    return width_;
  }
  std::int32_t Height() const {
    Ready();
    return height_;
  }
  const std::u16string& GetName() const { return name_; }

  // The colour pixel or coverage at (x, y); 0 without pixels or outside the image.
  std::uint32_t PixelAt(std::int32_t x, std::int32_t y) const;
  std::uint8_t MaskAt(std::int32_t x, std::int32_t y) const;
  // The colour pixels as bytes, 4 per pixel (little-endian 0xTTRRGGBB).
  std::uint8_t* ColourPixels() {
    Ready();
    return colour_.empty() ? nullptr : colour_.data();
  }
  const std::uint8_t* GreyPixels() const {
    Ready();
    return grey_.empty() ? nullptr : grey_.data();
  }

  // Draws width x height pixels from (source_x, source_y) of a colour image at (x, y):
  // T = 0 writes the pixel, T = 255 leaves the destination, any other T mixes each channel as
  // src + (((dst - src) x T) >> 8).
  void BlendTo(wv::gfx::DeviceContext& dc, std::int32_t x, std::int32_t y, std::int32_t width,
               std::int32_t height, std::int32_t source_x, std::int32_t source_y) const;
  // The same, mixing a partial T in linear light through the gamma tables.
  void BlendToLinear(wv::gfx::DeviceContext& dc, std::int32_t x, std::int32_t y, std::int32_t width,
                     std::int32_t height, std::int32_t source_x, std::int32_t source_y) const;
  // Paints `colour` (0x00BBGGRR) through a grey image: coverage 255 writes it, 0 leaves the
  // destination, others mix in linear light.
  void DrawTintedMask(wv::gfx::DeviceContext& dc, std::int32_t x, std::int32_t y,
                      std::int32_t width, std::int32_t height, std::int32_t source_x,
                      std::int32_t source_y, wv::gfx::COLORREF colour) const;
  // The clipping step of the blits: cuts the rectangle to the context's clip box, the surface
  // and the image, moving the source with the destination. True when nothing is left to draw.
  bool ClipToDevice(const wv::gfx::DeviceContext& dc, std::int32_t& x, std::int32_t& y,
                    std::int32_t& width, std::int32_t& height, std::int32_t& source_x,
                    std::int32_t& source_y) const;

  // Replaces the pixels with coverages (red + green + blue) / 3 of a decoded image (the part
  // inside both the image and this bitmap's size, which must already be set).
  void MakeGreyMask(const wv::gfx::BmpImage& bitmap);

  // The image as a surface for drawing with the 2-D layer: colour pixels that are not fully
  // opaque are black. Made once; null for an empty or grey image.
  const wv::gfx::Surface* CreateGdiBitmap();

 protected:
  // Replaces the pixels with decoded ones (width and height follow).
  void Adopt(SkinPixels pixels);
  // The size as it stands, without decoding a pending image (the size its header announces).
  std::int32_t AnnouncedWidth() const { return width_; }
  std::int32_t AnnouncedHeight() const { return height_; }
  // Called once a pending image is decoded, when the decoded size is not the announced one (the
  // data did not decode): what was derived from the announced size is derived again.
  virtual void OnDecodedSizeChanged() {}

 private:
  // Decodes a pending image (once, under the UI lock).
  void Ready() const {
    if (pending_.load(std::memory_order_acquire)) DecodeStored();
  }
  void DecodeStored() const;

  template <typename Mix>
  void Blit(wv::gfx::DeviceContext& dc, std::int32_t x, std::int32_t y, std::int32_t width,
            std::int32_t height, std::int32_t source_x, std::int32_t source_y, Mix mix) const;

  std::int32_t height_ = 0;
  std::int32_t width_ = 0;
  int kind_ = 0;
  std::vector<std::uint8_t> colour_;  // 4 bytes a pixel
  std::vector<std::uint8_t> grey_;
  std::u16string name_;
  std::unique_ptr<wv::gfx::Surface> gdi_bitmap_;
  std::vector<std::uint8_t> png_;  // the stored PNG while its decode is pending
  std::atomic<bool> pending_{false};
};

// The bits of a bitmap kept apart from it: captured from a surface (which is let go), and made
// into a new surface of the same size again.
struct BitmapBits {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::size_t byte_size = 0;
  std::vector<wv::gfx::Pixel> bits;

  void Capture(wv::gfx::Surface bitmap);
  wv::gfx::Surface CreateBitmap() const;
};
