// The self-drawn panels' text with the default instrument's skin, and with no skin at all: the
// plug-in made from design bytes holding each module that draws its own panel (the SoundFont
// player and oscillator, the envelope editor, both wave shapers, the spectrum display and the two
// monitors), its editor opened on the headless screen. The panels draw on their black window in
// the skin's "tty" text style; each shows its text, in a colour that reads on black.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "controls/console.h"
#include "document/doc_ob.h"
#include "document/iterators.h"
#include "panel/owner_drawn.h"
#include "panel/skin.h"
#include "platform/text/codepage.h"
#include "platform/window/headless.h"
#include "platform/window/top_level.h"
#include "shell/register_plugin_types.h"
#include "shell/wavoric_app.h"
#include "shell/wv_vst.h"
#include "shell/wv_vst_editor.h"
#include "tests/shell/effect_in_process.h"
#include "tests/shell/panel_designs.h"
#include "tests/support/capture_notifier.h"
#include "tests/support/gfx_probes.h"
#include "tools/designs/default_skin.h"
#include "tools/designs/graph_writer.h"

namespace wvtest {
namespace default_skin_panels_test {
namespace {

namespace vst = wv::vst2;
namespace win = wv::win;
using wv::gfx::SIZE;

constexpr char kTimGm[] = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// The self-drawn modules, four panels a row in cells of 220 x 160, with the default instrument's
// skin (`skinned`) or none.
std::vector<std::uint8_t> PanelsDesign(bool skinned) {
  RegisterPluginTypes();
  wvdesigns::GraphWriter g;
  const std::pair<const char16_t*, const char*> modules[] = {
      {u"Soundfont Player", "Ctl_SamplePlay2"},
      {u"Soundfont Oscillator", "Cosc_sf"},
      {u"Multistage Env", "Ctl_Env_Edit"},
      {u"WaveShaper", "Ctl_WaveShape"},
      {u"WaveShaper2", "Ctl_WaveShape2"},
      {u"Freq Analyser", "Ctl_FreqAn"},
      {u"Monitor", "Ctl_tty"},
      {u"MIDI Monitor", "Ctl_tty"},
  };
  int cell = 0;
  for (const auto& [type, class_name] : modules) {
    const int left = 10 + 220 * (cell % 4);
    const int top = 10 + 160 * (cell / 4);
    const auto m = g.Add(type, type, class_name, {left, top, left + 200, top + 140});
    if (std::u16string(type).starts_with(u"Soundfont")) {
      g.Set(m, u"File Name", wv::Utf8ToUtf16(kTimGm));
    }
    ++cell;
  }
  wvtools::DocumentHeaderRecord header;
  header.title = u"Panels";
  header.program_count = 1;
  header.panel_width = 890;
  header.panel_height = 330;
  if (skinned) {
    const wvtools::SkinRecord skin = wvdesigns::DefaultSkin();
    g.SetRootSkin(skin.name);
    header.skins = {skin};
  }
  return g.Finish(header, {u"One"});
}

// The relative luminance of a colour value (0x00BBGGRR), 0..1.
double Luminance(wv::gfx::COLORREF colour) {
  const double r = (colour & 0xFF) / 255.0;
  const double g = ((colour >> 8) & 0xFF) / 255.0;
  const double b = ((colour >> 16) & 0xFF) / 255.0;
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

TEST(DefaultSkinPanels, EverySelfDrawnPanelShowsItsTextInAColourThatReadsOnBlack) {
  if (!std::filesystem::exists(kTimGm)) {
    GTEST_SKIP() << "timgm6mb-soundfont is not installed (scripts/setup)";
  }
  CaptureNotifier notifier;
  win::HeadlessScreen screen({1000, 400});
  wv_vst_editor::SetTopLevelOpener([&screen](std::uint64_t, SIZE size, std::string*) {
    return win::TopLevel::OpenHeadless(screen, {0, 0}, size);
  });
  // Without a skin first: the process's skins (the manager is shared) then hold no "tty" unless
  // another test's design brought one, and the panel takes whatever skin the manager offers.
  for (const bool skinned : {false, true}) {
    SCOPED_TRACE(skinned ? "the default instrument's skin" : "no skin");
    EffectInProcess fx(&VersionOnlyHost, PanelsDesign(skinned));
    ASSERT_FALSE(fx.Failed());
    fx.Start(44100.0f, 64);
    ASSERT_TRUE(fx.OpenEditor());
    WvVst* effect = &fx.Effect();
    {
      std::lock_guard gui(effect->App().GuiLock());
      it_doc_ob_recursive walk(effect->GetRootContainer());
      for (walk.First(); !walk.IsDone(); walk.Next()) {
        if (auto* tty = dynamic_cast<Ctl_tty*>(walk.CurrentItem())) {
          tty->AddLine(u"0.500");  // as the module prints its input
          tty->Refresh();
        }
      }
    }
    fx.Call(vst::effEditIdle);
    wv::gfx::Surface shot;
    std::vector<std::pair<std::u16string, wv::gfx::RECT>> panels;
    wv::gfx::COLORREF colour = 0;
    {
      std::lock_guard gui(effect->App().GuiLock());
      screen.Pump();
      shot = screen.Snapshot();
      for (CMyOwnerDrawn* window : panel_designs::Find<CMyOwnerDrawn>(&effect->Editor()->View())) {
        CDocOb* owner = window->GetOwner();
        panels.emplace_back(owner != nullptr ? owner->GetTitle() : u"?", window->GetWindowRect());
        SkinInfo* skin = window->GetSkin();
        ASSERT_NE(skin, nullptr);
        colour = static_cast<wv::gfx::COLORREF>(skin->GetFontInfo(u"tty")->colour);
      }
    }
    WriteSurfacePngIn(shot, "controls", skinned ? "default_skin_panels" : "unskinned_panels");
    EXPECT_EQ(panels.size(), 8u);
    EXPECT_GE(Luminance(colour), 0.5) << "the text style reads on the panels' black";
    // The glyphs' pixels: greys (the text colour over black, by coverage) from 0xA0 to below
    // white; the panels' lines are green, their zoom buttons white and mid-grey.
    for (const auto& [title, r] : panels) {
      int text = 0;
      for (int y = r.top; y < r.bottom; ++y) {
        for (int x = r.left; x < r.right; ++x) {
          const wv::gfx::COLORREF c = ColorAt(shot, x, y);
          const unsigned grey = c & 0xFF;
          text += c == grey * 0x010101u && grey >= 0xA0 && grey < 0xFF ? 1 : 0;
        }
      }
      EXPECT_GE(text, 20) << wv::Utf16ToUtf8(title) << " shows its text";
    }
    fx.Call(vst::effEditClose);
  }
  wv_vst_editor::SetTopLevelOpener({});
  // The design without a skin is told the skin it gets where the process already knows others.
  for (const auto& m : notifier.messages) {
    if (!m.text.starts_with(u"Can't find skin")) ADD_FAILURE() << wv::Utf16ToUtf8(m.text);
  }
}

}  // namespace
}  // namespace default_skin_panels_test
}  // namespace wvtest
