/*
 * Turns PNG and BMP data into either 32-bit colour pixels or one-byte coverages, and mixes them
 * into a device context's surface. A PNG read by Serialize is kept as bytes behind an atomic mark,
 * and the first accessor that needs pixels or size decodes it under the UI lock; Load and raw
 * stored pixels fill the buffers at once. The three drawing calls first make sure the image is
 * decoded, then share one clipping step and one pixel loop, and differ in the mixing function they
 * pass in. Linear-light mixing reads gamma tables that are built once and shared by the whole
 * process.
 */
#include "panel/skin_bitmap.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "document/file_version.h"
#include "panel/skin_files.h"
#include "panel/ui_lock.h"
#include "platform/archive/archive.h"
#include "platform/archive/memory_file.h"
#include "platform/gfx/bmp.h"
#include "platform/gfx/device_context.h"
#include "platform/gfx/png.h"
#include "platform/text/wide_string.h"

// Memory holds blue, green, red, transparency in that order. Copying those four bytes into an
// integer gives 0xTTRRGGBB on a little-endian machine alone, and the shifts by 24, 16 and 8 below
// depend on it.
static_assert(std::endian::native == std::endian::little,
              "colour pixels are stored as little-endian 32-bit values");

namespace skin_bitmap_cpp {
namespace {

// The pixels live in byte vectors, so memcpy is used instead of a pointer cast, which would break
// the aliasing rules.
std::uint32_t LoadPixel(const std::uint8_t* p) {
  std::uint32_t value;
  std::memcpy(&value, p, 4);
  return value;
}
void StorePixel(std::uint8_t* p, std::uint32_t value) { std::memcpy(p, &value, 4); }

// gamma takes a byte to its linear value, and mid[k] is the boundary between bytes k - 1 and k.
// The comparison with mid is strict, so a linear value lying exactly on a boundary goes to the
// lower byte.
struct GammaTables {
  int gamma[256];
  int mid[256];
  // The answer of the halving search for every linear value a mix can give (0 to 16384), so the
  // linear-light blits look a byte up instead of searching for it.
  std::uint8_t byte_of[16385];
};

// (i / 255) and its power are single-precision values, the exponent is 2.2 in single precision;
// the power itself is taken in double precision and rounded once, so the table does not depend
// on the C library's powf.
GammaTables BuildGammaTables() {
  GammaTables t{};
  for (int i = 0; i < 256; ++i) {
    const float x = static_cast<float>(i) / 255.0f;
    const float p = static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(2.2f)));
    // Rounds to the nearest step of 1/16384: byte 128 gives about 0.2195 x 16384 = 3596.6, stored
    // as 3597, and byte 255 gives exactly 16384. The darkest bytes share entries: 0, 1 and 2 all
    // give 0, and 3 gives 1.
    t.gamma[i] = static_cast<int>(std::floor(static_cast<double>(p) * 16384.0 + 0.5));
  }
  t.mid[0] = 0;
  for (int k = 1; k < 256; ++k) t.mid[k] = (t.gamma[k - 1] + t.gamma[k]) / 2;
  // The largest k with mid[k] < v (0 when there is none): mid does not decrease, so one sweep.
  int k = 0;
  // k is not reset between values, because a larger v can never have a smaller answer. With mid[3]
  // = 0, mid[4] = 1 and mid[5] = 2, v = 0 gives byte 0, v = 1 gives 3 and v = 2 gives 4.
  for (int v = 0; v <= 16384; ++v) {
    while (k < 255 && t.mid[k + 1] < v) ++k;
    t.byte_of[v] = static_cast<std::uint8_t>(k);
  }
  return t;
}

// A function-local static is initialised once even when several threads arrive together, so
// drawing threads need no lock of their own to use the tables.
const GammaTables& Tables() {
  static const GammaTables tables = BuildGammaTables();
  return tables;
}

// Values outside the table still get an answer from the search. A negative one exceeds no boundary
// and gives 0; one above 16384 takes every step, 128 + 64 + ... + 1, and gives 255. That sum is
// also why k + step never passes the end of mid.
std::uint8_t LinearToByteIn(const GammaTables& t, int linear) {
  if (linear >= 0 && linear <= 16384) return t.byte_of[linear];
  int k = 0;
  for (int step = 128; step > 0; step >>= 1) {
    if (linear > t.mid[k + step]) k += step;
  }
  return static_cast<std::uint8_t>(k);
}

// One channel mixed in linear light: weight w of the destination, out of 16384.
int MixLinear(const GammaTables& t, int src, int dst, int w) {
  // The difference may be negative, so the arithmetic is signed; its product with w stays within
  // 2^28 and fits an int. For w from 0 to 16384 the result lies between the two linear values, so
  // the lookup takes the table path.
  const int ls = t.gamma[src];
  return LinearToByteIn(t, ls + (t.gamma[dst] - ls) * w / 16384);
}

// Mixes the three colour channels separately and leaves the top byte of the result 0, whatever the
// top bytes of src and dst held.
wv::gfx::Pixel MixLinearPixel(const GammaTables& t, wv::gfx::Pixel src, wv::gfx::Pixel dst, int w) {
  return (static_cast<wv::gfx::Pixel>(MixLinear(t, (src >> 16) & 0xFF, (dst >> 16) & 0xFF, w))
          << 16) |
         (static_cast<wv::gfx::Pixel>(MixLinear(t, (src >> 8) & 0xFF, (dst >> 8) & 0xFF, w)) << 8) |
         static_cast<wv::gfx::Pixel>(MixLinear(t, src & 0xFF, dst & 0xFF, w));
}

// The folder is split off first, so a dot in a folder name is not taken for the start of the
// extension.
std::string ExtensionLower(const std::string& path) {
  const std::string file = wv::skins::SplitNativePath(path).file;
  return wv::Narrow(wv::ToLower(wv::skins::ExtensionOf(wv::Widen(file))));
}

std::unique_ptr<wv::Serializable> MakeSkinBitmap() { return std::make_unique<CSkinBitmap>(); }

}  // namespace
}  // namespace skin_bitmap_cpp

void InitGammaTables() { skin_bitmap_cpp::Tables(); }

int GammaToLinear(std::uint8_t byte) { return skin_bitmap_cpp::Tables().gamma[byte]; }

// Not an exact inverse of GammaToLinear at the dark end: bytes 1 and 2 both have linear value 0,
// which comes back as byte 0.
std::uint8_t LinearToByte(int linear) {
  return skin_bitmap_cpp::LinearToByteIn(skin_bitmap_cpp::Tables(), linear);
}

int ReadPngMemory(std::span<const std::uint8_t> bytes, SkinPixels* out, bool grey) {
  *out = SkinPixels{};
  wv::gfx::PngImage image;
  // Data that does not decode answers 0 with an empty result, so callers must test out->Empty() to
  // learn whether there is an image.
  if (!wv::gfx::DecodePng(bytes, 1173, &image, nullptr, &kSkinImageLimits)) return 0;
  const std::size_t width = static_cast<std::size_t>(image.width);
  const std::size_t count = width * static_cast<std::size_t>(image.height);
  // Any depth other than 8 bits becomes -1, which matches no case of the switch below, so such
  // rows are not read as if they held one byte a sample.
  const int type = image.bit_depth == 8 ? image.color_type : -1;
  out->width = image.width;
  out->height = image.height;
  // The common forms are already the stored layout: kept as decoded.
  if (!grey && type == 6 && image.row_bytes == width * 4) {
    out->colour = std::move(image.bytes);
    return 0;
  }
  if (grey && type == 0 && image.row_bytes == width) {
    out->grey = std::move(image.bytes);
    return 0;
  }
  try {
    if (grey)
      out->grey.assign(count, 0);
    else
      out->colour.assign(count * 4, 0);
  } catch (const std::bad_alloc&) {
    *out = SkinPixels{};
    // Whichever buffer was being filled, the size set above is withdrawn too, so the caller never
    // sees a width and height without pixels.
    return 1;
  }
  for (std::int32_t y = 0; y < image.height; ++y) {
    const std::uint8_t* in = image.Row(y);
    const std::size_t row = static_cast<std::size_t>(y) * width;
    for (std::size_t x = 0; x < width; ++x) {
      std::uint32_t value = 0;
      std::uint8_t coverage = 0;
      switch (type) {
        case 0:
          coverage = in[x];
          // Multiplying by 0x010101 copies the grey into all three channels, 0x40 becoming
          // 0x404040. The top byte stays 0, which means opaque.
          value = in[x] * 0x010101u;
          break;
        case 2: {
          const std::uint8_t* p = in + x * 3;
          coverage = p[0];
          value = p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16);
          break;
        }
        case 4: {  // grey and inverted alpha
          const std::uint8_t* p = in + x * 2;
          coverage = p[0];
          // The decoder has already inverted alpha, so the second byte is the transparency itself
          // and goes into bits 24 to 31 unchanged.
          value = (p[0] * 0x010101u) | (std::uint32_t{p[1]} << 24);
          break;
        }
        case 6: {  // blue, green, red, inverted alpha
          const std::uint8_t* p = in + x * 4;
          coverage = p[1];
          value = skin_bitmap_cpp::LoadPixel(p);
          break;
        }
        default:
          break;  // no other type survives the transforms; the rows stay 0
      }
      if (grey)
        out->grey[row + x] = coverage;
      else
        skin_bitmap_cpp::StorePixel(out->colour.data() + (row + x) * 4, value);
    }
  }
  return 0;
}

int ReadPngFile(const std::string& path, SkinPixels* out, bool grey) {
  *out = SkinPixels{};
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  // The limit of 64 MiB is applied before the buffer is allocated, so an oversized file costs no
  // memory. Like an unreadable file it answers 0 with an empty image.
  if (error || size > (std::uint64_t{64} << 20)) return 0;
  std::vector<std::uint8_t> bytes;
  try {
    bytes.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return 1;
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return 0;
  const std::size_t read = std::fread(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  // Cuts the buffer to what was really read, so after a short read the decoder does not take the
  // zero filling for file content.
  bytes.resize(read);
  return ReadPngMemory(bytes, out, grey);
}

namespace skin_bitmap_cpp {
namespace {

bool EncodeSkinPng(std::int32_t width, std::int32_t height, const void* pixels, bool grey,
                   std::vector<std::uint8_t>* out) {
  wv::gfx::PngRows rows;
  rows.width = width;
  rows.height = height;
  rows.pixels = static_cast<const std::uint8_t*>(pixels);
  rows.format = grey ? wv::gfx::PngRows::Format::kGrey : wv::gfx::PngRows::Format::kRgba;
  // A negative width is counted as 0 because the cast to an unsigned type would turn it into a
  // huge stride.
  rows.stride = static_cast<std::size_t>(width < 0 ? 0 : width) * (grey ? 1 : 4);
  // The flags describe how the colour bytes lie in memory, blue first and transparency in place of
  // alpha, so the encoder can produce RGBA from them without a converted copy.
  return wv::gfx::EncodePng(rows, grey ? 0 : wv::gfx::kPngBgr | wv::gfx::kPngInvertAlpha, out);
}

}  // namespace
}  // namespace skin_bitmap_cpp

bool WritePngFile(const std::string& path, std::int32_t width, std::int32_t height,
                  const void* pixels, bool grey) {
  std::vector<std::uint8_t> bytes;
  // Encoding comes before the file is opened: "wb" empties an existing file, and a failed encode
  // must leave it as it was.
  if (!skin_bitmap_cpp::EncodeSkinPng(width, height, pixels, grey, &bytes)) return false;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose stands first so that the file is closed even after a short write. Its result counts as
  // well, because buffered data may fail to reach the disk only at that point.
  return std::fclose(file) == 0 && written;
}

bool WritePngStream(wv::MemoryFile& file, std::int32_t width, std::int32_t height,
                    const void* pixels, bool grey) {
  std::vector<std::uint8_t> bytes;
  // Encoded into a separate buffer first, so a failed encode puts nothing into the stream.
  if (!skin_bitmap_cpp::EncodeSkinPng(width, height, pixels, grey, &bytes)) return false;
  file.Write(bytes.data(), bytes.size());
  return true;
}

CSkinBitmap::~CSkinBitmap() = default;

const wv::ClassRecord& CSkinBitmap::RuntimeClass() {
  static const wv::ClassRecord record{"CSkinBitmap", 1, false, nullptr,
                                      &skin_bitmap_cpp::MakeSkinBitmap};
  return record;
}

// Fields are read strictly in stored order, height before width. Designs older than 95163 carry no
// kind, so the image keeps the one it was constructed with.
void CSkinBitmap::Serialize(wv::Archive& archive) {
  const int version = get_file_version();
  const std::int32_t height = archive.ReadInt();
  const std::int32_t width = archive.ReadInt();
  std::u16string name = archive.ReadString();
  int kind = kind_;
  if (version >= 95163) kind = archive.ReadInt();
  // Drops the pixels, size and any waiting PNG of an earlier load. Free leaves name and kind
  // alone, so both are assigned afterwards.
  Free();
  name_ = std::move(name);
  kind_ = kind;
  if (version >= 94961) {
    const std::int32_t count = archive.ReadInt();
    // A negative count is refused before the cast below, which would turn -1 into 2^64 - 1 bytes.
    if (count < 0) archive.Fail(wv::kArchiveEndOfFile);
    const auto bytes = archive.ReadBytes(static_cast<std::uint64_t>(count));
    // Kept for the first use. A header that names no size the decoder takes can never decode:
    // the image is empty at once.
    std::int32_t announced_width = 0;
    std::int32_t announced_height = 0;
    if (!wv::gfx::ReadPngSize(bytes, &announced_width, &announced_height) ||
        !kSkinImageLimits.Allows(announced_width, announced_height)) {
      return;
    }
    png_.assign(bytes.begin(), bytes.end());
    width_ = announced_width;
    height_ = announced_height;
    // Stored last, with release order: a thread that sees the mark also sees the PNG bytes and the
    // announced size written before it.
    pending_.store(true, std::memory_order_release);
    return;
  }
  // Raw 32-bit pixels: a count, a word nothing reads, then the pixels.
  const std::int32_t count = archive.ReadInt();
  archive.ReadInt();
  if (count < 1) return;
  // The pixels are consumed before the size is judged, so that the archive stands at the next
  // object even when this image is rejected. The product is formed in 64 bits, as count x 4 can
  // exceed 32.
  const auto bytes = archive.ReadBytes(std::uint64_t{static_cast<std::uint32_t>(count)} * 4);
  if (!kSkinImageLimits.Allows(width, height) ||
      static_cast<std::int64_t>(count) != std::int64_t{width} * height) {
    return;  // a count that does not cover the image: empty
  }
  SkinPixels pixels;
  pixels.width = width;
  pixels.height = height;
  pixels.colour.assign(bytes.begin(), bytes.end());
  Adopt(std::move(pixels));
}

// Reached from const accessors through Ready, hence the const_cast. The mark is tested again under
// the lock because several threads may have seen it set, and the second one must not decode bytes
// that are already gone.
void CSkinBitmap::DecodeStored() const {
  wv::panel::UiLock lock;
  if (!pending_.load(std::memory_order_acquire)) return;  // decoded while this thread waited
  auto& self = const_cast<CSkinBitmap&>(*this);
  const std::int32_t announced_width = width_;
  const std::int32_t announced_height = height_;
  SkinPixels pixels;
  ReadPngMemory(png_, &pixels, kind_ == 1);
  // The pixels are in place before the mark goes: readers that find no mark take no lock.
  if (pixels.Empty()) {
    // With the size at 0 the accessors treat a failed decode like any other empty image, and the
    // cleared mark below keeps it from being tried again.
    self.width_ = 0;
    self.height_ = 0;
  } else {
    self.width_ = pixels.width;
    self.height_ = pixels.height;
    self.colour_ = std::move(pixels.colour);
    self.grey_ = std::move(pixels.grey);
  }
  // Swapping with an empty vector releases the memory, which clear() would keep reserved.
  std::vector<std::uint8_t>().swap(self.png_);
  self.pending_.store(false, std::memory_order_release);
  // Called after the mark is cleared, so an override may use Width(), Height() or the pixels
  // without entering the decode a second time. The UI lock is still held during the call.
  if (width_ != announced_width || height_ != announced_height) self.OnDecodedSizeChanged();
}

// Frees first, so an empty argument leaves an empty image of size 0 x 0 and not the earlier
// pixels.
void CSkinBitmap::Adopt(SkinPixels pixels) {
  Free();
  if (pixels.Empty()) return;
  width_ = pixels.width;
  height_ = pixels.height;
  colour_ = std::move(pixels.colour);
  grey_ = std::move(pixels.grey);
}

// The answer is inverted from the usual sense: true means failure. The old image is freed before
// anything is read, so a failed load leaves the bitmap empty.
bool CSkinBitmap::Load(const std::string& path, std::int32_t transparent_x,
                       std::int32_t transparent_y) {
  Free();
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return true;
  if (skin_bitmap_cpp::ExtensionLower(path) == "png") {
    SkinPixels pixels;
    ReadPngFile(path, &pixels, kind_ == 1);
    Adopt(std::move(pixels));
    return false;
  }

  // A BMP file, with an optional mask beside it.
  const wv::skins::NativePathParts parts = wv::skins::SplitNativePath(path);
  // For "knob.bmp" this looks for "knob_mask.bmp" in the same folder.
  const std::u16string mask_name =
      std::u16string(wv::skins::WithoutExtension(wv::Widen(parts.file))) + u"_mask.bmp";
  wv::gfx::BmpImage mask;
  const std::optional<std::string> mask_path = wv::skins::FindSkinFile(parts.folder, mask_name);
  const bool masked = mask_path.has_value();
  // A mask that is present but does not decode fails the whole load; it is not treated as absent,
  // which would draw the image without its transparency.
  if (masked && !wv::gfx::DecodeBmpFile(*mask_path, &mask, nullptr, kSkinImageLimits)) return true;
  wv::gfx::BmpImage image;
  if (!wv::gfx::DecodeBmpFile(path, &image, nullptr, kSkinImageLimits)) return true;

  // The size is set once both files have decoded, and before MakeGreyMask, which sizes its buffer
  // from width_ and height_.
  width_ = image.width;
  height_ = image.height;
  if (kind_ == 1) {
    MakeGreyMask(image);
    return false;
  }
  // A key pixel outside the image means no key colour.
  const bool keyed = !masked && transparent_x >= 0 && transparent_x < image.width &&
                     transparent_y >= 0 && transparent_y < image.height;
  const wv::gfx::Pixel key = keyed ? image.At(transparent_x, transparent_y) : 0;
  colour_.resize(image.pixels.size() * 4);
  for (std::int32_t y = 0; y < image.height; ++y) {
    for (std::int32_t x = 0; x < image.width; ++x) {
      const wv::gfx::Pixel c = image.At(x, y);
      std::uint32_t value = c;
      if (masked) {
        // Where the mask does not reach, the pixel stays opaque.
        const std::uint32_t t =
            x < mask.width && y < mask.height ? (mask.At(x, y) >> 16) & 0xFF : 0;
        value = c | (t << 24);
      } else if (keyed && c == key) {
        // Black with T = 255: the blits skip such a pixel, and code that ignores T sees black
        // instead of the key colour.
        value = 0xFF000000u;
      }
      skin_bitmap_cpp::StorePixel(
          colour_.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                            static_cast<std::size_t>(x)) *
                               4,
          value);
    }
  }
  return false;
}

// The new pixels are all 0, which is opaque black and not transparent. The size is assigned after
// the buffer, so if the allocation throws, the image remains empty with size 0.
bool CSkinBitmap::Allocate(std::int32_t width, std::int32_t height) {
  Free();
  if (!kSkinImageLimits.Allows(width, height)) return false;
  colour_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
  width_ = width;
  height_ = height;
  return true;
}

// Does not go through Ready, so a PNG still waiting is dropped without being decoded. Name and
// kind survive. No lock is taken, so no other thread may be reading the image meanwhile.
void CSkinBitmap::Free() {
  pending_.store(false, std::memory_order_release);
  std::vector<std::uint8_t>().swap(png_);
  gdi_bitmap_.reset();
  colour_.clear();
  colour_.shrink_to_fit();
  grey_.clear();
  grey_.shrink_to_fit();
  width_ = 0;
  height_ = 0;
}

// Ready comes before the bounds test because decoding can change the size. The answer 0 is
// ambiguous, as it is also the value of an opaque black pixel.
std::uint32_t CSkinBitmap::PixelAt(std::int32_t x, std::int32_t y) const {
  Ready();
  if (colour_.empty() || x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return skin_bitmap_cpp::LoadPixel(
      colour_.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                        static_cast<std::size_t>(x)) *
                           4);
}

std::uint8_t CSkinBitmap::MaskAt(std::int32_t x, std::int32_t y) const {
  Ready();
  if (grey_.empty() || x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return grey_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
               static_cast<std::size_t>(x)];
}

// Works on copies and writes the arguments back only when something is left to draw. For example,
// x = -10, width 50, source_x 0, a clip box from 0 to 100 and an image 30 wide: the left cut gives
// x = 0, source_x = 10, width 40, and the image's edge then cuts the width to 20.
bool CSkinBitmap::ClipToDevice(const wv::gfx::DeviceContext& dc, std::int32_t& x, std::int32_t& y,
                               std::int32_t& width, std::int32_t& height, std::int32_t& source_x,
                               std::int32_t& source_y) const {
  if (IsEmpty() || dc.GetSurface() == nullptr) return true;  // IsEmpty decodes a pending image
  wv::gfx::RECT clip;
  if (dc.GetClipBox(&clip) == wv::gfx::NULLREGION) return true;
  // 64-bit throughout: the arguments may be anything.
  std::int64_t X = x, Y = y, W = width, H = height, SX = source_x, SY = source_y;
  H = std::min<std::int64_t>(H, clip.bottom - Y);
  if (H < 0) return true;
  W = std::min<std::int64_t>(W, clip.right - X);
  if (W < 0) return true;
  if (X < clip.left) {
    if (X + W <= clip.left) return true;
    const std::int64_t cut = clip.left - X;
    X += cut, SX += cut, W -= cut;
  }
  if (Y < clip.top) {
    if (Y + H <= clip.top) return true;
    const std::int64_t cut = clip.top - Y;
    Y += cut, SY += cut, H -= cut;
  }
  // The source: never outside the image.
  if (SX < 0) {
    // SX is negative here, so subtracting it moves the destination right and adding it shortens
    // the width: SX = -5, X = 20, W = 50 become 0, 25, 45. SX is cleared last because the other
    // two need its old value.
    X -= SX, W += SX, SX = 0;
  }
  if (SY < 0) {
    Y -= SY, H += SY, SY = 0;
  }
  // A source start beyond the image makes the difference negative, which the test below turns into
  // nothing to draw.
  W = std::min<std::int64_t>(W, width_ - SX);
  H = std::min<std::int64_t>(H, height_ - SY);
  if (W <= 0 || H <= 0) return true;
  // The narrowing loses nothing: the start now lies inside the clip box, and the width, height and
  // source start are bounded by the image.
  x = static_cast<std::int32_t>(X);
  y = static_cast<std::int32_t>(Y);
  width = static_cast<std::int32_t>(W);
  height = static_cast<std::int32_t>(H);
  source_x = static_cast<std::int32_t>(SX);
  source_y = static_cast<std::int32_t>(SY);
  return false;
}

// Calls mix once for each visible pixel with the pixel's index in the image and a reference to the
// destination. The index counts pixels, not bytes, so colour callers multiply it by 4 and grey
// callers use it directly.
template <typename Mix>
void CSkinBitmap::Blit(wv::gfx::DeviceContext& dc, std::int32_t x, std::int32_t y,
                       std::int32_t width, std::int32_t height, std::int32_t source_x,
                       std::int32_t source_y, Mix mix) const {
  if (ClipToDevice(dc, x, y, width, height, source_x, source_y)) return;
  wv::gfx::Surface& surface = *dc.GetSurface();
  const wv::gfx::POINT origin = dc.GetViewportOrg();
  // The clip box lies inside the surface, so the device rectangle does too, unless the clip box
  // had to be clamped to 32 bits under a far origin: the surface's edges are checked again.
  std::int64_t device_x = std::int64_t{origin.x} + x;
  std::int64_t device_y = std::int64_t{origin.y} + y;
  if (device_x < 0) {
    // device_x is negative, so this shortens the width and the next line moves the source forward:
    // at -3, width 10 and source_x 0 become 7 and 3.
    width = static_cast<std::int32_t>(width + device_x);
    source_x = static_cast<std::int32_t>(source_x - device_x);
    device_x = 0;
  }
  if (device_y < 0) {
    height = static_cast<std::int32_t>(height + device_y);
    source_y = static_cast<std::int32_t>(source_y - device_y);
    device_y = 0;
  }
  width = static_cast<std::int32_t>(std::min<std::int64_t>(width, surface.Width() - device_x));
  height = static_cast<std::int32_t>(std::min<std::int64_t>(height, surface.Height() - device_y));
  if (width <= 0 || height <= 0) return;
  const std::size_t stride = static_cast<std::size_t>(width_);
  for (std::int32_t j = 0; j < height; ++j) {
    wv::gfx::Pixel* out = surface.Row(static_cast<std::int32_t>(device_y) + j) + device_x;
    const std::size_t from =
        static_cast<std::size_t>(source_y + j) * stride + static_cast<std::size_t>(source_x);
    for (std::int32_t i = 0; i < width; ++i) mix(from + static_cast<std::size_t>(i), out[i]);
  }
}

void CSkinBitmap::BlendTo(wv::gfx::DeviceContext& dc, std::int32_t x, std::int32_t y,
                          std::int32_t width, std::int32_t height, std::int32_t source_x,
                          std::int32_t source_y) const {
  // Must precede taking the data pointer, because decoding moves a new buffer into place. A grey
  // image has no colour pixels and draws nothing.
  Ready();
  if (colour_.empty()) return;
  const std::uint8_t* src = colour_.data();
  Blit(dc, x, y, width, height, source_x, source_y, [src](std::size_t at, wv::gfx::Pixel& dst) {
    const std::uint32_t s = skin_bitmap_cpp::LoadPixel(src + at * 4);
    const std::uint32_t t = s >> 24;
    if (t == 0) {
      dst = s;
    } else if (t != 255) {
      wv::gfx::Pixel mixed = 0;
      for (int shift = 0; shift <= 16; shift += 8) {
        const int sc = static_cast<int>((s >> shift) & 0xFF);
        const int dc_channel = static_cast<int>((dst >> shift) & 0xFF);
        // An arithmetic shift floors the signed product.
        const int c = sc + (((dc_channel - sc) * static_cast<int>(t)) >> 8);
        mixed |= static_cast<wv::gfx::Pixel>(c & 0xFF) << shift;
      }
      dst = mixed;
    }
  });
}

void CSkinBitmap::BlendToLinear(wv::gfx::DeviceContext& dc, std::int32_t x, std::int32_t y,
                                std::int32_t width, std::int32_t height, std::int32_t source_x,
                                std::int32_t source_y) const {
  Ready();
  if (colour_.empty()) return;
  const std::uint8_t* src = colour_.data();
  const skin_bitmap_cpp::GammaTables& tables = skin_bitmap_cpp::Tables();
  Blit(dc, x, y, width, height, source_x, source_y,
       [src, &tables](std::size_t at, wv::gfx::Pixel& dst) {
         const std::uint32_t s = skin_bitmap_cpp::LoadPixel(src + at * 4);
         const std::uint32_t t = s >> 24;
         if (t == 0) {
           dst = s;
         } else if (t != 255) {
           // Rescales T from 0..255 to 0..16384 with rounding: T = 128 gives 8224. Black over
           // white then mixes to byte 186, where the plain blend in BlendTo gives 127.
           const int w = static_cast<int>((t * 16384 + 127) / 255);
           dst = skin_bitmap_cpp::MixLinearPixel(tables, s, dst, w);
         }
       });
}

void CSkinBitmap::DrawTintedMask(wv::gfx::DeviceContext& dc, std::int32_t x, std::int32_t y,
                                 std::int32_t width, std::int32_t height, std::int32_t source_x,
                                 std::int32_t source_y, wv::gfx::COLORREF colour) const {
  Ready();
  if (grey_.empty()) return;
  const std::uint8_t* coverage = grey_.data();
  // Converted once outside the loop, because a COLORREF holds red in its low byte while surface
  // pixels hold blue there.
  const wv::gfx::Pixel paint = wv::gfx::ToPixel(colour);
  const skin_bitmap_cpp::GammaTables& tables = skin_bitmap_cpp::Tables();
  Blit(dc, x, y, width, height, source_x, source_y,
       [coverage, paint, &tables](std::size_t at, wv::gfx::Pixel& dst) {
         const int a = coverage[at];
         if (a == 255) {
           dst = paint;
         } else if (a != 0) {
           // Coverage belongs to the paint, so the destination's weight comes from 255 - a.
           // Coverage 64 gives 12272 of 16384, leaving about three quarters of the destination.
           const int w = ((255 - a) * 16384 + 127) / 255;
           dst = skin_bitmap_cpp::MixLinearPixel(tables, paint, dst, w);
         }
       });
}

void CSkinBitmap::MakeGreyMask(const wv::gfx::BmpImage& bitmap) {
  Ready();  // the size it keeps is the decoded one
  // The cached surface was made from the colour pixels that are about to go, so it goes with them.
  gdi_bitmap_.reset();
  colour_.clear();
  // Filled with 0 first, so any part of this bitmap that the given image does not reach has no
  // coverage.
  grey_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0);
  const std::int32_t w = std::min(width_, bitmap.width);
  const std::int32_t h = std::min(height_, bitmap.height);
  for (std::int32_t y = 0; y < h; ++y) {
    for (std::int32_t x = 0; x < w; ++x) {
      const wv::gfx::Pixel p = bitmap.At(x, y);
      grey_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
            static_cast<std::size_t>(x)] =
          static_cast<std::uint8_t>((((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3);
    }
  }
  // If either side was 0 there are no pixels, and both sides are set to 0 to match an empty image.
  if (grey_.empty()) width_ = height_ = 0;
}

// The surface stays owned by the image, and the pointer is valid until Free or MakeGreyMask drops
// it. As it is built once, writes through ColourPixels must come before the first call to show in
// it.
const wv::gfx::Surface* CSkinBitmap::CreateGdiBitmap() {
  Ready();
  if (gdi_bitmap_ != nullptr) return gdi_bitmap_.get();
  if (colour_.empty()) return nullptr;
  auto surface = std::make_unique<wv::gfx::Surface>(width_, height_);
  for (std::int32_t y = 0; y < height_; ++y) {
    wv::gfx::Pixel* out = surface->Row(y);
    const std::uint8_t* in = colour_.data() + static_cast<std::size_t>(y) * width_ * 4;
    for (std::int32_t x = 0; x < width_; ++x) {
      const std::uint32_t value = skin_bitmap_cpp::LoadPixel(in + static_cast<std::size_t>(x) * 4);
      // Any transparency at all, even T = 1, gives black; there is no partial mixing in this copy.
      out[x] = (value >> 24) != 0 ? 0 : value;
    }
  }
  gdi_bitmap_ = std::move(surface);
  return gdi_bitmap_.get();
}

// Takes the surface by value, so the caller's object is released at the end of the call if it was
// moved in. Rows are copied one at a time, which packs them with no gap between them.
void BitmapBits::Capture(wv::gfx::Surface bitmap) {
  width = bitmap.Width();
  height = bitmap.Height();
  bits.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  for (std::int32_t y = 0; y < height; ++y)
    std::copy(bitmap.Row(y), bitmap.Row(y) + width,
              bits.begin() + static_cast<std::ptrdiff_t>(y) * width);
  byte_size = bits.size() * sizeof(wv::gfx::Pixel);
}

wv::gfx::Surface BitmapBits::CreateBitmap() const {
  wv::gfx::Surface surface(width, height);
  // The fields are public, so the size may disagree with bits. When there are too few pixels the
  // surface is returned without copying, instead of reading past the end of the vector.
  if (bits.size() < static_cast<std::size_t>(surface.Width()) * surface.Height()) return surface;
  for (std::int32_t y = 0; y < surface.Height(); ++y)
    std::copy(bits.begin() + static_cast<std::ptrdiff_t>(y) * width,
              bits.begin() + static_cast<std::ptrdiff_t>(y + 1) * width, surface.Row(y));
  return surface;
}
