// A small panel drawn the way the panel code draws: a caption with an icon, a framed envelope
// view with its grid and points, a program selector, a wide poly-line, text of three sizes and
// alignments, wrapped and greyed text, and a keyboard. It is written as test-output/gfx/scene.png
// for a person to look at; the checks here probe a few pixels and read the file back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/gfx/device_context.h"
#include "platform/gfx/png.h"
#include "platform/gfx/system_tables.h"
#include "tests/support/gfx_probes.h"

namespace scene_test {
namespace {

using namespace wv::gfx;
using wvtest::ColorAt;

Font MakeFont(std::u16string face, std::int32_t height, std::int32_t weight = FW_NORMAL,
              bool italic = false) {
  FontDescription d;
  d.face = std::move(face);
  d.height = height;
  d.weight = weight;
  d.italic = italic;
  return Font(d);
}

Icon LoadIcon(const std::string& path) {
  PngImage image;
  if (!DecodePngFile(path, kPngExpand | kPngStrip16 | kPngGrayToRgb, &image) || image.channels != 4)
    return Icon();
  return Icon(image.width, image.height, image.bytes.data(), image.row_bytes);
}

// A module frame: shadow on the right and bottom, light grey on the left and top.
void DrawFrame(DeviceContext& dc, std::int32_t w, std::int32_t h) {
  dc.SelectObject(Pen(1, GetSysColor(COLOR_BTNSHADOW)));
  const POINT right_bottom[] = {{w - 1, 0}, {w - 1, h - 1}, {0, h - 1}};
  dc.Polyline(right_bottom);
  dc.SelectObject(Pen(1, 0xB4B4B4));
  const POINT left_top[] = {{0, h - 1}, {0, 0}, {w - 1, 0}};
  dc.Polyline(left_top);
}

void DrawScene(DeviceContext& dc, const Icon& icon) {
  dc.FillRect({0, 0, 360, 250}, GetSysColorBrush(COLOR_BTNFACE));

  // Caption bar with the title and the icon at its right end.
  dc.FillRect({0, 0, 360, 22}, GetSysColorBrush(COLOR_ACTIVECAPTION));
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(GetSysColor(COLOR_CAPTIONTEXT));
  dc.TextOut(6, 3, u"Wavoric \u2013 2-D layer");
  dc.DrawIconEx(360 - GetSystemMetrics(SM_CXSMICON) - 3, 3, icon, 0, 0, DI_NORMAL);

  // An envelope view in its frame, drawn through a viewport origin and a clip like a tile.
  dc.SaveDC();
  dc.SetViewportOrg(10, 30);
  DrawFrame(dc, 162, 102);
  dc.IntersectClipRect(1, 1, 161, 101);
  dc.OffsetViewportOrg(1, 1);
  dc.FillRect({0, 0, 160, 100}, Brush(0));
  dc.SelectObject(Pen(1, 0x006400));
  dc.MoveTo(0, 50);
  dc.LineTo(160, 50);
  dc.MoveTo(80, 0);
  dc.LineTo(80, 100);
  for (std::int32_t x = 0; x < 160; x += 16) {
    dc.MoveTo(x, 48);
    dc.LineTo(x, 53);
  }
  const POINT envelope[] = {{0, 50}, {20, 8}, {55, 30}, {110, 30}, {150, 92}};
  dc.SelectObject(Pen(1, 0x00FF00));
  dc.SelectObject(Brush::Hollow());
  dc.Polyline(envelope);
  for (const POINT& p : envelope) dc.Rectangle(p.x - 3, p.y - 3, p.x + 3, p.y + 3);
  dc.SetTextColor(0x00FF00);
  dc.SelectObject(MakeFont(u"Arial", -10));
  dc.TextOut(84, 2, u"1.0 s");
  dc.RestoreDC(-1);

  // A program selector: number and name, "EDIT", the green triangle.
  dc.SaveDC();
  dc.SetViewportOrg(190, 30);
  dc.FillRect({0, 0, 130, 36}, Brush(0x202020));
  dc.SelectObject(MakeFont(u"Courier New", -12));
  dc.SetTextColor(0x00FFFF);
  dc.TextOut(0, 0, u"  1 Init Patch");
  dc.SetTextAlign(TA_RIGHT);
  dc.TextOut(126, 20, u"EDIT");
  dc.SelectObject(Pen(1, 0x00FF00));
  dc.SelectObject(Brush(0x009B00));
  const POINT triangle[] = {{118, 2}, {126, 2}, {122, 6}};
  dc.Polygon(triangle);
  dc.RestoreDC(-1);

  // A selected poly-line, twice as wide.
  dc.SelectObject(Pen(4, RGB(200, 60, 40)));
  const POINT wire[] = {{190, 80}, {230, 72}, {260, 110}, {320, 90}};
  dc.Polyline(wire);

  // Text of three sizes and alignments on a guide line at x = 260.
  dc.SelectObject(Pen(1, RGB(120, 120, 255)));
  dc.MoveTo(260, 118);
  dc.LineTo(260, 200);
  dc.SetTextColor(0);
  dc.SelectObject(MakeFont(u"Arial", -11));
  dc.SetTextAlign(TA_LEFT);
  dc.TextOut(260, 120, u"Left 11 px");
  dc.SelectObject(MakeFont(u"", 16, FW_BOLD));
  dc.SetTextAlign(TA_CENTER);
  dc.TextOut(260, 138, u"Centre 16 bold");
  dc.SelectObject(MakeFont(u"Times New Roman", -22, FW_NORMAL, true));
  dc.SetTextAlign(TA_RIGHT);
  dc.TextOut(260, 160, u"Right 22 italic");
  dc.SetTextAlign(TA_LEFT);

  // Wrapped, centred text on an opaque label and greyed text.
  dc.SelectObject(MakeFont(u"Arial", -12));
  dc.SetBkMode(OPAQUE);
  dc.SetBkColor(RGB(255, 255, 225));
  const RECT label{10, 140, 90, 200};
  dc.FillRect(label, Brush(RGB(255, 255, 225)));
  dc.DrawText(u"Cutoff frequency of the low pass", label, DT_CENTER | DT_WORDBREAK);
  dc.GrayString(u"Greyed entry", 100, 140, 0, 0);

  // Two octaves of a keyboard: white keys with lines, black keys, one note down.
  dc.SaveDC();
  dc.SetViewportOrg(10, 204);
  dc.FillRect({0, 0, 130, 40}, Brush(0xFFFFFF));
  dc.SelectObject(Pen(1, 0));
  for (std::int32_t x = 0; x < 130; x += 9) {
    dc.MoveTo(x, 0);
    dc.LineTo(x, 40);
  }
  dc.FillRect({27 + 1, 0, 36, 40}, Brush(0x0000FF));
  for (std::int32_t d = 1; 6 + (d - 1) * 9 < 130; ++d) {
    if (d % 7 == 0 || d % 7 == 3) continue;
    const std::int32_t left = 6 + (d - 1) * 9;
    dc.FillRect({left, 0, left + 6, 20}, Brush(0));
  }
  dc.RestoreDC(-1);
}

TEST(Scene, DrawsAndWritesAPngAPersonCanOpen) {
  const std::string icon_path = "/usr/share/icons/Adwaita/16x16/places/folder.png";
  Icon icon;
  if (std::filesystem::exists(icon_path)) icon = LoadIcon(icon_path);
  Surface surface(360, 250);
  DeviceContext dc(&surface);
  DrawScene(dc, icon);

  EXPECT_EQ(ColorAt(surface, 2, 2), GetSysColor(COLOR_ACTIVECAPTION));
  EXPECT_EQ(ColorAt(surface, 10 + 161, 30), GetSysColor(COLOR_BTNSHADOW));  // frame corner
  EXPECT_EQ(ColorAt(surface, 10, 30), 0xB4B4B4u);
  EXPECT_EQ(ColorAt(surface, 190 + 122, 30 + 6), 0x00FF00u);  // triangle tip
  EXPECT_EQ(ColorAt(surface, 190 + 122, 30 + 3), 0x009B00u);
  EXPECT_EQ(ColorAt(surface, 10 + 30, 204 + 30), 0x0000FFu);  // the note that is down
  if (!icon.IsEmpty()) {
    EXPECT_NE(ColorAt(surface, 360 - 19 + 8, 3 + 8), GetSysColor(COLOR_ACTIVECAPTION));
  }

  const std::string path = wvtest::WriteSurfacePng(surface, "scene");
  ASSERT_FALSE(path.empty());
  PngImage back;
  ASSERT_TRUE(DecodePngFile(path, kPngBgr | kPngInvertAlpha, &back));
  ASSERT_EQ(back.bytes.size(), std::size_t{360} * 250 * 4);
  for (std::int32_t y = 0; y < 250; ++y)
    ASSERT_EQ(std::memcmp(back.Row(y), surface.Row(y), 360 * 4), 0) << "row " << y;
  if (access("/usr/bin/pngcheck", X_OK) == 0) {
    EXPECT_EQ(std::system(("pngcheck -q '" + path + "' > /dev/null").c_str()), 0);
  }
}

}  // namespace

}  // namespace scene_test
