// The buttons on the control bench: CMyButton on a float parameter (press and release through the
// window system to the parameter, the DSP twin and the host; the held space bar; sizes),
// CMyTextButton (read-only, space, a release without a press), CMyBrowseButton2 with the bench's
// file chooser (offered types, answers, busy, deleted before the answer, its place when scrolled).
#include <gtest/gtest.h>

#include "controls/browse_button.h"
#include "controls/control_fonts.h"
#include "controls/my_button.h"
#include "controls/text_labels.h"
#include "panel/param_watcher.h"
#include "panel/scroll_decorator.h"
#include "shell/wv_vst.h"
#include "shell/wv_vst_editor.h"
#include "tests/shell/panel_designs.h"
#include "tests/support/control_bench.h"
#include "tests/support/gfx_probes.h"
#include "values/variable.h"

namespace wvtest {
namespace buttons_test {
namespace {

using namespace wv::win;

// The position value a test connects to a button's "Position": counts its changes.
class CountedPosition : public variable<float, MetaData_ranged<float>> {
 public:
  // Runs once for each change the variable reports, so a write of the value it already holds does
  // not count, as the held-space test relies on.
  void OnChanged() override { ++changes; }
  int changes = 0;
};

// Shared by the tests in this file, because the registered factory connects each "Button" control
// to it. A test that reads the count zeroes it first, once its bench stands, so changes made
// during setup are left out.
CountedPosition g_position;
// Positions in the order they were heard. It lives at file level because the button owns its
// listener, which leaves the test no handle to ask; the test that reads it clears it first.
std::vector<float> g_heard;

class Heard : public IButtonPositionListener {
 public:
  void OnPosition(float position) override { g_heard.push_back(position); }
};

// Each test calls this before it builds its ControlBench, since the bench picks its control by one
// of these names. The factories run when the bench makes the control, not here.
void RegisterButtons() {
  RegisterBenchControl(u"Button", [](generic_parameter* p) {
    auto* button = new CMyButton(u"Go", {}, std::make_unique<Heard>());
    button->SetParameter(p);
    FeatureInfo info;
    // Feature 0 supplies the button's position pin. Were it missing, nothing would be connected
    // and the tests that count position changes would see 0.
    if (button->GetFeatureInfo(0, &info)) info.control->ConnectTo(&g_position);
    return button;
  });
  // Drops the bench's parameter on purpose, so a click has nothing to write to.
  RegisterBenchControl(u"Bare Button", [](generic_parameter*) { return new CMyButton(); });
  RegisterBenchControl(u"Text Button", [](generic_parameter* p) {
    auto* button = new CMyTextButton(u"Trigger", {0, 0, 80, 16});
    button->SetFlags(VO_FOCUSABLE, true);  // as an owner that lets it take the keys
    button->SetParameter(p);
    return button;
  });
  RegisterBenchControl(u"Browse", [](generic_parameter* p) {
    auto* button = new CMyBrowseButton2();
    // The chosen file name goes through this pin into the bench's own parameter, which is where
    // the tests read it. The cast relies on the bench passing a BenchParameter.
    button->FileNamePin().ConnectTo(static_cast<BenchParameter*>(p)->ValueFeature());
    // Static because the pin stays connected after this factory returns; a local would leave it
    // pointing at a dead variable. All "Browse" buttons share this one.
    static variable<std::u16string, MetaData_none> extension(u"bmp");
    button->ExtensionPin().ConnectTo(&extension);
    return button;
  });
}

// Counts the value changes the watched parameter tells.
class ValueChanges : public ParamWatcher {
 public:
  void OnParameterChanged() override { ++count; }
  int count = 0;
};

// Drops the parameter index and keeps the order: the pairs (0, 1.0) and (0, 0.0) give 1.0, 0.0.
std::vector<float> AutomationValues(const ControlBench& bench) {
  std::vector<float> values;
  for (const auto& [index, value] : bench.automation) values.push_back(value);
  return values;
}

TEST(MyButton, PressAndReleaseDriveTheParameterTheEngineAndTheHost) {
  RegisterButtons();
  g_heard.clear();
  ControlBench bench({.datatype = BenchDatatype::kFloat, .control = u"Button", .initial = u"0"});
  ASSERT_TRUE(bench.Ok());
  auto* button = bench.ControlAs<CMyButton>();
  ASSERT_NE(button, nullptr);
  // Zeroed after the bench is up, so the press (0 to 1) and the release (1 to 0) make exactly 2.
  g_position.changes = 0;
  bench.Press(5, 5);
  // The engine has to process audio before its twin of the parameter shows the new value, so
  // blocks run ahead of each DspValue check.
  bench.Blocks();
  EXPECT_EQ(bench.Parameter().GetValueText(), u"1");
  EXPECT_FLOAT_EQ(bench.DspValue(), 1.0f);
  EXPECT_TRUE(button->IsPressed());
  // The editor paints in its idle pass; without it the snapshot could still show the face from
  // before the press.
  bench.Idle();
  EXPECT_EQ(ColorAt(bench.Snapshot(), bench.OnScreen().left + 3, bench.OnScreen().top + 3),
            GetControlColours().face_pressed);
  bench.Release(5, 5);
  bench.Blocks();
  EXPECT_EQ(bench.Parameter().GetValueText(), u"0");
  EXPECT_FLOAT_EQ(bench.DspValue(), 0.0f);
  const std::vector<float> automation = AutomationValues(bench);
  // Fatal on a mismatch, because the next lines index both elements.
  ASSERT_EQ(automation.size(), 2u);
  EXPECT_EQ(automation[0], 1.0f);
  EXPECT_EQ(automation[1], 0.0f);
  EXPECT_EQ(g_heard, (std::vector<float>{1.0f, 0.0f}));
  EXPECT_EQ(g_position.changes, 2);
  EXPECT_EQ(CVisualOb::s_keyboardFocus, button) << "the panel focus follows the window's";
}

TEST(MyButton, HeldSpaceRepeatsThePressWhileThePositionChangesOnce) {
  RegisterButtons();
  ControlBench bench({.datatype = BenchDatatype::kFloat, .control = u"Button", .initial = u"0"});
  ASSERT_TRUE(bench.Ok());
  // Gives the button the keyboard focus so the space keys below reach it, and leaves it released
  // before the counts start.
  bench.Click(5, 5);
  bench.Release(5, 5);
  bench.Blocks();
  g_position.changes = 0;
  // The write count runs from the bench's creation and includes the initial value, so the test
  // compares against this baseline.
  const int writes = bench.Parameter().writes;
  // Three key-downs with no key-up between them are what a held key's auto-repeat looks like. Each
  // writes 1.0 to the parameter, but the position already stands at 1 after the first, so it
  // changes once; the key-up adds the second change.
  bench.KeyDown(VK_SPACE, u' ');
  bench.KeyDown(VK_SPACE, u' ');
  bench.KeyDown(VK_SPACE, u' ');
  EXPECT_EQ(bench.Parameter().writes - writes, 3) << "1.0 each time";
  EXPECT_EQ(g_position.changes, 1);
  bench.Blocks();
  EXPECT_FLOAT_EQ(bench.DspValue(), 1.0f);
  EXPECT_TRUE(bench.EngineRunning()) << "the space went to the button, not the engine toggle";
  bench.KeyUp(VK_SPACE);
  bench.Blocks();
  EXPECT_FLOAT_EQ(bench.DspValue(), 0.0f);
  EXPECT_EQ(g_position.changes, 2);
  EXPECT_TRUE(bench.EngineRunning());
}

TEST(MyButton, WithoutParameterNothingChangesAndSizesFollowTheCaption) {
  RegisterButtons();
  ControlBench bench(
      {.datatype = BenchDatatype::kFloat, .control = u"Bare Button", .initial = u"0.5"});
  ASSERT_TRUE(bench.Ok());
  bench.Click(5, 5);
  bench.Blocks();
  EXPECT_EQ(bench.Parameter().GetValueText(), u"0.5");
  EXPECT_TRUE(bench.automation.empty());
  bench.Locked([&] {
    EXPECT_EQ(bench.Control()->GetMinimumSize(), (wv::gfx::SIZE{20, 15}));
    CMyButton captioned(u"Caption");
    const wv::gfx::SIZE extent =
        controls::TextExtent(controls::StyleNamed(&captioned, u"control_edit"), u"Caption");
    // The size is the caption's extent plus 8 across and 4 down, so a 40 x 13 text would measure
    // 48 x 17. The offered 20000 is far larger, so it does not limit the result.
    EXPECT_EQ(captioned.Measure(20000, 20000), (wv::gfx::SIZE{extent.cx + 8, extent.cy + 4}));
    EXPECT_EQ(captioned.GetFlags(), 0x96004u);
  });
}

TEST(TextButton, ReadOnlyIgnoresClicksButNotSpaceAndAReleaseNeedsAPress) {
  RegisterButtons();
  ControlBench bench(
      {.datatype = BenchDatatype::kFloat, .control = u"Text Button", .initial = u"0"});
  ASSERT_TRUE(bench.Ok());
  auto* button = bench.ControlAs<CMyTextButton>();
  ASSERT_NE(button, nullptr);
  // A release without a press on this object does nothing.
  bench.Release(5, 5);
  EXPECT_EQ(bench.Parameter().writes, 1) << "only the bench's initial value";
  bench.Press(5, 5);
  // The parameter is written within the press itself, so no audio blocks are needed before reading
  // its text.
  EXPECT_EQ(bench.Parameter().GetValueText(), u"1");
  EXPECT_EQ(button->GetTextColour(), 0x00FF00u) << "on above 0.5";
  bench.Release(5, 5);
  EXPECT_EQ(bench.Parameter().GetValueText(), u"0");
  // Read-only is set only now, after the ordinary press and release have been shown to work, so
  // the unchanged value below is due to the flag.
  bench.Locked([&] { button->SetFlags(VO_READ_ONLY, true); });
  bench.Press(5, 5);
  bench.Release(5, 5);
  EXPECT_EQ(bench.Parameter().GetValueText(), u"0") << "no press on click";
  EXPECT_EQ(CVisualOb::s_keyboardFocus, button) << "the default button-down still ran";
  // Suspended, the engine stands stopped; a space that toggled it would start one.
  bench.a->dispatcher(bench.a, wv::vst2::effMainsChanged, 0, 0, nullptr, 0.0f);
  // Without this precondition the later check that the engine is still stopped would prove
  // nothing.
  ASSERT_FALSE(bench.EngineRunning());
  bench.KeyDown(VK_SPACE, u' ');
  EXPECT_EQ(bench.Parameter().GetValueText(), u"1") << "pressed by space";
  EXPECT_FALSE(bench.EngineRunning()) << "the space it used does not toggle the engine";
  bench.KeyUp(VK_SPACE);
  EXPECT_EQ(bench.Parameter().GetValueText(), u"0");
}

TEST(BrowseButton, OffersTheTypesWritesTheChosenPathOnceAndStaysBusyUntilTheAnswer) {
  RegisterButtons();
  ControlBench bench({.datatype = BenchDatatype::kText,
                      .control = u"Browse",
                      .initial = u"old.bmp",
                      .rect = {30, 30, 50, 50}});
  ASSERT_TRUE(bench.Ok());
  auto* button = bench.ControlAs<CMyBrowseButton2>();
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(bench.Host().GetRect().Width(), 20) << "measured 20 x 20";
  bench.Idle();
  EXPECT_GT(CountColor(bench.Snapshot(), bench.OnScreen(), 0x0000000), 5) << "the dots";
  bench.Click(5, 5);
  // Fatal on a mismatch, because the lines below read the first request.
  ASSERT_EQ(bench.chooser.requests.size(), 1u);
  EXPECT_EQ(bench.chooser.requests[0].offered, (std::vector<std::u16string>{u"bmp", u"png"}));
  EXPECT_TRUE(bench.chooser.requests[0].loading);
  EXPECT_TRUE(button->IsBusy());
  bench.Click(5, 5);
  EXPECT_EQ(bench.chooser.requests.size(), 1u) << "a second release while open opens none";
  ValueChanges changes;
  bench.Locked([&] { changes.SetParameter(&bench.Parameter()); });
  // Attaching the watcher may itself notify, so counting starts after it.
  changes.count = 0;
  bench.AnswerFileRequest(u"/tmp/skins/new.png");
  EXPECT_FALSE(button->IsBusy());
  EXPECT_EQ(bench.Parameter().GetValueText(), u"new.png") << "a bitmap is kept by its name";
  EXPECT_EQ(changes.count, 1) << "the chosen name written once, with nothing before it";
  bench.Blocks();
  EXPECT_EQ(bench.DspValueText(), u"new.png");
  bench.Click(5, 5);
  // An empty path stands for a cancelled dialog. The count stays at the 1 left by the first
  // answer, and the name chosen then is kept.
  bench.AnswerFileRequest({});
  EXPECT_EQ(bench.Parameter().GetValueText(), u"new.png");
  EXPECT_EQ(changes.count, 1) << "cancelled: nothing written";
  EXPECT_FALSE(button->IsBusy());
  // Detaches the watcher under the lock while the bench and its parameter still exist.
  bench.Locked([&] { changes.SetParameter(nullptr); });
}

TEST(BrowseButton, DeletedBeforeTheAnswerWritesNothing) {
  RegisterButtons();
  ControlBench bench(
      {.datatype = BenchDatatype::kText, .control = u"Browse", .initial = u"old.bmp"});
  ASSERT_TRUE(bench.Ok());
  bench.Click(5, 5);
  ASSERT_EQ(bench.chooser.requests.size(), 1u);
  // Replaces the browse button while its request is still pending, so the answer below arrives
  // with no button left to take it.
  bench.Locked([&] { bench.Host().MakeControl(u"Bare Button"); });  // the panel rebuilt
  bench.AnswerFileRequest(u"/tmp/new.bmp");
  EXPECT_EQ(bench.Parameter().GetValueText(), u"old.bmp");
}

// In a scrolled panel the button's window is a child of the scrolling window at the object's
// place in it, and moves with the panel.
TEST(BrowseButton, SitsAtItsPlaceInTheScrolledPanelAndScrolls) {
  RegisterButtons();
  ControlBench bench({.datatype = BenchDatatype::kText,
                      .control = u"Browse",
                      .initial = u"x.bmp",
                      .rect = {300, 500, 320, 520}});
  ASSERT_TRUE(bench.Ok());
  auto* button = bench.ControlAs<CMyBrowseButton2>();
  const auto scrolls = panel_designs::Find<ScrollDecorator>(&bench.effect->Editor()->View());
  // The lines below use the first entry, so exactly one scrolling window must be found.
  ASSERT_EQ(scrolls.size(), 1u);
  ASSERT_TRUE(scrolls[0]->HasVerticalBar());
  wv::gfx::RECT before;
  wv::gfx::RECT after;
  bench.Locked([&] {
    // The qualified name picks the window's parent, not the parent of the panel object that the
    // button also is.
    EXPECT_EQ(button->wv::win::Window::GetParent(), scrolls[0])
        << "the window's parent: the scrolling window";
    before = button->GetWindowRect();
    EXPECT_EQ(button->GetRectInParent(), button->GetRectInWindow());
    // Scrolling down by 200 moves the content up: a window top of 500 would become 300, while the
    // left edge stays.
    scrolls[0]->ScrollTo(0, 200);
    after = button->GetWindowRect();
  });
  EXPECT_EQ(after.top, before.top - 200);
  EXPECT_EQ(after.left, before.left);
  bench.Idle();
  const wv::gfx::POINT on_screen{after.left + 5, after.top + 5};
  // The bench works out its point from the panel object, the other comes from the window's own
  // rectangle; a window left behind by the scroll would make them differ.
  EXPECT_EQ(bench.At(5, 5), on_screen) << "the object and its window agree";
  bench.Click(5, 5);
  EXPECT_EQ(bench.chooser.requests.size(), 1u) << "the click reached it at its scrolled place";
}

}  // namespace
}  // namespace buttons_test
}  // namespace wvtest
