// Fonts and text on the pinned faces (DejaVu and Liberation): resolution and fall-back, sizes,
// extents, alignment, opaque cells, clipping, DrawText's layout and greyed text.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/gfx/device_context.h"
#include "platform/gfx/system_tables.h"
#include "tests/support/gfx_probes.h"

namespace text_test {
namespace {

using namespace wv::gfx;
using wvtest::CountColor;
using wvtest::CountUnlike;
using wvtest::InkBounds;

// The background every count and ink box is measured against. It must stay equal to the colour
// Canvas fills its surface with, or untouched pixels would count as ink.
constexpr COLORREF kWhite = 0xFFFFFF;

// The sign of `height` picks the measure: positive asks for a cell of that height, negative for an
// em of that height, whose cell comes out taller. `pitch_and_family` matters in these tests where
// the face name is empty or unknown.
Font MakeFont(std::u16string face, std::int32_t height, std::int32_t weight = FW_NORMAL,
              std::uint8_t pitch_and_family = 0) {
  FontDescription d;
  d.face = std::move(face);
  d.height = height;
  d.weight = weight;
  d.pitch_and_family = pitch_and_family;
  return Font(d);
}

// A white surface with a context drawing black text transparently in `font`.
struct Canvas {
  // Declared before `dc` because members are built in declaration order and destroyed in reverse:
  // the context takes the surface's address and must not outlive it.
  Surface surface;
  DeviceContext dc;
  Canvas(std::int32_t w, std::int32_t h, const Font& font) : surface(w, h), dc(&surface) {
    surface.Fill(0xFFFFFF);
    dc.SelectObject(font);
    dc.SetBkMode(TRANSPARENT);
  }
};

// The sizes are compared first, so that the row loop reads no row or pixel that `b` does not have.
bool SamePixels(const Surface& a, const Surface& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (std::int32_t y = 0; y < a.Height(); ++y)
    if (!std::equal(a.Row(y), a.Row(y) + a.Width(), b.Row(y))) return false;
  return true;
}

TEST(Fonts, FacesResolveThroughFontconfigAndFallBack) {
  struct Case {
    std::u16string face;
    std::uint8_t pitch_and_family;
    std::u16string family;
  };
  // The first three rows are platform names mapped to Liberation faces, the fourth is an installed
  // face found by its own name. The rest have no usable name, so the family bits choose, and
  // FIXED_PITCH alone is enough to get the monospaced face.
  const Case cases[] = {
      {u"Arial", 0, u"Liberation Sans"},
      {u"Times New Roman", 0, u"Liberation Serif"},
      {u"Courier New", 0, u"Liberation Mono"},
      {u"DejaVu Serif", 0, u"DejaVu Serif"},
      {u"No Such Face", 0, u"DejaVu Sans"},
      {u"No Such Face", FF_ROMAN, u"DejaVu Serif"},
      {u"No Such Face", FF_MODERN, u"DejaVu Sans Mono"},
      {u"", FF_SWISS, u"DejaVu Sans"},
      {u"", FIXED_PITCH, u"DejaVu Sans Mono"},
  };
  for (const Case& c : cases) {
    // Copies each UTF-16 unit into a char, which keeps the name readable only while the table
    // holds ASCII names.
    SCOPED_TRACE(std::string(c.face.begin(), c.face.end()));
    EXPECT_EQ(MakeFont(c.face, -12, FW_NORMAL, c.pitch_and_family).FamilyName(), c.family);
  }
}

TEST(Fonts, ArialMeasuresAsLiberationSans) {
  // A context without a surface still measures text, so tests that need only extents or metrics
  // make no canvas.
  DeviceContext screen;
  const std::u16string text = u"Level 12 dB";
  screen.SelectObject(MakeFont(u"Arial", -14));
  const SIZE arial = screen.GetTextExtentPoint32(text);
  screen.SelectObject(MakeFont(u"Liberation Sans", -14));
  EXPECT_EQ(screen.GetTextExtentPoint32(text), arial);
  // A monospaced face: every character has one advance.
  screen.SelectObject(MakeFont(u"Courier New", -14));
  EXPECT_EQ(screen.GetTextExtentPoint32(u"iiii").cx, screen.GetTextExtentPoint32(u"MMMM").cx);
}

TEST(Fonts, HeightsAreEmOrCellAndExtentsAddUp) {
  const TextMetrics cell = MakeFont(u"Arial", 20).Metrics();
  EXPECT_EQ(cell.height, 20);
  EXPECT_EQ(cell.ascent + cell.descent, cell.height);
  const TextMetrics em = MakeFont(u"Arial", -20).Metrics();
  EXPECT_GT(em.height, 20);  // the cell holds the em height and the internal leading
  EXPECT_EQ(em.ascent + em.descent, em.height);

  DeviceContext screen;
  EXPECT_EQ(screen.GetCurrentFont().FamilyName(), u"DejaVu Sans");  // the default font
  EXPECT_EQ(screen.GetTextMetrics().height, 16);
  EXPECT_EQ(screen.GetTextExtentPoint32(u"").cx, 0);

  // After the loop this holds the width of "AV" at -24, and that font is still selected. The
  // control character check below relies on both, so a new size belongs at the end of the list
  // only if it is larger.
  int previous_width = 0;
  for (const std::int32_t size : {-8, -12, -16, -24}) {
    screen.SelectObject(MakeFont(u"Arial", size));
    const SIZE ab = screen.GetTextExtentPoint32(u"AV");
    // The extent's height is the font's cell height, whichever characters the text holds.
    EXPECT_EQ(ab.cy, screen.GetTextMetrics().height);
    // No kerning: a text is as wide as its characters.
    EXPECT_EQ(ab.cx, screen.GetTextExtentPoint32(u"A").cx + screen.GetTextExtentPoint32(u"V").cx);
    EXPECT_GT(screen.GetTextExtentPoint32(u"AVA").cx, ab.cx);
    EXPECT_GT(ab.cx, previous_width);
    previous_width = ab.cx;
  }
  // Control characters take no width; surrogate pairs count as one character.
  EXPECT_EQ(screen.GetTextExtentPoint32(u"A\tV\n").cx, previous_width);
  EXPECT_GT(screen.GetTextExtentPoint32(u"\U0001F600").cx, 0);
}

TEST(Fonts, WeightsAndStylesChangeTheInk) {
  // Filled in the order of the weights, so index 0 is light, 1 normal and 2 bold. Only pixels of
  // exactly colour 0 are counted, and heavier strokes leave more of them.
  std::vector<int> inks;
  for (const std::int32_t weight : {FW_LIGHT, FW_NORMAL, FW_BOLD}) {
    Canvas canvas(120, 30, MakeFont(u"DejaVu Sans", -16, weight));
    canvas.dc.TextOut(2, 2, u"Weight");
    inks.push_back(CountColor(canvas.surface, canvas.surface.Bounds(), 0));
  }
  EXPECT_LT(inks[0], inks[1]);  // DejaVu Sans has a light face
  EXPECT_LT(inks[1], inks[2]);
  FontDescription italic;
  italic.face = u"DejaVu Sans";  // no italic face installed: fontconfig asks for a slant
  italic.height = -16;
  italic.italic = true;
  // A lone "l" is little more than a vertical stem, so a slant shows directly as a wider ink box.
  Canvas upright(60, 30, MakeFont(u"DejaVu Sans", -16));
  Canvas slanted(60, 30, Font(italic));
  upright.dc.TextOut(2, 2, u"l");
  slanted.dc.TextOut(2, 2, u"l");
  EXPECT_GT(InkBounds(slanted.surface, kWhite).Width(), InkBounds(upright.surface, kWhite).Width());

  FontDescription underlined;
  underlined.face = u"Arial";
  underlined.height = -16;
  underlined.underline = true;
  Canvas line(100, 30, Font(underlined));
  line.dc.TextOut(10, 2, u"a b");
  const SIZE extent = line.dc.GetTextExtentPoint32(u"a b");
  const TextMetrics m = line.dc.GetTextMetrics();
  // The blank in the middle is underlined too: a full row of the extent below the baseline.
  bool found = false;
  // Looks at the rows from the baseline to the bottom of the cell, one pixel high each. A row
  // passes only if all `extent.cx` pixels are black, so a line broken at the blank would fail.
  for (std::int32_t y = 2 + m.ascent; y < 2 + m.height; ++y)
    found |= CountColor(line.surface, {10, y, 10 + extent.cx, y + 1}, 0) == extent.cx;
  EXPECT_TRUE(found);
}

TEST(Fonts, InstalledFamiliesIncludeTheMappedPlatformFaces) {
  const std::vector<std::u16string> families = InstalledFontFamilies();
  for (const char16_t* name : {u"DejaVu Sans", u"DejaVu Sans Mono", u"Liberation Sans", u"Arial",
                               u"Times New Roman", u"Courier New"})
    EXPECT_NE(std::find(families.begin(), families.end(), name), families.end())
        << std::string(name, name + std::char_traits<char16_t>::length(name));
  // The order is checked before the duplicates because adjacent_find sees only neighbours: in a
  // sorted list equal names stand next to each other.
  EXPECT_TRUE(std::is_sorted(families.begin(), families.end()));
  EXPECT_EQ(std::adjacent_find(families.begin(), families.end()), families.end());
  EXPECT_EQ(std::find(families.begin(), families.end(), u"Helvetica"), families.end());
}

// Alignment 0 starts the ink at x, 2 ends it at x, 6 centres it on x (glyph side bearings
// allow a pixel or two).
TEST(Text, AlignmentPlacesTheInkAgainstX) {
  struct Case {
    unsigned align;
    std::int32_t x;
  };
  // The x values leave room on the 200 pixel canvas for the word to run right from 10, left from
  // 190 and both ways from 100.
  for (const Case c : {Case{TA_LEFT, 10}, Case{TA_RIGHT, 190}, Case{TA_CENTER, 100}}) {
    SCOPED_TRACE(c.align);
    Canvas canvas(200, 30, MakeFont(u"Arial", -16));
    canvas.dc.SetTextAlign(c.align);
    canvas.dc.TextOut(c.x, 5, u"Level");
    const RECT ink = InkBounds(canvas.surface, kWhite);
    ASSERT_FALSE(ink.IsEmpty());
    if (c.align == TA_LEFT) {
      EXPECT_GE(ink.left, c.x);
      EXPECT_LE(ink.left, c.x + 2);
    } else if (c.align == TA_RIGHT) {
      EXPECT_LE(ink.right, c.x);
      EXPECT_GE(ink.right, c.x - 2);
    } else {
      // Compares doubled values to stay in whole pixels: ink from 81 to 120 gives 201 - 200 = 1,
      // half a pixel off centre. The limit of 3 therefore allows one and a half pixels.
      EXPECT_LE(std::abs((ink.left + ink.right) - 2 * c.x), 3);
    }
    EXPECT_GE(ink.top, 5);
    EXPECT_LE(ink.bottom, 5 + canvas.dc.GetTextMetrics().height);
  }
}

TEST(Text, OpaqueModeFillsTheCellAndTransparentLeavesIt) {
  for (const int mode : {OPAQUE, TRANSPARENT}) {
    SCOPED_TRACE(mode);
    Canvas canvas(120, 40, MakeFont(u"Arial", -14));
    canvas.dc.SetBkMode(mode);
    canvas.dc.SetBkColor(RGB(0, 0, 255));
    canvas.dc.SetTextColor(RGB(255, 255, 0));
    canvas.dc.TextOut(7, 9, u"Gain");
    const SIZE extent = canvas.dc.GetTextExtentPoint32(u"Gain");
    const RECT cell{7, 9, 7 + extent.cx, 9 + extent.cy};
    const int cell_pixels = extent.cx * extent.cy;
    // Nothing drawn outside the cell, in either mode.
    EXPECT_EQ(CountUnlike(canvas.surface, kWhite), CountUnlike(canvas.surface, cell, kWhite));
    if (mode == OPAQUE)
      EXPECT_EQ(CountColor(canvas.surface, cell, kWhite), 0);
    else
      EXPECT_GT(CountColor(canvas.surface, cell, kWhite), cell_pixels / 2);
    EXPECT_GT(CountColor(canvas.surface, cell, RGB(255, 255, 0)), 0);
  }
}

TEST(Text, ExtTextOutFillsAndClipsToItsRectangle) {
  Canvas canvas(100, 30, MakeFont(u"Arial", -16));
  canvas.dc.SetBkColor(RGB(0, 128, 0));
  const RECT box{4, 4, 30, 20};
  // Canvas has set the mode to TRANSPARENT, so the fill comes from ETO_OPAQUE and not from the
  // background mode.
  canvas.dc.ExtTextOut(6, 4, ETO_OPAQUE | ETO_CLIPPED, &box, u"Resonance");
  EXPECT_EQ(CountColor(canvas.surface, box, kWhite), 0);
  // The box is 26 by 16, so 416 pixels must differ from white. The check above found no white
  // inside it, so an equal total means that the text, cut at x = 30, left nothing outside.
  EXPECT_EQ(CountUnlike(canvas.surface, kWhite), box.Width() * box.Height());
  EXPECT_GT(CountColor(canvas.surface, box, 0), 0);
}

TEST(Text, DrawTextAlignsSingleLinesLikeTextOutAtTheComputedX) {
  const RECT rect{10, 5, 171, 35};  // an odd width
  const std::u16string text = u"Envelope";
  for (const unsigned format : {DT_LEFT, DT_CENTER, DT_RIGHT}) {
    SCOPED_TRACE(format);
    Canvas drawn(200, 40, MakeFont(u"Arial", -15));
    // The return value is the height of the laid out text, one font height here, and not the 30
    // pixels of the rectangle.
    EXPECT_EQ(drawn.dc.DrawText(text, rect, format | DT_SINGLELINE),
              drawn.dc.GetTextMetrics().height);
    Canvas expected(200, 40, MakeFont(u"Arial", -15));
    const std::int32_t w = expected.dc.GetTextExtentPoint32(text).cx;
    // The halving rounds down, so a spare pixel goes to the right: with a text 60 wide in the 161
    // pixel rectangle, x is 10 + 50 = 60, leaving 50 pixels on the left and 51 on the right.
    const std::int32_t x = format == DT_CENTER  ? rect.left + (rect.Width() - w) / 2
                           : format == DT_RIGHT ? rect.right - w
                                                : rect.left;
    expected.dc.TextOut(x, rect.top, text);
    EXPECT_TRUE(SamePixels(drawn.surface, expected.surface));
    const RECT ink = InkBounds(drawn.surface, kWhite);
    if (format == DT_CENTER) {
      // Centred within a pixel: the cell's margins on both sides differ by at most one.
      EXPECT_LE(std::abs((x - rect.left) - (rect.right - (x + w))), 1);
      // The ink gets a wider limit than the cell because the side bearings of the first and last
      // glyph differ.
      EXPECT_LT(std::abs((ink.left - rect.left) - (rect.right - ink.right)), 4);
    }
  }
}

TEST(Text, WordBreakPutsWordsOnLinesOneFontHeightApart) {
  const Font font = MakeFont(u"Arial", -14);
  Canvas drawn(120, 80, font);
  const std::int32_t wide = drawn.dc.GetTextExtentPoint32(u"three").cx;
  const RECT rect{20, 4, 20 + wide + 4, 70};  // narrower than "one two"
  const std::int32_t h = drawn.dc.GetTextMetrics().height;
  EXPECT_EQ(drawn.dc.DrawText(u"one two three", rect, DT_WORDBREAK), 3 * h);
  // Equal counts inside the rectangle and on the whole surface mean that no ink fell outside. The
  // same comparison is used for the cut text below.
  EXPECT_EQ(CountUnlike(drawn.surface, rect, kWhite), CountUnlike(drawn.surface, kWhite));

  // Each word starts at the rectangle's left edge, so the blank at which a line breaks must not be
  // carried over to the next line.
  Canvas expected(120, 80, font);
  expected.dc.TextOut(20, 4, u"one");
  expected.dc.TextOut(20, 4 + h, u"two");
  expected.dc.TextOut(20, 4 + 2 * h, u"three");
  EXPECT_TRUE(SamePixels(drawn.surface, expected.surface));

  // Line feeds break without DT_WORDBREAK; a word wider than the rectangle stands alone and is
  // cut at the rectangle's edge unless DT_NOCLIP.
  DeviceContext screen;
  screen.SelectObject(font);
  // The carriage return and line feed pair makes one break, not two: three lines, where counting
  // both would give four.
  EXPECT_EQ(screen.DrawText(u"a\r\nb\nc", rect, 0), 3 * h);
  // DT_SINGLELINE wins over DT_WORDBREAK, so the text that took three lines above now takes one.
  EXPECT_EQ(screen.DrawText(u"one two three", rect, DT_WORDBREAK | DT_SINGLELINE), h);
  Canvas cut(120, 80, font);
  const RECT tight{20, 4, 30, 70};
  // Two lines for two words: "Frequency" is not split to fit the 10 pixel width, it only loses
  // what lies beyond the edge.
  EXPECT_EQ(cut.dc.DrawText(u"Frequency Hz", tight, DT_WORDBREAK), 2 * h);
  EXPECT_EQ(CountUnlike(cut.surface, tight, kWhite), CountUnlike(cut.surface, kWhite));
  Canvas spill(120, 80, font);
  spill.dc.DrawText(u"Frequency Hz", tight, DT_WORDBREAK | DT_NOCLIP);
  EXPECT_GT(CountUnlike(spill.surface, kWhite), CountUnlike(spill.surface, tight, kWhite));
}

TEST(Text, GrayStringDrawsInTheGreyTextColourWithinItsBox) {
  Canvas canvas(120, 30, MakeFont(u"Arial", -16, FW_BOLD));
  // If the alignment were applied, the text would end at x = 5 and its ink would lie left of the
  // box, which the check on `ink.left` would catch.
  canvas.dc.SetTextAlign(TA_RIGHT);  // not used by greyed text
  canvas.dc.SetBkMode(OPAQUE);
  canvas.dc.GrayString(u"Disabled", 5, 5, 40, 0);
  EXPECT_GT(CountColor(canvas.surface, canvas.surface.Bounds(), GetSysColor(COLOR_GRAYTEXT)), 0);
  // The context's text colour is still the default black, so a single black pixel would show that
  // it was used in place of the grey.
  EXPECT_EQ(CountColor(canvas.surface, canvas.surface.Bounds(), 0), 0);
  const RECT ink = InkBounds(canvas.surface, kWhite);
  EXPECT_GE(ink.left, 5);
  // The box starts at x = 5 and is 40 wide, so ink may reach 45 at most.
  EXPECT_LE(ink.right, 45);
  EXPECT_EQ(canvas.dc.GetTextAlign(), TA_RIGHT);
  EXPECT_EQ(canvas.dc.GetBkMode(), OPAQUE);
}

}  // namespace
}  // namespace text_test
