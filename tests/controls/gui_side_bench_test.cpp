// The panel-side GUI objects inside the running plug-in (the control bench, headless): their text
// drawn as the same text drawn in the same style would be (snapshots written as PNG files and
// compared pixel by pixel), "ListEntry3" over the bench's enum parameter, the in-place commit of
// "TextEntry3", "WV Popup Menu" through the window system's popup menu and the space bar, and
// "WV Que Monitor" on the application's idle list.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "controls/drop_lists.h"
#include "controls/gui_entries.h"
#include "controls/gui_services.h"
#include "controls/my_edit.h"
#include "panel/automation_decorator.h"
#include "panel/context_menu.h"
#include "panel/scroll_decorator.h"
#include "panel/skin.h"
#include "platform/gfx/device_context.h"
#include "platform/gfx/system_tables.h"
#include "platform/window/menu.h"
#include "shell/wv_vst.h"
#include "shell/wv_vst_editor.h"
#include "tests/shell/panel_designs.h"
#include "tests/support/control_bench.h"
#include "tests/support/gfx_probes.h"
#include "values/variable.h"

namespace wvtest {
namespace gui_side_bench_test {
namespace {

using wv::gfx::COLORREF;
using wv::gfx::DT_CENTER;
using wv::gfx::DT_SINGLELINE;
using wv::gfx::DT_WORDBREAK;
using wv::gfx::RECT;
using wv::gfx::Surface;
using namespace wv::win;

// ----- A skin of known styles -----

// "normal" (left, transparent, blue text), "centred" (centred) and "filled" (a green background),
// in a skin of their own so the process-wide skins stay as other tests left them.
SkinInfo* EntrySkin() {
  static SkinManager manager;
  static SkinInfo* skin = [] {
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("wv_entry_skin_" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "skins" / "entries");
    std::ofstream(root / "skins" / "entries" / "global.txt")
        << "FONT_CATEGORY normal\nfont-size 12\nfont-color #FF0000\n"
           "FONT_CATEGORY centred\nfont-size 12\nfont-color #FF0000\ntext-align centre\n"
           "FONT_CATEGORY filled\nfont-size 12\nfont-color #FF0000\nbackground-color #00FF00\n";
    manager.SetPluginDataFolder(root.string());
    auto* made = new SkinInfo(&manager, u"entries", 0);  // read now; lives with the process
    std::filesystem::remove_all(root);
    return made;
  }();
  return skin;
}

// The size the panel's layout gives the fields (the bench sizes its module to the control's
// measure); 0 x 0 keeps the control's own measure.
wv::gfx::SIZE g_field_size{200, 24};

template <typename T>
class Skinned final : public T {
 public:
  SkinInfo* GetSkin() override { return EntrySkin(); }
  wv::gfx::SIZE Measure(int available_width, int available_height) override {
    if (g_field_size.cx <= 0) return T::Measure(available_width, available_height);
    this->measured_ = g_field_size;
    return g_field_size;
  }
};

// ----- Probes -----

// The pixels of `rect` (screen coordinates) as a surface of their own.
Surface Crop(const Surface& shot, const RECT& rect) {
  Surface out(rect.Width(), rect.Height());
  for (int y = 0; y < rect.Height(); ++y)
    for (int x = 0; x < rect.Width(); ++x) out.Row(y)[x] = shot.At(rect.left + x, rect.top + y);
  return out;
}

// `text` drawn in `style` into a w x h area inset by 3, over `background`: what a correct
// drawing of the field looks like. `format` carries the alignment; greyed text uses the grey
// string drawing at the inset's top-left.
Surface Reference(const SkinFontInfo& style, int w, int h, COLORREF background,
                  const std::u16string& text, unsigned format, bool greyed = false) {
  Surface s(w, h);
  wv::gfx::DeviceContext dc(&s);
  dc.FillRect({0, 0, w, h}, wv::gfx::Brush(background));
  const RECT area{3, 3, w - 3, h - 3};
  if ((style.style & kSkinFontTransparent) == 0)
    dc.FillRect(area, wv::gfx::Brush(static_cast<COLORREF>(style.background)));
  dc.SelectObject(style.GetFont());
  dc.SetTextColor(static_cast<COLORREF>(style.colour));
  dc.SetBkMode(wv::gfx::TRANSPARENT);
  if (greyed) {
    dc.GrayString(text, 3, 3, w - 6, h - 6);
  } else {
    dc.DrawText(text, area, format);
  }
  return s;
}

int Differences(const Surface& a, const Surface& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return -1;
  int differ = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if ((a.At(x, y) & 0xFFFFFF) != (b.At(x, y) & 0xFFFFFF)) ++differ;
  return differ;
}

// The control's pixels, written as <name>.png, against the reference of `text`; the background
// is the panel's, read in the corner the 3-px inset leaves free.
void ExpectDrawn(ControlBench& bench, const std::string& name, const SkinFontInfo& style,
                 const std::u16string& text, unsigned format, bool greyed = false) {
  bench.Idle();
  const Surface shot = bench.Snapshot();
  WriteSurfacePngIn(shot, "controls", name);
  const Surface field = Crop(shot, bench.OnScreen());
  const Surface expected =
      Reference(style, field.Width(), field.Height(), ColorAt(field, 1, 1), text, format, greyed);
  EXPECT_GT(CountUnlike(expected, ColorAt(field, 1, 1)), 0) << name << ": the text has ink";
  EXPECT_EQ(Differences(field, expected), 0) << name << ": drawn as the reference";
}

// The horizontal centre of the ink in the control, against the control's centre (0: centred).
int InkCentreOffset(ControlBench& bench) {
  const Surface field = Crop(bench.Snapshot(), bench.OnScreen());
  const RECT ink = InkBounds(field, ColorAt(field, 1, 1));
  return (ink.left + ink.right) / 2 - field.Width() / 2;
}

// ----- The controls under test, joined to the bench -----

variable<std::u16string, MetaData_none> g_items;
variable<std::u16string, MetaData_none> g_style;
variable<bool, MetaData_none> g_greyed;
variable<bool, MetaData_none> g_writeable;
variable<bool, MetaData_none> g_multiline;
variable<std::u16string, MetaData_none> g_heading;
variable<bool, MetaData_none> g_momentary;

template <typename T>
void Join(HasGuiPins* object, int pin, generic_feature* value) {
  static_cast<GuiPinIn<T>*>(object->FindPin(pin))->ConnectTo(value);
}

void ResetValues() {
  g_items.SetValueSilent(kBenchEnumList);
  g_style.SetValueSilent(u"normal");
  g_greyed.SetValueSilent(false);
  g_writeable.SetValueSilent(true);
  g_multiline.SetValueSilent(false);
  g_heading.SetValueSilent(u"Presets");
  g_momentary.SetValueSilent(false);
}

int g_monitor_paints = 0;

class CountingMonitor final : public ui_que_monitor {
 public:
  void Paint(wv::gfx::DeviceContext& dc) override {
    ++g_monitor_paints;
    ui_que_monitor::Paint(dc);
  }
};

void RegisterEntries() {
  RegisterControlBench();
  ResetValues();
  RegisterBenchControl(u"ListEntry3", [](generic_parameter* p) {
    auto* entry = new Skinned<ui_list_entry3>();
    Join<int>(entry, ui_list_entry3::kChoice, static_cast<BenchParameter*>(p)->ValueFeature());
    Join<std::u16string>(entry, ui_list_entry3::kItemList, &g_items);
    Join<std::u16string>(entry, ui_list_entry3::kStyle, &g_style);
    Join<bool>(entry, ui_list_entry3::kWriteable, &g_writeable);
    Join<bool>(entry, ui_list_entry3::kGreyed, &g_greyed);
    return entry;
  });
  RegisterBenchControl(u"TextEntry3", [](generic_parameter* p) {
    auto* entry = new Skinned<ui_text_entry3>();
    Join<std::u16string>(entry, ui_text_entry3::kText,
                         static_cast<BenchParameter*>(p)->ValueFeature());
    Join<std::u16string>(entry, ui_text_entry3::kStyle, &g_style);
    Join<bool>(entry, ui_text_entry3::kMultiline, &g_multiline);
    Join<bool>(entry, ui_text_entry3::kGreyed, &g_greyed);
    return entry;
  });
  RegisterBenchControl(u"Popup", [](generic_parameter* p) {
    auto* popup = new Skinned<ui_menu_popup>();
    Join<int>(popup, ui_menu_popup::kChoice, static_cast<BenchParameter*>(p)->ValueFeature());
    Join<std::u16string>(popup, ui_menu_popup::kItemList, &g_items);
    Join<std::u16string>(popup, ui_menu_popup::kStyle, &g_style);
    Join<std::u16string>(popup, ui_menu_popup::kHeading, &g_heading);
    Join<bool>(popup, ui_menu_popup::kMomentary, &g_momentary);
    return popup;
  });
  RegisterBenchControl(u"Que Monitor", [](generic_parameter*) { return new CountingMonitor(); });
}

// Below the panel's version line, which would share pixels with the field.
constexpr std::array<int, 4> kFieldRect{20, 60, 220, 84};

const SkinFontInfo& Style(const char16_t* name) { return *EntrySkin()->GetFontInfo(name); }

void FocusElsewhere(ControlBench& bench) {
  bench.Locked([&] {
    const auto scrolls = panel_designs::Find<ScrollDecorator>(&bench.effect->Editor()->View());
    if (!scrolls.empty()) scrolls[0]->TakeFocus();
  });
  bench.Idle();
}

// ----- Drawing -----

// "ListEntry3" over "Low,Mid,High" at choice 1 draws Mid in the lower-cased "Style": left,
// centred with flag 8, on the style's background, greyed in the grey-text colour.
TEST(GuiEntryDrawing, ListEntryDrawsTheChoiceInItsStyle) {
  RegisterEntries();
  ControlBench bench({.datatype = BenchDatatype::kEnum,
                      .control = u"ListEntry3",
                      .initial = u"1",
                      .rect = kFieldRect});
  ASSERT_TRUE(bench.Ok());
  ASSERT_NE(bench.ControlAs<ui_list_entry3>(), nullptr);
  ExpectDrawn(bench, "list_entry3_mid", Style(u"normal"), u"Mid", DT_SINGLELINE);
  EXPECT_LT(InkCentreOffset(bench), -50) << "left-aligned";

  bench.Locked([] { g_style.SetValue(u"Centred", nullptr); });
  ExpectDrawn(bench, "list_entry3_centred", Style(u"centred"), u"Mid", DT_SINGLELINE | DT_CENTER);
  EXPECT_LE(std::abs(InkCentreOffset(bench)), 2) << "the ink's bounding box is centred";

  bench.Locked([] { g_style.SetValue(u"filled", nullptr); });
  ExpectDrawn(bench, "list_entry3_filled", Style(u"filled"), u"Mid", DT_SINGLELINE);

  bench.Locked([] {
    g_style.SetValue(u"normal", nullptr);
    g_greyed.SetValue(true, nullptr);
  });
  ExpectDrawn(bench, "list_entry3_greyed", Style(u"normal"), u"Mid", DT_SINGLELINE, true);
  const Surface field = Crop(bench.Snapshot(), bench.OnScreen());
  EXPECT_GT(CountColor(field, field.Bounds(), wv::gfx::GetSysColor(wv::gfx::COLOR_GRAYTEXT)), 0);
  EXPECT_EQ(CountColor(field, field.Bounds(), static_cast<COLORREF>(Style(u"normal").colour)), 0)
      << "no pixel in the style's text colour";
  g_greyed.SetValueSilent(false);
}

// "TextEntry3": one centred line, or wrapped over several with "Multiline".
TEST(GuiEntryDrawing, TextEntrySingleLineCentredOrWrapped) {
  RegisterEntries();
  g_style.SetValueSilent(u"centred");
  g_field_size = {100, 80};
  const std::u16string text = u"alpha beta gamma delta epsilon";
  ControlBench bench({.datatype = BenchDatatype::kText,
                      .control = u"TextEntry3",
                      .initial = text,
                      .rect = {20, 60, 120, 140}});
  ASSERT_TRUE(bench.Ok());
  ExpectDrawn(bench, "text_entry3_single", Style(u"centred"), text,
              DT_WORDBREAK | DT_SINGLELINE | DT_CENTER);
  const int line = Style(u"centred").GetFont().Metrics().height;
  Surface field = Crop(bench.Snapshot(), bench.OnScreen());
  RECT ink = InkBounds(field, ColorAt(field, 1, 1));
  EXPECT_LE(ink.Height(), line) << "one line";

  bench.Locked([] { g_multiline.SetValue(true, nullptr); });
  ExpectDrawn(bench, "text_entry3_wrapped", Style(u"centred"), text, DT_WORDBREAK | DT_CENTER);
  field = Crop(bench.Snapshot(), bench.OnScreen());
  ink = InkBounds(field, ColorAt(field, 1, 1));
  EXPECT_GT(ink.Height(), 2 * line) << "wrapped over three lines or more";
  EXPECT_LE(std::abs(InkCentreOffset(bench)), 2);
  g_field_size = {200, 24};
  ResetValues();
}

TEST(GuiEntryDrawing, PopupMenuDrawsItsHeading) {
  RegisterEntries();
  ControlBench bench(
      {.datatype = BenchDatatype::kInt, .control = u"Popup", .initial = {}, .rect = kFieldRect});
  ASSERT_TRUE(bench.Ok());
  ExpectDrawn(bench, "popup_menu_heading", Style(u"normal"), u"Presets", DT_SINGLELINE);
}

// ----- "ListEntry3" over the bench's enum parameter -----

TEST(ListEntry3Bench, AClickOpensTheListAChoiceReachesDspAndHostAndTheHostRepaints) {
  RegisterEntries();
  ControlBench bench({.datatype = BenchDatatype::kEnum,
                      .control = u"ListEntry3",
                      .initial = u"1",
                      .rect = kFieldRect});
  ASSERT_TRUE(bench.Ok());
  auto* entry = bench.ControlAs<ui_list_entry3>();
  ASSERT_NE(entry, nullptr);

  bench.Click(5, 5);
  auto* combo = dynamic_cast<CMyComboBox3*>(entry->Editor());
  ASSERT_NE(combo, nullptr);
  EXPECT_TRUE(combo->GetDroppedState()) << "a click opens the list";
  EXPECT_EQ(Window::GetFocus(), static_cast<Window*>(combo));
  EXPECT_EQ(combo->GetCurSel(), 1);
  bench.Key(VK_DOWN);
  bench.Key(VK_RETURN, 13);
  bench.Blocks();
  EXPECT_EQ(bench.Parameter().GetValueText(), u"2") << "\"Choice\"";
  EXPECT_EQ(bench.DspValueText(), u"2");
  EXPECT_NEAR(bench.HostParameter(), 1.0f, 1e-6f);
  ASSERT_FALSE(bench.automation.empty());

  FocusElsewhere(bench);
  EXPECT_EQ(entry->Editor(), nullptr) << "the drop-down went with the focus";
  bench.SetHostParameter(0.0f);
  EXPECT_EQ(bench.Parameter().GetValueText(), u"0");
  ExpectDrawn(bench, "list_entry3_host_low", Style(u"normal"), u"Low", DT_SINGLELINE);

  // The focus given without a click (as the tab order gives it) opens the drop-down with its
  // list closed.
  bench.Locked([&] { entry->TakeFocus(); });
  combo = dynamic_cast<CMyComboBox3*>(entry->Editor());
  ASSERT_NE(combo, nullptr);
  EXPECT_FALSE(combo->GetDroppedState());
  FocusElsewhere(bench);

  // "Writeable" false: neither a click nor the focus opens anything.
  bench.Locked([] { g_writeable.SetValue(false, nullptr); });
  bench.Click(5, 5);
  bench.Locked([&] { entry->TakeFocus(); });
  EXPECT_EQ(entry->Editor(), nullptr);
  g_writeable.SetValueSilent(true);
}

// ----- "TextEntry3" -----

TEST(TextEntry3Bench, TheInPlaceEditCommitsIntoTheJoinedText) {
  RegisterEntries();
  ControlBench bench({.datatype = BenchDatatype::kText,
                      .control = u"TextEntry3",
                      .initial = u"old",
                      .rect = kFieldRect});
  ASSERT_TRUE(bench.Ok());
  auto* entry = bench.ControlAs<ui_text_entry3>();
  ASSERT_NE(entry, nullptr);
  bench.Click(5, 5);
  auto* edit = dynamic_cast<CMyEdit3*>(entry->Editor());
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(Window::GetFocus(), static_cast<Window*>(edit));
  EXPECT_EQ(edit->GetWindowText(), u"old");
  bench.KeyDown(VK_CONTROL);
  bench.Key('A');
  bench.KeyUp(VK_CONTROL);
  bench.Type(u"new text");
  FocusElsewhere(bench);
  EXPECT_EQ(entry->Editor(), nullptr);
  EXPECT_EQ(bench.Parameter().GetValueText(), u"new text");
  bench.Blocks();
  EXPECT_EQ(bench.DspValueText(), u"new text");
}

// ----- "WV Popup Menu" -----

// A click shows the menu through the window system: two entries (the empty item skipped), read
// back from the menu; B chosen through the owner's command writes 20 into the parameter.
TEST(PopupMenuBench, TheShownMenuChoosesThroughTheOwnersCommand) {
  RegisterEntries();
  g_items.SetValueSilent(u"A=10,,B=20");
  ControlBench bench(
      {.datatype = BenchDatatype::kInt, .control = u"Popup", .initial = {}, .rect = kFieldRect});
  ASSERT_TRUE(bench.Ok());
  bench.Click(5, 5);
  RECT open{};
  ASSERT_TRUE(GetOpenMenuRect(0, &open)) << "the menu is shown";
  EXPECT_EQ(open.left, bench.OnScreen().left) << "at the object's top-left";
  EXPECT_EQ(open.top, bench.OnScreen().top);
  const HMENU menu = ContextMenuBuilder::Instance().GetMenu();
  ASSERT_EQ(GetMenuItemCount(menu), 2);
  EXPECT_EQ(GetMenuString(menu, 0), u"A");
  EXPECT_EQ(GetMenuString(menu, 1), u"B");
  const int b = GetMenuItemID(menu, 1);
  EndMenu();
  bench.Locked([&] { bench.effect->Editor()->View().PostCommand(static_cast<unsigned>(b)); });
  bench.Idle();
  bench.Blocks();
  EXPECT_EQ(bench.Parameter().GetValueText(), u"20");
  EXPECT_EQ(bench.DspValueText(), u"20");
  ResetValues();
}

// Space pressed on the focused popup is its own key: the engine toggle does not get it (a
// suspended engine stays stopped), and the menu opens on the release only.
TEST(PopupMenuBench, SpacePressedDoesNotToggleTheEngineReleasedOpens) {
  RegisterEntries();
  ControlBench bench(
      {.datatype = BenchDatatype::kInt, .control = u"Popup", .initial = {}, .rect = kFieldRect});
  ASSERT_TRUE(bench.Ok());
  bench.Click(5, 5);  // focused; the click's menu closed again
  EndMenu();
  ASSERT_EQ(CVisualOb::s_keyboardFocus, bench.Control());
  bench.a->dispatcher(bench.a, wv::vst2::effMainsChanged, 0, 0, nullptr, 0.0f);
  ASSERT_FALSE(bench.EngineRunning());
  bench.KeyDown(VK_SPACE, u' ');
  EXPECT_FALSE(bench.EngineRunning()) << "the space went to the popup, not the engine toggle";
  EXPECT_FALSE(GetOpenMenuRect(0, nullptr)) << "a press opens nothing";
  bench.KeyUp(VK_SPACE);
  EXPECT_TRUE(GetOpenMenuRect(0, nullptr)) << "the release opens the menu";
  EndMenu();
  EXPECT_FALSE(bench.EngineRunning());
}

// ----- "WV Que Monitor" -----

// On the application's idle list from its Show, repainted once per idle pass, off the list when
// it goes. Without an engine only the right bar (the DSP-to-GUI queue) is drawn.
TEST(QueMonitorBench, RepaintsOncePerIdlePassAndLeavesTheListWhenDestroyed) {
  RegisterEntries();
  ControlBench bench({.datatype = BenchDatatype::kInt,
                      .control = u"Que Monitor",
                      .initial = {},
                      .rect = {20, 60, 40, 140},
                      .running = false});
  ASSERT_TRUE(bench.Ok());
  ASSERT_NE(bench.ControlAs<ui_que_monitor>(), nullptr);
  CWavoricAppBase& app = bench.effect->App();
  app.StopIdleTimer();  // the passes are the test's own
  const std::size_t listed = app.IdleClientCount();
  app.OnIdle();
  bench.Idle();
  g_monitor_paints = 0;
  for (int i = 0; i < 5; ++i) {
    app.OnIdle();
    bench.Idle();
    bench.Idle();  // a second pump without a pass paints nothing new
  }
  EXPECT_EQ(g_monitor_paints, 5) << "one repaint per idle pass";

  const Surface shot = bench.Snapshot();
  WriteSurfacePngIn(shot, "controls", "que_monitor_no_engine");
  const RECT r = bench.OnScreen();
  ASSERT_EQ(r.Width(), 20);
  ASSERT_EQ(r.Height(), 80);
  EXPECT_EQ(CountColor(shot, {r.left, r.top, r.left + 10, r.bottom}, 0x000000), 10 * 80)
      << "no engine: the left half stays black";
  EXPECT_EQ(CountColor(shot, {r.left + 10, r.bottom - 1, r.right, r.bottom}, 0xFFFF00), 10)
      << "the empty DSP-to-GUI ring: one cyan line";

  bench.Locked([&] { bench.Host().MakeControl(u""); });
  EXPECT_EQ(app.IdleClientCount(), listed - 1) << "gone from the idle list";
  g_monitor_paints = 0;
  app.OnIdle();
  bench.Idle();
  EXPECT_EQ(g_monitor_paints, 0);
}

// ----- The patch automator's panel object -----

template <typename T>
struct Recorder final : control_std<T, MetaData_none> {
  void OnValueChanged() override { seen.push_back(this->GetValue()); }
  std::vector<T> seen;
};

// "WV Patch Automator" in a design beside the bench module: its panel object's host pins are
// bound to the patch manager's host controls. The host's program reaches pin 2 and its watchers;
// a widget writing pin 2 changes the host's program and the engine's (the bench parameter's
// per-program value shows it); the copy button sends 1 then 0 to "PatchCommands".
TEST(PatchSelDecoratorBench, RelaysThePatchManagersHostControls) {
  RegisterEntries();
  ControlBench bench({.datatype = BenchDatatype::kInt,
                      .control = u"Popup",
                      .initial = u"3",
                      .rect = kFieldRect,
                      .patch_automator = true});
  ASSERT_TRUE(bench.Ok());
  ASSERT_GT(bench.a->numPrograms, 9) << "the automator gives the design its programs";
  std::vector<CPatchSelDecorator*> found;
  bench.Locked(
      [&] { found = panel_designs::Find<CPatchSelDecorator>(&bench.effect->Editor()->View()); });
  ASSERT_EQ(found.size(), 1u);
  CPatchSelDecorator* decorator = found[0];
  auto out = [&](int id) { return decorator->FindPin(id); };
  EXPECT_EQ(static_cast<GuiPinOut<std::u16string>*>(out(CPatchSelDecorator::kChannelItemList))
                ->GetValue(),
            u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16");

  // Program 9 holds the value 7, program 0 the value 3.
  bench.a->dispatcher(bench.a, wv::vst2::effSetProgram, 0, 9, nullptr, 0.0f);
  bench.Locked([&] { bench.Parameter().SetValueFromText(u"7"); });
  bench.Blocks();
  Recorder<int> program;
  bench.Locked(
      [&] { program.ConnectTo(static_cast<GuiPinOut<int>*>(out(CPatchSelDecorator::kProgram))); });
  program.seen.clear();
  bench.a->dispatcher(bench.a, wv::vst2::effSetProgram, 0, 0, nullptr, 0.0f);
  bench.Blocks();
  EXPECT_EQ(program.seen, (std::vector<int>{0})) << "the host's program reaches pin 2's watchers";
  EXPECT_EQ(bench.DspValueText(), u"3");

  bench.Locked([&] {
    static_cast<GuiPinOut<int>*>(out(CPatchSelDecorator::kProgram))->SetValue(9, nullptr);
  });
  bench.Blocks();
  EXPECT_EQ(bench.a->dispatcher(bench.a, wv::vst2::effGetProgram, 0, 0, nullptr, 0.0f), 9);
  EXPECT_EQ(bench.DspValueText(), u"7") << "the engine took program 9";

  Recorder<int> commands;
  bench.Locked([&] {
    commands.ConnectTo(
        static_cast<GuiPinIn<int>*>(out(CPatchSelDecorator::kPatchCommandsIn))->GetFeature());
  });
  commands.seen.clear();
  bench.Locked([&] {
    auto* copy = static_cast<GuiPinOut<bool>*>(out(CPatchSelDecorator::kCopyButton));
    copy->SetValue(true, nullptr);
    copy->SetValue(false, nullptr);
  });
  EXPECT_EQ(commands.seen, (std::vector<int>{1, 0})) << "under the view: copy, then none";
  std::u16string names;
  bench.Locked([&] {
    names = static_cast<GuiPinOut<std::u16string>*>(out(CPatchSelDecorator::kProgramNamesList))
                ->GetValue();
  });
  EXPECT_NE(names.find(u','), std::u16string::npos) << "the program names list relays";
  bench.Locked([&] {
    program.ConnectTo(nullptr);  // leaves the observed values
    commands.ConnectTo(nullptr);
  });
}

}  // namespace
}  // namespace gui_side_bench_test
}  // namespace wvtest
