// The control bench itself, with window controls of the panel (WndControl) as the controls under
// test: a value typed into an edit reaches the patch parameter, the DSP twin and the host; a host
// change reaches the edit; a temporary editor deletes itself in its own focus-loss handler.
#include "tests/support/control_bench.h"

#include <gtest/gtest.h>

#include "panel/param_watcher.h"
#include "panel/window_control.h"
#include "shell/wv_vst.h"
#include "shell/wv_vst_editor.h"
#include "tests/support/gfx_probes.h"

namespace wvtest {
namespace control_bench_test {
namespace {

using namespace wv::win;

// An edit over the bench's parameter: shows its value text, commits on Enter.
class ParameterEdit : public WndControl<Edit>, public ParamWatcher {
 public:
  explicit ParameterEdit(generic_parameter* parameter) { SetParameter(parameter); }
  static int live;
  ~ParameterEdit() override {
    if (counted_) --live;
  }
  void Show() override {
    CreateControl(WS_VISIBLE | WS_CHILD | WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP);
    CVisualOb::Show();
    OnParameterChanged();
  }
  wv::gfx::SIZE Measure(int w, int h) override { return ClampMeasuredSize(100, 20, w, h, 0, 0); }
  void OnParameterChanged() override {
    if (GetParameter() != nullptr && IsWindow()) SetWindowText(GetParameter()->GetValueText());
  }

  bool temporary = false;
  bool counted_ = false;

 protected:
  void OnChar(unsigned ch, unsigned repeat, unsigned flags) override {
    if (ch == 13) {
      Commit();
      return;
    }
    Edit::OnChar(ch, repeat, flags);
  }
  void OnKillFocus(Window* new_focus) override {
    Edit::OnKillFocus(new_focus);
    if (!temporary) return;
    Commit();
    DeleteLater();
  }

 private:
  void Commit() {
    if (GetParameter() != nullptr) GetParameter()->SetValueFromText(GetWindowText());
  }
};
int ParameterEdit::live = 0;

void RegisterProbes() {
  RegisterBenchControl(u"Edit", [](generic_parameter* p) { return new ParameterEdit(p); });
  RegisterBenchControl(u"Temporary Edit", [](generic_parameter* p) {
    auto* edit = new ParameterEdit(p);
    edit->temporary = true;
    edit->counted_ = true;
    ++ParameterEdit::live;
    return edit;
  });
}

TEST(ControlBench, TypedValueReachesTheParameterTheEngineAndTheHost) {
  RegisterProbes();
  ControlBench bench({.datatype = BenchDatatype::kFloat, .control = u"Edit", .initial = u"0.5"});
  ASSERT_TRUE(bench.Ok());
  auto* edit = bench.ControlAs<ParameterEdit>();
  ASSERT_NE(edit, nullptr);
  bench.Blocks();
  EXPECT_FLOAT_EQ(bench.DspValue(), 0.5f);
  EXPECT_EQ(edit->GetWindowText(), u"0.5");
  bench.Idle();
  WriteSurfacePngIn(bench.Snapshot(), "controls", "bench_edit");
  EXPECT_GT(CountColor(bench.Snapshot(), bench.OnScreen(), GetControlColours().edit_face), 500)
      << "the edit window is on the screen where its panel object is";

  bench.Click(5, 5);
  bench.KeyDown(VK_CONTROL);
  bench.Key('A');
  bench.KeyUp(VK_CONTROL);
  bench.Type(u"0.25");
  bench.Key(VK_RETURN, 13);
  bench.Blocks();
  EXPECT_EQ(bench.Parameter().GetValueText(), u"0.25");
  EXPECT_FLOAT_EQ(bench.DspValue(), 0.25f);
  // The bench's float parameter spans 0..1: the host reads the value itself.
  EXPECT_NEAR(bench.HostParameter(), 0.25f, 1e-6f);
  ASSERT_FALSE(bench.automation.empty());
  EXPECT_EQ(bench.automation.back().first, 0);
  EXPECT_NEAR(bench.automation.back().second, 0.25f, 1e-6f);

  bench.SetHostParameter(0.7f);
  EXPECT_EQ(edit->GetWindowText(), u"0.7");
  bench.Blocks();
  EXPECT_NEAR(bench.DspValue(), 0.7f, 1e-5f);
  EXPECT_TRUE(bench.EngineRunning());
}

TEST(ControlBench, TemporaryEditorCommitsThenDeletesItselfOnFocusLoss) {
  RegisterProbes();
  ParameterEdit::live = 0;
  ControlBench bench(
      {.datatype = BenchDatatype::kText, .control = u"Temporary Edit", .initial = u"old"});
  ASSERT_TRUE(bench.Ok());
  ASSERT_EQ(ParameterEdit::live, 1);
  bench.Click(5, 5);
  bench.KeyDown(VK_CONTROL);
  bench.Key('A');
  bench.KeyUp(VK_CONTROL);
  bench.Type(u"new");
  bench.Locked([&] { bench.effect->Editor()->View().SetFocus(); });
  EXPECT_EQ(ParameterEdit::live, 0) << "deleted once its handler returned";
  EXPECT_EQ(bench.Host().GetControl(), nullptr);
  EXPECT_EQ(bench.Parameter().GetValueText(), u"new");
  bench.Blocks();
  EXPECT_EQ(bench.DspValueText(), u"new");
  bench.Idle();
}

}  // namespace
}  // namespace control_bench_test
}  // namespace wvtest
