// The control modules' design objects: "Slider" (Ctl_Slider), built from designs on the panel
// bench and driven end to end in the plug-in (the knob, the host and the run-time module).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "controls/image_controls.h"
#include "controls/my_button.h"
#include "controls/my_edit.h"
#include "controls/slider_module.h"
#include "controls/slider_spin.h"
#include "document/plug.h"
#include "engine/module_registry.h"
#include "engine/ug_base.h"
#include "engine/uplug.h"
#include "modules/built_in_modules.h"
#include "modules/utility/ug_slider.h"
#include "panel/groups.h"
#include "platform/text/wide_string.h"
#include "platform/window/input.h"
#include "platform/window/top_level.h"
#include "shell/wv_vst.h"
#include "shell/wv_vst_editor.h"
#include "tests/shell/panel_designs.h"
#include "tests/support/gfx_probes.h"
#include "tests/support/panel_bench.h"
#include "tests/support/test_skin.h"

namespace wvtest {
namespace control_modules_test {
namespace {

namespace win = wv::win;
namespace vst = wv::vst2;
using wv::gfx::RECT;

// The plug positions of "Slider" in the design writer's plug list.
enum SliderPlug { kLoValue = 7, kHiValue = 8, kAppearance = 9, kShowReadout = 10, kShowTitle = 11 };

// Observes a notifier's codes.
struct Watcher : Notifiable {
  void OnNotify(Notifier*, int code, void*) override { codes.push_back(code); }
  std::vector<int> codes;
};

// ----- The plug-in rig: a design from bytes, the engine running, the editor open headless -----

std::mutex g_reports_mutex;
std::vector<std::pair<int, float>>* g_reports = nullptr;

std::intptr_t Host(vst::AEffect*, std::int32_t opcode, std::int32_t index, std::intptr_t, void*,
                   float opt) {
  if (opcode == vst::audioMasterAutomate) {
    std::lock_guard lock(g_reports_mutex);
    if (g_reports != nullptr) g_reports->emplace_back(index, opt);
  }
  return opcode == vst::audioMasterVersion ? 2400 : 0;
}

class PluginRig {
 public:
  explicit PluginRig(const std::vector<std::uint8_t>& design) {
    RegisterPluginTypes();
    {
      std::lock_guard lock(g_reports_mutex);
      g_reports = &automation;
    }
    win::SetClock(&clock);
    InstallPanelDesignViews().Parts() = StandardDesignViewParts();
    wv_vst_editor::SetTopLevelOpener([this](std::uint64_t, wv::gfx::SIZE size, std::string*) {
      return win::TopLevel::OpenHeadless(screen, {10, 10}, size);
    });
    bool failed = true;
    effect = new WvVst(&Host, {.plugin_path = {}, .bytes = design, .complete = {}}, failed);
    if (failed) return;
    a = effect->GetAEffect();
    // The effect handed the skin manager its own data folder: the test skin's goes back.
    UseTestSkin();
    a->dispatcher(a, vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
    a->dispatcher(a, vst::effSetBlockSize, 0, 64, nullptr, 0.0f);
    a->dispatcher(a, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
    opened = a->dispatcher(a, vst::effEditOpen, 0, 0, reinterpret_cast<void*>(1), 0.0f) == 1;
    Idle();
    Blocks();
    automation.clear();
  }
  ~PluginRig() {
    if (a != nullptr) a->dispatcher(a, vst::effClose, 0, 0, nullptr, 0.0f);
    wv_vst_editor::SetTopLevelOpener({});
    win::SetClock(nullptr);
    std::lock_guard lock(g_reports_mutex);
    g_reports = nullptr;
  }
  PluginRig(const PluginRig&) = delete;
  PluginRig& operator=(const PluginRig&) = delete;

  bool Ok() const { return a != nullptr && opened; }
  void Locked(const std::function<void()>& f) {
    std::lock_guard gui(effect->App().GuiLock());
    f();
  }
  void Idle() { a->dispatcher(a, vst::effEditIdle, 0, 0, nullptr, 0.0f); }
  // An idle pass, host blocks of 64 frames, another pass; `last` gets output 0's last block.
  void Blocks(int count = 8) {
    effect->App().OnIdle();
    std::vector<float> silence(64), out0(64), out1(64);
    float* ins[] = {silence.data(), silence.data()};
    float* outs[] = {out0.data(), out1.data()};
    for (int i = 0; i < count; ++i) a->processReplacing(a, ins, outs, 64);
    effect->App().OnIdle();
  }
  float HostParameter(int index = 0) { return a->getParameter(a, index); }
  void SetHostParameter(float value, int index = 0) {
    Locked([&] { a->setParameter(a, index, value); });
  }
  template <typename T>
  std::vector<T*> Find() {
    std::vector<T*> found;
    Locked([&] { found = panel_designs::Find<T>(&effect->Editor()->View()); });
    return found;
  }
  // The control's centre on the screen.
  wv::gfx::POINT CentreOf(CVisualOb* control) {
    wv::gfx::POINT p;
    Locked([&] {
      const RECT r = control->GetRect();
      p = control->LocalToScreen(r.Width() / 2, r.Height() / 2);
    });
    return p;
  }
  void Press(wv::gfx::POINT p) {
    Locked([&] { screen.Press(win::MouseButton::kLeft, p); });
  }
  void MoveTo(wv::gfx::POINT p) {
    Locked([&] { screen.MoveTo(p); });
  }
  void Release(wv::gfx::POINT p) {
    Locked([&] { screen.Release(win::MouseButton::kLeft, p); });
    clock.now += 1000;
  }
  void Click(wv::gfx::POINT p) {
    Locked([&] { screen.Click(win::MouseButton::kLeft, p); });
    clock.now += 1000;
  }
  // Ctrl+A, the characters one by one (digits and '.'), then Enter.
  void TypeAndEnter(std::u16string_view text) {
    Locked([&] {
      screen.KeyDown(win::VK_CONTROL);
      screen.Key('A');
      screen.KeyUp(win::VK_CONTROL);
    });
    for (char16_t c : text) {
      const int key = c == u'.' ? win::VK_OEM_PERIOD : c;
      Locked([&] { screen.Key(key, c); });
    }
    Locked([&] { screen.Key(win::VK_RETURN, 13); });
  }
  wv::gfx::Surface Snapshot() {
    wv::gfx::Surface s;
    Locked([&] { s = screen.Snapshot(); });
    return s;
  }

  PanelClock clock;
  win::HeadlessScreen screen{{700, 400}};
  WvVst* effect = nullptr;
  vst::AEffect* a = nullptr;
  bool opened = false;
  std::vector<std::pair<int, float>> automation;
};

// The last sample a run-time module wrote on its output pin `pin` (the last block's).
float LastOutput(PluginRig& rig, CUG* module, int pin) {
  float value = NAN;
  rig.Locked([&] {
    ug_base* dsp = module->GetDspObject();
    UPlug* out = dsp != nullptr ? dsp->FindPlugById(pin) : nullptr;
    if (out != nullptr && out->GetSamplePtr() != nullptr) value = out->GetSamplePtr()[63];
  });
  return value;
}

// The design object that built `part`: the nearest owner up the tree that is a T.
template <typename T>
T* OwnerOf(PluginRig& rig, CVisualOb* part) {
  T* found = nullptr;
  rig.Locked([&] {
    for (CVisualOb* o = part; o != nullptr && found == nullptr; o = o->GetParent())
      found = dynamic_cast<T*>(o->GetOwner());
  });
  return found;
}

std::vector<std::uint8_t> SliderDesign(const std::u16string& appearance,
                                       const std::u16string& readout = u"1") {
  RegisterPluginTypes();
  panel_designs::Writer d;
  return d.Design({d.Panel(u"Slider", u"Level",
                           {{kAppearance, appearance}, {kShowReadout, readout}, {kShowTitle, u"0"}},
                           {20, 20, 120, 120}, "Ctl_Slider")});
}

// ----- Slider: the builds -----

class SliderModule : public ::testing::Test {
 protected:
  void SetUp() override {
    UseTestSkin();
    RegisterBuiltInModulesInto(types, {});
  }
  // A slider of the registered type, its plug values set and its GUI values made.
  std::unique_ptr<Ctl_Slider> Make(const std::u16string& appearance, const std::u16string& readout) {
    auto slider = std::make_unique<Ctl_Slider>(types.FindModule(u"Slider"));
    slider->Initialise(false);
    if (!appearance.empty()) slider->FindPlugByName(u"Appearance")->SetDefaultValue(appearance);
    if (!readout.empty()) slider->FindPlugByName(u"Show Readout")->SetDefaultValue(readout);
    return slider;
  }
  void Range(Ctl_Slider& slider, float lo, float hi, float value) {
    auto* v = dynamic_cast<variable_base<float, MetaData_ranged<float>>*>(
        slider.FindPlugById(Ctl_Slider::kPatchValuePin)->GetGuiValue());
    ASSERT_NE(v, nullptr);
    v->GetMetaData()->SetMinimum(lo);
    v->GetMetaData()->SetMaximum(hi);
    v->SetValueSilent(value);
  }
  ModuleDatabase types;
};

// What one build made: the kinds of the stacked parts, top to bottom.
struct Parts {
  std::vector<std::string> kinds;
  std::u16string image;
  bool latching = false;
};

Parts Describe(CVisualOb* group) {
  Parts parts;
  std::unique_ptr<it_visual_ob> it(group->NewChildIterator());
  for (it->First(); !it->IsDone(); it->Next()) {
    CVisualOb* part = it->CurrentItem();
    if (auto* image = dynamic_cast<CMyBmpCtrl3*>(part)) {
      parts.kinds.push_back("image");
      parts.image = image->FilenamePin().GetValue();
      parts.latching = image->latching;
    } else if (dynamic_cast<CMySliderCtrl*>(part) != nullptr) {
      parts.kinds.push_back("slider");
    } else if (dynamic_cast<CMyButton*>(part) != nullptr) {
      parts.kinds.push_back("button");
    } else if (auto* edit = dynamic_cast<CMyEdit*>(part)) {
      parts.kinds.push_back("edit");
      EXPECT_EQ(edit->GetTabIndex(), 2);
    } else {
      parts.kinds.push_back("other");
    }
  }
  return parts;
}

TEST_F(SliderModule, EachAppearanceBuildsItsControlAndTheReadout) {
  struct Case {
    const char16_t* appearance;
    const char* control;  // "" none
    const char16_t* image;
    bool latching;
  };
  const Case cases[] = {
      {u"-1", "", u"", false},          {u"0", "slider", u"", false},
      {u"1", "image", u"vslider_med", false}, {u"2", "image", u"hslider_med", false},
      {u"3", "image", u"knob_med", false},    {u"4", "image", u"button", false},
      {u"5", "image", u"button", true},       {u"6", "button", u"", false},
      {u"7", "image", u"knob_sm", false},     {u"8", "image", u"button_sm", false},
      {u"9", "image", u"button_sm", true},    {u"10", "", u"", false},
      {u"65539", "image", u"knob_med", false},  // only the low 16 bits count
      {u"Knob", "slider", u"", false},          // not a number: the plain slider
  };
  for (const Case& c : cases) {
    for (const char16_t* readout : {u"1", u"0"}) {
      SCOPED_TRACE(wv::Narrow(std::u16string(c.appearance) + u" readout " + readout));
      std::unique_ptr<Ctl_Slider> slider = Make(c.appearance, readout);
      CGroupStack parent;
      slider->CreatePanelGui(&parent, nullptr);
      ASSERT_EQ(parent.Items().size(), 1u);
      auto* group = dynamic_cast<CGroupStack*>(parent.Items()[0].child);
      ASSERT_NE(group, nullptr);
      EXPECT_TRUE(group->TestFlags(VO_OWNED | VO_HINT_FROM_PARENT | VO_CENTER_H));
      std::vector<std::string> expected;
      if (*c.control != 0) expected.push_back(c.control);
      if (readout == std::u16string(u"1")) expected.push_back("edit");
      const Parts parts = Describe(group);
      EXPECT_EQ(parts.kinds, expected);
      EXPECT_EQ(parts.image, c.image);
      EXPECT_EQ(parts.latching, c.latching);
      parent.DeleteOwnedChildren();
    }
  }
}

TEST_F(SliderModule, WithoutItsPlugsTheSliderIsPlainWithTheReadout) {
  Ctl_Slider slider;  // as loading makes it: no type, no plugs
  CGroupStack parent;
  slider.CreatePanelGui(&parent, nullptr);
  ASSERT_EQ(parent.Items().size(), 1u);
  EXPECT_EQ(Describe(parent.Items()[0].child).kinds,
            (std::vector<std::string>{"slider", "edit"}));
  parent.DeleteOwnedChildren();
  EXPECT_EQ(slider.GetFloatValue(-1), 0.0f);
  EXPECT_TRUE(slider.IsPanelControl());
  EXPECT_EQ(slider.GetDatatype(), DT_DOUBLE);
}

TEST_F(SliderModule, ButtonsSnapToTheNearerBound) {
  struct Case {
    const char16_t* appearance;
    float value;
    float read;
  };
  const Case cases[] = {
      {u"4", 6, 10}, {u"5", 6, 10}, {u"6", 6, 10}, {u"8", 6, 10}, {u"9", 6, 10},
      {u"7", 6, 6},  {u"3", 6, 6},  {u"4", 5, 10}, {u"8", 4, 0},  {u"9", 5, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(wv::Narrow(c.appearance));
    std::unique_ptr<Ctl_Slider> slider = Make(c.appearance, u"1");
    Range(*slider, 0, 10, c.value);
    EXPECT_EQ(slider->GetFloatValue(-1), c.read);
  }
}

TEST_F(SliderModule, PositionsAndTexts) {
  std::unique_ptr<Ctl_Slider> slider = Make(u"3", u"1");
  Range(*slider, 0, 10, 2.5f);
  EXPECT_FLOAT_EQ(slider->GetNormalised(), 0.25f);
  EXPECT_EQ(slider->GetTextAt(0.5f), u"5.000");
  EXPECT_EQ(slider->GetValueText(-1), u"2.50");
  Range(*slider, 0, 10, 12);
  EXPECT_EQ(slider->GetNormalised(), 1.0f);
  Range(*slider, 0, 10, -3);
  EXPECT_EQ(slider->GetNormalised(), 0.0f);
  // Equal bounds: 1 at or above them, 0 below.
  for (const auto& [value, position] :
       std::vector<std::pair<float, float>>{{4, 1}, {5, 1}, {3, 0}, {NAN, 1}}) {
    Range(*slider, 4, 4, value);
    EXPECT_EQ(slider->GetNormalised(), position) << value;
  }
  // A position sets the value over the range and tells the watchers (31, data 0).
  Range(*slider, 0, 10, 0);
  Watcher watcher;
  slider->generic_parameter::Attach(&watcher);
  slider->SetNormalised(0.75f);
  EXPECT_EQ(slider->GetFloatValue(-1), 7.5f);
  slider->SetValueFromText(-1, u"3.25");
  EXPECT_EQ(slider->GetFloatValue(-1), 3.25f);
  EXPECT_EQ(watcher.codes, (std::vector<int>{31, 31}));
  slider->generic_parameter::Detach(&watcher);

  FeatureInfo info;
  ASSERT_TRUE(slider->GetFeatureInfo(0, &info));
  EXPECT_EQ(info.name, u"Short Name");
  EXPECT_EQ(info.datatype, DT_TEXT);
  EXPECT_EQ(info.flags, 0);
  EXPECT_NE(info.feature, nullptr);
  EXPECT_FALSE(slider->GetFeatureInfo(1, &info));
}

// ----- Slider: end to end -----

TEST(SliderPlugin, AKnobDragReachesTheHostAndTheModuleAndTheHostMovesTheKnob) {
  PluginRig rig(SliderDesign(u"3"));
  ASSERT_TRUE(rig.Ok());
  const auto sliders = rig.Find<CMyBmpCtrl3>();
  ASSERT_EQ(sliders.size(), 1u);
  CMyBmpCtrl3* knob = sliders[0];
  CUG* module = OwnerOf<Ctl_Slider>(rig, knob);
  ASSERT_NE(module, nullptr);
  const float start = rig.HostParameter();

  const wv::gfx::POINT c = rig.CentreOf(knob);
  rig.Press(c);
  rig.MoveTo({c.x, c.y - 5});
  rig.MoveTo({c.x, c.y - 10});
  rig.Release({c.x, c.y - 10});
  rig.Blocks(40);
  EXPECT_NEAR(rig.HostParameter() - start, 0.05f, 1e-5f);
  ASSERT_FALSE(rig.automation.empty()) << "the host heard it as automation";
  EXPECT_NEAR(rig.automation.back().second - start, 0.05f, 1e-5f);
  EXPECT_NEAR(LastOutput(rig, module, 6), SliderValue(0.5f + 10.0f * start), 1e-5f);

  rig.SetHostParameter(0.25f);
  rig.Blocks(40);
  rig.Idle();
  EXPECT_FLOAT_EQ(knob->Position(), 0.25f);
  EXPECT_EQ(ColorAt(rig.Snapshot(), rig.CentreOf(knob).x, rig.CentreOf(knob).y),
            TestSkinColour(u"knob_med", 16));
  EXPECT_NEAR(LastOutput(rig, module, 6), 0.25f, 1e-5f) << "2.5 V";
  WriteSurfacePngIn(rig.Snapshot(), "controls", "slider_knob");
}

// The plain slider and the readout edit both ways: a typed value reaches the host and the module,
// a host value shows in both.
TEST(SliderPlugin, ThePlainSliderAndTheReadoutBothWays) {
  PluginRig rig(SliderDesign(u"0"));
  ASSERT_TRUE(rig.Ok());
  const auto sliders = rig.Find<CMySliderCtrl>();
  const auto edits = rig.Find<CMyEdit>();
  ASSERT_EQ(sliders.size(), 1u);
  ASSERT_EQ(edits.size(), 1u);
  CUG* module = OwnerOf<Ctl_Slider>(rig, sliders[0]);
  ASSERT_NE(module, nullptr);

  rig.Click(rig.CentreOf(edits[0]));
  rig.TypeAndEnter(u"7.5");
  rig.Blocks(40);
  EXPECT_NEAR(rig.HostParameter(), 0.75f, 1e-5f);
  EXPECT_NEAR(LastOutput(rig, module, 6), 0.75f, 1e-5f);
  rig.Locked([&] { EXPECT_EQ(sliders[0]->GetPos(), 25); });

  rig.SetHostParameter(0.4f);
  rig.Blocks(40);
  rig.Idle();
  rig.Locked([&] {
    EXPECT_EQ(edits[0]->GetWindowText(), u"4.00");
    EXPECT_EQ(sliders[0]->GetPos(), 60);
  });
  EXPECT_NEAR(LastOutput(rig, module, 6), 0.4f, 1e-5f);
}

// A held plain button gives the maximum (10 V), released the minimum.
TEST(SliderPlugin, APlainButtonHeldGivesTheMaximum) {
  PluginRig rig(SliderDesign(u"6", u"0"));
  ASSERT_TRUE(rig.Ok());
  const auto buttons = rig.Find<CMyButton>();
  ASSERT_EQ(buttons.size(), 1u);
  CUG* module = OwnerOf<Ctl_Slider>(rig, buttons[0]);
  ASSERT_NE(module, nullptr);
  const wv::gfx::POINT c = rig.CentreOf(buttons[0]);
  rig.Press(c);
  rig.Blocks();
  EXPECT_EQ(rig.HostParameter(), 1.0f);
  EXPECT_EQ(LastOutput(rig, module, 6), 1.0f);
  rig.Release(c);
  rig.Blocks();
  EXPECT_EQ(rig.HostParameter(), 0.0f);
  EXPECT_EQ(LastOutput(rig, module, 6), 0.0f);
}

}  // namespace
}  // namespace control_modules_test
}  // namespace wvtest
