// The slider and the spin control on the control bench: the thumb's place for a parameter value,
// dragging, keys and the wheel into the DSP value and the host parameter; the spin control's
// counting without a parameter, its 32-bit ranges, its buddy, its enabled state and auto-repeat.
#include "controls/slider_spin.h"

#include <gtest/gtest.h>

#include <list>
#include <string>

#include "controls/my_edit.h"
#include "shell/wv_vst.h"
#include "tests/support/control_bench.h"

namespace wvtest {
namespace slider_spin_test {
namespace {

using namespace wv::win;

// A parameter over the bench's int parameter with a range list of its own: values and the
// editable state pass through, its watchers hear what the bench parameter says.
class RangedParameter final : public generic_parameter, public Notifiable {
 public:
  RangedParameter(BenchParameter* inner, std::u16string list) : inner_(inner), list_(list) {
    inner_->Attach(this);
  }
  ~RangedParameter() override {
    // The pointer is null once the bench parameter has announced its end, so a parameter already
    // gone is not touched here.
    if (inner_ != nullptr) inner_->Detach(this);
  }
  void OnNotify(Notifier* sender, int code, void* data) override {
    // The end of the bench parameter is not passed on to the watchers. From here on the wrapper
    // stands alone: it reports an empty text, is not editable and drops writes.
    if (code == kParameterGoingAway) {
      sender->Detach(this);
      inner_ = nullptr;
      return;
    }
    Notify(code, data);
  }
  std::u16string GetReservedText() override { return {}; }
  bool IsStoredPerProgram() override { return true; }
  bool IsNameEditable() override { return false; }
  bool IsValueEditable() override { return inner_ != nullptr && inner_->IsValueEditable(); }
  std::u16string GetValueText() override {
    return inner_ != nullptr ? inner_->GetValueText() : std::u16string();
  }
  void SetValueFromText(const std::u16string& text) override {
    if (inner_ != nullptr) inner_->SetValueFromText(text);
  }
  std::u16string GetName() override { return u"Value"; }
  void SetName(const std::u16string&) override {}
  int GetDatatype() override { return DT_INT; }
  // The spin control's limits come from this list, while the value itself still comes from the
  // bench parameter.
  std::u16string GetEnumList() override { return list_; }
  std::u16string GetHint() override { return {}; }
  std::u16string GetReservedText2() override { return {}; }
  bool ReservedQuery26() override { return false; }

 private:
  BenchParameter* inner_;
  std::u16string list_;
};

// The spin control and its buddy edit side by side, the edit first (it must have its window when
// the spin control is shown).
class SpinPair : public CPaintObject {
 public:
  // A null parameter leaves both controls unbound, so that they run on their own defaults. The
  // parameter is borrowed; a caller that made one for the pair hands it over through the ranged
  // member afterwards.
  SpinPair(generic_parameter* parameter, bool buddy) {
    edit = new CMyEdit(DT_INT);
    if (parameter != nullptr) edit->SetParameter(parameter);
    spin = new CMySpinButtonCtrl();
    if (parameter != nullptr) spin->SetParameter(parameter);
    if (buddy) spin->SetBuddyEdit(edit);
    AddOwnedChild(edit);
    AddOwnedChild(spin);
  }
  // The controls are deleted in the destructor's body, before the members go. The parameter they
  // were given, held in ranged, is therefore still alive while they let go of it.
  ~SpinPair() override { DeleteOwnedChildren(); }
  it_visual_ob* NewChildIterator() override { return new it_visual_ob_list(children_); }
  void SetRect(const wv::gfx::RECT& rect) override {
    CPaintObject::SetRect(rect);
    // The places are fixed, whatever rectangle comes in: the edit covers x 0 to 60 and the spin
    // control x 60 to 78, both 20 high. The tests' clicks at x 69 rely on this: y 3 hits the up
    // arrow, y 15 the down arrow.
    edit->SetRect({0, 0, 60, 20});
    spin->SetRect({60, 0, 78, 20});
  }

  CMyEdit* edit;
  CMySpinButtonCtrl* spin;
  // Owns the wrapper that both controls point to. It stays null for the bare pair.
  std::unique_ptr<RangedParameter> ranged;

 private:
  std::list<CVisualOb*> children_;
};

// Makes the controls known to the bench by name; a test then picks one through the control option.
// The tests call this first, before they build a bench.
void RegisterSliderAndSpin() {
  RegisterBenchControl(u"Slider", [](generic_parameter* p) {
    auto* slider = new CMySliderCtrl();
    slider->SetParameter(p);
    return slider;
  });
  RegisterBenchControl(u"Bare Slider", [](generic_parameter*) { return new CMySliderCtrl(); });
  RegisterBenchControl(u"Bare Spin",
                       [](generic_parameter*) { return new SpinPair(nullptr, true); });
  for (const char16_t* list : {u"range 0,16383", u"range 0,100000"}) {
    // The list is captured as a pointer to a string literal, so it stays valid after the loop
    // ends. The name is built from it, as in "Spin range 0,16383", and the range test puts
    // together the same name.
    RegisterBenchControl(std::u16string(u"Spin ") + list, [list](generic_parameter* p) {
      // The cast relies on the bench handing its own BenchParameter to the factory.
      auto ranged = std::make_unique<RangedParameter>(static_cast<BenchParameter*>(p), list);
      auto* pair = new SpinPair(ranged.get(), true);
      // Moving the unique_ptr leaves the wrapper at its address, so the raw pointers given to the
      // controls in the constructor stay good.
      pair->ranged = std::move(ranged);
      return pair;
    });
  }
  RegisterBenchControl(u"Spin Without Buddy", [](generic_parameter* p) {
    auto ranged = std::make_unique<RangedParameter>(static_cast<BenchParameter*>(p), u"range 0,9");
    auto* pair = new SpinPair(ranged.get(), false);
    pair->ranged = std::move(ranged);
    return pair;
  });
}

ControlBench::Options SliderOptions(const char16_t* control, const char16_t* initial) {
  return {.datatype = BenchDatatype::kFloat,
          .control = control,
          .initial = initial,
          .rect = {20, 20, 50, 130}};
}

TEST(MySliderCtrl, TheThumbStandsAt100Less100TimesTheValueRoundedHalfUp) {
  RegisterSliderAndSpin();
  struct Case {
    const char16_t* value;
    int position;
  };
  // 0.125 is the rounding case: 100 - 12.5 is 87.5, which becomes 88. The ends are reversed, with
  // value 1 at position 0 and value 0 at position 100.
  for (const Case& c : {Case{u"1", 0}, Case{u"0.25", 75}, Case{u"0.125", 88}, Case{u"0", 100}}) {
    ControlBench bench(SliderOptions(u"Slider", c.value));
    ASSERT_TRUE(bench.Ok());
    auto* slider = bench.ControlAs<CMySliderCtrl>();
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->GetPos(), c.position) << std::string(c.value, c.value + 1);
    EXPECT_EQ(slider->GetRangeMax(), 100);
  }
}

TEST(MySliderCtrl, DraggingKeysAndTheWheelMoveTheDspValueAndTheHostParameter) {
  RegisterSliderAndSpin();
  ControlBench bench(SliderOptions(u"Slider", u"0.5"));
  ASSERT_TRUE(bench.Ok());
  auto* slider = bench.ControlAs<CMySliderCtrl>();
  const wv::gfx::RECT thumb = slider->GetThumbRect();
  bench.Press(15, (thumb.top + thumb.bottom) / 2);
  // Searches downwards pixel by pixel until the thumb reports 30, so the test needs no knowledge
  // of how pixels map to positions.
  for (int y = 0; y < 110 && slider->GetPos() != 30; ++y) bench.MoveTo(15, y);
  // Let go at y 0, far from the thumb: the position must still be 30 afterwards, so the release
  // itself does not move it.
  bench.Release(15, 0);
  ASSERT_EQ(slider->GetPos(), 30);
  EXPECT_EQ(Window::GetFocus(), static_cast<Window*>(slider));
  bench.Blocks();
  // Position 30 stands for (100 - 30) / 100 = 0.7.
  EXPECT_NEAR(bench.DspValue(), 0.7f, 1e-6f);
  EXPECT_NEAR(bench.HostParameter(), 0.7f, 1e-6f);

  // The window has the focus from the press: each key and notch steps once.
  struct Step {
    int key;  // 0: a wheel notch towards the user
    float value;
  };
  // The steps build on one another from 0.7: down to 0.69, up to 0.7, a page of 20 positions down
  // to 0.5, a page up to 0.7, and the wheel notch to 0.69.
  for (const Step& s : {Step{VK_DOWN, 0.69f}, Step{VK_UP, 0.7f}, Step{VK_NEXT, 0.5f},
                        Step{VK_PRIOR, 0.7f}, Step{0, 0.69f}}) {
    bench.Parameter().grabs.clear();
    if (s.key != 0) {
      bench.Key(s.key);
    } else {
      bench.Locked([&] { bench.screen.Wheel(-1, bench.At(15, 50)); });
      EXPECT_EQ(bench.Parameter().grabs, (std::vector<bool>{true, false}))
          << "a notch is an edit of its own";
    }
    bench.Blocks();
    EXPECT_NEAR(bench.DspValue(), s.value, 1e-6f) << s.key;
  }
  // At the top a notch away from the user moves nothing and is no edit.
  bench.Key(VK_HOME);
  // Cleared after the Home key, so that an edit made by the key is not counted against the wheel.
  bench.Parameter().grabs.clear();
  bench.Locked([&] { bench.screen.Wheel(1, bench.At(15, 50)); });
  EXPECT_EQ(slider->GetPos(), 0);
  EXPECT_TRUE(bench.Parameter().grabs.empty());
  // A host change moves the thumb.
  bench.SetHostParameter(0.25f);
  EXPECT_EQ(slider->GetPos(), 75);
}

TEST(MySliderCtrl, WithoutAParameterItMovesAndChangesNothing) {
  RegisterSliderAndSpin();
  ControlBench bench(SliderOptions(u"Bare Slider", u"0.5"));
  ASSERT_TRUE(bench.Ok());
  auto* slider = bench.ControlAs<CMySliderCtrl>();
  const int writes = bench.Parameter().writes;
  // The click comes first to give the slider the focus, without which the Home key would not reach
  // it.
  bench.Click(15, 100);
  bench.Key(VK_HOME);
  EXPECT_EQ(slider->GetPos(), 0);
  bench.Blocks();
  EXPECT_EQ(bench.Parameter().writes, writes);
  EXPECT_NEAR(bench.DspValue(), 0.5f, 1e-6f);
}

// ----- The spin control -----

TEST(MySpinButtonCtrl, WithoutAParameterItCounts1To128From1) {
  RegisterSliderAndSpin();
  // The bench parameter starts at 5 but the pair is not bound to it; a spin control showing 5 here
  // would have picked it up wrongly.
  ControlBench bench({.datatype = BenchDatatype::kInt, .control = u"Bare Spin", .initial = u"5"});
  ASSERT_TRUE(bench.Ok());
  auto* pair = bench.ControlAs<SpinPair>();
  ASSERT_NE(pair, nullptr);
  const int writes = bench.Parameter().writes;
  EXPECT_EQ(pair->spin->GetPos32(), 1);
  EXPECT_EQ(pair->edit->GetWindowText(), u"1");
  bench.Click(5, 5);  // the buddy takes the keys
  // From 1 to 128 takes 127 steps, so the last 3 of the 130 presses check that the count stops at
  // the end and does not wrap. The way down does the same.
  for (int i = 0; i < 130; ++i) bench.Key(VK_UP);
  EXPECT_EQ(pair->spin->GetPos32(), 128);
  EXPECT_EQ(pair->edit->GetWindowText(), u"128");
  for (int i = 0; i < 130; ++i) bench.Key(VK_DOWN);
  EXPECT_EQ(pair->spin->GetPos32(), 1);
  EXPECT_EQ(bench.Parameter().writes, writes);
}

TEST(MySpinButtonCtrl, StepsWithinRangesBeyond16BitsAndCommitsThroughItsBuddy) {
  RegisterSliderAndSpin();
  struct Case {
    const char16_t* list;
    const char16_t* start;
    std::u16string top;
  };
  // Both cases start one below the top, so a single click reaches the end. 100000 does not fit in
  // 16 bits, so a position cut to that size would show up.
  for (const Case& c :
       {Case{u"range 0,16383", u"16382", u"16383"}, Case{u"range 0,100000", u"99999", u"100000"}}) {
    SCOPED_TRACE(std::string(c.top.begin(), c.top.end()));
    ControlBench bench({.datatype = BenchDatatype::kInt,
                        .control = std::u16string(u"Spin ") + c.list,
                        .initial = c.start});
    ASSERT_TRUE(bench.Ok());
    auto* pair = bench.ControlAs<SpinPair>();
    ASSERT_NE(pair, nullptr);
    int lower = 0;
    int upper = 0;
    pair->spin->GetRange32(&lower, &upper);
    EXPECT_EQ(upper, std::stoi(std::string(c.top.begin(), c.top.end())));
    // Shown again: Show leaves the new window's position alone.
    bench.Locked([&] {
      pair->spin->Hide();
      pair->spin->Show();
    });
    // The spin control's position and its buddy's text differ on purpose at this point: 0 against
    // the starting value.
    EXPECT_EQ(pair->spin->GetPos32(), 0) << "Show leaves the position";
    EXPECT_EQ(pair->edit->GetWindowText(), c.start) << "the buddy shows the value";
    // The next change of the parameter places it.
    bench.Locked([&] { bench.Parameter().SetValueFromText(c.start); });
    // The value written is the one already held, so the wrapper's notice is raised by hand instead
    // of counting on the write to announce a change.
    bench.Locked([&] { pair->ranged->NotifyValueChanged(); });
    EXPECT_EQ(pair->edit->GetWindowText(), c.start);
    const std::u16string start = c.start;
    EXPECT_EQ(pair->spin->GetPos32(), std::stoi(std::string(start.begin(), start.end())));
    const wv::gfx::POINT up{60 + 9, 3};
    bench.Click(up.x, up.y);
    bench.Blocks();
    EXPECT_EQ(bench.DspValueText(), c.top);
    // Counted after the first click has been committed, so a write by the second click would show.
    const int writes = bench.Parameter().writes;
    bench.Click(up.x, up.y);  // at the top: nothing
    EXPECT_EQ(bench.Parameter().writes, writes);
    EXPECT_EQ(pair->edit->GetWindowText(), c.top);
  }
}

TEST(MySpinButtonCtrl, NoBuddyNoChangeNotification38DisablesAndHeldArrowsRepeatByTheClock) {
  RegisterSliderAndSpin();
  ControlBench bench(
      {.datatype = BenchDatatype::kInt, .control = u"Spin Without Buddy", .initial = u"3"});
  ASSERT_TRUE(bench.Ok());
  auto* pair = bench.ControlAs<SpinPair>();
  // Places the position at the parameter's 3 before the arrows are tried.
  bench.Locked([&] { pair->ranged->NotifyValueChanged(); });
  EXPECT_EQ(pair->spin->GetPos32(), 3);
  const int writes = bench.Parameter().writes;
  bench.Click(69, 3);
  EXPECT_EQ(pair->spin->GetPos32(), 4);
  bench.Blocks();
  EXPECT_EQ(bench.Parameter().writes, writes) << "no buddy, nothing committed";
  EXPECT_EQ(bench.DspValueText(), u"3");

  // The spin control watches the wrapper and not the bench parameter, so this also checks that the
  // wrapper passes the change on.
  bench.Locked([&] { bench.Parameter().SetEditable(false); });
  EXPECT_FALSE(pair->spin->IsWindowEnabled());
  bench.Locked([&] { bench.Parameter().SetEditable(true); });
  EXPECT_TRUE(pair->spin->IsWindowEnabled());

  // Held on the down arrow: a step, then one at 400 ms, then every 100 ms, to the lower end.
  bench.Press(69, 15);
  // The press steps at once, from 4 to 3, before the clock moves.
  EXPECT_EQ(pair->spin->GetPos32(), 3);
  // The clock is moved by hand and Idle lets the control look at it: nothing at 399 ms, the first
  // repeat at 400.
  bench.clock.now += 399;
  bench.Idle();
  EXPECT_EQ(pair->spin->GetPos32(), 3);
  bench.clock.now += 1;
  bench.Idle();
  EXPECT_EQ(pair->spin->GetPos32(), 2);
  // Two of the five repeats go from 2 to 0; the other three check that a held arrow stops at the
  // lower end.
  for (int i = 0; i < 5; ++i) {
    bench.clock.now += 100;
    bench.Idle();
  }
  EXPECT_EQ(pair->spin->GetPos32(), 0);
  bench.Release(69, 15);
}

}  // namespace
}  // namespace slider_spin_test
}  // namespace wvtest
