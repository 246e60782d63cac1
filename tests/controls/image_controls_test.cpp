// The skinned image controls on the test skin, through the panel bench's window system: frames
// of both forms as one table, states through injected input (PNGs in test-output/panel), hit
// tests, the context menu, the joystick and the tint, and the placeholder without an image. A
// probe at a control's centre names its frame by the frame's colour.
#include "controls/image_controls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "controls/bmp_ctrl.h"
#include "controls/control_mapper.h"
#include "engine/interface_object.h"
#include "panel/context_menu.h"
#include "panel/scroll_decorator.h"
#include "platform/gfx/system_tables.h"
#include "platform/text/codepage.h"
#include "platform/window/input.h"
#include "tests/support/gfx_probes.h"
#include "tests/support/panel_bench.h"
#include "tests/support/test_skin.h"
#include "values/variable.h"

namespace wvtest {
namespace image_controls_test {
namespace {

using wv::gfx::COLORREF;

// The fixture builds skinned controls on a panel, drives them and reads the result back as pixel
// colours. Add puts a control into `bench.background`, Image3 and Image1 wrap it for the typed and
// the mapper form, and a test then calls `bench.Open()` before it injects input or probes colours.
// Input goes through `bench.screen` at points converted by `bench.At`, while At and Centre take
// panel coordinates, the ones the controls' rectangles use. The test framework constructs a new
// fixture for each test, so the bench and its controls are not carried from one test to the next.
class Images : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skin has to be in place before a test names its first image. The `bench` member already
    // exists at this point, because the fixture is constructed before SetUp runs.
    UseTestSkin();
    ResetPanelStatics();
  }
  // The panel takes ownership, so a test removes a control with `bench.background->DeleteChild`
  // and must not use the pointer afterwards. The pointer comes back with its own type, which lets
  // callers go straight on to pins and settings.
  template <typename T>
  T* Add(T* control, const wv::gfx::RECT& rect) {
    bench.background->AddOwnedChild(control);
    control->SetRect(rect);
    // A loop that adds its next control after the panel has opened needs this call, or the new
    // control would stay hidden and the colour probes would read the panel behind it.
    if (bench.background->IsVisible()) control->Show();
    return control;
  }
  // A CMyBmpCtrl3 showing `image` at (x, y), its pins given values of their own.
  CMyBmpCtrl3* Image3(const char16_t* image, int x = 10, int y = 10) {
    // The 20 x 20 rectangle is a starting value: the typed form takes its size from the image it
    // loads, so tests read GetRect again after opening.
    auto* c = Add(new CMyBmpCtrl3(), {x, y, x + 20, y + 20});
    c->FilenamePin().SetValueFromText(image);
    c->AnimationPositionPin().SetValueFromText(u"0");
    return c;
  }
  // A CMyBmpCtrl showing `image` at (x, y) at its measured size.
  CMyBmpCtrl* Image1(const char16_t* image, int x = 10, int y = 10) {
    auto* c = Add(new CMyBmpCtrl(image), {x, y, x + 20, y + 20});
    // The room offered is far larger than the test images, so the answer is the image's own size
    // and not a limited one. For an image that cannot be found the answer is 20 x 20.
    const wv::gfx::SIZE size = c->Measure(20000, 20000);
    c->SetRect({x, y, x + size.cx, y + size.cy});
    return c;
  }
  // Puts the panel inside a scrolling window filling the view, as the editor shows a panel: the
  // window turns a space that no focused object used into an engine toggle.
  ScrollDecorator* InScrollingWindow() {
    // Deleting the old panel also deletes the controls on it, so this method has to run before the
    // first Image3, Image1 or Add of a test. `bench.background` is pointed at a new panel below,
    // which keeps those helpers working unchanged.
    bench.view.DeleteChild(bench.background);
    auto* scroll = new ScrollDecorator();
    bench.view.AddOwnedChild(scroll);
    bench.background =
        new ProbeObject("panel", &bench.log, wv::gfx::GetSysColor(wv::gfx::COLOR_WINDOW));
    // The panel asks for the full bench size, so that it fills the scrolling window and control
    // coordinates stay the same as without one.
    bench.background->wanted = bench.size;
    scroll->AddOwnedChild(bench.background);
    return scroll;
  }
  COLORREF At(int x, int y) {
    // Pending work is handled first, so that a repaint caused by the last change is in the
    // snapshot.
    bench.Pump();
    return ColorAt(bench.Snapshot(), x, y);
  }
  COLORREF Centre(CVisualOb* c) {
    // Halves are whole numbers: a rectangle of {10, 10, 30, 30} is probed at (20, 20).
    const wv::gfx::RECT r = c->GetRect();
    return At((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }
  PanelBench bench;
};

// The frame each form shows, by offset and by the colour at the frame's probe point.
TEST_F(Images, FramesOfBothFormsAsOneTable) {
  // The kind decides how the offset is read. For kFrame it is the frame number times the frame
  // height, for kSlider the pixel where the handle starts, and for kBar the number of lit rows
  // counted from the bottom.
  enum Kind { kFrame, kSlider, kBar };
  struct Case {
    const char16_t* image;
    bool pins;    // the typed form (position 0..1) or the mapper form (0..100)
    float value;  // as the form takes it
    Kind kind;
    int expected;  // frame, handle edge or lit rows
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The vertical handle travels from 90 at the bottom to 10 at the top, so a quarter gives 90 -
  // 0.25 x 80 = 70. The last two bar rows show where the forms part: at 0.55 the mapper form cuts
  // 5.5 segments to 5 and gives 5 x 5 + 2 = 27, while the typed form keeps the half segment, 27.5
  // + 2 = 29.5, and rounds to 30.
  const Case cases[] = {
      {u"knob_sm", false, 50.0f, kFrame, 20},  // 40 frames: (50 x 39 + 50) / 100
      {u"knob_sm", true, 0.5f, kFrame, 20},    // floor(19.5 + 0.5)
      {u"knob_med", true, 0.5f, kFrame, 32},   // 64 frames: floor(31.5 + 0.5)
      {u"knob_med", true, 1.5f, kFrame, 63},   // limited to 1: the last
      {u"knob_med", false, 100.0f, kFrame, 63},
      {u"knob_med", true, nan, kFrame, 0},  // not a number reads as 0
      {u"knob_med", false, nan, kFrame, 0},
      {u"vslider_med", false, 0.0f, kSlider, 90},
      {u"vslider_med", false, 100.0f, kSlider, 10},
      {u"vslider_med", false, 25.0f, kSlider, 70},
      {u"vslider_med", true, 0.0f, kSlider, 90},
      {u"vslider_med", true, 1.0f, kSlider, 10},
      {u"vslider_med", true, 0.25f, kSlider, 70},
      {u"hslider_med", false, 50.0f, kSlider, 45},
      {u"hslider_med", true, 0.5f, kSlider, 45},
      {u"bar_graph1", false, 50.0f, kBar, 27},  // trunc(10 x 0.5) x 5 + 2
      {u"bar_graph1", false, 55.0f, kBar, 27},  // segments truncated
      {u"bar_graph1", true, 0.5f, kBar, 27},
      {u"bar_graph1", true, 0.55f, kBar, 30},  // 29.5 + 0.5: not truncated
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << wv::Utf16ToUtf8(c.image) << (c.pins ? " pins " : " mapper ") << c.value);
    const int x = 10;
    const int y = 10;
    CVisualOb* control = nullptr;
    int offset = 0;
    if (c.pins) {
      auto* image = Image3(c.image, x, y);
      bench.Open();
      // The NaN text is written out because the spelling std::to_string gives a NaN depends on the
      // platform.
      image->AnimationPositionPin().SetValueFromText(
          std::isnan(c.value) ? std::u16string(u"nan") : wv::Utf8ToUtf16(std::to_string(c.value)));
      offset = image->FrameOffset();
      control = image;
    } else {
      auto* image = Image1(c.image, x, y);
      bench.Open();
      // SetAnimationPosition takes 0..1 although this form's positions run 0..100, so a table
      // value of 50 is passed as 0.5. A NaN stays a NaN through the product.
      image->SetAnimationPosition(c.value * 0.01f);
      offset = image->FrameOffset();
      control = image;
    }
    const wv::gfx::RECT r = control->GetRect();
    switch (c.kind) {
      case kFrame: {
        const int height = r.Height();
        // Frames are stacked downwards in the image: frame 20 of knob_sm, 20 px high, starts at
        // row 400.
        EXPECT_EQ(offset, c.expected * height);
        EXPECT_EQ(Centre(control), TestSkinColour(c.image, c.expected));
        break;
      }
      case kSlider:
        EXPECT_EQ(offset, c.expected);
        // Building a std::u16string compares the text; comparing the two pointers would depend on
        // whether the literals share storage.
        if (c.image == std::u16string(u"vslider_med")) {
          // With the handle's edge at 90, row 95 lies on the handle and shows colour 1, while row
          // 88 lies just above it and shows the track's colour 0.
          EXPECT_EQ(At(r.left + 10, r.top + c.expected + 5), TestSkinColour(c.image, 1));
          EXPECT_EQ(At(r.left + 10, r.top + c.expected - 2), TestSkinColour(c.image, 0));
        } else {
          EXPECT_EQ(At(r.left + c.expected + 5, r.top + 10), TestSkinColour(c.image, 1));
          EXPECT_EQ(At(r.left + c.expected + 12, r.top + 10), TestSkinColour(c.image, 0));
        }
        break;
      case kBar:
        EXPECT_EQ(offset, c.expected);
        // The rectangle's bottom is exclusive, so with 27 lit rows `r.bottom - 27` is the topmost
        // lit row, and the row above it must already have the unlit colour.
        EXPECT_EQ(At(r.left + 5, r.bottom - c.expected), TestSkinColour(c.image, 0));
        EXPECT_EQ(At(r.left + 5, r.bottom - c.expected - 1), TestSkinColour(c.image, 1));
        break;
    }
    // The next case puts its control at the same place, so this one has to go first or two
    // controls would overlap under the probes.
    bench.background->DeleteChild(control);
  }
}

TEST_F(Images, RotarySettingsPickTheStepsFrames) {
  FakeParameter parameter;
  parameter.enum_list = u"A=0,B=1,C=2";
  parameter.value = u"0";
  auto* mapper =
      new control_mapper_bmc_enum(&parameter, control_mapper_bmc_enum::kSelector, std::u16string());
  auto* knob = Add(new CMyBmpCtrl(u"switch_rotary", mapper), {10, 10, 30, 30});
  // Three steps from 0 over a sweep of 0.5 put the last item on frame 18 and the middle one
  // halfway, on frame 9. The frames beyond 18 stay unused by this switch.
  knob->step_count = 3;
  knob->start = 0.0f;
  knob->sweep = 0.5f;
  bench.Open();
  for (auto [value, frame] : {std::pair{u"0", 0}, {u"1", 9}, {u"2", 18}}) {
    parameter.value = value;
    // The value was assigned straight to the fake parameter's field, so the mapper is told of the
    // change by hand.
    mapper->OnParameterChanged();
    EXPECT_EQ(knob->FrameOffset(), frame * 20) << frame;
    EXPECT_EQ(Centre(knob), TestSkinColour(u"switch_rotary", frame));
  }
  // The wheel turns it an item a notch, and no further than the last.
  const wv::gfx::POINT centre = bench.At(20, 20);
  // The loop above left the parameter at 2. Two notches down reach 0 and a third stays there; two
  // notches up reach 2 and a third stays there, so both ends are covered.
  for (auto [notches, value] :
       {std::pair{-1, u"1"}, {-1, u"0"}, {-1, u"0"}, {1, u"1"}, {1, u"2"}, {1, u"2"}}) {
    bench.screen.Wheel(notches, centre);
    EXPECT_EQ(parameter.value, value) << notches;
  }
}

// A knob normal, hovered, at 0 and at 1, written as PNGs; vertical drags of both forms, plain,
// with Ctrl and with Shift; a wheel notch on each.
TEST_F(Images, KnobStatesAndVerticalDrags) {
  auto* typed = Image3(u"knob_med", 10, 10);
  auto* mapped = Image1(u"knob_med", 60, 10);
  bench.Open();
  const wv::gfx::Surface normal = bench.Snapshot();
  bench.screen.MoveTo(bench.At(26, 26));
  bench.Pump();
  const wv::gfx::Surface hovered = bench.Snapshot();
  EXPECT_EQ(CountUnlike(hovered, {0, 0, 120, 60}, 0), CountUnlike(normal, {0, 0, 120, 60}, 0));
  // Hovering must leave the picture as it was. The grid compares colours at every third pixel
  // across both knobs, which also catches a change that leaves the pixel count equal.
  for (int y = 10; y < 42; y += 3)
    for (int x = 10; x < 100; x += 3) ASSERT_EQ(ColorAt(hovered, x, y), ColorAt(normal, x, y));
  WritePanelPng(normal, "image_knob_normal");
  typed->AnimationPositionPin().SetValueFromText(u"1");
  mapped->SetAnimationPosition(1.0f);
  EXPECT_EQ(Centre(typed), TestSkinColour(u"knob_med", 63));
  EXPECT_EQ(Centre(mapped), TestSkinColour(u"knob_med", 63));
  WritePanelPng(bench.Snapshot(), "image_knob_at_1");
  typed->AnimationPositionPin().SetValueFromText(u"0");
  mapped->SetAnimationPosition(0.0f);
  EXPECT_EQ(Centre(typed), TestSkinColour(u"knob_med", 0));
  EXPECT_EQ(Centre(mapped), TestSkinColour(u"knob_med", 0));
  WritePanelPng(bench.Snapshot(), "image_knob_at_0");

  struct Drag {
    int key;  // held during the drag: 0 none, VK_CONTROL, VK_SHIFT (a tenth of the plain drag)
    float typed_step;
    float mapped_step;
  };
  // Each drag is 10 px up. Plain, that is 0.05, or 0.005 a pixel, so the full range takes 200 px;
  // Ctrl gives a fifth of it and Shift a tenth. The mapper form's steps are the same shares of its
  // 0..100 range.
  for (const Drag& d : {Drag{0, 0.05f, 5.0f}, Drag{wv::win::VK_CONTROL, 0.01f, 1.0f},
                        Drag{wv::win::VK_SHIFT, 0.005f, 0.5f}}) {
    SCOPED_TRACE(d.key);
    for (CVisualOb* c : {static_cast<CVisualOb*>(typed), static_cast<CVisualOb*>(mapped)}) {
      const wv::gfx::RECT r = c->GetRect();
      // The knobs are not reset between drags: the typed one goes from 0 to 0.05, 0.06 and 0.065.
      // The checks therefore compare the difference from the position before the drag.
      const float before = c == typed ? typed->Position() : mapped->Position();
      if (d.key != 0) bench.screen.KeyDown(d.key);
      bench.screen.Press(wv::win::MouseButton::kLeft, bench.At(r.left + 16, r.top + 16));
      // Two moves of 5 px make up the 10 px, so the test also shows that successive moves add up.
      bench.screen.MoveTo(bench.At(r.left + 16, r.top + 11));
      bench.screen.MoveTo(bench.At(r.left + 16, r.top + 6));
      bench.screen.Release(wv::win::MouseButton::kLeft, bench.At(r.left + 16, r.top + 6));
      if (d.key != 0) bench.screen.KeyUp(d.key);
      // The bench's clock is moved on by hand, which sets the next press well apart in time from
      // this one.
      bench.clock.now += 1000;
      if (c == typed) {
        EXPECT_NEAR(typed->Position() - before, d.typed_step, 1e-5f);
        // A drag has to write the new position back to the pin, not just move the picture.
        EXPECT_NEAR(typed->AnimationPositionPin().GetValue(), typed->Position(), 1e-6f);
      } else {
        EXPECT_NEAR(mapped->Position() - before, d.mapped_step, 1e-4f);
      }
    }
  }
  // A wheel notch away from the user: an arrow key's step up.
  const float typed_before = typed->Position();
  const float mapped_before = mapped->Position();
  // The points are the knobs' centres, 10 + 16 and 60 + 16. One notch moves the typed form by
  // kWheelStep of its 0..1 range and the mapper form by 1 of its 100.
  bench.screen.Wheel(1, bench.At(26, 26));
  bench.screen.Wheel(1, bench.At(76, 26));
  EXPECT_NEAR(typed->Position() - typed_before, CSkinnedImage::kWheelStep, 1e-6f);
  EXPECT_NEAR(mapped->Position() - mapped_before, 1.0f, 1e-4f);
}

// Click mode, latching and not, by mouse and by space, in both forms, inside the scrolling window:
// in a host's editor (the typing-only policy) a space the focused button uses stays with it, and
// one the focus does not use goes on to the host.
TEST_F(Images, ButtonsLatchOrSpringBackByMouseAndSpace) {
  struct Case {
    bool latching;
    bool space;
    float after_press, after_release, after_second_press, after_second_release;
  };
  // Without latching a press gives 1 and the release 0, both times. With latching the first press
  // gives 1 and the release keeps it, then the second press gives 0 and the release keeps that.
  // Mouse and space must agree.
  const Case cases[] = {
      {false, false, 1, 0, 1, 0},
      {true, false, 1, 1, 0, 0},
      {false, true, 1, 0, 1, 0},
      {true, true, 1, 1, 0, 0},
  };
  // This comes before the loop because it replaces the panel the buttons are added to.
  ScrollDecorator* scroll = InScrollingWindow();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "latching " << c.latching << " space " << c.space);
    auto* typed = Image3(u"button", 10, 10);
    auto* mapped = Image1(u"button", 10, 50);
    typed->latching = c.latching;
    mapped->latching = c.latching;
    bench.Open();
    for (CVisualOb* control : {static_cast<CVisualOb*>(typed), static_cast<CVisualOb*>(mapped)}) {
      // The table holds 0 and 1; the mapper form reports the pressed state as 100, so its
      // expectations are multiplied.
      const float scale = control == typed ? 1.0f : 100.0f;
      auto position = [&] { return control == typed ? typed->Position() : mapped->Position(); };
      const wv::gfx::RECT r = control->GetRect();
      const wv::gfx::POINT p = bench.At(r.left + 5, r.top + 5);
      auto press = [&] {
        if (c.space) {
          scroll->TakeFocus();  // the keys go to the scrolling window
          control->TakeFocus();
          // The typing-only policy covers both the key press and its release: the release step
          // restores the other policy after KeyUp, so the mouse rows run with kEveryClick.
          bench.top->SetKeyboardPolicy(wv::win::KeyboardPolicy::kTypingOnly);
          bench.screen.KeyDown(wv::win::VK_SPACE, u' ');
        } else {
          bench.screen.Press(wv::win::MouseButton::kLeft, p);
        }
        bench.Pump();
      };
      auto release = [&] {
        if (c.space) {
          bench.screen.KeyUp(wv::win::VK_SPACE);
          bench.top->SetKeyboardPolicy(wv::win::KeyboardPolicy::kEveryClick);
        } else {
          bench.screen.Release(wv::win::MouseButton::kLeft, p);
        }
        bench.clock.now += 1000;
        bench.Pump();
      };
      // Cleared for each control, so that the check after the second release speaks of this
      // control's keys alone.
      bench.screen.ClearHostKeys();
      press();
      EXPECT_EQ(position(), c.after_press * scale);
      EXPECT_EQ(Centre(control), TestSkinColour(u"button", c.after_press > 0 ? 1 : 0));
      release();
      EXPECT_EQ(position(), c.after_release * scale);
      press();
      EXPECT_EQ(position(), c.after_second_press * scale);
      release();
      EXPECT_EQ(position(), c.after_second_release * scale);
      EXPECT_TRUE(bench.screen.HostKeys().empty())
          << (control == typed ? "typed" : "mapped") << ": the focused button takes the space";
    }
    bench.background->DeleteChild(typed);
    bench.background->DeleteChild(mapped);
  }
  // The same space with a focus that does not use it goes on to the host.
  scroll->TakeFocus();
  bench.background->TakeFocus();
  // The last release of the loop put kEveryClick back, so the policy is set again here. One Key
  // call is a press and a release, and both are expected to reach the host.
  bench.top->SetKeyboardPolicy(wv::win::KeyboardPolicy::kTypingOnly);
  bench.screen.ClearHostKeys();
  bench.screen.Key(wv::win::VK_SPACE, u' ');
  EXPECT_EQ(bench.screen.HostKeys(), (std::vector<wv::win::HeadlessScreen::HostKey>{
                                         {wv::win::VK_SPACE, true}, {wv::win::VK_SPACE, false}}));
}

TEST_F(Images, StepModeWalksTheFramesAndAOneFrameImageStays) {
  auto* typed = Image3(u"switch_step", 10, 10);
  auto* mapped = Image1(u"switch_step", 40, 10);
  auto* single = Image1(u"step_single", 70, 10);
  auto* single3 = Image3(u"step_single", 100, 10);
  bench.Open();
  // Four frames make three steps. The mapper form keeps whole numbers, so 33.3 and 66.7 become 33
  // and 66, while the typed form holds 1/3 and 2/3. The fourth click wraps round to the first
  // frame.
  const float expected[] = {33, 66, 100, 0};
  for (int i = 0; i < 4; ++i) {
    for (CVisualOb* c : {static_cast<CVisualOb*>(typed), static_cast<CVisualOb*>(mapped),
                         static_cast<CVisualOb*>(single), static_cast<CVisualOb*>(single3)}) {
      const wv::gfx::RECT r = c->GetRect();
      bench.screen.Click(wv::win::MouseButton::kLeft, bench.At(r.left + 4, r.top + 4));
      bench.clock.now += 1000;
    }
    EXPECT_EQ(mapped->Position(), expected[i]);
    const int frame = i == 3 ? 0 : i + 1;
    EXPECT_FLOAT_EQ(typed->Position(), static_cast<float>(frame) / 3.0f);
    EXPECT_EQ(Centre(typed), TestSkinColour(u"switch_step", frame));
    EXPECT_EQ(Centre(mapped), TestSkinColour(u"switch_step", frame));
    EXPECT_EQ(single->Position(), 0.0f) << "one frame: a click changes nothing";
    EXPECT_EQ(single3->Position(), 0.0f);
  }
}

TEST_F(Images, ReadOnlyIgnoresClicksButReportsMouseDown) {
  auto* typed = Image3(u"button", 10, 10);
  auto* mapped = Image1(u"button", 10, 50);
  typed->SetFlags(VO_READ_ONLY, true);
  mapped->SetFlags(VO_READ_ONLY, true);
  bench.Open();
  bench.screen.Press(wv::win::MouseButton::kLeft, bench.At(15, 15));
  // Mouse Down reports the press on both the output and the input pin, although the position stays
  // at 0.
  EXPECT_TRUE(typed->MouseDownOut().GetValue());
  EXPECT_TRUE(typed->MouseDownIn().GetValue());
  EXPECT_EQ(typed->Position(), 0.0f);
  bench.screen.Release(wv::win::MouseButton::kLeft, bench.At(15, 15));
  EXPECT_FALSE(typed->MouseDownOut().GetValue());
  bench.clock.now += 1000;
  bench.screen.Click(wv::win::MouseButton::kLeft, bench.At(15, 55));
  EXPECT_EQ(mapped->Position(), 0.0f);
  // The space needs the focus to reach the button, so without this line the last check would pass
  // without testing anything.
  typed->TakeFocus();
  bench.screen.Key(wv::win::VK_SPACE, u' ');
  EXPECT_EQ(typed->Position(), 0.0f);
}

TEST_F(Images, BarGraphsAndImagesWithoutAModeTakeNoClicks) {
  auto* bar = Image3(u"bar_graph1", 10, 10);
  auto* led = Image3(u"led", 40, 10);
  auto* bar1 = Image1(u"bar_graph1", 70, 10);
  auto* led1 = Image1(u"led", 100, 10);
  auto* knob = Image3(u"knob_sm", 130, 10);
  bench.Open();
  for (CVisualOb* c : std::initializer_list<CVisualOb*>{bar, led, bar1, led1})
    EXPECT_FALSE(c->WantsMouseClicks());
  // The knob is the counterpart: it shows that the refusals above come from the kind of image and
  // not from the way the test adds controls.
  EXPECT_TRUE(knob->WantsMouseClicks());
  EXPECT_TRUE(bar->TestFlags(VO_NO_HIT_TEST));
  EXPECT_TRUE(led->TestFlags(VO_NO_HIT_TEST));
  EXPECT_FALSE(knob->TestFlags(VO_NO_HIT_TEST));
}

TEST_F(Images, WithoutAnImageTheTypedFormDrawsThePlaceholderAndTheMapperFormHides) {
  auto* typed = Image3(u"no_such_image", 10, 10);
  // The larger rectangle, like the 50 x 50 one of the control without a file name, must shrink to
  // 20 x 20 on opening, the placeholder's area.
  typed->SetRect({10, 10, 60, 60});
  auto* empty = Add(new CMyBmpCtrl3(), {80, 10, 130, 60});
  auto* mapped = Image1(u"no_such_image", 150, 10);
  bench.Open();
  EXPECT_EQ(typed->GetRect(), (wv::gfx::RECT{10, 10, 30, 30}));
  EXPECT_EQ(empty->GetRect(), (wv::gfx::RECT{80, 10, 100, 30}));
  EXPECT_EQ(typed->FrameCountOut().GetValue(), 0);
  EXPECT_FALSE(typed->WantsMouseClicks());
  // The whole 20 x 20 area counts as hit, including the corner outside the 14 x 16 placeholder
  // picture.
  EXPECT_TRUE(typed->ContainsPoint({19, 19}));
  // The control starts at (10, 10), so these three probes are its bottom right corner, a point on
  // its top edge and one on its bottom edge: grey runs along the border.
  EXPECT_EQ(At(10 + 19, 10 + 19), COLORREF{0x7D7D7D});
  EXPECT_EQ(At(10 + 19, 10), COLORREF{0x7D7D7D});
  EXPECT_EQ(At(10 + 15, 10 + 19), COLORREF{0x7D7D7D});
  const wv::gfx::Surface& placeholder = CSkinnedImage::Placeholder();
  EXPECT_EQ(placeholder.Width(), 14);
  EXPECT_EQ(placeholder.Height(), 16);
  // The picture is drawn unscaled from the control's top left corner, so its pixel (1, 1) appears
  // at (11, 11) of the panel.
  EXPECT_EQ(At(10 + 1, 10 + 1), wv::gfx::ToColorRef(placeholder.At(1, 1)));
  EXPECT_EQ(At(10 + 6, 10 + 6), wv::gfx::ToColorRef(placeholder.At(6, 6)));
  WritePanelPng(bench.Snapshot(), "image_placeholder");
  // Hidden, the mapper form still measures 20 x 20 and still says it wants clicks; a click at its
  // place must nevertheless leave its position at 0.
  EXPECT_FALSE(mapped->IsVisible());
  EXPECT_EQ(mapped->Measure(200, 200), (wv::gfx::SIZE{20, 20}));
  EXPECT_TRUE(mapped->WantsMouseClicks());
  bench.screen.Click(wv::win::MouseButton::kLeft, bench.At(155, 15));
  EXPECT_EQ(mapped->Position(), 0.0f);
}

TEST_F(Images, HitTestsFollowTheFramesPixelsAndNeverReadOutsideTheImage) {
  auto* knob = Image3(u"knob_sm", 10, 10);
  auto* overrun = Image3(u"knob_overrun", 40, 10);
  bench.Open();
  // ContainsPoint takes points relative to the control, so (10, 10) is the middle of the 20 px
  // disc.
  EXPECT_TRUE(knob->ContainsPoint({10, 10}));
  EXPECT_FALSE(knob->ContainsPoint({0, 0})) << "a transparent corner of the disc";
  bool hit = false;
  // Panel point (11, 11) is (1, 1) in the knob, still in the transparent corner, so the search has
  // to end at the panel behind it.
  EXPECT_EQ(bench.view.HitTest(11, 11, &hit), bench.background) << "the click falls through";
  // The frame is taken as 40 px high although the image has no pixels at row 30. A point there has
  // to be answered with false before a pixel is looked up.
  EXPECT_EQ(overrun->GetRect().Height(), 40);
  EXPECT_TRUE(overrun->ContainsPoint({5, 5}));
  EXPECT_FALSE(overrun->ContainsPoint({5, 30})) << "inside the frame, outside the image";
}

// Descriptor values at the ends of the 32-bit range (frame sizes, paddings, handle rectangles and
// ranges, segments): every form shows, measures, paints, hit-tests and takes drags and keys
// without an arithmetic overflow (the sanitizer build stops at one) or a read outside the image.
TEST_F(Images, DescriptorsAtTheEndsOfTheIntegerRangeStayHarmless) {
  for (const char16_t* name : {u"hostile_bar", u"hostile_sunken", u"hostile_padding",
                               u"hostile_hslider", u"hostile_vslider"}) {
    SCOPED_TRACE(wv::Utf16ToUtf8(name));
    auto* typed = Image3(name, 10, 10);
    auto* joystick = Add(new CMyBmpCtrl3Joystick(), {40, 10, 90, 60});
    joystick->FilenamePin().SetValueFromText(name);
    auto* tinted = Add(new CMyBmpCtrl3Tinted(), {100, 10, 120, 30});
    tinted->FilenamePin().SetValueFromText(name);
    // Add is used here instead of Image1, which adds the measured size to x and y; with values
    // this large that sum could itself overflow.
    auto* mapped = Add(new CMyBmpCtrl(name), {130, 10, 170, 50});
    bench.Open();
    const std::vector<CPaintObject*> controls{typed, joystick, tinted, mapped};
    // If the image failed to load, the control would show the placeholder or hide, and the steps
    // below would pass without touching the descriptor's values.
    ASSERT_NE(typed->Image(), nullptr);
    ASSERT_NE(mapped->Image(), nullptr);
    joystick->Measure(300, 300);
    mapped->Measure(300, 300);
    joystick->SetRect({40, 10, 90, 60});
    for (float value : {0.0f, 0.5f, 1.0f}) {
      typed->AnimationPositionPin().SetValueFromText(wv::Utf8ToUtf16(std::to_string(value)));
      joystick->PositionXPin().SetValueFromText(wv::Utf8ToUtf16(std::to_string(value)));
      joystick->PositionYPin().SetValueFromText(wv::Utf8ToUtf16(std::to_string(value)));
      tinted->AnimationPositionPin().SetValueFromText(wv::Utf8ToUtf16(std::to_string(value)));
      mapped->SetAnimationPosition(value);
      bench.Pump();
      bench.Snapshot();
      // The answers are ignored, since the point is that each call returns. The last point puts
      // extreme numbers on the caller's side too, so offsets added to or taken from a point are
      // tried as well.
      for (CPaintObject* c : controls)
        for (wv::gfx::POINT p : {wv::gfx::POINT{0, 0}, {5, 5}, {-5, 30}, {INT32_MAX, INT32_MIN}})
          c->ContainsPoint(p);
    }
    for (CPaintObject* c : controls) {
      c->TakeFocus();
      bench.screen.Key(wv::win::VK_UP);
      // The handlers are called directly with points relative to the control, so the drag arrives
      // even where a hit test would refuse the point. The moves go to both sides of the start.
      c->OnLButtonDown(0, 5, 5);
      c->OnMouseMove(0, 9, 1);
      c->OnMouseMove(0, -7, 12);
      c->OnLButtonUp(0, -7, 12);
      bench.clock.now += 1000;
    }
    bench.Pump();
    bench.Snapshot();
    for (CPaintObject* c : controls) bench.background->DeleteChild(c);
  }
}

TEST_F(Images, MenuItemsGiveEntriesAndTheChoicePulsesTheSelection) {
  auto* knob = Image3(u"knob_sm", 10, 10);
  // The pin writes this variable and the watcher listens to it, so `seen` records the values as
  // another listener would receive them, in order.
  variable<int, MetaData_none> selection(0);
  knob->MenuSelectionPin().ConnectTo(&selection);
  std::vector<int> seen;
  GuiPinIn<int> watcher;
  watcher.ConnectTo(&selection);
  watcher.AddUpdateDelegate(
      new GuiPinUpdateDelegate_A([&] { seen.push_back(watcher.GetValue()); }));
  bench.Open();
  ContextMenuBuilder& builder = ContextMenuBuilder::Instance();
  struct Case {
    const char16_t* items;
    std::vector<std::pair<int, std::u16string>> entries;
  };
  // 50,001 items: no more are walked than the 499 ids carry, as the drop-down lists cap theirs.
  std::u16string many = u"A=0";
  for (int i = 1; i < 50001; ++i) many += u",A=0";
  // An entry's id is 41301 plus the item's value: Top=498 gives 41799, the last id, and Over=499
  // is left out. Items without a value count up from 0. In the long list all values are 0, so the
  // same id comes 499 times: duplicates are kept and the limit counts items. `many` must not
  // change after this, as the table holds a pointer into it.
  const Case cases[] = {
      {u"Low,Mid,High", {{41301, u"Low"}, {41302, u"Mid"}, {41303, u"High"}}},
      // Values outside 0..498 would give ids outside the control's range: no entry.
      {u"Odd=-6378,Top=498,Over=499,Zero=0", {{41799, u"Top"}, {41301, u"Zero"}}},
      {many.c_str(), std::vector<std::pair<int, std::u16string>>(499, {41301, u"A"})},
  };
  for (const Case& c : cases) {
    knob->MenuItemsPin().SetValueFromText(c.items);
    // The builder is one shared instance, so entries of the previous case would otherwise be
    // counted again.
    builder.Clear();
    knob->AddContextMenuItems(&builder, 0, 0);
    std::vector<std::pair<int, std::u16string>> entries;
    for (const ContextMenuEntry& e : builder.Entries()) {
      if (e.target == knob) {
        EXPECT_EQ(e.group, 101);
        entries.emplace_back(e.id, e.text);
      }
    }
    EXPECT_EQ(entries, c.entries);
  }
  // The value comes from the id, 41302 - 41301 = 1, even though the list last set holds nothing
  // but zeros. Falling back to 0 afterwards is what makes the same choice a change the next time.
  knob->OnContextMenuCommand(41302, 0, 0);
  EXPECT_EQ(seen, (std::vector<int>{1, 0}));
  knob->OnContextMenuCommand(41302, 0, 0);
  EXPECT_EQ(seen, (std::vector<int>{1, 0, 1, 0})) << "a repeated choice is told again";
  // The entries hold plain pointers to the knob, which goes away with the fixture, while the
  // builder stays for later tests.
  builder.Clear();
  // `selection` ends with this function but the knob lives on in the bench, so the pin has to let
  // go of it first.
  knob->MenuSelectionPin().ConnectTo(nullptr);
  watcher.ConnectTo(nullptr);
}

TEST_F(Images, JoystickDragsMovesAndMeasures) {
  auto* joystick = Add(new CMyBmpCtrl3Joystick(), {10, 10, 110, 110});
  joystick->FilenamePin().SetValueFromText(u"joystick_knob");
  joystick->AnimationPositionPin().SetValueFromText(u"0");
  bench.Open();
  // Set again after opening, so that the 100 x 100 field used in the sums below does not depend on
  // the size the load gave.
  joystick->SetRect({10, 10, 110, 110});
  // With plenty of width it asks for 40, twice the 20 px image; with a height of only 10 on offer
  // it still asks for the image's own 20.
  EXPECT_EQ(joystick->Measure(200, 10), (wv::gfx::SIZE{40, 20}));
  // Drags: 100 px right from x 0, 300 px up from y 0, then 100 px with Ctrl.
  bench.screen.Press(wv::win::MouseButton::kLeft, bench.At(20, 100));
  bench.screen.MoveTo(bench.At(120, 100));
  EXPECT_FLOAT_EQ(joystick->X(), 0.5f);
  EXPECT_FLOAT_EQ(joystick->PositionXPin().GetValue(), 0.5f);
  // At 200 px for the full range, 300 px would give 1.5, which is limited to 1. The pointer is far
  // outside the panel here, and the drag has to go on.
  bench.screen.MoveTo(bench.At(120, -200));
  EXPECT_FLOAT_EQ(joystick->Y(), 1.0f);
  // Pressed in the middle of the drag, Ctrl affects the movement that follows: 100 px left takes
  // off 0.1 instead of 0.5, so x goes from 0.5 to 0.4.
  bench.screen.KeyDown(wv::win::VK_CONTROL);
  bench.screen.MoveTo(bench.At(20, -200));
  bench.screen.KeyUp(wv::win::VK_CONTROL);
  EXPECT_NEAR(joystick->X(), 0.4f, 1e-6f);
  bench.screen.Release(wv::win::MouseButton::kLeft, bench.At(20, -200));
  // Pin values place the image: x 0.5, y 0.25 in 100 x 100 with a 20 x 20 image: (40, 60).
  joystick->PositionXPin().SetValueFromText(u"0.5");
  joystick->PositionYPin().SetValueFromText(u"0.25");
  // The image can travel 100 - 20 = 80 px each way. x is 0.5 x 80 = 40, and y counts from the
  // bottom, (1 - 0.25) x 80 = 60.
  EXPECT_EQ(joystick->GetImageOrigin(), (wv::gfx::POINT{40, 60}));
  EXPECT_EQ(At(10 + 50, 10 + 70), wv::gfx::RGB(255, 255, 255)) << "the disc's centre";
  EXPECT_EQ(At(10 + 20, 10 + 20), ColorAt(bench.Snapshot(), 5, 5)) << "the background";
  joystick->PositionXPin().SetValueFromText(u"nan");
  EXPECT_EQ(joystick->X(), 0.0f);
  WritePanelPng(bench.Snapshot(), "image_joystick");
}

TEST_F(Images, TintColoursFromHueSaturationBrightness) {
  struct Case {
    float h, s, v;
    COLORREF colour;
  };
  // A COLORREF has red in its lowest byte, so 0x0000FF is red. Half brightness gives 186 and not
  // 128, so the scale is not linear; 255 x 0.5^(1/2.2) comes to about 186. A NaN hue counts as 0,
  // and an infinite brightness gives black.
  const Case cases[] = {
      {0.0f, 1.0f, 1.0f, 0x0000FF},
      {1.0f / 3.0f, 1.0f, 1.0f, 0x00FF00},
      {0.0f, 0.0f, 0.5f, wv::gfx::RGB(186, 186, 186)},
      {1.0f, 1.0f, 1.0f, 0x0000FF},  // hue 1 as hue 0
      {std::numeric_limits<float>::quiet_NaN(), 1.0f, 1.0f, 0x0000FF},
      {0.0f, 1.0f, std::numeric_limits<float>::infinity(), 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CMyBmpCtrl3Tinted::TintColour(c.h, c.s, c.v), c.colour) << c.h << " " << c.v;

  auto* tinted = Add(new CMyBmpCtrl3Tinted(), {10, 10, 30, 30});
  tinted->FilenamePin().SetValueFromText(u"joystick_knob");
  auto* slider = Add(new CMyBmpCtrl3Tinted(), {40, 10, 60, 30});
  slider->FilenamePin().SetValueFromText(u"vslider_med");
  for (auto* t : {tinted, slider}) {
    t->HueIn().SetValueFromText(u"0.3333333");
    t->SaturationIn().SetValueFromText(u"1");
    t->BrightnessIn().SetValueFromText(u"1");
  }
  bench.Open();
  EXPECT_EQ(tinted->Tint(), COLORREF{0x00FF00});
  // The disc of joystick_knob is white at its centre, so the tinted pixel there is the tint colour
  // itself.
  EXPECT_EQ(At(20, 20), COLORREF{0x00FF00});
  EXPECT_EQ(At(50, 20), ColorAt(bench.Snapshot(), 5, 5)) << "a type other than 1 draws nothing";
  // An output with watchers wins over its input.
  GuiPinIn<float> watcher;
  // Connecting the watcher is what gives the output precedence. The input is then set to two
  // thirds, a blue hue, and the tint must stay at the output's hue 0, red.
  watcher.ConnectTo(&tinted->HueOut());
  tinted->HueOut().SetValueAndNotifyAll(0.0f);
  tinted->HueIn().SetValueFromText(u"0.6666667");
  EXPECT_EQ(tinted->Tint(), COLORREF{0x0000FF});
  EXPECT_EQ(At(20, 20), COLORREF{0x0000FF});
  watcher.ConnectTo(nullptr);
  WritePanelPng(bench.Snapshot(), "image_tinted");
}

// The form on observers: its features, a load that keeps the rectangle, sliders computing 0,
// truncated bar-graph segments, and a user change that moves its own frame.
TEST_F(Images, TheObserverFormKeepsItsDifferences) {
  auto* image = Add(new CMyBmpCtrl2(), {10, 10, 60, 60});
  std::vector<std::u16string> names;
  FeatureInfo info;
  // GetFeatureInfo returns false past the last feature, which ends the loop. The position in this
  // list is the index the observer lambda takes below.
  for (int i = 0; image->GetFeatureInfo(i, &info); ++i) names.push_back(info.name);
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Animation Position", u"Filename", u"Mouse Down",
                                                u"Frame Count"}));
  variable<std::u16string, MetaData_none> file(u"bar_graph1");
  variable<float, MetaData_none> position(0.55f);
  variable<int, MetaData_none> frames(0);
  variable<bool, MetaData_none> down(false);
  // Each call refills the shared `info` and returns the observer found there, so the indexes used
  // for connecting are 0 position, 1 file name, 2 mouse down and 3 frame count.
  auto observer = [&](int index) {
    image->GetFeatureInfo(index, &info);
    return info.control;
  };
  observer(1)->ConnectTo(&file);
  observer(0)->ConnectTo(&position);
  observer(3)->ConnectTo(&frames);
  observer(2)->ConnectTo(&down);
  bench.Open();
  EXPECT_EQ(image->GetRect(), (wv::gfx::RECT{10, 10, 60, 60})) << "a load keeps the rectangle";
  EXPECT_EQ(frames.GetValue(), 2);
  // 5.5 segments are cut to 5, giving 27, where the typed form shows 30 for the same 0.55.
  EXPECT_EQ(image->FrameOffset(), 27) << "trunc(10 x 0.55) x 5 + 2";
  EXPECT_FALSE(image->WantsMouseClicks());
  // The new name takes effect through the connected variable within this call: the next lines
  // check the result without pumping messages.
  file.SetValue(u"vslider_med", nullptr);
  EXPECT_EQ(image->FrameOffset(), 0) << "a slider computes 0";
  EXPECT_FALSE(image->ContainsPoint({5, 5}));
  file.SetValue(u"knob_sm", nullptr);
  EXPECT_EQ(frames.GetValue(), 40);
  EXPECT_EQ(image->GetMinimumSize(), (wv::gfx::SIZE{20, 20}));
  // The change has to reach both sides, the connected variable and the control's own frame, here
  // the last of 40 at 39 x 20 = 780.
  image->SetPosition(1.0f);
  EXPECT_EQ(position.GetValue(), 1.0f);
  EXPECT_EQ(image->FrameOffset(), 39 * 20);
  bench.screen.Press(wv::win::MouseButton::kLeft, bench.At(15, 15));
  EXPECT_TRUE(down.GetValue());
  bench.screen.Release(wv::win::MouseButton::kLeft, bench.At(15, 15));
  EXPECT_FALSE(down.GetValue());
  // The four variables end with this function while the control stays in the bench, so its
  // observers are disconnected first.
  for (int i = 0; i < 4; ++i) observer(i)->ConnectTo(nullptr);
}

}  // namespace
}  // namespace image_controls_test
}  // namespace wvtest
