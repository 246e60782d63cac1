// The libpng wrapper.
//
// libpng reports errors by longjmp to the last setjmp. The functions that call setjmp
// (DecodeSteps, EncodeSteps) therefore hold no object with a destructor and keep everything they
// build in a state record owned by their caller; the callbacks libpng calls hold none either,
// and never let a C++ exception into libpng's frames.
#include "platform/gfx/png.h"

#include <png.h>

#include <atomic>
#include <csetjmp>
#include <cstring>
#include <fstream>
#include <limits>
#include <new>

namespace wv::gfx {

// The header repeats these values because it does not include png.h. Should one differ from
// libpng's, the build stops here.
static_assert(kPngStrip16 == PNG_TRANSFORM_STRIP_16 && kPngPacking == PNG_TRANSFORM_PACKING &&
              kPngExpand == PNG_TRANSFORM_EXPAND && kPngBgr == PNG_TRANSFORM_BGR &&
              kPngInvertAlpha == PNG_TRANSFORM_INVERT_ALPHA &&
              kPngGrayToRgb == PNG_TRANSFORM_GRAY_TO_RGB);

namespace png_cpp {
namespace {

// Caps the decoded rows in DecodeSteps and also the size of a file that DecodePngFile reads into
// memory.
constexpr std::size_t kMaxDecodedBytes = std::size_t{64} << 20;
constexpr std::uint32_t kMaxDimension = 65535;
// The most bytes deflate can make of one byte of its stream.
constexpr std::uint64_t kMaxDeflateRatio = 1032;
constexpr unsigned kDecodeTransforms =
    kPngStrip16 | kPngPacking | kPngExpand | kPngBgr | kPngInvertAlpha | kPngGrayToRgb;
constexpr unsigned kEncodeTransforms = kPngBgr | kPngInvertAlpha;

// A fixed array, so that OnError can keep a message without allocating. It starts zeroed and
// OnError copies at most 159 characters, so the text stays terminated.
struct Messages {
  char text[160] = {};
};

// libpng requires that an error handler does not return. The jump lands at the setjmp in
// DecodeSteps or EncodeSteps, which then returns false; the text survives in the caller's state.
void OnError(png_structp png, png_const_charp message) {
  auto* messages = static_cast<Messages*>(png_get_error_ptr(png));
  if (messages != nullptr) {
    std::strncpy(messages->text, message != nullptr ? message : "libpng error",
                 sizeof messages->text - 1);
  }
  png_longjmp(png, 1);
}

// Warnings are dropped and the work goes on. With a null handler libpng would print them to
// stderr.
void OnWarning(png_structp, png_const_charp) {}

// Lives in DecodePng's frame, outside the frames a longjmp skips, so `rows` is destroyed normally
// after an error.
struct DecodeState {
  Messages messages;
  std::span<const std::uint8_t> data;
  // Never exceeds data.size(), which keeps the subtractions from the size from wrapping below
  // zero.
  std::size_t offset = 0;
  unsigned transforms = 0;
  PngImage* image = nullptr;
  std::vector<png_bytep> rows;
  const ImageLimits* limits = nullptr;
  bool too_large = false;
  bool too_short = false;
};

void ReadBytes(png_structp png, png_bytep out, png_size_t count) {
  auto* state = static_cast<DecodeState*>(png_get_io_ptr(png));
  // Compares with what remains instead of adding `count` to the offset, a sum that could wrap.
  // png_error does not return, so the copy below runs only for a range that fits.
  if (count > state->data.size() - state->offset) png_error(png, "PNG data ends early");
  std::memcpy(out, state->data.data() + state->offset, count);
  state->offset += count;
}

// Everything libpng may jump out of. Allocations here can throw; the caller catches them.
bool DecodeSteps(png_structp png, png_infop info, DecodeState* state) {
  // Reached a second time, with a non-zero value, when OnError jumps. That path reads no local
  // variable set further down.
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  // Reading starts at offset 0 with the signature included, because DecodePng only compared those
  // eight bytes and did not consume them.
  png_set_read_fn(png, state, ReadBytes);
  png_set_user_limits(png, kMaxDimension, kMaxDimension);
  // Bounds the memory that chunks other than the pixel data can claim: 8 MiB for one chunk, and at
  // most 256 chunks kept.
  png_set_chunk_malloc_max(png, 8u << 20);
  png_set_chunk_cache_max(png, 256);
  png_read_info(png, info);
  // Needs the header read just above, and comes before any memory for rows is taken.
  if (state->limits != nullptr &&
      !state->limits->Allows(png_get_image_width(png, info), png_get_image_height(png, info))) {
    state->too_large = true;
    return false;
  }
  // The pixel data as stored (before any transform, filter bytes not counted).
  const std::uint64_t stored_bits =
      std::uint64_t{png_get_bit_depth(png, info)} * png_get_channels(png, info);
  // Must be computed before png_read_update_info, after which the getters describe the transformed
  // pixels. It cannot overflow: 65535 x 65535 pixels of at most 64 bits stay below 2^38.
  const std::uint64_t stored_bytes = std::uint64_t{png_get_image_width(png, info)} *
                                     png_get_image_height(png, info) * stored_bits / 8;
  if ((state->transforms & kPngStrip16) != 0) png_set_strip_16(png);
  if ((state->transforms & kPngPacking) != 0) png_set_packing(png);
  if ((state->transforms & kPngExpand) != 0) png_set_expand(png);
  if ((state->transforms & kPngBgr) != 0) png_set_bgr(png);
  if ((state->transforms & kPngInvertAlpha) != 0) png_set_invert_alpha(png);
  if ((state->transforms & kPngGrayToRgb) != 0) png_set_gray_to_rgb(png);
  // Has to be asked for before png_read_update_info. The answer is 7 for an interlaced image and 1
  // otherwise.
  const int passes = png_set_interlace_handling(png);
  // Brings `info` up to date with the transforms, so the fields copied below describe the rows as
  // they will be delivered.
  png_read_update_info(png, info);

  PngImage& image = *state->image;
  image.width = static_cast<std::int32_t>(png_get_image_width(png, info));
  image.height = static_cast<std::int32_t>(png_get_image_height(png, info));
  image.color_type = png_get_color_type(png, info);
  image.bit_depth = png_get_bit_depth(png, info);
  image.channels = png_get_channels(png, info);
  image.row_bytes = png_get_rowbytes(png, info);
  const std::size_t rows = static_cast<std::size_t>(image.height);
  // Divides so that the product cannot overflow; the zero test on `rows` comes first and guards
  // the division. For 5000 x 5000 RGBA a row takes 20000 bytes, but 67108864 / 5000 allows 13421,
  // so it is refused.
  if (image.row_bytes == 0 || rows == 0 || image.row_bytes > kMaxDecodedBytes / rows) {
    state->too_large = true;
    return false;
  }
  // The stored data must fit in the bytes that remain: deflate makes at most 1032 bytes of one
  // (258-byte matches at two bits each), so fewer remaining bytes than the stored data over 1032
  // cannot hold it, however it is compressed. Refused before anything of the image's size is
  // allocated: a short file claiming a large (interlaced) image costs nothing.
  if (stored_bytes / kMaxDeflateRatio > state->data.size() - state->offset) {
    state->too_short = true;
    return false;
  }
  if (passes > 1) {
    // Interlaced passes revisit every row: the whole image is needed at once.
    image.bytes.resize(image.row_bytes * rows);
    state->rows.resize(rows);
    // The pointers are taken after the resize; `image.bytes` must not grow again while libpng uses
    // them.
    for (std::size_t y = 0; y < rows; ++y)
      state->rows[y] = image.bytes.data() + y * image.row_bytes;
    png_read_image(png, state->rows.data());
  } else {
    // Row by row, so that a short stream claiming a large image costs only what it holds.
    image.bytes.reserve(image.row_bytes * rows);
    for (std::size_t y = 0; y < rows; ++y) {
      // Growing stays within the reserved capacity, so earlier rows do not move, and only the row
      // about to be read is zeroed.
      image.bytes.resize(image.row_bytes * (y + 1));
      png_read_row(png, image.bytes.data() + y * image.row_bytes, nullptr);
    }
  }
  // Reads on to the end chunk. Data that stops after the last row but before that chunk therefore
  // still fails, and DecodePng discards the image.
  png_read_end(png, nullptr);
  return true;
}

// The counterpart of DecodeState, owned by EncodePng; `out` is the caller's vector, which
// WriteBytes extends.
struct EncodeState {
  Messages messages;
  const PngRows* rows = nullptr;
  unsigned transforms = 0;
  std::vector<std::uint8_t>* out = nullptr;
};

void WriteBytes(png_structp png, png_bytep data, png_size_t count) {
  auto* state = static_cast<EncodeState*>(png_get_io_ptr(png));
  // The failure is carried out of the catch block in a flag, because png_error leaves by longjmp
  // and would otherwise jump out of an active exception handler.
  bool stored = true;
  try {
    state->out->insert(state->out->end(), data, data + count);
  } catch (const std::bad_alloc&) {
    stored = false;
  }
  if (!stored) png_error(png, "out of memory");
}

// Passed because a null flush function makes libpng use its default one, which treats the io
// pointer as a FILE.
void FlushNothing(png_structp) {}

bool EncodeSteps(png_structp png, png_infop info, EncodeState* state) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  const PngRows& rows = *state->rows;
  png_set_write_fn(png, state, WriteBytes, FlushNothing);
  png_set_IHDR(png, info, static_cast<png_uint_32>(rows.width),
               static_cast<png_uint_32>(rows.height), 8,
               rows.format == PngRows::Format::kGrey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGBA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  if ((state->transforms & kPngBgr) != 0) png_set_bgr(png);
  if ((state->transforms & kPngInvertAlpha) != 0) png_set_invert_alpha(png);
  // Steps by the caller's stride, so padding after a row's pixels is not written.
  for (std::int32_t y = 0; y < rows.height; ++y)
    png_write_row(png, rows.pixels + static_cast<std::size_t>(y) * rows.stride);
  png_write_end(png, nullptr);
  return true;
}

void SetPngError(std::string* error, const char* text) {
  if (error != nullptr) *error = text;
}

// Only a count: no other data is published through it, so relaxed ordering is enough.
std::atomic<std::uint64_t> g_decodes{0};

}  // namespace
}  // namespace png_cpp

std::uint64_t PngDecodeCount() { return png_cpp::g_decodes.load(std::memory_order_relaxed); }

// Checks the arguments, runs DecodeSteps inside a try block, frees the libpng structures and only
// then picks the message. Every failure after the structures are requested passes through that
// common end.
bool DecodePng(std::span<const std::uint8_t> data, unsigned transforms, PngImage* image,
               std::string* error, const ImageLimits* limits) {
  // Counted before the checks, so a call refused for its transforms or signature counts as well.
  png_cpp::g_decodes.fetch_add(1, std::memory_order_relaxed);
  *image = PngImage{};
  if ((transforms & ~png_cpp::kDecodeTransforms) != 0) {
    png_cpp::SetPngError(error, "unsupported PNG transform");
    return false;
  }
  // The size test comes first because png_sig_cmp reads eight bytes.
  if (data.size() < 8 || png_sig_cmp(data.data(), 0, 8) != 0) {
    png_cpp::SetPngError(error, "not a PNG file");
    return false;
  }
  png_cpp::DecodeState state;
  state.data = data;
  state.transforms = transforms;
  state.image = image;
  state.limits = limits;
  // `state.messages` becomes the error pointer that OnError asks for, so `state` must outlive
  // `png`.
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state.messages, png_cpp::OnError,
                                           png_cpp::OnWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  bool ok = false;
  if (info != nullptr) {
    // Catches a failed vector allocation in DecodeSteps. It is thrown between libpng calls, so it
    // unwinds none of libpng's frames.
    try {
      ok = png_cpp::DecodeSteps(png, info, &state);
    } catch (const std::bad_alloc&) {
      std::strncpy(state.messages.text, "out of memory", sizeof state.messages.text - 1);
    }
  } else {
    std::strncpy(state.messages.text, "libpng could not start", sizeof state.messages.text - 1);
  }
  // Runs on success, on a libpng error and after a caught exception alike; either pointer may be
  // null if creation failed.
  png_destroy_read_struct(png != nullptr ? &png : nullptr, info != nullptr ? &info : nullptr,
                          nullptr);
  // Rows decoded before the failure are dropped. The two flags supply their own text because those
  // refusals return from DecodeSteps without a libpng error.
  if (!ok) {
    *image = PngImage{};
    if (state.too_large) std::strncpy(state.messages.text, "PNG image too large", 100);
    if (state.too_short) {
      std::strncpy(state.messages.text, "PNG data too short for its image size", 100);
    }
    png_cpp::SetPngError(error, state.messages.text[0] != 0 ? state.messages.text : "PNG error");
  }
  return ok;
}

bool ReadPngSize(std::span<const std::uint8_t> data, std::int32_t* width, std::int32_t* height) {
  *width = 0;
  *height = 0;
  // Signature (8), chunk length (4) and type (4), then the IHDR data: width and height first.
  constexpr std::size_t kHeaderBytes = 8 + 4 + 4 + 13;
  // All 29 bytes must be present, which lets the fixed offsets below be read without further
  // checks.
  if (data.size() < kHeaderBytes || png_sig_cmp(data.data(), 0, 8) != 0) return false;
  // Most significant byte first: 00 00 01 2C gives 300.
  const auto big_endian = [&](std::size_t at) {
    return std::uint32_t{data[at]} << 24 | std::uint32_t{data[at + 1]} << 16 |
           std::uint32_t{data[at + 2]} << 8 | std::uint32_t{data[at + 3]};
  };
  if (big_endian(8) != 13 || std::memcmp(data.data() + 12, "IHDR", 4) != 0) return false;
  const std::uint32_t w = big_endian(16);
  const std::uint32_t h = big_endian(20);
  // The upper bound also guarantees that both values fit the signed results.
  if (w == 0 || h == 0 || w > png_cpp::kMaxDimension || h > png_cpp::kMaxDimension) return false;
  *width = static_cast<std::int32_t>(w);
  *height = static_cast<std::int32_t>(h);
  return true;
}

bool DecodePngFile(const std::string& path, unsigned transforms, PngImage* image,
                   std::string* error, const ImageLimits* limits) {
  *image = PngImage{};
  // Opened at its end, so that tellg gives the size.
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) {
    png_cpp::SetPngError(error, "cannot open the file");
    return false;
  }
  const std::streamoff size = file.tellg();
  // tellg answers -1 on failure. The size is checked before a buffer of that size is allocated.
  if (size < 0 || static_cast<std::uint64_t>(size) > png_cpp::kMaxDecodedBytes) {
    png_cpp::SetPngError(error, "file too large");
    return false;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  file.seekg(0);
  // Fails if fewer bytes arrive than were measured, for instance when the file has shrunk
  // meanwhile. An empty file passes and is refused by DecodePng's signature test.
  if (!file.read(reinterpret_cast<char*>(bytes.data()), size)) {
    png_cpp::SetPngError(error, "cannot read the file");
    return false;
  }
  return DecodePng(bytes, transforms, image, error, limits);
}

// Validates the rows, then lets EncodeSteps append to `out` through WriteBytes. `out` is emptied
// first and again on failure, so a false answer leaves no partial file in it.
bool EncodePng(const PngRows& rows, unsigned transforms, std::vector<std::uint8_t>* out,
               std::string* error) {
  out->clear();
  const bool grey = rows.format == PngRows::Format::kGrey;
  const std::size_t pixel_bytes = grey ? 1 : 4;
  // The signs are tested before the casts, so a negative size cannot turn into a large unsigned
  // one.
  if (rows.width <= 0 || rows.height <= 0 ||
      static_cast<std::uint32_t>(rows.width) > png_cpp::kMaxDimension ||
      static_cast<std::uint32_t>(rows.height) > png_cpp::kMaxDimension || rows.pixels == nullptr ||
      rows.stride < static_cast<std::size_t>(rows.width) * pixel_bytes) {
    png_cpp::SetPngError(error, "bad PNG rows");
    return false;
  }
  if ((transforms & ~png_cpp::kEncodeTransforms) != 0 || (grey && transforms != 0)) {
    png_cpp::SetPngError(error, "unsupported PNG transform");
    return false;
  }
  png_cpp::EncodeState state;
  state.rows = &rows;
  state.transforms = transforms;
  state.out = out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state.messages,
                                            png_cpp::OnError, png_cpp::OnWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // If either structure is missing, EncodeSteps is skipped and the message stays empty, which
  // selects the fallback text below.
  const bool ok = info != nullptr && png_cpp::EncodeSteps(png, info, &state);
  png_destroy_write_struct(png != nullptr ? &png : nullptr, info != nullptr ? &info : nullptr);
  if (!ok) {
    out->clear();
    png_cpp::SetPngError(
        error, state.messages.text[0] != 0 ? state.messages.text : "libpng could not start");
  }
  return ok;
}

bool WritePngFile(const std::string& path, const PngRows& rows, unsigned transforms,
                  std::string* error) {
  std::vector<std::uint8_t> bytes;
  // Encoding finishes in memory before the file is opened with truncation, so a failed encode
  // leaves an existing file as it was.
  if (!EncodePng(rows, transforms, &bytes, error)) return false;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file || !file.write(reinterpret_cast<const char*>(bytes.data()),
                           static_cast<std::streamsize>(bytes.size()))) {
    png_cpp::SetPngError(error, "cannot write the file");
    return false;
  }
  return true;
}

std::string PngLibraryVersion() { return png_get_libpng_ver(nullptr); }

}  // namespace wv::gfx
