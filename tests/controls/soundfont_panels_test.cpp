// The SoundFont modules' design objects (Cosc_sf, Ctl_SamplePlay2) with Debian's TimGM6mb bank:
// loading through the "File Name" text, the settings written back, the menus and plugs, the
// chooser, unloading, the bank handed to the run-time module, and the panel's painting.
#include "controls/soundfont_panels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "document/plug.h"
#include "engine/module_registry.h"
#include "engine/ug_base.h"
#include "modules/built_in_modules.h"
#include "modules/files/soundfont_bank.h"
#include "panel/design_views.h"
#include "platform/gfx/device_context.h"
#include "platform/text/codepage.h"
#include "platform/window/menu.h"
#include "tests/support/capture_notifier.h"
#include "tests/support/gfx_probes.h"
#include "tests/support/measure.h"
#include "tests/support/module_bench.h"
#include "tests/support/panel_bench.h"

namespace wvtest {
namespace soundfont_panels_test {
namespace {

using wv::gfx::RECT;
using wv::gfx::Surface;

constexpr char16_t kTimGm[] = u"/usr/share/sounds/sf2/TimGM6mb.sf2";

std::u16string Defaults() {
  std::u16string text;
  for (int c = 0; c < 16; ++c) text += c == 9 ? u",128   0 1" : u",  0   0 1";
  return text + u",";
}

class SoundFontPanels : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(std::string(kTimGm, kTimGm + sizeof kTimGm / 2 - 1))) {
      GTEST_SKIP() << "timgm6mb-soundfont is not installed (scripts/setup)";
    }
    InstallPanelDesignViews();
    RegisterBuiltInModulesInto(types, {});
  }
  std::unique_ptr<Ctl_SamplePlay2> NewPlayer() {
    auto player = std::make_unique<Ctl_SamplePlay2>(types.FindModule(u"Soundfont Player"));
    player->Initialise(false);
    return player;
  }
  void Pick(Ctl_Soundfont_base& module, int kind, int n) {
    module.SetPendingMenu(kind);
    module.OnMenuCommand(VIEW_PANEL, Ctl_Soundfont_base::kMenuFirst + n);
  }
  std::u16string PlugValue(Ctl_Soundfont_base& module, std::u16string_view name) {
    IPlug* plug = module.FindPlugByName(name);
    return plug != nullptr ? plug->GetDefaultValue() : u"?";
  }

  ModuleDatabase types;
};

TEST_F(SoundFontPanels, LoadingWritesTheDefaultsAndMenusMoveBanksAndPrograms) {
  auto player = NewPlayer();
  player->SetValueFromText(-1, kTimGm);
  ASSERT_NE(player->Bank(), nullptr);
  EXPECT_EQ(player->GetValueText(-1), kTimGm + Defaults()) << "the bare path: the defaults";
  EXPECT_EQ(player->Channel(9).bank, 128);
  EXPECT_EQ(player->Bank()->ChannelBank(9), 128);
  EXPECT_EQ(player->GetPlugEnumList(player->FindPlugByName(u"Bank"), u""),
            u"Bank   0=0,Bank 128=128");
  const std::u16string programs = player->GetPlugEnumList(player->FindPlugByName(u"Patch"), u"");
  EXPECT_EQ(programs.substr(0, 6), u"  1 - ");

  // Program 89 of channel 1, then bank 128 (its program 89 missing: the lowest drum kit).
  Pick(*player, Ctl_Soundfont_base::kProgramMenu, 89);
  EXPECT_EQ(player->Channel(0).program, 89);
  EXPECT_EQ(player->Bank()->ChannelProgram(0), 89);
  EXPECT_EQ(PlugValue(*player, u"Patch"), u"89");
  Pick(*player, Ctl_Soundfont_base::kBankMenu, 128);
  EXPECT_EQ(player->Channel(0).bank, 128);
  int lowest = -1;
  for (int p = 127; p >= 0; --p) {
    if (player->Bank()->GetPresetStatus(128, p) == 0) lowest = p;
  }
  ASSERT_GE(lowest, 0);
  ASSERT_NE(player->Bank()->GetPresetStatus(128, 89), 0);
  EXPECT_EQ(player->Channel(0).program, lowest);
  EXPECT_EQ(PlugValue(*player, u"Bank"), u"128");
  EXPECT_EQ(player->GetValueText(-1).substr(std::char_traits<char16_t>::length(kTimGm), 10),
            wv::Utf8ToUtf16(",128 " +
                            std::string(lowest < 10    ? "  "
                                        : lowest < 100 ? " "
                                                       : "") +
                            std::to_string(lowest) + " 1"));

  // Channel 5, then a whole text read back.
  Pick(*player, Ctl_Soundfont_base::kChannelMenu, 4);
  EXPECT_EQ(player->CurrentChannel(), 4);
  const std::u16string text = player->GetValueText(-1);
  auto other = NewPlayer();
  other->SetValueFromText(-1, text);
  EXPECT_EQ(other->GetValueText(-1), text) << "a full text round-trips";
  EXPECT_EQ(other->Channel(0).bank, 128);

  // Plug values outside the menus are ignored: a bank of -3 leaves the bank loaded.
  IPlug* bank_plug = player->FindPlugByName(u"Bank");
  ASSERT_NE(bank_plug, nullptr);
  for (const char16_t* value : {u"-3", u"129", u"999"}) {
    bank_plug->SetValueText(value);
    EXPECT_NE(player->Bank(), nullptr) << wv::Utf16ToUtf8(value);
    EXPECT_EQ(player->Channel(4).bank, 0) << wv::Utf16ToUtf8(value);
  }
  bank_plug->SetValueText(u"128");
  EXPECT_EQ(player->Channel(4).bank, 128) << "a bank in range is picked";
  bank_plug->SetValueText(u"0");  // the plug's default: its value layer goes
  EXPECT_EQ(player->Channel(4).bank, 0);
  EXPECT_EQ(PlugValue(*player, u"Bank"), u"0");

  // "Unload Soundfont" empties it.
  player->OnMenuCommand(VIEW_PANEL, Ctl_Soundfont_base::kUnload);
  EXPECT_EQ(player->Bank(), nullptr);
  EXPECT_EQ(player->GetValueText(-1), u"");
  EXPECT_EQ(player->GetPlugEnumList(bank_plug, u""), u"<none>");
}

TEST_F(SoundFontPanels, AMissingFileIsReportedAndPaintsNotLoaded) {
  CaptureNotifier notifier;
  auto player = NewPlayer();
  player->SetTitle(u"Piano");
  player->SetValueFromText(-1, u"/nowhere/missing.sf2");
  EXPECT_EQ(player->Bank(), nullptr);
  ASSERT_EQ(notifier.messages.size(), 1u);
  EXPECT_EQ(notifier.messages[0].text, u"Piano: Can't load file: /nowhere/missing.sf2");
  EXPECT_EQ(notifier.messages[0].style & 0xF0, wv::kMbIconInformation);

  PanelBench bench;
  bench.Open();
  CVisualOb* object = player->hasOwnerDrawn::CreatePanelGui(bench.background, VIEW_PANEL);
  ASSERT_NE(object, nullptr);
  object->SetRect(RECT{0, 0, 100, 56});
  Surface empty(100, 56);
  {
    wv::gfx::DeviceContext dc(&empty);
    dc.FillRect(RECT{0, 0, 100, 56}, wv::gfx::Brush(0xFFFFFF));
    player->Paint(object, dc);
  }
  WritePanelPng(empty, "soundfont_not_loaded");

  // "[LOAD]": the chooser answers later with the bare path; the full text follows.
  player->OnLButtonUp(object, 0, 10, 50);
  ASSERT_EQ(bench.document.file_dialogs.size(), 1u);
  EXPECT_EQ(bench.document.file_dialogs[0].extension, u"sf2");
  bench.document.file_dialogs[0].done(true, kTimGm);
  ASSERT_NE(player->Bank(), nullptr);
  EXPECT_EQ(player->GetValueText(-1), kTimGm + Defaults());

  // Paint: channel, the on flag (off in its colour), bank, program, triangles.
  player->OnLButtonUp(object, 0, 45, 5);  // the on flag
  EXPECT_FALSE(player->Channel(0).on);
  Surface shot(100, 56);
  {
    wv::gfx::DeviceContext dc(&shot);
    dc.FillRect(RECT{0, 0, 100, 56}, wv::gfx::Brush(0xFFFFFF));
    player->Paint(object, dc);
  }
  WritePanelPng(shot, "soundfont_loaded");
  int off = 0;
  for (int y = 0; y < 12; ++y) {
    for (int x = 40; x < 90; ++x) off += ColorAt(shot, x, y) == 0x3250DCu ? 1 : 0;
  }
  EXPECT_GT(off, 0) << "[OFF] in its colour";
  // A triangle: outlined in the text colour, filled with half of it.
  const wv::gfx::COLORREF outline = ColorAt(shot, 96, 15);
  EXPECT_NE(outline, 0xFFFFFFu);
  EXPECT_EQ(ColorAt(shot, 96, 17), (outline >> 1) & 0x7F7F7Fu);
  bench.background->DeleteChild(object);
}

// The bank goes to the run-time module with a reference of its own; a bank given up while the
// module holds it stays held here until the module gave it back.
TEST_F(SoundFontPanels, TheModulesBankIsNeverReleasedLastOnItsSide) {
  auto player = NewPlayer();
  player->SetValueFromText(-1, kTimGm);
  std::unique_ptr<ug_base> module(player->CreateDspObject());
  ASSERT_NE(module, nullptr);
  auto* design = dynamic_cast<ISoundFontDesign*>(module->designObject);
  ASSERT_NE(design, nullptr);
  SoundFontBank* held = design->TakeBank();
  ASSERT_EQ(held, player->Bank());
  EXPECT_EQ(held->References(), 2);
  EXPECT_EQ(design->ChannelTableBank(9), 128);
  player->OnMenuCommand(VIEW_PANEL, Ctl_Soundfont_base::kUnload);
  EXPECT_EQ(player->RetiredBanks(), 1u);
  EXPECT_EQ(held->References(), 2) << "still held for the module";
  design->ReturnBank(held);  // the module's release is not the last
  EXPECT_EQ(held->References(), 1);
  player->Refresh();
  EXPECT_EQ(player->RetiredBanks(), 0u);
  player->ClearDspObject();
}

// The arrows open the real menus: the bank menu of TimGM6mb offers banks 0 and 128, and the
// choice reaches the module.
TEST_F(SoundFontPanels, TheArrowsOpenTheMenusWhoseChoiceReachesTheModule) {
  auto player = NewPlayer();
  player->SetValueFromText(-1, kTimGm);
  PanelBench bench;
  bench.Open();
  CVisualOb* window = player->hasOwnerDrawn::CreatePanelGui(bench.background, VIEW_PANEL);
  ASSERT_NE(window, nullptr);
  window->SetRect(RECT{10, 10, 110, 66});
  window->Show();
  bench.Pump();
  auto choose = [&](int arrow_y, int entries, int index) {
    bench.screen.Click(wv::win::MouseButton::kLeft, bench.At(10 + 95, 10 + arrow_y));
    bench.Pump();
    RECT r;
    ASSERT_TRUE(wv::win::GetOpenMenuRect(0, &r));
    const int height = (r.Height() - 6) / entries;
    const wv::win::POINT at{r.left + 30, r.top + 3 + index * height + height / 2};
    bench.screen.MoveTo(at);
    bench.screen.Click(wv::win::MouseButton::kLeft, at);
    bench.Pump();
  };
  choose(16, 2, 1);  // the bank row: "Bank   0", "Bank 128"
  EXPECT_EQ(player->PendingMenu(), Ctl_Soundfont_base::kBankMenu);
  EXPECT_EQ(player->Channel(0).bank, 128);
  choose(4, 16, 2);  // the channel row: "Chan  3"
  EXPECT_EQ(player->CurrentChannel(), 2);
  bench.background->DeleteChild(window);
}

// What a played note sounds like: its key, and how far its first 20 ms reach towards its
// loudest 20 ms (a struck piano at once, a pad only as it swells).
struct NoteSound {
  int key = -1;
  double attack = 0.0;
};

// Plays middle C for half a second on channel 1 and measures what the output gave.
NoteSound PlayMiddleC(ModuleBench& bench, Driver& midi, const Recorder& out) {
  const std::size_t from = out.samples.size();
  const int rate = static_cast<int>(bench.SampleRate());
  midi.Send(bench.Now() + 10, {0x90, 60, 100});
  midi.Send(bench.Now() + 10 + rate / 2, {0x80, 60, 0});
  bench.Run(rate / 2 + rate / 4);
  const std::span<const float> note(out.samples.data() + from, out.samples.size() - from);
  NoteSound sound;
  const std::vector<double> frames = RmsPerFrame(note.first(static_cast<std::size_t>(rate / 2)),
                                                 static_cast<std::size_t>(rate / 50));
  const double loudest = *std::max_element(frames.begin(), frames.end());
  sound.attack = loudest > 0.0 ? frames.front() / loudest : 0.0;
  sound.key = NearestKey(EstimatePitch(
      note.subspan(static_cast<std::size_t>(rate / 5), static_cast<std::size_t>(rate / 5)), rate));
  return sound;
}

// A running "Soundfont Player": a program picked on the panel reaches the module's channel (code
// 1) and the next note plays it; a program change arriving as MIDI reaches the panel and the
// "Patch" plug at the refresh.
TEST_F(SoundFontPanels, PicksReachTheRunningPlayerAndMidiReachesThePanel) {
  auto player = NewPlayer();
  player->SetValueFromText(-1, kTimGm);
  auto bench = std::make_unique<ModuleBench>(64);
  RegisterBuiltInModulesInto(bench->Registry(), {});
  ug_base* module = bench->AddMade(std::unique_ptr<ug_base>(player->CreateDspObject()),
                                   types.FindModule(u"Soundfont Player"));
  ASSERT_NE(module, nullptr);
  Driver& midi = bench->Drive(module, u"MIDI In");
  const Recorder& out = bench->Record(module, u"Left Out");
  bench->Run(256);
  SoundFontBank* bank = player->Bank();
  ASSERT_NE(bank, nullptr);
  EXPECT_GE(bank->References(), 2) << "the module holds the bank";
  const NoteSound piano = PlayMiddleC(*bench, midi, out);
  Pick(*player, Ctl_Soundfont_base::kProgramMenu, 89);
  bench->Run(256);
  EXPECT_EQ(bank->ChannelProgram(0), 89) << "the module took the channel table";
  const NoteSound pad = PlayMiddleC(*bench, midi, out);
  // Program 0 (a piano) is struck at once, program 89 (a pad) swells; both at the key played.
  EXPECT_EQ(piano.key, 60);
  EXPECT_EQ(pad.key, 60);
  EXPECT_GT(piano.attack, 0.7) << "program 0's first 20 ms against its loudest";
  EXPECT_LT(pad.attack, 0.55) << "program 89's first 20 ms against its loudest";
  midi.Send(bench->Now() + 10, {0xC0, 5});
  bench->Run(256);
  EXPECT_EQ(bank->ChannelProgram(0), 5);
  EXPECT_EQ(player->Channel(0).program, 89) << "until the refresh";
  player->Refresh();
  EXPECT_EQ(player->Channel(0).program, 5);
  EXPECT_EQ(PlugValue(*player, u"Patch"), u"5");
  player->ClearDspObject();
  bench.reset();
}

}  // namespace
}  // namespace soundfont_panels_test
}  // namespace wvtest
