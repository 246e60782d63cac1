// Animated skin images: image descriptors read from real files beside real images, and the
// counted references that share an image.
#include "panel/anim_bitmap.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/panel/skin_fixtures.h"
#include "tests/support/bmp_builder.h"

namespace anim_bitmap_test {
namespace {

std::string WriteGreyPng(const wvtest::TempFolder& folder, const std::string& name, int w, int h) {
  // One byte per pixel. The width is widened before multiplying, so the product is computed as
  // size_t and not as int.
  const std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h, 7);
  const std::string path = folder.path() + "/" + name;
  // A function that returns a value can use EXPECT but not ASSERT, so a failed write is reported
  // and the path is still returned.
  EXPECT_TRUE(WritePngFile(path, w, h, pixels.data(), true));
  return path;
}

// Each row writes an image and, unless its text is null, a descriptor beside it, loads the image
// and runs the row's check on the result.
TEST(ImageDescriptor, KeysAsOneTable) {
  struct Case {
    const char* name;
    int width, height;
    const char* descriptor;  // null: no descriptor file
    std::function<void(const CAnimBitmap&)> check;
  };
  using Image = const CAnimBitmap&;
  // last_frame is an index, counted from whole frames down the image: 1280 / 32 gives 40 frames
  // and index 39, and 100 / 30 gives 3 and index 2. Where not even one frame fits, as with 20 /
  // 30, it stays at 0.
  const Case cases[] = {
      {"knob strip", 32, 1280, "type knob\nframe_size 32 32\n",
       [](Image i) {
         EXPECT_EQ(i.last_frame, 39);
         EXPECT_EQ(i.frame_width, 32);
         EXPECT_EQ(i.frame_height, 32);
       }},
      {"frames that do not fill the image", 10, 100, "frame_size 10 30",
       [](Image i) { EXPECT_EQ(i.last_frame, 2); }},
      {"a frame taller than the image", 10, 20, "frame_size 10 30",
       [](Image i) { EXPECT_EQ(i.last_frame, 0); }},
      {"no descriptor: the whole image", 12, 40, nullptr,
       [](Image i) {
         // These are the defaults the other rows build on: one frame as large as the image, type
         // knob and response mode -1.
         EXPECT_EQ(i.frame_width, 12);
         EXPECT_EQ(i.frame_height, 40);
         EXPECT_EQ(i.last_frame, 0);
         EXPECT_EQ(i.type, CAnimBitmap::kKnob);
         EXPECT_EQ(i.response_mode, -1);
       }},
      {"padding is top, bottom, left, right", 20, 20, "frame_size 20 20\npadding 2 4 6 8",
       [](Image i) {
         // Left and right add to the width, 20 + 6 + 8 = 34, and top and bottom to the height, 20
         // + 2 + 4 = 26. The origin is left then top, so (6, 2).
         EXPECT_EQ(i.GetPaddedFrameSize(), (wv::gfx::SIZE{34, 26}));
         EXPECT_EQ(i.GetPaddingOrigin(), (wv::gfx::POINT{6, 2}));
       }},
      {"circular is click", 4, 4, "mouse_response circular",
       [](Image i) { EXPECT_EQ(i.response_mode, 2); }},
      {"Circular is no key letter", 4, 4, "mouse_response Circular",
       [](Image i) { EXPECT_EQ(i.response_mode, -1); }},
      {"orientation and tiled", 4, 4, "orientation horizontal\ntiled t",
       [](Image i) { EXPECT_EQ(i.response_mode, 0); }},
      {"one value of handle_range changes nothing", 4, 4, "handle_range 5",
       [](Image i) {
         // Both start at -1, so the expected 0 and 50 can only have been written by
         // GetHandleRange.
         std::int32_t first = -1, second = -1;
         i.GetHandleRange(&first, &second);
         EXPECT_EQ(first, 0);
         EXPECT_EQ(second, 50);
       }},
      {"a comma after a blank starts a word that reads 0", 4, 4, "handle_range 5 ,20",
       [](Image i) {
         // The blank already ends the 5, so the next word is ",20", which reads as 0. In "segment
         // 7, 9" further down the comma follows the number directly and the second value is read
         // as 9.
         EXPECT_EQ(i.range_first, 5);
         EXPECT_EQ(i.range_second, 0);
       }},
      {"slider keys", 4, 4,
       "type slider\r\nhandle_rect 1 2 3 4\r\nsegment 7, 9\r\nline_end_length 3\r\n",
       [](Image i) {
         // The lines of this descriptor end in CR LF, and no value may be spoiled by the extra
         // character. It also shows that segment fills the range fields and line_end_length the
         // segment count.
         EXPECT_EQ(i.type, CAnimBitmap::kSlider);
         EXPECT_EQ(i.handle_rect, (wv::gfx::RECT{1, 2, 3, 4}));
         EXPECT_EQ(i.range_first, 7);
         EXPECT_EQ(i.range_second, 9);
         EXPECT_EQ(i.segment_count, 3);
       }},
      {"an unknown type leaves it", 4, 4, "type bargraph\ntype dial",
       [](Image i) { EXPECT_EQ(i.type, CAnimBitmap::kBarGraph); }},
      {"keys are case-sensitive", 4, 4, "Type slider\nframe_size 2",
       [](Image i) {
         // "Type" is not recognised, so the default knob remains, and frame_size with a single
         // value leaves the height at the image's 4.
         EXPECT_EQ(i.type, CAnimBitmap::kKnob);
         EXPECT_EQ(i.frame_height, 4);
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each row, so no descriptor of an earlier row can be picked up.
    wvtest::TempFolder folder;
    const std::string stem = "image" + std::to_string(n++);
    const std::string path = WriteGreyPng(folder, stem + ".png", c.width, c.height);
    // The descriptor's name differs in case: it is still found.
    if (c.descriptor != nullptr) folder.Write(stem + ".TXT", std::string(c.descriptor));
    CAnimBitmap image(u"image", 1);
    // LoadSkinImage returns true on failure. A failed load ends the whole test, not only this row.
    ASSERT_FALSE(image.LoadSkinImage(path));
    c.check(image);
  }
}

TEST(ImageDescriptor, TransparentPixelAndFailures) {
  wvtest::TempFolder folder;
  const std::string path =
      folder.Write("led.bmp", wvtest::Bmp24(2, 1, std::vector<wv::gfx::Pixel>{0xFF00FF, 0x123456}));
  folder.Write("led.txt", std::string("transparent_pixel 0 0\n"));
  CAnimBitmap image(u"led", 0);
  ASSERT_FALSE(image.LoadSkinImage(path));
  // The pixel named by the descriptor loses its colour and gets a top byte of FF; the other keeps
  // its colour with a top byte of 0.
  EXPECT_EQ(image.PixelAt(0, 0), 0xFF000000u);
  EXPECT_EQ(image.PixelAt(1, 0), 0x123456u);
  // A missing image fails; the descriptor's values stay.
  folder.Write("gone.txt", std::string("type button\n"));
  CAnimBitmap missing(u"gone", 0);
  // The descriptor is applied even though the load reports failure, so the type is button and not
  // the default knob.
  EXPECT_TRUE(missing.LoadSkinImage(folder.path() + "/gone.png"));
  EXPECT_EQ(missing.type, CAnimBitmap::kButton);
}

TEST(AnimBitmapPtr, CountsReferencesAndDeletesAtZero) {
  // Static because a local class cannot use the automatic variables of its function. It counts
  // living images, so a missed or an early delete shows at once.
  static int alive = 0;
  struct Counted : CAnimBitmap {
    Counted() { ++alive; }
    ~Counted() override { --alive; }
  };
  {
    AnimBitmapPtr a(new Counted);
    EXPECT_EQ(a->ReferenceCount(), 1);
    AnimBitmapPtr b = a;
    AnimBitmapPtr c;
    c = b;
    EXPECT_EQ(a->ReferenceCount(), 3);
    AnimBitmapPtr moved = std::move(c);
    // A move hands the reference over without adding one: a, b and moved hold the image, and c no
    // longer does.
    EXPECT_EQ(a->ReferenceCount(), 3);
    b = AnimBitmapPtr(new Counted);  // the old image keeps two references
    EXPECT_EQ(alive, 2);
    EXPECT_EQ(a->ReferenceCount(), 2);
    const AnimBitmapPtr& same = a;
    a = same;  // self-assignment keeps it
    EXPECT_EQ(moved->ReferenceCount(), 2);
    // Releasing empties this pointer only; moved still holds the old image, so both images stay
    // alive.
    a.Release();
    EXPECT_FALSE(a);
    EXPECT_EQ(alive, 2);
    moved.Release();  // the last reference
    EXPECT_EQ(alive, 1);
  }
  // Leaving the block destroys b, which held the last reference to the second image.
  EXPECT_EQ(alive, 0);
}

}  // namespace

}  // namespace anim_bitmap_test
