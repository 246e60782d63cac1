// The panel group box drawn from a "lines" image, and the missing-module placeholder.
#include "panel/panel_box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panel/skin.h"
#include "platform/gfx/device_context.h"
#include "tests/panel/skin_fixtures.h"
#include "tests/support/capture_notifier.h"
#include "tests/support/gfx_probes.h"
#include "tests/support/panel_bench.h"

namespace wvtest {
namespace panel_box_test {
namespace {

using wv::gfx::COLORREF;
using wv::gfx::RECT;
using wv::gfx::SIZE;

// The "lines" image: frame 9 x 9 with line ends 2 long, lines 3 thick (image 12 x 12), every part
// in a colour of its own; `patterned`, the repeating pieces' pixels also carry their place along
// the piece (in the green byte), so that where a piece starts shows.
constexpr int kFrame = 9;
constexpr int kEnd = 2;
constexpr int kThick = 3;
constexpr COLORREF kTopLeft = 0x000001, kTopRight = 0x000002, kBottomLeft = 0x000003,
                   kBottomRight = 0x000004, kLeftEnd = 0x000005, kRightEnd = 0x000006,
                   kAcross = 0x000007, kDown = 0x000008, kUnused = 0x000009;

std::vector<std::uint8_t> LinesPng(bool patterned) {
  return OpaqueColourPng(kFrame + kThick, kFrame + kThick, [patterned](int x, int y) {
    if (y < kFrame && x < kFrame) {
      const int half = kFrame / 2;
      if (x < half && y < half) return kTopLeft;
      if (x > half && y < half) return kTopRight;
      if (x < half && y > half) return kBottomLeft;
      if (x > half && y > half) return kBottomRight;
    } else if (y >= kFrame && x < kFrame) {
      if (x < kEnd) return kLeftEnd;
      if (x >= kFrame - kEnd) return kRightEnd;
      return patterned ? kAcross | static_cast<COLORREF>(x + 1) << 8 : kAcross;
    } else if (x >= kFrame && y >= kEnd && y < kFrame - kEnd) {
      return patterned ? kDown | static_cast<COLORREF>(y + 1) << 8 : kDown;
    }
    return kUnused;
  });
}

// A root that answers a skin of its own, read from a temporary skins folder.
class SkinnedRoot : public ProbeObject {
 public:
  SkinnedRoot(SkinInfo* skin) : ProbeObject("root", nullptr, 0xFFFFFF), skin_(skin) {}
  SkinInfo* GetSkin() override { return skin_; }

 private:
  SkinInfo* skin_;
};

class GroupBox : public ::testing::Test {
 protected:
  explicit GroupBox(bool with_lines = true, int line_end_length = kEnd, bool patterned = false) {
    folder.Write("skins/default/global.txt",
                 "FONT_CATEGORY panel_group\nfont-size 12\nfont-color 0\n");
    if (with_lines) {
      folder.Write("skins/default/lines.png", LinesPng(patterned));
      folder.Write("skins/default/lines.txt",
                   "frame_size 9 9\nline_end_length " + std::to_string(line_end_length) + "\n");
    }
    manager.SetPluginDataFolder(folder.path());
    skin = std::make_unique<SkinInfo>(&manager, u"default", 0);
    root = std::make_unique<SkinnedRoot>(skin.get());
    root->SetRect(RECT{0, 0, 100, 60});
    box = new CPanelBoxWnd();
    root->AddChild(box);
    box->SetRect(RECT{0, 0, 100, 60});
    root->Show();
    f = skin->GetFontInfo(u"panel_group")->GetCharSize().cy;
  }
  ~GroupBox() override {
    root->RemoveChild(box);
    delete box;
  }
  wv::gfx::Surface Render() {
    wv::gfx::Surface surface(100, 60);
    surface.Fill(0xFFFFFF);
    wv::gfx::DeviceContext dc(&surface);
    root->DrawChildren(dc);
    return surface;
  }

  CaptureNotifier notifier;
  TempFolder folder;
  SkinManager manager;
  std::unique_ptr<SkinInfo> skin;
  std::unique_ptr<SkinnedRoot> root;
  CPanelBoxWnd* box = nullptr;
  int f = 0;
};

TEST_F(GroupBox, CornersAndEdgesWithoutACaptionAndAnUnbrokenTopEdge) {
  ASSERT_TRUE(box->IsVisible());
  ASSERT_NE(box->GetImage(), nullptr);
  EXPECT_EQ(box->GetLayer(), 1);
  EXPECT_EQ(box->Measure(20000, 20000), (SIZE{100, 60}));
  EXPECT_EQ(box->Measure(5, 5), (SIZE{16, 16}));
  const wv::gfx::Surface shot = Render();
  WritePanelPng(shot, "group_box_plain");
  // Box: left 1, top 1 + f/2, right 99, bottom 59; corners 4 x 4.
  const int top = 1 + f / 2;
  EXPECT_EQ(ColorAt(shot, 1, top), kTopLeft);
  EXPECT_EQ(ColorAt(shot, 4, top + 3), kTopLeft);
  EXPECT_EQ(ColorAt(shot, 95, top), kTopRight);
  EXPECT_EQ(ColorAt(shot, 1, 55), kBottomLeft);
  EXPECT_EQ(ColorAt(shot, 98, 58), kBottomRight);
  // Top edge from 5 to 95, 3 thick, unbroken; the bottom edge likewise at 56.
  EXPECT_EQ(CountColor(shot, RECT{5, top, 95, top + kThick}, kAcross), 90 * kThick);
  EXPECT_EQ(CountColor(shot, RECT{5, 56, 95, 59}, kAcross), 90 * kThick);
  // Side edges from top + 4 down to 55, 3 wide, at 1 and 96.
  EXPECT_EQ(CountColor(shot, RECT{1, top + 4, 4, 55}, kDown), kThick * (55 - top - 4));
  EXPECT_EQ(CountColor(shot, RECT{96, top + 4, 99, 55}, kDown), kThick * (55 - top - 4));
  EXPECT_EQ(CountColor(shot, shot.Bounds(), kUnused), 0);
}

TEST_F(GroupBox, ACaptionOpensAGapAsWideAsItsText) {
  box->TextPin().SetValueFromText(u"Filter");
  const wv::gfx::Surface shot = Render();
  WritePanelPng(shot, "group_box_caption");
  wv::gfx::Surface scratch(1, 1);
  wv::gfx::DeviceContext measure(&scratch);
  SkinFontSelector selector(skin.get(), measure, u"panel_group", -1);
  const int w = measure.GetTextExtentPoint32(u"Filter").cx;
  selector.Restore(measure);
  const int top = 1 + f / 2;
  const int text_x = 1 + 4 + 2 * kEnd;
  EXPECT_EQ(ColorAt(shot, 5, top + 1), kRightEnd);                    // the end before the caption
  EXPECT_EQ(ColorAt(shot, text_x + w + kEnd, top + 1), kLeftEnd);     // the end after it
  EXPECT_EQ(ColorAt(shot, text_x + w + 2 * kEnd, top + 1), kAcross);  // the edge goes on
  EXPECT_EQ(CountColor(shot, RECT{5, top, text_x + w + 2 * kEnd, top + kThick}, kAcross), 0);
  EXPECT_GT(CountUnlike(shot, RECT{text_x, 0, text_x + w, f}, 0xFFFFFF), 10);  // the text
}

TEST_F(GroupBox, OnlyTheFrameBandIsHit) {
  auto* inside = new ProbeObject("inside", nullptr);
  root->AddOwnedChild(inside);
  inside->SetRect(RECT{40, 20, 60, 40});
  bool hit = false;
  EXPECT_EQ(root->HitTest(50, 30, &hit), inside);      // in front of the box
  EXPECT_EQ(root->HitTest(20, 45, &hit), root.get());  // inside the box: what lies behind
  EXPECT_EQ(root->HitTest(3, 30, &hit), box);          // the band
  EXPECT_EQ(root->HitTest(50, 57, &hit), box);
  EXPECT_EQ(root->HitTest(50, 7 + f / 2 - 1, &hit), box);  // the top band is taller by f/2
  EXPECT_EQ(root->HitTest(50, 7 + f / 2, &hit), root.get());
  root->DeleteChild(inside);
}

class GroupBoxWithPatternedPieces : public GroupBox {
 protected:
  GroupBoxWithPatternedPieces() : GroupBox(true, kEnd, true) {}
};

// A paint clipped to part of the box draws there exactly what the whole paint draws (the edges'
// pieces where the whole edge puts them, the caption's gap included), and nothing outside it.
TEST_F(GroupBoxWithPatternedPieces, AClippedPaintDrawsWhatTheWholePaintDrawsThere) {
  for (const char16_t* caption : {u"", u"Filter"}) {
    box->TextPin().SetValueFromText(caption);
    const wv::gfx::Surface whole = Render();
    for (const RECT clip : {RECT{37, 0, 61, 60}, RECT{0, 20, 100, 41}, RECT{52, 50, 100, 60},
                            RECT{3, 3, 9, 58}, RECT{90, 0, 100, 60}}) {
      SCOPED_TRACE(testing::Message() << "clip " << clip.left << "," << clip.top << ","
                                      << clip.right << "," << clip.bottom);
      wv::gfx::Surface surface(100, 60);
      surface.Fill(0xFFFFFF);
      wv::gfx::DeviceContext dc(&surface);
      dc.IntersectClipRect(clip);
      root->DrawChildren(dc);
      int differing = 0;
      for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 100; ++x) {
          const bool inside = clip.Contains(x, y);
          if (ColorAt(surface, x, y) != (inside ? ColorAt(whole, x, y) : 0xFFFFFF)) ++differing;
        }
      }
      EXPECT_EQ(differing, 0);
    }
  }
}

class GroupBoxWithoutLines : public GroupBox {
 protected:
  GroupBoxWithoutLines() : GroupBox(false) {}
};

TEST_F(GroupBoxWithoutLines, StaysHidden) {
  EXPECT_FALSE(box->IsVisible());
  EXPECT_EQ(box->GetImage(), nullptr);
  EXPECT_EQ(CountUnlike(Render(), 0xFFFFFF), 0);
}

// Line ends of 5 in a 9-pixel frame leave the repeating pieces 9 - 2 * 5 = -1 long: the corners
// are drawn, the edges are not, and painting ends.
class GroupBoxWithLongLineEnds : public GroupBox {
 protected:
  GroupBoxWithLongLineEnds() : GroupBox(true, 5) {}
};

TEST_F(GroupBoxWithLongLineEnds, EdgesWithoutLengthAreNotDrawn) {
  ASSERT_NE(box->GetImage(), nullptr);
  const wv::gfx::Surface shot = Render();
  EXPECT_EQ(ColorAt(shot, 1, 1 + f / 2), kTopLeft);
  EXPECT_EQ(ColorAt(shot, 98, 58), kBottomRight);
  EXPECT_EQ(CountColor(shot, shot.Bounds(), kAcross), 0);
  EXPECT_EQ(CountColor(shot, shot.Bounds(), kDown), 0);
}

TEST(Placeholder, TwentyByTwentyGreenWithItsText) {
  ProbeObject root("root", nullptr);
  auto* placeholder = new wvm_gui_placeholder();
  EXPECT_EQ(placeholder->GetFlags(), 0x832u);
  root.AddOwnedChild(placeholder);
  EXPECT_EQ(placeholder->Measure(20000, 20000), (SIZE{20, 20}));
  EXPECT_EQ(placeholder->Measure(3, 3), (SIZE{20, 20}));
  placeholder->SetRect(RECT{10, 10, 30, 30});
  root.Show();
  wv::gfx::Surface surface(40, 40);
  surface.Fill(0xFFFFFF);
  wv::gfx::DeviceContext dc(&surface);
  root.DrawChildren(dc);
  WritePanelPng(surface, "placeholder");
  // Green below the text's cell (filled with the context's background colour), the text in
  // black, nothing outside the box.
  const int inside = CountUnlike(surface, RECT{10, 10, 30, 30}, 0xFFFFFF);
  EXPECT_EQ(CountUnlike(surface, 0xFFFFFF), inside);
  EXPECT_GT(CountColor(surface, RECT{10, 10, 30, 30}, 0x00AD00), 0);
  EXPECT_GT(CountColor(surface, RECT{10, 10, 30, 30}, 0x000000), 0);
  root.DeleteOwnedChildren();
}

}  // namespace
}  // namespace panel_box_test
}  // namespace wvtest
