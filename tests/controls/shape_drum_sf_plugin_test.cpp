// The wave shapers, the drum sequencer and the SoundFont player in a plug-in made from design
// bytes: stored as their own classes, they load through the document (the player's bank through
// the application's file rule), and the self-drawn ones draw their windows in the editor.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "controls/drum_seq.h"
#include "controls/soundfont_panels.h"
#include "controls/wave_shape.h"
#include "panel/owner_drawn.h"
#include "platform/text/codepage.h"
#include "platform/window/headless.h"
#include "platform/window/top_level.h"
#include "shell/register_plugin_types.h"
#include "shell/wv_vst.h"
#include "shell/wv_vst_editor.h"
#include "tests/shell/effect_in_process.h"
#include "tests/shell/panel_designs.h"
#include "tests/support/capture_notifier.h"

namespace wvtest {
namespace shape_drum_sf_plugin_test {
namespace {

using wv::gfx::SIZE;
namespace win = wv::win;

constexpr char kTimGm[] = "/usr/share/sounds/sf2/TimGM6mb.sf2";

TEST(ShapeDrumSoundFontPlugin, DesignObjectsFromBytesLoadAndDraw) {
  // The player needs a real bank. The check stands before the opener is replaced, so a skipped run
  // leaves that global hook untouched.
  if (!std::filesystem::exists(kTimGm)) {
    GTEST_SKIP() << "timgm6mb-soundfont is not installed (scripts/setup)";
  }
  namespace vst = wv::vst2;
  RegisterPluginTypes();
  win::HeadlessScreen screen({800, 500});
  // The editor's window opens on the in-memory screen instead of a desktop. The lambda refers to
  // the local screen, so the hook is cleared at the end of the test, before the screen is
  // destroyed.
  wv_vst_editor::SetTopLevelOpener([&screen](std::uint64_t, SIZE size, std::string*) {
    return win::TopLevel::OpenHeadless(screen, {10, 10}, size);
  });
  panel_designs::Writer d;
  const std::u16string bank_text = wv::Utf8ToUtf16(kTimGm);
  wvtools::SequencerFields drum;
  drum.current_pattern = 2;
  // 32 lengths of 16 steps, one for each row of masks. Pattern 2 is cut to 4, and its row has four
  // entries to match: 0x3 sets bits 0 and 1 in the first, 0x4 sets bit 2 in the third.
  drum.lengths.assign(32, 16);
  drum.lengths[2] = 4;
  std::vector<std::vector<std::int32_t>> masks(32);
  masks[2] = {0x3, 0, 0x4, 0};
  const std::vector<std::uint8_t> design = d.Design({
      d.Panel(u"WaveShaper", u"Shape", {{PlugPosition(u"WaveShaper", u"shape"), u"(-5,5)(5,-5)"}},
              {10, 10, 110, 110}, "Ctl_WaveShape"),
      d.Panel(u"WaveShaper2", u"Formula", {{PlugPosition(u"WaveShaper2", u"shape"), u"x / 2"}},
              {120, 10, 220, 110}, "Ctl_WaveShape2"),
      d.Panel(u"Soundfont Player", u"Player",
              {{PlugPosition(u"Soundfont Player", u"File Name"), bank_text}}, {230, 10, 330, 66},
              "Ctl_SamplePlay2"),
      [&] {
        wvtools::WriteDrumSeq(d.w, panel_designs::Writer::kVersion, d.DocOb(u"Drum Sequencer", 90),
                              d.Plugs(u"Drum Sequencer", {}), drum, masks);
      },
  });
  // Made before the effect, so that messages raised while the design loads are caught; a single
  // message fails the test.
  CaptureNotifier notifier;
  EffectInProcess fx(&VersionOnlyHost, design);
  for (const auto& m : notifier.messages) ADD_FAILURE() << wv::Utf16ToUtf8(m.text);
  ASSERT_FALSE(fx.Failed());
  fx.Start(44100.0f, 64);
  ASSERT_TRUE(fx.OpenEditor());
  WvVst* effect = &fx.Effect();
  vst::AEffect* a = fx.AEffect();
  std::vector<float> silence(64), out0(64), out1(64);
  float* ins[] = {silence.data(), silence.data()};
  float* outs[] = {out0.data(), out1.data()};
  // Idle and audio take turns so that work handed between the two sides can go both ways: 2 passes
  // of 8 blocks of 64 frames make 1024 frames, about 23 ms.
  for (int pass = 0; pass < 2; ++pass) {
    effect->App().OnIdle();
    for (int i = 0; i < 8; ++i) a->processReplacing(a, ins, outs, 64);
  }
  a->dispatcher(a, vst::effEditIdle, 0, 0, nullptr, 0.0f);
  {
    std::lock_guard gui(effect->App().GuiLock());
    std::vector<std::string> drawers;
    for (CMyOwnerDrawn* host : panel_designs::Find<CMyOwnerDrawn>(&effect->Editor()->View())) {
      auto* module = dynamic_cast<CUG*>(host->GetOwner());
      ASSERT_NE(module, nullptr);
      drawers.push_back(module->GetRuntimeClass().name);
      if (auto* shape = dynamic_cast<Ctl_WaveShape*>(module);
          shape != nullptr && dynamic_cast<Ctl_WaveShape2*>(module) == nullptr) {
        // Curve values from 5 to -5 run down a scale of 0 to 100, so (-5,5) lands at y 0 and
        // (5,-5) at y 100.
        EXPECT_FLOAT_EQ(shape->Points()[0].y, 0.0f) << "the stored curve: (-5,5) first";
        EXPECT_FLOAT_EQ(shape->Points()[1].y, 100.0f);
      }
      if (auto* player = dynamic_cast<Ctl_SamplePlay2*>(module)) {
        EXPECT_NE(player->Bank(), nullptr) << "loaded through the document";
        // Index 9 is MIDI channel 10, the drum channel, and 128 is the SoundFont percussion bank.
        EXPECT_EQ(player->Channel(9).bank, 128);
      }
    }
    // The order in which the views are found does not matter here. The exact list also shows that
    // the drum sequencer, though in the design, has no owner-drawn host.
    std::sort(drawers.begin(), drawers.end());
    EXPECT_EQ(drawers,
              (std::vector<std::string>{"Ctl_SamplePlay2", "Ctl_WaveShape", "Ctl_WaveShape2"}));
  }
  wv_vst_editor::SetTopLevelOpener({});
}

}  // namespace
}  // namespace shape_drum_sf_plugin_test
}  // namespace wvtest
