// Text labels and module titles: measuring, painting (background, alignment, icon), colours
// taken from the style or following the module's selection, and what their notifications do.
#include "panel/text_label.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "document/generic_parameter.h"
#include "document/ug.h"
#include "panel/module_title.h"
#include "panel/panel_icons.h"
#include "panel/skin.h"
#include "platform/gfx/device_context.h"
#include "platform/gfx/icon.h"
#include "platform/gfx/system_tables.h"
#include "tests/panel/skin_fixtures.h"
#include "tests/support/capture_notifier.h"
#include "tests/support/gfx_probes.h"
#include "tests/support/panel_bench.h"

namespace wvtest {
namespace text_label_test {
namespace {

using wv::gfx::COLORREF;
using wv::gfx::RECT;
using wv::gfx::SIZE;

// The skin's "font-color 128" is 0x80 in the low byte of a COLORREF, a dark red.
constexpr COLORREF kLabelColour = 0x000080;  // "control_label" in the skin below
constexpr COLORREF kWhite = 0xFFFFFF;
// The high byte of a COLORREF is blue. This is the background the labels paint when nothing else
// sets one.
constexpr COLORREF kBlue = 0xFF0000;

// A white root of a chosen view kind with a skin of its own.
class Root : public ProbeObject {
 public:
  // Passes white to the probe as its colour and keeps the two answers that the labels below it
  // depend on: which skin to use and which kind of view they are in.
  Root(SkinInfo* skin, int view_kind)
      : ProbeObject("root", nullptr, kWhite), skin_(skin), view_kind_(view_kind) {}
  // Deletes the children while GetSkin and GetViewFlags still resolve to this class; once the base
  // destructor runs, virtual calls no longer reach these overrides.
  ~Root() override { DeleteOwnedChildren(); }
  SkinInfo* GetSkin() override { return skin_; }
  int GetViewFlags() override { return view_kind_; }

 private:
  // Not owned. The fixture holds the skin, and the roots are locals of the tests, so they go
  // first.
  SkinInfo* skin_;
  int view_kind_;
};

// Gives each test a skin with two styles, read from a real "global.txt" in a temporary folder, and
// a root that hands this skin to its labels.
class Labels : public ::testing::Test {
 protected:
  Labels() {
    // Written before the manager learns the folder and before the skin is made, so the styles are
    // there whenever they are read. The sizes 14 and 12 differ so that a label measured in the
    // wrong style shows up.
    folder.Write("skins/default/global.txt",
                 "FONT_CATEGORY control_label\nfont-size 14\nfont-color 128\n"
                 "FONT_CATEGORY module_title\nfont-size 12\nfont-color 0\n");
    manager.SetPluginDataFolder(folder.path());
    skin = std::make_unique<SkinInfo>(&manager, u"default", 0);
  }
  // The root has the size that Render draws, so pixel positions in a rendering are the root's own
  // coordinates.
  std::unique_ptr<Root> MakeRoot(int view_kind = VIEW_PANEL) {
    auto root = std::make_unique<Root>(skin.get(), view_kind);
    root->SetRect(RECT{0, 0, 200, 30});
    return root;
  }
  wv::gfx::Surface Render(Root& root) { return RenderDirect(root, SIZE{200, 30}, kWhite); }
  // The text's extent in a style of the skin.
  SIZE Extent(const std::u16string& text, const std::u16string& style = u"control_label") {
    // Measures with the font the skin selects, so expected sizes follow the fonts of the machine
    // instead of being fixed numbers.
    wv::gfx::DeviceContext screen;
    SkinFontSelector selector(skin.get(), screen, style, -1);
    const SIZE size = screen.GetTextExtentPoint32(text);
    // Undoes the selection while the context still exists.
    selector.Restore(screen);
    return size;
  }

  // Members are destroyed in reverse order: the skin goes before the manager it holds a pointer
  // to.
  CaptureNotifier notifier;
  TempFolder folder;
  SkinManager manager;
  std::unique_ptr<SkinInfo> skin;
};

// The leftmost and rightmost columns of `rect` holding a pixel other than `background`.
std::pair<int, int> ColumnsUnlike(const wv::gfx::Surface& shot, const RECT& rect,
                                  COLORREF background) {
  // Both stay -1 when no pixel differs, which is why the caller checks left before using the pair.
  int left = -1;
  int right = -1;
  for (int x = rect.left; x < rect.right; ++x) {
    // Tests a strip one pixel wide over the height of the rect. The first strip with ink fixes
    // left, and later ones move right along, so gaps between glyphs do not matter.
    if (CountUnlike(shot, RECT{x, rect.top, x + 1, rect.bottom}, background) == 0) continue;
    if (left < 0) left = x;
    right = x;
  }
  return {left, right};
}

TEST_F(Labels, MeasuresItsTextInItsStyleAndAnEmptyTextAsOneBlank) {
  auto root = MakeRoot();
  auto* label = new CMyTextLabel(u"Cutoff", RECT{0, 0, 120, 20});
  root->AddOwnedChild(label);
  // The offered 5 by 5 is smaller than the text, yet the label answers with the text's full
  // extent.
  EXPECT_EQ(label->Measure(5, 5), Extent(u"Cutoff"));
  EXPECT_EQ(label->GetMeasuredSize(), Extent(u"Cutoff"));
  label->SetText(u"");
  EXPECT_EQ(label->Measure(20000, 20000), Extent(u" "));
  // Without this, the check above would also hold for a label that measures an empty text as
  // nothing wide.
  EXPECT_GT(Extent(u" ").cx, 0);
  label->SetStyle(u"module_title");
  label->SetText(u"Cutoff");
  EXPECT_EQ(label->Measure(20000, 20000), Extent(u"Cutoff", u"module_title"));
  // Shows that the two styles really measure differently, so the line above could not pass with
  // the old style still in use.
  EXPECT_NE(Extent(u"Cutoff", u"module_title"), Extent(u"Cutoff"));
}

TEST_F(Labels, OpaqueFillsItsAreaBlueTransparentPaintsOnlyTheGlyphs) {
  auto root = MakeRoot();
  auto* label = new CMyTextLabel(u"Mix", RECT{10, 5, 110, 25});
  root->AddOwnedChild(label);
  root->Show();
  EXPECT_EQ(label->GetTextColour(), kLabelColour);  // taken from the style when shown
  const wv::gfx::Surface opaque = Render(*root);
  WritePanelPng(opaque, "text_label_opaque");
  // Right and bottom edges are exclusive: the rect 10, 5, 110, 25 covers columns 10 to 109 and
  // rows 5 to 24, so columns 9 and 110 must stay white.
  EXPECT_EQ(ColorAt(opaque, 10, 5), kBlue);
  EXPECT_EQ(ColorAt(opaque, 109, 24), kBlue);
  EXPECT_EQ(ColorAt(opaque, 9, 5), kWhite);
  EXPECT_EQ(ColorAt(opaque, 110, 24), kWhite);
  EXPECT_GT(CountColor(opaque, RECT{10, 5, 40, 25}, kLabelColour), 5);  // the glyphs

  label->SetTransparent(true);
  const wv::gfx::Surface clear = Render(*root);
  // The style's text colour survives the switch to transparent; just the blue fill disappears.
  EXPECT_EQ(CountColor(clear, clear.Bounds(), kBlue), 0);
  EXPECT_EQ(ColorAt(clear, 109, 24), kWhite);
  EXPECT_GT(CountColor(clear, RECT{10, 5, 40, 25}, kLabelColour), 5);
  // Nothing lands outside the label.
  EXPECT_EQ(CountUnlike(clear, RECT{110, 0, 200, 30}, kWhite), 0);
}

TEST_F(Labels, AlignmentLeftCentredRightAndCentredWinsOverRight) {
  struct Case {
    const char* name;
    bool centred;
    bool right;
  };
  const Case cases[] = {{"left", false, false},
                        {"centred", true, false},
                        {"right", false, true},
                        {"both", true, true}};
  // The width of the text, from which the right-aligned case works out its left edge: 200 - w.
  const int w = Extent(u"Mix").cx;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto root = MakeRoot();
    // The last argument makes the label transparent. With a filled background, the columns unlike
    // white would span the whole label and say nothing about the alignment.
    auto* label = new CMyTextLabel(u"Mix", RECT{0, 0, 200, 20}, true);
    label->SetTextColour(0x00FF00);
    root->AddOwnedChild(label);
    root->Show();
    // The alignment changes after the label is shown, so it has to take effect at the next
    // painting.
    label->SetCentered(c.centred);
    label->SetStyleBit(CMyTextLabel::kRightAligned, c.right);
    const auto [left, right] = ColumnsUnlike(Render(*root), RECT{0, 0, 200, 20}, kWhite);
    ASSERT_GE(left, 0);
    if (c.centred) {
      // The ink should centre on 100, half of 200. The 3 pixels of slack allow for glyphs that do
      // not fill their measured width evenly.
      EXPECT_NEAR((left + right) / 2, 100, 3);
    } else if (c.right) {
      EXPECT_GE(right, 200 - 3);
      EXPECT_NEAR(left, 200 - w, 3);
    } else {
      EXPECT_LE(left, 2);
    }
  }
}

TEST_F(Labels, FollowsAParametersDisplayTextAndATitle) {
  auto root = MakeRoot();
  auto* label = new CMyTextLabel();
  root->AddOwnedChild(label);
  {
    // Lives in an inner scope so that it is destroyed while the label still follows it; the label
    // must then have dropped its pointer.
    FakeParameter parameter;
    parameter.datatype = DT_ENUM;
    parameter.enum_list = u"Sine,Saw,Square";
    // The stored value is an index from 0 into the list, so 1 is "Saw" and 2 is "Square".
    parameter.value = u"1";
    label->SetParameter(&parameter);
    EXPECT_EQ(label->GetText(), u"Saw");  // the enum item, not the stored value
    parameter.value = u"2";
    parameter.NotifyValueChanged();
    EXPECT_EQ(label->GetText(), u"Square");
  }
  EXPECT_EQ(label->GetParameter(), nullptr);
  std::u16string title = u"Osc 2";
  // Code 10 carries a pointer to the new title. With a null pointer the label keeps the text it
  // has.
  label->OnNotify(nullptr, 10, &title);
  EXPECT_EQ(label->GetText(), u"Osc 2");
  label->OnNotify(nullptr, 10, nullptr);
  EXPECT_EQ(label->GetText(), u"Osc 2");
}

// Module titles: a CUG observed by its title in a root of either view kind.
class Titles : public Labels {
 protected:
  // The root owns the title, so the bare pointer is valid as long as the root is.
  struct Shown {
    std::unique_ptr<Root> root;
    CUGWndTitle* title;
  };
  // Builds the title and shows its root last, when the text, style and place are set and the
  // module's current state can be taken up. The caller must let the result go before the module,
  // unless the test is about the opposite order.
  Shown Make(int view_kind) {
    Shown shown{MakeRoot(view_kind), nullptr};
    shown.title = new CUGWndTitle(module);
    // Makes the module tell the title about selection, name and icon changes; the constructor's
    // pointer alone is not a registration.
    module->Attach(shown.title);
    shown.title->SetStyle(u"module_title");
    shown.title->SetText(u"Osc");
    shown.root->AddOwnedChild(shown.title);
    shown.title->SetRect(RECT{0, 0, 200, 18});
    shown.root->Show();
    return shown;
  }
  // Runs after the test's locals are gone, so titles normally go before their module. A test that
  // deletes the module itself must set the pointer to null.
  ~Titles() override { delete module; }

  CUG* module = new CUG();
};

TEST_F(Titles, SelectionRecoloursOnlyInTheStructureView) {
  using wv::gfx::GetSysColor;
  struct Case {
    int view;
    bool selected;
    COLORREF text;
    COLORREF background;
  };
  const Case cases[] = {
      {VIEW_PANEL, false, 0x000000, kBlue},
      {VIEW_PANEL, true, 0x000000, kBlue},
      {VIEW_STRUCTURE, false, GetSysColor(wv::gfx::COLOR_INACTIVECAPTIONTEXT),
       GetSysColor(wv::gfx::COLOR_INACTIVECAPTION)},
      {VIEW_STRUCTURE, true, GetSysColor(wv::gfx::COLOR_CAPTIONTEXT),
       GetSysColor(wv::gfx::COLOR_ACTIVECAPTION)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.view) + (c.selected ? " selected" : " not selected"));
    // Clears the selection left by the previous row, so that the title is shown unselected and the
    // colours below come from the change made afterwards.
    module->SetSelected(false, false);
    Shown shown = Make(c.view);
    module->SetSelected(c.selected, false);
    EXPECT_EQ(shown.title->GetTextColour(), c.text);
    EXPECT_EQ(shown.title->GetBackgroundColour(), c.background);
    // The panel view's title is not selected by it either.
    EXPECT_FALSE(shown.title->IsSelected());
  }
  // Shown in the structure view while selected: the active colours at once.
  Shown shown = Make(VIEW_STRUCTURE);
  // The last row left the module selected, so no notification follows here: the title has to read
  // the state when it is shown.
  EXPECT_EQ(shown.title->GetBackgroundColour(), GetSysColor(wv::gfx::COLOR_ACTIVECAPTION));
}

TEST_F(Titles, IconBitsFromNineteenAndFortyFourAndTheMarkAtTheParentsRightEnd) {
  Shown shown = Make(VIEW_PANEL);
  CUGWndTitle* title = shown.title;
  // The reference without icons that the later renderings are compared with.
  const wv::gfx::Surface plain = Render(*shown.root);
  const SIZE label = Extent(u"Osc", u"module_title");
  EXPECT_EQ(title->Measure(20000, 20000), label);

  module->ToggleExcluded();  // 19 with true
  EXPECT_EQ(title->GetLabelStyle() & CUGWndTitle::kIconMark, CUGWndTitle::kIconMark);
  // The icon adds its 16 pixels to the width and nothing to the height.
  EXPECT_EQ(title->Measure(20000, 20000), (SIZE{label.cx + 16, label.cy}));
  const wv::gfx::Surface marked = Render(*shown.root);
  WritePanelPng(marked, "module_title_icon");
  const wv::gfx::Icon* icon = FindPanelIcon(CUGWndTitle::kMarkIconId);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->Width(), 16);
  EXPECT_EQ(icon->Height(), 16);
  // Drawn at 200 - 16 = 184: its red field, its white bar, its clear corner over the label.
  EXPECT_EQ(ColorAt(marked, 184 + 5, 5), 0x2424D8u);
  EXPECT_EQ(ColorAt(marked, 184 + 6, 7), kWhite);
  // The icon's corner pixel is transparent, so it must match the rendering without the icon.
  EXPECT_EQ(ColorAt(marked, 184, 0), ColorAt(plain, 184, 0));
  EXPECT_EQ(CountUnlike(marked, RECT{0, 0, 184, 30}, kWhite),
            CountUnlike(plain, RECT{0, 0, 184, 30}, kWhite));

  module->ToggleExcluded();  // 19 with false
  EXPECT_EQ(title->GetLabelStyle() & CUGWndTitle::kIconMark, 0u);
  // The notification's data is a pointer to this bool: true sets the missing-icon bit, false
  // clears it.
  bool shown_plugs = true;
  module->Notify(kDocObSparePlugsShown, &shown_plugs);
  EXPECT_EQ(title->GetLabelStyle() & CUGWndTitle::kIconMissing, CUGWndTitle::kIconMissing);
  // Icon 141 is not among the library's icons: nothing is drawn, nor measured.
  EXPECT_EQ(FindPanelIcon(CUGWndTitle::kMissingIconId), nullptr);
  // The bit is set, but an icon that cannot be found takes no room.
  EXPECT_EQ(title->Measure(20000, 20000), label);
  const wv::gfx::Surface missing = Render(*shown.root);
  EXPECT_EQ(CountColor(missing, missing.Bounds(), 0x2424D8), 0);
  EXPECT_EQ(CountUnlike(missing, missing.Bounds(), kWhite),
            CountUnlike(plain, plain.Bounds(), kWhite));
  shown_plugs = false;
  module->Notify(kDocObSparePlugsShown, &shown_plugs);
  EXPECT_EQ(title->GetLabelStyle() & CUGWndTitle::kIconMissing, 0u);

  // SetIconStyle sets the mark too; an empty title is at least 6 wide.
  title->SetIconStyle(true);
  title->SetText(u"");
  // The mark is on, so its 16 pixels come on top of the wider of 6 and one blank.
  EXPECT_EQ(title->Measure(20000, 20000).cx, std::max(6, Extent(u" ", u"module_title").cx) + 16);
}

TEST_F(Titles, TheTitleFollowsTheModulesName) {
  Shown shown = Make(VIEW_STRUCTURE);
  module->SetTitle(u"Filter 1");
  EXPECT_EQ(shown.title->GetText(), u"Filter 1");
}

TEST_F(Titles, ATitleOutlivingItsModuleForgetsIt) {
  Shown shown = Make(VIEW_PANEL);
  ASSERT_EQ(shown.title->GetModule(), module);
  // The module goes while the title still observes it, the reverse of the usual order.
  delete module;
  // Keeps the fixture's destructor from deleting the module a second time.
  module = nullptr;
  EXPECT_EQ(shown.title->GetModule(), nullptr);
  EXPECT_TRUE(shown.title->Notifiers().empty());
  // Repainted and destroyed after its module: nothing reaches the freed module.
  Render(*shown.root);
  shown.root.reset();
}

TEST_F(Titles, ATitleGoingFirstLeavesTheModule) {
  {
    // At the end of this scope the root deletes the title, which must take itself off the module's
    // observers.
    Shown shown = Make(VIEW_PANEL);
    EXPECT_EQ(module->Observers().size(), 1u);
  }
  EXPECT_TRUE(module->Observers().empty());
}

}  // namespace
}  // namespace text_label_test
}  // namespace wvtest
