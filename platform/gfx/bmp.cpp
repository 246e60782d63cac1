// The BMP reader. A file is a 14-byte file header ("BM", size, reserved, offset of the pixels),
// an info header (its own size first), the colour masks (after a 40-byte header, only for bit
// fields), the palette, and the pixel rows at the stated offset. Each row is padded to 4 bytes;
// a positive height stores the bottom row first.
//
// Run-length streams (8 and 4 bits, bottom-up only) are pairs of bytes: a count and a value
// (a run of the value's index, or for 4 bits its two nibbles in turn), or 0 and a code: 0 end
// of line, 1 end of the image, 2 a move right and up by the next two bytes, 3..255 that many
// literal indices, padded to an even number of bytes.
#include "platform/gfx/bmp.h"

#include <bit>
#include <fstream>
#include <new>

namespace wv::gfx {

namespace bmp_cpp {
namespace {

// 67,108,864 bytes. DecodeBmpFile compares the file's size with it before allocating; DecodeBmp
// itself has no such cap on its input.
constexpr std::uint64_t kMaxFileBytes = std::uint64_t{64} << 20;

// Values as the header's compression field stores them; Run refuses any other.
enum Compression : std::uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3 };

// Building the number from single bytes works on any host byte order and at any alignment. The
// caller must have checked that two bytes (four for Le32) are there.
std::uint32_t Le16(const std::uint8_t* p) { return p[0] | (std::uint32_t{p[1]} << 8); }
std::uint32_t Le32(const std::uint8_t* p) {
  return p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}

// One colour channel of a bit-field pixel, widened to 8 bits by repeating its bits.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  int bits = 0;

  // Mask 0x07E0 gives shift 5 and bits 6. A mask with gaps keeps only its lowest run of ones, so
  // 0x0F0F becomes 0x000F with bits 4. Zero returns early, because its shift would come out as 32,
  // which is undefined for a 32-bit value; such a channel always reads 0.
  explicit Channel(std::uint32_t m) : mask(m) {
    if (m == 0) return;
    shift = std::countr_zero(m);
    bits = std::countr_one(m >> shift);
    // A full 32-bit run is handled apart, since 1u << 32 is undefined.
    mask = bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1) << shift;  // the low contiguous run
  }
  std::uint32_t Read(std::uint32_t value) const {
    if (bits == 0) return 0;
    const std::uint32_t raw = (value & mask) >> shift;
    // Wider channels keep their top 8 bits: 10-bit 1023 becomes 255.
    if (bits >= 8) return raw >> (bits - 8);
    std::uint32_t out = 0;
    // Lays copies of raw side by side from the top bit down until one reaches bit 0. Five-bit 16
    // goes in at position 3 as 128, then at position -2 as 16 >> 2 = 4, giving 132.
    for (int position = 8 - bits;; position -= bits) {
      if (position <= 0) return (out | (raw >> -position)) & 0xFF;
      out |= raw << position;
    }
  }
};

// State of one decoding call. Run checks the headers and sizes the image, then DecodeRows or
// DecodeRle fills it; a step that fails leaves its reason in message. DecodeBmp sets the first
// three members by position, so their order matters, and limits is a reference that must outlive
// the decoder.
struct Decoder {
  std::span<const std::uint8_t> data;
  const ImageLimits& limits;
  BmpImage* image;
  std::string message = {};

  bool Fail(const char* why) {
    message = why;
    return false;
  }

  std::vector<Pixel> palette = {};

  bool Run();
  bool ReadPalette(std::size_t at, int bits, std::uint32_t colours_used);
  bool DecodeRows(std::size_t offset, int bits, bool top_down, const Channel* channels);
  bool DecodeRle(std::size_t offset, std::size_t size, int bits);
  // A file may state fewer colours than its bit count can index, so the index is checked at each
  // lookup.
  Pixel PaletteColour(std::uint32_t index) const {
    return index < palette.size() ? palette[index] : 0;
  }
  // file_row must be at least 0 and below the height; with height 4, file row 0 gives y 3.
  Pixel* Row(std::int64_t file_row) {
    // Run-length images are bottom-up: file row 0 is the bottom row.
    const std::size_t y = static_cast<std::size_t>(image->height - 1 - file_row);
    return image->pixels.data() + y * static_cast<std::size_t>(image->width);
  }
};

bool Decoder::ReadPalette(std::size_t at, int bits, std::uint32_t colours_used) {
  const std::uint32_t most = 1u << bits;
  // Zero stands for the full table and a larger count is cut to it: at 4 bits, both 0 and 300 give
  // 16 entries.
  const std::uint32_t count = colours_used == 0 || colours_used > most ? most : colours_used;
  // Testing `at` first keeps the subtraction from wrapping.
  if (at > data.size() || std::uint64_t{count} * 4 > data.size() - at)
    return Fail("BMP palette ends early");
  palette.resize(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* entry = data.data() + at + std::size_t{i} * 4;
    // Entries are stored blue, green, red; the fourth byte is dropped.
    palette[i] = (Pixel{entry[2]} << 16) | (Pixel{entry[1]} << 8) | entry[0];
  }
  return true;
}

// Decodes images that are not run-length encoded. The whole pixel block is checked once before the
// loops, which then index without further tests. The channels matter for 16 and 32 bits only.
bool Decoder::DecodeRows(std::size_t offset, int bits, bool top_down, const Channel* channels) {
  const std::uint64_t width = static_cast<std::uint64_t>(image->width);
  const std::uint64_t height = static_cast<std::uint64_t>(image->height);
  // Rounds a row up to whole 32-bit words: width 3 at 24 bits is 72 bits, and (72 + 31) / 32 * 4
  // gives 12 bytes.
  const std::uint64_t stride = (width * static_cast<std::uint64_t>(bits) + 31) / 32 * 4;
  if (offset > data.size() || stride * height > data.size() - offset)
    return Fail("BMP pixel data ends early");
  for (std::uint64_t row = 0; row < height; ++row) {
    const std::uint8_t* in = data.data() + offset + row * stride;
    const std::uint64_t y = top_down ? row : height - 1 - row;
    Pixel* out = image->pixels.data() + y * width;
    for (std::uint64_t x = 0; x < width; ++x) {
      switch (bits) {
        case 1:
          // The leftmost pixel sits in the highest bit: x = 0 shifts by 7, x = 7 by 0.
          out[x] = PaletteColour((in[x / 8] >> (7 - x % 8)) & 1);
          break;
        case 4:
          out[x] = PaletteColour(x % 2 == 0 ? in[x / 2] >> 4 : in[x / 2] & 0x0F);
          break;
        case 8:
          out[x] = PaletteColour(in[x]);
          break;
        case 16:
        case 32: {
          const std::uint32_t v = bits == 16 ? Le16(in + x * 2) : Le32(in + x * 4);
          out[x] = (channels[0].Read(v) << 16) | (channels[1].Read(v) << 8) | channels[2].Read(v);
          break;
        }
        case 24: {
          const std::uint8_t* p = in + x * 3;
          out[x] = (Pixel{p[2]} << 16) | (Pixel{p[1]} << 8) | p[0];
          break;
        }
      }
    }
  }
  return true;
}

// Run has already checked that offset and size stay inside the data. Pixels the stream does not
// write keep the 0 that Run filled in. The stream must reach an end-of-image code or step past the
// last row; running out of bytes before that is a failure.
bool Decoder::DecodeRle(std::size_t offset, std::size_t size, int bits) {
  const std::uint8_t* p = data.data() + offset;
  const std::uint8_t* const end = p + size;
  const std::int64_t width = image->width;
  const std::int64_t height = image->height;
  std::int64_t x = 0;
  std::int64_t y = 0;  // file row, bottom first
  auto put = [&](std::uint32_t index) {
    if (x < width && y < height) Row(y)[x] = PaletteColour(index);
    ++x;
  };
  while (y < height) {
    if (end - p < 2) return Fail("BMP run-length data ends early");
    const std::uint32_t count = p[0];
    const std::uint32_t value = p[1];
    p += 2;
    if (count > 0) {
      // A run is cut at the right edge and does not wrap; x stays there until an end of line. At 4
      // bits, count 3 with value 0x5A draws 5, 10, 5.
      for (std::uint32_t i = 0; i < count && x < width; ++i)
        put(bits == 8 ? value : (i % 2 == 0 ? value >> 4 : value & 0x0F));
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++y;
    } else if (value == 1) {  // end of the image
      return true;
    } else if (value == 2) {  // move
      if (end - p < 2) return Fail("BMP run-length data ends early");
      // Nothing is drawn here. If x passes the width, later runs draw nothing until an end of line
      // resets it; if y reaches the height, the loop ends.
      x += p[0];
      y += p[1];
      p += 2;
    } else {  // literal indices
      // Five 4-bit indices need 3 bytes and three 8-bit ones also 3; both are padded to 4.
      const std::size_t bytes = bits == 8 ? value : (value + 1) / 2;
      const std::size_t padded = (bytes + 1) & ~std::size_t{1};
      if (static_cast<std::size_t>(end - p) < padded) return Fail("BMP run-length data ends early");
      for (std::uint32_t i = 0; i < value && x < width; ++i)
        put(bits == 8 ? p[i] : (i % 2 == 0 ? p[i / 2] >> 4 : p[i / 2] & 0x0F));
      // Skips all the literals even when the right edge cut them short, so that the next pair is
      // read from its true start.
      p += padded;
    }
  }
  return true;  // the last row was passed without an end-of-image code
}

bool Decoder::Run() {
  // 18 bytes cover the file header and the info header's own size, the two things read before the
  // next length check.
  if (data.size() < 14 + 4 || data[0] != 'B' || data[1] != 'M') return Fail("not a BMP file");
  const std::uint32_t pixel_offset = Le32(data.data() + 10);
  const std::uint32_t header_size = Le32(data.data() + 14);
  if (header_size != 40 && header_size != 108 && header_size != 124)
    return Fail("unsupported BMP header");
  if (data.size() - 14 < header_size) return Fail("BMP header ends early");
  const std::uint8_t* h = data.data() + 14;
  const std::int32_t width = static_cast<std::int32_t>(Le32(h + 4));
  const std::int32_t stored_height = static_cast<std::int32_t>(Le32(h + 8));
  const std::uint32_t planes = Le16(h + 12);
  const int bits = static_cast<int>(Le16(h + 14));
  const std::uint32_t compression = Le32(h + 16);
  const std::uint32_t image_size = Le32(h + 20);
  const std::uint32_t colours_used = Le32(h + 32);
  if (planes != 1) return Fail("bad BMP plane count");
  const bool top_down = stored_height < 0;
  // Negated in 64 bits, because the lowest 32-bit value has no positive 32-bit counterpart.
  const std::int64_t height = top_down ? -std::int64_t{stored_height} : stored_height;
  // Must come before the pixel buffer is sized from these two header fields.
  if (!limits.Allows(width, height)) return Fail("BMP image size out of range");

  Channel channels[3] = {Channel(0), Channel(0), Channel(0)};
  std::size_t palette_at = 14 + header_size;
  switch (compression) {
    case kRgb:
      if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return Fail("unsupported BMP bit count");
      if (bits == 16) {
        channels[0] = Channel(0x7C00);
        channels[1] = Channel(0x03E0);
        channels[2] = Channel(0x001F);
      } else if (bits == 32) {
        channels[0] = Channel(0xFF0000);
        channels[1] = Channel(0x00FF00);
        channels[2] = Channel(0x0000FF);
      }
      break;
    case kBitFields: {
      if (bits != 16 && bits != 32) return Fail("unsupported BMP bit count");
      // The longer headers hold the masks inside themselves at offset 40; after a 40-byte header
      // they follow as 12 separate bytes.
      const std::uint8_t* masks = h + 40;
      if (header_size == 40) {
        if (data.size() - palette_at < 12) return Fail("BMP colour masks end early");
        masks = data.data() + palette_at;
        palette_at += 12;
      }
      for (int c = 0; c < 3; ++c) channels[c] = Channel(Le32(masks + c * 4));
      break;
    }
    case kRle8:
    case kRle4:
      if (bits != (compression == kRle8 ? 8 : 4)) return Fail("unsupported BMP bit count");
      if (top_down) return Fail("a top-down BMP cannot be run-length encoded");
      break;
    default:
      return Fail("unsupported BMP compression");
  }
  if (bits <= 8 && !ReadPalette(palette_at, bits, colours_used)) return false;

  image->width = width;
  image->height = static_cast<std::int32_t>(height);
  image->pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  if (compression == kRle8 || compression == kRle4) {
    if (pixel_offset > data.size()) return Fail("BMP pixel data ends early");
    const std::size_t available = data.size() - pixel_offset;
    if (image_size > available) return Fail("BMP pixel data ends early");
    // A stored size of 0 means unstated, so the stream may then run to the end of the data.
    return DecodeRle(pixel_offset, image_size != 0 ? image_size : available, bits);
  }
  return DecodeRows(pixel_offset, bits, top_down, channels);
}

void SetError(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
}

}  // namespace
}  // namespace bmp_cpp

// The image is emptied again on failure because Run may have sized and partly filled it. Running
// out of memory while decoding is reported like any other failure. On success `error` is left
// untouched.
bool DecodeBmp(std::span<const std::uint8_t> data, BmpImage* image, std::string* error,
               const ImageLimits& limits) {
  *image = BmpImage{};
  bmp_cpp::Decoder decoder{data, limits, image};
  bool ok = false;
  try {
    ok = decoder.Run();
  } catch (const std::bad_alloc&) {
    decoder.message = "out of memory";
  }
  if (!ok) {
    *image = BmpImage{};
    bmp_cpp::SetError(error, decoder.message);
  }
  return ok;
}

bool DecodeBmpFile(const std::string& path, BmpImage* image, std::string* error,
                   const ImageLimits& limits) {
  *image = BmpImage{};
  // Opened at its end so that tellg gives the size, which is checked before the buffer is
  // allocated.
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) {
    bmp_cpp::SetError(error, "cannot open the file");
    return false;
  }
  const std::streamoff size = file.tellg();
  if (size < 0 || static_cast<std::uint64_t>(size) > bmp_cpp::kMaxFileBytes) {
    bmp_cpp::SetError(error, "file too large");
    return false;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  file.seekg(0);
  if (!file.read(reinterpret_cast<char*>(bytes.data()), size)) {
    bmp_cpp::SetError(error, "cannot read the file");
    return false;
  }
  return DecodeBmp(bytes, image, error, limits);
}

}  // namespace wv::gfx
