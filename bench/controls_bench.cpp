// Controls: a keystroke in an edit window with its repaint, a push button's press and a track-bar
// drag step into the GUI-to-DSP queue of a running effect, a text label painted, a drop-down's
// list opened and a list filled.
#include <benchmark/benchmark.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench/bar_effect.h"
#include "controls/drop_lists.h"
#include "controls/my_button.h"
#include "controls/slider_spin.h"
#include "document/generic_parameter.h"
#include "panel/text_label.h"
#include "platform/gfx/device_context.h"
#include "platform/window/controls.h"
#include "platform/window/headless.h"
#include "platform/window/input.h"
#include "platform/window/top_level.h"
#include "shell/wv_vst.h"
#include "shell/wv_vst_editor.h"
#include "tests/shell/panel_designs.h"
#include "tests/support/test_bar.h"
#include "values/gui_pin_typed.h"

namespace controls_bench {
namespace {

using wvbench::BarEffect;

namespace vst = wv::vst2;
using namespace wv::win;

// A 40-character edit with the focus on a headless screen; each iteration types a character and
// deletes it again, each keystroke followed by the pump that paints: the time per iteration is
// two keystrokes with their repaints (target under 100 us each).
void BM_EditKeystrokeWithRepaint40Characters(benchmark::State& state) {
  HeadlessScreen screen({400, 200});
  auto top = TopLevel::OpenHeadless(screen, {0, 0}, {400, 200});
  Window parent;
  parent.Create(*top, WS_VISIBLE, {0, 0, 400, 200}, wv::gfx::Brush(0xFFFFFF));
  Edit edit;
  edit.Create(parent, WS_VISIBLE | WS_CHILD | WS_BORDER | ES_AUTOHSCROLL, {10, 10, 310, 34}, 1);
  edit.SetWindowText(u"The quick brown fox jumps over the lazy");
  screen.Click(MouseButton::kLeft, {300, 20});  // the top-level takes the keyboard, caret at end
  screen.Pump();
  if (edit.GetWindowTextLength() != 39 || Window::GetFocus() != &edit) {
    state.SkipWithError("the edit did not take the focus");
    return;
  }
  for (auto _ : state) {
    screen.Key('G', u'g');
    top->Pump();
    screen.Key(VK_BACK);
    top->Pump();
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_EditKeystrokeWithRepaint40Characters);

// The "Test Bar"'s "Level" pin seen as a design parameter: a position sets the level.
class LevelParameter final : public generic_parameter {
 public:
  explicit LevelParameter(GuiPinIn<float>* pin) : pin_(pin) {}
  std::u16string GetReservedText() override { return {}; }
  bool IsStoredPerProgram() override { return true; }
  bool IsNameEditable() override { return false; }
  bool IsValueEditable() override { return true; }
  std::u16string GetValueText() override { return {}; }
  void SetValueFromText(const std::u16string&) override {}
  void SetNormalised(float position) override { pin_->SetValue(position); }
  std::u16string GetName() override { return u"Level"; }
  void SetName(const std::u16string&) override {}
  int GetDatatype() override { return DT_FLOAT; }
  std::u16string GetEnumList() override { return {}; }
  std::u16string GetHint() override { return {}; }
  std::u16string GetReservedText2() override { return {}; }
  bool ReservedQuery26() override { return false; }

 private:
  GuiPinIn<float>* pin_;
};

// A running effect of one "Test Bar" whose level a CMyButton drives: each iteration is a press
// and a release, each through the patch parameter into the GUI-to-DSP queue (target under 20 us
// each). The queue is sent and served by a block every 64 iterations, outside the timing.
void BM_ButtonPressIntoTheGuiToDspQueue(benchmark::State& state) {
  BarEffect bar;
  WvVst* effect = bar.effect;
  GuiPinIn<float>* pin = bar.pin;
  if (pin == nullptr) {
    state.SkipWithError("no bar");
  } else {
    LevelParameter parameter(pin);
    CMyButton button;
    button.SetParameter(&parameter);
    std::int64_t n = 0;
    for (auto _ : state) {
      std::lock_guard gui(effect->App().GuiLock());
      button.Press();
      button.Release();
      if (++n % 64 == 0) {
        state.PauseTiming();
        bar.ServeQueue();
        state.ResumeTiming();
      }
    }
    state.SetItemsProcessed(state.iterations() * 2);
    button.SetParameter(nullptr);
  }
}
BENCHMARK(BM_ButtonPressIntoTheGuiToDspQueue);

// A 200 x 20 opaque label with a 24-character text painted into a surface (target under 50 us).
void BM_Label200x20Paint(benchmark::State& state) {
  CMyTextLabel label(u"Cutoff frequency 440 Hz", {0, 0, 200, 20});
  wv::gfx::Surface surface(200, 20);
  wv::gfx::DeviceContext dc(&surface);
  for (auto _ : state) {
    label.Paint(dc);
    benchmark::DoNotOptimize(surface.Row(10));
  }
}
BENCHMARK(BM_Label200x20Paint);

// A running effect of one "Test Bar" whose level a CMySliderCtrl beside it drives: each iteration
// moves the held thumb by a pixel, a new position through the patch parameter into the GUI-to-DSP
// queue (target under 20 us). The queue is sent and served every 64 iterations, outside the
// timing.
void BM_TrackBarDragStepIntoTheGuiToDspQueue(benchmark::State& state) {
  BarEffect bar;
  WvVst* effect = bar.effect;
  GuiPinIn<float>* pin = bar.pin;
  CVisualOb* group = bar.bar != nullptr ? bar.bar->GetParent() : nullptr;
  if (pin == nullptr || group == nullptr) {
    state.SkipWithError("no bar");
  } else {
    LevelParameter parameter(pin);
    auto* slider = new CMySliderCtrl();
    {
      std::lock_guard gui(effect->App().GuiLock());
      slider->SetParameter(&parameter);
      slider->SetRect({300, 20, 330, 240});
      group->AddOwnedChild(slider);
      slider->Show();
    }
    const wv::gfx::RECT thumb = slider->GetThumbRect();
    const POINT held = slider->ClientToScreen({15, (thumb.top + thumb.bottom) / 2});
    {
      std::lock_guard gui(effect->App().GuiLock());
      bar.screen.Press(MouseButton::kLeft, held);
    }
    if (!slider->IsDragging()) state.SkipWithError("the thumb was not taken");
    std::int64_t n = 0;
    for (auto _ : state) {
      std::lock_guard gui(effect->App().GuiLock());
      // Up and down 100 px a pixel at a time: every move is a new position.
      const int step = static_cast<int>(n % 200);
      bar.screen.MoveTo({held.x, held.y - (step < 100 ? step : 200 - step)});
      if (++n % 64 == 0) {
        state.PauseTiming();
        bar.ServeQueue();
        state.ResumeTiming();
      }
    }
    std::lock_guard gui(effect->App().GuiLock());
    bar.screen.Release(MouseButton::kLeft, held);
    slider->SetParameter(nullptr);
  }
}
BENCHMARK(BM_TrackBarDragStepIntoTheGuiToDspQueue);

// A drop-down list of 128 items on a headless screen: each iteration opens its list (laid out,
// drawn, shown as a popup) and closes it again (target under 2 ms to open).
void BM_DropDownOpen128Items(benchmark::State& state) {
  HeadlessScreen screen({400, 300});
  auto top = TopLevel::OpenHeadless(screen, {0, 0}, {400, 300});
  Window parent;
  parent.Create(*top, WS_VISIBLE, {0, 0, 400, 300}, wv::gfx::Brush(0xFFFFFF));
  ComboBox box;
  box.Create(parent, WS_VISIBLE | WS_CHILD | CBS_DROPDOWNLIST, {10, 10, 160, 32}, 33);
  for (int i = 0; i < 128; ++i) box.AddString(u"Item " + std::u16string(1, u'A' + i % 26));
  box.SetCurSel(64);
  for (auto _ : state) {
    box.ShowDropDown(true);
    box.ShowDropDown(false);
  }
  if (box.GetCount() != 128) state.SkipWithError("not filled");
}
BENCHMARK(BM_DropDownOpen128Items);

// A drop-down list filled from "range 0,16383": 16,384 items listed with their values (target
// under 20 ms).
void BM_DropDownFill16384Items(benchmark::State& state) {
  CMyCombobox box;
  for (auto _ : state) {
    box.FillFromEnumList(u"range 0,16383");
    benchmark::DoNotOptimize(box.GetCount());
  }
  if (box.GetCount() != 16384) state.SkipWithError("not filled");
}
BENCHMARK(BM_DropDownFill16384Items)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace controls_bench
