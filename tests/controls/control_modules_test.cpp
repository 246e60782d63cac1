// The control modules' design objects: "Slider" (Ctl_Slider), built from designs on the panel
// bench and driven end to end in the plug-in (the knob, the host and the run-time module).
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "controls/bmp_ctrl.h"
#include "controls/browse_button.h"
#include "controls/control_mapper.h"
#include "controls/drop_lists.h"
#include "controls/image_controls.h"
#include "controls/list_selector.h"
#include "controls/meter_modules.h"
#include "controls/multi_line.h"
#include "controls/my_button.h"
#include "controls/my_edit.h"
#include "controls/register_controls.h"
#include "controls/slider_module.h"
#include "controls/slider_spin.h"
#include "controls/text_module.h"
#include "document/container.h"
#include "document/design_tree.h"
#include "document/file_version.h"
#include "document/plug.h"
#include "engine/module_registry.h"
#include "engine/ug_base.h"
#include "engine/uplug.h"
#include "modules/built_in_modules.h"
#include "modules/controls/ug_slider.h"
#include "panel/groups.h"
#include "panel/skin.h"
#include "panel/text_label.h"
#include "patch/patch_manager.h"
#include "patch/patch_parameter.h"
#include "platform/archive/archive.h"
#include "platform/archive/class_record.h"
#include "platform/text/codepage.h"
#include "platform/text/numbers.h"
#include "platform/text/wide_string.h"
#include "platform/window/input.h"
#include "platform/window/top_level.h"
#include "shell/register_plugin_types.h"
#include "shell/wv_vst.h"
#include "shell/wv_vst_editor.h"
#include "tests/shell/panel_designs.h"
#include "tests/support/control_bench.h"
#include "tests/support/gfx_probes.h"
#include "tests/support/panel_bench.h"
#include "tests/support/test_skin.h"
#include "tools/designs/graph_writer.h"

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

// What the host heard of a parameter: automation (audioMasterAutomate) and the start and end of
// an edit (audioMasterBeginEdit, audioMasterEndEdit), in order.
struct HostCall {
  std::int32_t opcode;
  std::int32_t index;
};

std::mutex g_reports_mutex;
std::vector<std::pair<int, float>>* g_reports = nullptr;
std::vector<HostCall>* g_calls = nullptr;

std::intptr_t Host(vst::AEffect*, std::int32_t opcode, std::int32_t index, std::intptr_t, void*,
                   float opt) {
  std::lock_guard lock(g_reports_mutex);
  if (opcode == vst::audioMasterAutomate && g_reports != nullptr)
    g_reports->emplace_back(index, opt);
  if ((opcode == vst::audioMasterAutomate || opcode == vst::audioMasterBeginEdit ||
       opcode == vst::audioMasterEndEdit) &&
      g_calls != nullptr) {
    g_calls->push_back({opcode, index});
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
      g_calls = &calls;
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
    // The top-level takes the keyboard, as after a first click into the editor.
    Locked([&] {
      CVisualOb::s_lastClickTime = win::timeGetTime() - 10000;
      screen.Click(win::MouseButton::kLeft, {11, 11});
    });
    clock.now += 1000;
    Blocks();
    automation.clear();
    calls.clear();
  }
  ~PluginRig() {
    if (a != nullptr) a->dispatcher(a, vst::effClose, 0, 0, nullptr, 0.0f);
    wv_vst_editor::SetTopLevelOpener({});
    win::SetClock(nullptr);
    std::lock_guard lock(g_reports_mutex);
    g_reports = nullptr;
    g_calls = nullptr;
  }
  PluginRig(const PluginRig&) = delete;
  PluginRig& operator=(const PluginRig&) = delete;

  bool Ok() const { return a != nullptr && opened; }
  void Locked(const std::function<void()>& f) {
    std::lock_guard gui(effect->App().GuiLock());
    f();
  }
  void Idle() { a->dispatcher(a, vst::effEditIdle, 0, 0, nullptr, 0.0f); }
  // An idle pass, host blocks of 64 frames, another pass (as the control bench runs them).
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
      const int key = c == u'.' ? static_cast<int>(win::VK_OEM_PERIOD) : static_cast<int>(c);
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
  std::vector<HostCall> calls;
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

// The panel's one control of type T (null, with a failure, when it has not exactly one).
template <typename T>
T* OnlyControl(PluginRig& rig) {
  const auto found = rig.Find<T>();
  EXPECT_EQ(found.size(), 1u);
  return found.size() == 1 ? found[0] : nullptr;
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
  std::unique_ptr<Ctl_Slider> Make(const std::u16string& appearance,
                                   const std::u16string& readout) {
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
      {u"-1", "", u"", false},
      {u"0", "slider", u"", false},
      {u"1", "image", u"vslider_med", false},
      {u"2", "image", u"hslider_med", false},
      {u"3", "image", u"knob_med", false},
      {u"4", "image", u"button", false},
      {u"5", "image", u"button", true},
      {u"6", "button", u"", false},
      {u"7", "image", u"knob_sm", false},
      {u"8", "image", u"button_sm", false},
      {u"9", "image", u"button_sm", true},
      {u"10", "", u"", false},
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
  EXPECT_EQ(Describe(parent.Items()[0].child).kinds, (std::vector<std::string>{"slider", "edit"}));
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
  CMyBmpCtrl3* knob = OnlyControl<CMyBmpCtrl3>(rig);
  ASSERT_NE(knob, nullptr);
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

// A host value set while the GUI lock is held elsewhere (a host's automation thread during an idle
// pass) takes the queued road: the next block applies it to the parameter's DSP twin, the module
// plays it, the idle pass moves the knob, and the host is not told its own value back. The same
// after the engine was built again: the value goes to the new engine's twin.
TEST(SliderPlugin, AQueuedHostValueReachesTheModuleAndTheKnob) {
  PluginRig rig(SliderDesign(u"3"));
  ASSERT_TRUE(rig.Ok());
  CMyBmpCtrl3* knob = OnlyControl<CMyBmpCtrl3>(rig);
  ASSERT_NE(knob, nullptr);
  CUG* module = OwnerOf<Ctl_Slider>(rig, knob);
  ASSERT_NE(module, nullptr);
  const auto queue_from_host = [&](float value) {
    rig.Locked([&] { std::thread([&] { rig.a->setParameter(rig.a, 0, value); }).join(); });
  };

  for (const float value : {0.75f, 0.125f}) {
    SCOPED_TRACE(value);
    queue_from_host(value);
    EXPECT_FLOAT_EQ(rig.HostParameter(), value) << "the host reads its value back at once";
    rig.Blocks(40);
    rig.Idle();
    EXPECT_NEAR(LastOutput(rig, module, 6), value, 1e-5f);
    EXPECT_FLOAT_EQ(knob->Position(), value);
    EXPECT_TRUE(rig.automation.empty()) << "the host is not told its own value";
    // The engine goes while the plug-in is suspended; the resume builds a new one.
    rig.a->dispatcher(rig.a, vst::effMainsChanged, 0, 0, nullptr, 0.0f);
    rig.Locked([&] {
      rig.effect->App().CloseAndDestroyEngine();
      ASSERT_EQ(rig.effect->App().GetEngine(), nullptr);
    });
    rig.a->dispatcher(rig.a, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
    rig.Blocks();
  }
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

// ----- List Entry: the rotary layout -----

TEST(RotaryLayout, OneItemEightItemsAndTwoSides) {
  const float pi = std::numbers::pi_v<float>;
  // One item: no angles, the label at (35, 0), a straight line from 0.4 w.
  RotaryLayout one = ComputeRotaryLayout(1, 12.0f, 20);
  EXPECT_FALSE(one.two_sides);
  EXPECT_EQ(one.start, 0.0f);
  EXPECT_EQ(one.step, 0.0f);
  ASSERT_EQ(one.items.size(), 1u);
  EXPECT_EQ(one.items[0].x, 35.0f);
  EXPECT_EQ(one.items[0].y, 0.0f);
  EXPECT_EQ(one.items[0].line, (std::vector<wv::gfx::POINT>{{8, 0}, {35, 0}}));

  // Eight 12-px labels do not fit one side: four a side, spread to 17.5 px.
  RotaryLayout eight = ComputeRotaryLayout(8, 12.0f, 20);
  EXPECT_TRUE(eight.two_sides);
  EXPECT_EQ(eight.k, 4);
  EXPECT_EQ(eight.m, 4);
  EXPECT_FLOAT_EQ(eight.s, 17.5f);
  EXPECT_FLOAT_EQ(eight.half, 26.25f);
  EXPECT_EQ(eight.radius, 35.0f);
  EXPECT_FLOAT_EQ(eight.start, -3.0f * pi / 8.0f);
  EXPECT_FLOAT_EQ(eight.step, pi / 4.0f);
  ASSERT_EQ(eight.items.size(), 8u);
  // The first four on the right from the top, the others on the left from the bottom.
  EXPECT_FLOAT_EQ(eight.items[0].y, -26.25f);
  EXPECT_GT(eight.items[0].x, 0.0f);
  EXPECT_FLOAT_EQ(eight.items[4].y, 26.25f);
  EXPECT_LT(eight.items[4].x, 0.0f);
  for (const RotaryLayout::Item& item : eight.items) EXPECT_GE(item.line.size(), 2u);

  // Five large labels on two sides: the half turn has three steps (2 x 2 differs from 5).
  RotaryLayout five = ComputeRotaryLayout(5, 20.0f, 20);
  EXPECT_TRUE(five.two_sides);
  EXPECT_EQ(five.k, 2);
  EXPECT_EQ(five.m, 3);
  EXPECT_FLOAT_EQ(five.step, pi / 3.0f);
  // Few small labels stay on one side, symmetric about the knob's axis.
  RotaryLayout three = ComputeRotaryLayout(3, 12.0f, 20);
  EXPECT_FALSE(three.two_sides);
  EXPECT_FLOAT_EQ(three.start, -three.step);
  EXPECT_TRUE(ComputeRotaryLayout(0, 12.0f, 20).items.empty());
  for (int n : {2, 31, 32, 128}) {
    for (const RotaryLayout::Item& item : ComputeRotaryLayout(n, 12.0f, 20).items) {
      ASSERT_TRUE(std::isfinite(item.x) && std::isfinite(item.y)) << n;
    }
  }

  // Label corners: right of a point, left of it, centred above and below.
  EXPECT_EQ(RotaryLabelCorner(35, 0, 20, 10), (wv::gfx::POINT{39, -5}));
  EXPECT_EQ(RotaryLabelCorner(-35, 0, 20, 10), (wv::gfx::POINT{-59, -5}));
  EXPECT_EQ(RotaryLabelCorner(0, -10, 20, 10), (wv::gfx::POINT{-10, -20}));
  EXPECT_EQ(RotaryLabelCorner(0, 10, 20, 10), (wv::gfx::POINT{-10, 9}));
}

// ----- List Entry: the forms -----

// A parent that draws with the test skin (the skin a panel view gives).
class SkinnedStack : public CGroupStack {
 public:
  SkinInfo* GetSkin() override { return SkinManager::Instance().GetSkin(u"default"); }
};

// A list entry whose list is given (as a wired plug would give it).
class ListedCombo : public Ctl_Combo {
 public:
  using Ctl_Combo::Ctl_Combo;
  std::u16string GetEnumList() override { return list.empty() ? Ctl_Combo::GetEnumList() : list; }
  std::u16string list;
};

template <typename T>
std::vector<T*> FindIn(CVisualOb* object) {
  return panel_designs::Find<T>(object);
}

class ListEntryModule : public ::testing::Test {
 protected:
  void SetUp() override {
    UseTestSkin();
    RegisterPluginTypes();
  }
  // A container holding a list entry (its "Choice" wired to "Sus Seg" of an envelope when
  // `wired`), the entry's "Appearance" set.
  Ctl_Combo* Make(int appearance, bool wired = true) {
    top = std::make_unique<CContainer>();
    auto add = [&](const char16_t* id) {
      auto* module = static_cast<CUG*>(
          top->AddChild(std::unique_ptr<CUG>(GetModuleDatabase().CreateDesignObject(id))));
      module->Initialise(false);
      return module;
    };
    auto* combo = dynamic_cast<Ctl_Combo*>(add(u"List Entry"));
    if (combo == nullptr) return nullptr;
    if (wired) {
      CUG* envelope = add(u"8 Stage Env");
      top->CreateLine(combo->FindPlugByName(u"Choice"), envelope->FindPlugByName(u"Sus Seg"));
    }
    combo->FindPlugByName(u"Appearance")->SetDefaultValue(wv::FormatWide("%d", appearance));
    return combo;
  }
  std::unique_ptr<CContainer> top;
};

TEST_F(ListEntryModule, EachFormBuildsItsImagesAndLabels) {
  struct Case {
    int appearance;
    std::vector<std::u16string> images;  // in build order
    int labels;
    int lines;
    bool combo;
  };
  const std::vector<std::u16string> leds(9, u"led");
  std::vector<std::u16string> led_stack{u"button_sm"};
  led_stack.insert(led_stack.end(), leds.begin(), leds.end());
  const Case cases[] = {
      {0, {}, 0, 0, true},
      {1, led_stack, 0, 0, false},
      {2, led_stack, 9, 0, false},
      {3, {u"button_sm"}, 1, 0, false},
      {4, std::vector<std::u16string>(9, u"button_sm"), 9, 0, false},
      {5, {u"switch_rotary"}, 9, 9, false},
      {6, {u"switch_rotary"}, 0, 0, false},
      {7, {u"arrow_left", u"arrow_right"}, 1, 0, false},
      {8, {}, 0, 0, false},
      {-1, {}, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.appearance);
    Ctl_Combo* combo = Make(c.appearance);
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->GetEnumList(), u"None=10,0=0,1,2,3,4,5,6,7");
    SkinnedStack parent;
    combo->CreatePanelGui(&parent, nullptr);
    ASSERT_EQ(parent.Items().size(), 1u);
    CVisualOb* stack = parent.Items()[0].child;
    std::vector<std::u16string> images;
    std::vector<int> item_tabs;
    for (CMyBmpCtrl* image : FindIn<CMyBmpCtrl>(stack)) {
      images.push_back(image->ImageName());
      auto* mapper = dynamic_cast<control_mapper_bmc_enum*>(image->Mapper());
      ASSERT_NE(mapper, nullptr);
      if (mapper->Mode() == 0) item_tabs.push_back(image->GetTabIndex());
      if (image->ImageName() == u"led") {
        EXPECT_TRUE(image->TestFlags(VO_READ_ONLY));
      }
      if (c.appearance == 4) {
        EXPECT_TRUE(image->latching);
      }
    }
    std::sort(images.begin(), images.end());
    std::vector<std::u16string> expected = c.images;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(images, expected);
    if (!item_tabs.empty()) {
      std::sort(item_tabs.begin(), item_tabs.end());
      EXPECT_EQ(item_tabs, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 10})) << "tab index = value";
    }
    EXPECT_EQ(FindIn<CMyTextLabel>(stack).size(), static_cast<std::size_t>(c.labels));
    EXPECT_EQ(FindIn<MultiLine>(stack).size(), static_cast<std::size_t>(c.lines));
    EXPECT_EQ(FindIn<CMyCombobox>(stack).size(), c.combo ? 1u : 0u);
    if (c.appearance == 5 || c.appearance == 6) {
      CMyBmpCtrl* knob = FindIn<CMyBmpCtrl>(stack)[0];
      const RotaryLayout layout = ComputeRotaryLayout(9, 12.0f, 20);
      EXPECT_EQ(knob->step_count, 9);
      EXPECT_FLOAT_EQ(knob->start, layout.start / (2 * std::numbers::pi_v<float>));
      EXPECT_FLOAT_EQ(knob->sweep, layout.step * 8 / (2 * std::numbers::pi_v<float>));
    }
    if (c.appearance == 5) {
      // The loose group moved its children so the top-left-most touches (0, 0).
      int left = 1 << 20, top_edge = 1 << 20;
      for (CVisualOb* o : {static_cast<CVisualOb*>(FindIn<CMyBmpCtrl>(stack)[0])}) {
        left = std::min<int>(left, o->GetRect().left);
        top_edge = std::min<int>(top_edge, o->GetRect().top);
      }
      for (CMyTextLabel* l : FindIn<CMyTextLabel>(stack)) {
        left = std::min<int>(left, l->GetRect().left);
        top_edge = std::min<int>(top_edge, l->GetRect().top);
      }
      EXPECT_EQ(left, 0);
      EXPECT_EQ(top_edge, 0);
    }
    parent.DeleteOwnedChildren();
    top.reset();
  }
}

TEST_F(ListEntryModule, AnUnwiredChoiceShowsOneNone) {
  Ctl_Combo* combo = Make(2, false);
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->GetEnumList(), u"<none>");
  SkinnedStack parent;
  combo->CreatePanelGui(&parent, nullptr);
  const auto labels = FindIn<CMyTextLabel>(&parent);
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(labels[0]->GetText(), u"<none>");
  EXPECT_EQ(FindIn<CMyBmpCtrl>(&parent).size(), 2u) << "the step button and one LED";
  parent.DeleteOwnedChildren();
}

// A list of 16,384 values builds 128 items in a stack and round the rotary switch.
TEST_F(ListEntryModule, AHugeListBuildsAtMost128Items) {
  RegisterBuiltInModulesInto(GetModuleDatabase(), {});
  for (const auto& [appearance, images, labels] :
       std::vector<std::tuple<int, std::size_t, std::size_t>>{
           {4, 128, 128}, {1, 129, 0}, {5, 1, 128}}) {
    SCOPED_TRACE(appearance);
    ListedCombo combo(GetModuleDatabase().FindModule(u"List Entry"));
    combo.Initialise(false);
    combo.list = u"range 0,16383";
    combo.FindPlugByName(u"Appearance")->SetDefaultValue(wv::FormatWide("%d", appearance));
    SkinnedStack parent;
    combo.CreatePanelGui(&parent, nullptr);
    EXPECT_EQ(FindIn<CMyBmpCtrl>(&parent).size(), images);
    EXPECT_EQ(FindIn<CMyTextLabel>(&parent).size(), labels);
    parent.DeleteOwnedChildren();
  }
}

TEST_F(ListEntryModule, ListChangesRebuildOrReloadAndValueSetsTakeTheValue) {
  struct DocWatcher : Notifiable {
    void OnNotify(Notifier*, int code, void*) override { codes.push_back(code); }
    std::vector<int> codes;
  };
  for (int appearance : {0, 2}) {
    SCOPED_TRACE(appearance);
    Ctl_Combo* combo = Make(appearance);
    ASSERT_NE(combo, nullptr);
    DocWatcher container_codes;
    Watcher parameter_codes;
    top->CDocOb::Attach(&container_codes);
    combo->generic_parameter::Attach(&parameter_codes);
    combo->OnPlugEvent(combo->FindPlugByName(u"Choice"), combo->FindPlugByName(u"Choice"), 27);
    const bool rebuilt =
        std::count(container_codes.codes.begin(), container_codes.codes.end(), 7) == 1;
    const bool reloaded =
        std::count(parameter_codes.codes.begin(), parameter_codes.codes.end(), 37) == 1;
    EXPECT_EQ(rebuilt, appearance != 0);
    EXPECT_EQ(reloaded, appearance == 0);
    top->CDocOb::Detach(&container_codes);
    combo->generic_parameter::Detach(&parameter_codes);
  }
  // Code 47: the source plug's value text is the new value.
  Ctl_Combo* combo = Make(0);
  IPlug* appearance = combo->FindPlugByName(u"Appearance");
  appearance->SetDefaultValue(u"3");
  combo->OnPlugEvent(combo->FindPlugByName(u"Choice"), appearance, 47);
  EXPECT_EQ(combo->GetIntValue(-1), 3);
  EXPECT_EQ(combo->GetValueText(-1), u"3");
  combo->SetValueFromText(-1, u"-2");
  EXPECT_EQ(combo->GetIntValue(-1), -2) << "sign-extended";
  combo->SetIntValue(-1, 65536 + 5);
  EXPECT_EQ(combo->GetIntValue(-1), 5) << "the low 16 bits";
  combo->OnPlugEvent(nullptr, nullptr, 12);  // others are ignored
}

// ----- List Entry: end to end -----

// A list entry of `appearance` whose "Choice" feeds an envelope's "Sus Seg" ("None=10,0=0,1..7").
std::vector<std::uint8_t> ListDesign(int appearance) {
  RegisterPluginTypes();
  wvdesigns::GraphWriter g;
  const auto list = g.Add(u"List Entry", u"Segment", "Ctl_Combo", {20, 20, 220, 220});
  g.Set(list, u"Appearance", wv::FormatWide("%d", appearance));
  g.Set(list, u"Show Title On Panel", u"0");
  const auto envelope = g.Add(u"8 Stage Env", u"Env");
  g.Connect(list, u"Choice", envelope, u"Sus Seg");
  wvtools::DocumentHeaderRecord header;
  header.title = u"List";
  header.program_count = 1;
  return g.Finish(header, {u"One"});
}

// The value the run-time module last sent on "Choice".
int DspChoice(PluginRig& rig, CUG* module) {
  int value = -999;
  rig.Locked([&] {
    ug_base* dsp = module->GetDspObject();
    UPlug* out = dsp != nullptr ? dsp->FindPlugById(6) : nullptr;
    if (out != nullptr && out->variable != nullptr) value = *out->VariableAs<std::int16_t>();
  });
  return value;
}

// The image of `name` and, for an item image, of item value `value`.
CMyBmpCtrl* ImageOf(PluginRig& rig, const std::u16string& name, int value = -1) {
  for (CMyBmpCtrl* image : rig.Find<CMyBmpCtrl>()) {
    auto* mapper = dynamic_cast<control_mapper_bmc_enum*>(image->Mapper());
    if (image->ImageName() != name || mapper == nullptr) continue;
    if (value < 0 || (mapper->Mode() == 0 && image->GetTabIndex() == value)) return image;
  }
  return nullptr;
}

// Every form moves the run-time "Choice" and the host parameter, and a host change moves the
// form's images back.
TEST(ListEntryPlugin, EveryFormMovesTheChoiceAndTheHostMovesTheImages) {
  struct Case {
    int appearance;
    std::function<void(PluginRig&)> act;
    int chosen;
  };
  auto click = [](const char16_t* name, int value) {
    return [name, value](PluginRig& rig) {
      CMyBmpCtrl* image = ImageOf(rig, name, value);
      ASSERT_NE(image, nullptr);
      rig.Click(rig.CentreOf(image));
    };
  };
  const Case cases[] = {
      {0,
       [](PluginRig& rig) {
         const auto combos = rig.Find<CMyCombobox>();
         ASSERT_EQ(combos.size(), 1u);
         rig.Click(rig.CentreOf(combos[0]));
         wv::gfx::RECT list;
         rig.Locked([&] {
           EXPECT_EQ(combos[0]->GetCount(), 9);
           EXPECT_EQ(combos[0]->GetCurSel(), 1) << "the value 0";
           list = combos[0]->GetDroppedRect();
         });
         // The first row of the open list: "None", the value 10.
         const wv::gfx::POINT first{(list.left + list.right) / 2, list.top + 3};
         rig.MoveTo(first);
         rig.Click(first);
         rig.Locked([&] { EXPECT_EQ(combos[0]->GetCurSel(), 0); });
       },
       10},
      {1, click(u"button_sm", -1), 1},
      {2, click(u"button_sm", -1), 1},
      {3, click(u"button_sm", -1), 1},
      {4, click(u"button_sm", 5), 5},
      {7, click(u"arrow_left", -1), 10},
      {6,
       [](PluginRig& rig) {
         CMyBmpCtrl* knob = ImageOf(rig, u"switch_rotary");
         ASSERT_NE(knob, nullptr);
         const wv::gfx::POINT c = rig.CentreOf(knob);
         rig.Press(c);
         for (int dy = 4; dy <= 40; dy += 4) rig.MoveTo({c.x, c.y - dy});
         rig.Release({c.x, c.y - 40});
       },
       -1},  // a later item
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.appearance);
    PluginRig rig(ListDesign(c.appearance));
    ASSERT_TRUE(rig.Ok());
    Ctl_Combo* module = nullptr;
    for (CVisualOb* o : rig.Find<CVisualOb>()) {
      if (module == nullptr) module = dynamic_cast<Ctl_Combo*>(o->GetOwner());
    }
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(DspChoice(rig, module), 0);
    const float start = rig.HostParameter();
    c.act(rig);
    rig.Blocks();
    if (c.chosen >= 0) {
      EXPECT_EQ(DspChoice(rig, module), c.chosen);
    } else {
      EXPECT_GT(DspChoice(rig, module), 0);
    }
    // The host's positions are the items' places: 0 is the second of nine.
    EXPECT_FLOAT_EQ(start, 0.125f);
    EXPECT_NE(rig.HostParameter(), start);
    ASSERT_FALSE(rig.automation.empty());
    EXPECT_EQ(rig.automation.back().second, rig.HostParameter());

    // The host's first position is the first item, "None" (10).
    rig.SetHostParameter(0.0f);
    rig.Blocks();
    rig.Idle();
    EXPECT_EQ(DspChoice(rig, module), 10);
    if (c.appearance == 1 || c.appearance == 2 || c.appearance == 4) {
      const char16_t* name = c.appearance == 4 ? u"button_sm" : u"led";
      rig.Locked([&] {
        EXPECT_EQ(ImageOf(rig, name, 10)->Position(), 100.0f);
        EXPECT_EQ(ImageOf(rig, name, 1)->Position(), 0.0f);
      });
    }
    if (c.appearance == 2) WriteSurfacePngIn(rig.Snapshot(), "controls", "list_entry_leds");
  }
}

// ----- Host edits -----

// What the host heard of parameter 0, one letter a call: "B" the start of an edit, "A"
// automation, "E" the end of the edit ("?" a call for another parameter).
std::string EditsOf(PluginRig& rig) {
  std::string heard;
  std::lock_guard lock(g_reports_mutex);
  for (const HostCall& call : rig.calls) {
    if (call.index != 0) {
      heard += '?';
    } else {
      heard += call.opcode == vst::audioMasterBeginEdit ? 'B'
               : call.opcode == vst::audioMasterEndEdit ? 'E'
                                                        : 'A';
    }
  }
  return heard;
}

// The screen point of a point in the client area of a window control.
template <typename W>
wv::gfx::POINT OnWindow(PluginRig& rig, W* control, wv::gfx::POINT client) {
  wv::gfx::POINT p;
  rig.Locked([&] { p = control->ClientToScreen(client); });
  return p;
}

// The plain slider's thumb.
wv::gfx::POINT ThumbOf(PluginRig& rig, CMySliderCtrl* slider) {
  wv::gfx::RECT thumb;
  rig.Locked([&] { thumb = slider->GetThumbRect(); });
  return OnWindow(rig, slider, {(thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2});
}

// Presses the first control of type T at its centre (a knob, an image button, a rotary switch)
// or, for the plain slider, on its thumb; answers the point.
template <typename T>
wv::gfx::POINT PressFirst(PluginRig& rig) {
  const auto found = rig.Find<T>();
  EXPECT_EQ(found.size(), 1u);
  if (found.empty()) return {};
  wv::gfx::POINT at;
  if constexpr (std::is_same_v<T, CMySliderCtrl>) {
    at = ThumbOf(rig, found[0]);
  } else {
    at = rig.CentreOf(found[0]);
  }
  rig.Press(at);
  return at;
}

// A press, a drag upwards and the release.
template <typename T>
void Drag(PluginRig& rig) {
  const wv::gfx::POINT at = PressFirst<T>(rig);
  for (int dy = 4; dy <= 24; dy += 4) rig.MoveTo({at.x, at.y - dy});
  rig.Release({at.x, at.y - 24});
}

// Every control bound to a host parameter makes a press and its release one edit of that
// parameter: the host hears its start before the first automation and its end after the last
// (a springing button's return to 0 included); a list's choice is an edit of its own.
TEST(ControlEdits, EachPressOfABoundControlIsOneEditOfItsParameter) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> design;
    std::function<void(PluginRig&)> act;
    const char* heard;  // a regular expression over EditsOf
  };
  auto click_image = [](const char16_t* name, int value) {
    return [name, value](PluginRig& rig) {
      CMyBmpCtrl* image = ImageOf(rig, name, value);
      ASSERT_NE(image, nullptr);
      rig.Click(rig.CentreOf(image));
    };
  };
  const Case cases[] = {
      {"knob drag", SliderDesign(u"3"), &Drag<CMyBmpCtrl3>, "BA+E"},
      {"image button click", SliderDesign(u"4", u"0"),
       [](PluginRig& rig) { rig.Release(PressFirst<CMyBmpCtrl3>(rig)); }, "BAAE"},
      {"plain slider thumb drag", SliderDesign(u"0", u"0"), &Drag<CMySliderCtrl>, "BA+E"},
      {"plain slider channel press", SliderDesign(u"0", u"0"),
       [](PluginRig& rig) {
         const auto sliders = rig.Find<CMySliderCtrl>();
         ASSERT_EQ(sliders.size(), 1u);
         wv::gfx::RECT thumb, client;
         rig.Locked([&] {
           thumb = sliders[0]->GetThumbRect();
           client = sliders[0]->GetClientRect();
         });
         // Above the thumb (the value 0 puts it at the bottom): one page up, and the edit is
         // over with the press.
         const wv::gfx::POINT above =
             OnWindow(rig, sliders[0], {(thumb.left + thumb.right) / 2, client.top + 3});
         rig.Press(above);
         EXPECT_EQ(EditsOf(rig), "BAE");
         rig.Release(above);
       },
       "BAE"},
      {"plain button", SliderDesign(u"6", u"0"),
       [](PluginRig& rig) { rig.Release(PressFirst<CMyButton>(rig)); }, "BAAE"},
      {"list combo box choice", ListDesign(0),
       [](PluginRig& rig) {
         const auto combos = rig.Find<CMyCombobox>();
         ASSERT_EQ(combos.size(), 1u);
         rig.Click(rig.CentreOf(combos[0]));
         EXPECT_EQ(EditsOf(rig), "") << "opening the list changes nothing";
         wv::gfx::RECT list;
         rig.Locked([&] { list = combos[0]->GetDroppedRect(); });
         const wv::gfx::POINT first{(list.left + list.right) / 2, list.top + 3};
         rig.MoveTo(first);
         rig.Click(first);
       },
       "BAE"},
      {"list button stack", ListDesign(4), click_image(u"button_sm", 5), "BAE"},
      {"list step button", ListDesign(3), click_image(u"button_sm", -1), "BAE"},
      {"rotary switch drag", ListDesign(6), &Drag<CMyBmpCtrl>, "BA+E"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PluginRig rig(c.design);
    ASSERT_TRUE(rig.Ok());
    c.act(rig);
    rig.Blocks();
    const std::string heard = EditsOf(rig);
    EXPECT_TRUE(std::regex_match(heard, std::regex(c.heard))) << heard;
  }
}

// A control held while the host closes the editor: the edit ends with the editor, once; the
// release that follows brings nothing, and the reopened editor's next press is a new edit.
TEST(ControlEdits, ClosingTheEditorEndsTheEditOfAHeldControl) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> design;
    std::function<wv::gfx::POINT(PluginRig&)> press;
    std::function<void(PluginRig&)> gesture;  // a whole press and release
    const char* held;                         // what the host heard while it was held
  };
  const Case cases[] = {
      {"knob", SliderDesign(u"3"), &PressFirst<CMyBmpCtrl3>, &Drag<CMyBmpCtrl3>, "BA+"},
      {"plain slider", SliderDesign(u"0", u"0"), &PressFirst<CMySliderCtrl>, &Drag<CMySliderCtrl>,
       "BA+"},
      {"plain button", SliderDesign(u"6", u"0"), &PressFirst<CMyButton>,
       [](PluginRig& rig) { rig.Release(PressFirst<CMyButton>(rig)); }, "BA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PluginRig rig(c.design);
    ASSERT_TRUE(rig.Ok());
    const wv::gfx::POINT at = c.press(rig);
    EXPECT_TRUE(std::regex_match(EditsOf(rig), std::regex("B.*"))) << "the start at the press";
    for (int dy = 4; dy <= 12; dy += 4) rig.MoveTo({at.x, at.y - dy});
    const std::string held = EditsOf(rig);
    EXPECT_TRUE(std::regex_match(held, std::regex(c.held))) << held;
    rig.a->dispatcher(rig.a, vst::effEditClose, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(EditsOf(rig), held + "E");
    rig.Release({at.x, at.y - 12});
    rig.Blocks();
    EXPECT_EQ(EditsOf(rig), held + "E") << "nothing after the end";

    ASSERT_EQ(rig.a->dispatcher(rig.a, vst::effEditOpen, 0, 0, reinterpret_cast<void*>(1), 0.0f),
              1);
    rig.Idle();
    {
      std::lock_guard lock(g_reports_mutex);
      rig.calls.clear();
    }
    c.gesture(rig);
    const std::string again = EditsOf(rig);
    EXPECT_TRUE(std::regex_match(again, std::regex("BA+E"))) << again;
  }
}

// ----- Meters -----

// A module of `id` made by its design factory (the plug-in's types) inside `top`.
CUG* AddTo(CContainer& top, const char16_t* id) {
  auto* module = static_cast<CUG*>(
      top.AddChild(std::unique_ptr<CUG>(GetModuleDatabase().CreateDesignObject(id))));
  module->Initialise(false);
  return module;
}

// The reading as the run-time module's parameter delivers it: the GUI value set by an observer.
void Deliver(CUG& module, float reading) {
  auto* value = dynamic_cast<variable_base<float, MetaData_ranged<float>>*>(
      module.FindPlugById(6)->GetGuiValue());
  ASSERT_NE(value, nullptr);
  value->SetValue(reading, nullptr);
}

class Meters : public ::testing::Test {
 protected:
  void SetUp() override {
    UseTestSkin();
    RegisterPluginTypes();
    top = std::make_unique<CContainer>();
  }
  std::unique_ptr<CContainer> top;
};

TEST_F(Meters, LedAndPeakMeterReadTheirValueAndBuildAReadOnlyImage) {
  auto* led = dynamic_cast<Ctl_LED*>(AddTo(*top, u"LED Indicator"));
  auto* meter = dynamic_cast<Ctl_PeakMeter*>(AddTo(*top, u"Peak Meter"));
  ASSERT_NE(led, nullptr);
  ASSERT_NE(meter, nullptr);
  Deliver(*led, 1.0f);
  Deliver(*meter, 50.0f);
  EXPECT_EQ(led->GetFloatValue(-1), 1.0f);
  EXPECT_FLOAT_EQ(meter->GetFloatValue(-1), 0.5f);
  EXPECT_EQ(led->GetPatchCount(), 1);
  for (CControl* control : {static_cast<CControl*>(led), static_cast<CControl*>(meter)}) {
    SkinnedStack parent;
    control->CreatePanelGui(&parent, nullptr);
    const auto images = FindIn<CMyBmpCtrl3>(&parent);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_TRUE(images[0]->TestFlags(VO_READ_ONLY));
    EXPECT_EQ(images[0]->FilenamePin().GetValue(), control == led ? u"led" : u"bar_graph1");
    parent.DeleteOwnedChildren();
  }
  // A push button builds nothing.
  Ctl_PushButton button;
  SkinnedStack parent;
  button.CreatePanelGui(&parent, nullptr);
  EXPECT_TRUE(parent.Items().empty());
}

TEST_F(Meters, TheVoltMeterWritesItsReadingOnBlackAndRepaintsOncePerReading) {
  auto* volts = dynamic_cast<Ctl_VoltMeter*>(AddTo(*top, u"Volt Meter"));
  ASSERT_NE(volts, nullptr);
  EXPECT_EQ(volts->GetPatchCount(), 1);
  SkinnedStack parent;
  volts->CreatePanelGui(&parent, nullptr);
  const auto labels = FindIn<CMyTextLabel>(&parent);
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(labels[0]->GetBackgroundColour(), 0u);
  EXPECT_TRUE(labels[0]->TestFlags(VO_FLEX_WIDTH));
  EXPECT_EQ(labels[0]->GetLabelStyle() & CMyTextLabel::kTransparent, 0u);

  struct Case {
    float reading;
    const char16_t* text;
  };
  const Case cases[] = {{0.5f, u"0.500"},   {12.345f, u"12.35"}, {250.0f, u"250.0"},
                        {-5.0f, u"-5.000"}, {0.0f, u"0.000"},    {99.999f, u"100.00"}};
  const char* saved = std::setlocale(LC_ALL, nullptr);
  const std::string before = saved != nullptr ? saved : "C";
  for (const char* locale : {"C", "de_DE.utf8"}) {
    if (std::setlocale(LC_ALL, locale) == nullptr) continue;  // not installed
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(locale) + " " + std::to_string(c.reading));
      Watcher watcher;
      volts->generic_parameter::Attach(&watcher);
      Deliver(*volts, c.reading);
      volts->generic_parameter::Detach(&watcher);
      EXPECT_EQ(watcher.codes, std::vector<int>{31}) << "one reading, one notification";
      EXPECT_EQ(volts->GetValueText(-1), c.text);
      EXPECT_EQ(labels[0]->GetText(), c.text);
      Deliver(*volts, 1000.0f);  // the next case is a change
    }
  }
  std::setlocale(LC_ALL, before.c_str());
  parent.DeleteOwnedChildren();
}

// ----- Text Entry -----

TEST_F(Meters, TextEntryShowsTheBrowseButtonOnlyBesideAFileNameInput) {
  struct Case {
    const char16_t* wired_to;  // nullptr: unwired
    const char16_t* pin;
    bool browse;
  };
  const Case cases[] = {
      {nullptr, nullptr, false},
      {u"Wave Player", u"File Name", true},
      {u"OS Command", u"Command", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wired_to != nullptr ? wv::Narrow(c.wired_to) : "unwired");
    top = std::make_unique<CContainer>();
    auto* text = dynamic_cast<Ctl_Text*>(AddTo(*top, u"Text Entry"));
    ASSERT_NE(text, nullptr);
    if (c.wired_to != nullptr) {
      CUG* other = AddTo(*top, c.wired_to);
      ASSERT_NE(top->CreateLine(text->FindPlugByName(u"Text Out"), other->FindPlugByName(c.pin)),
                nullptr);
    }
    EXPECT_EQ(text->FeedsFileName(), c.browse);
    SkinnedStack parent;
    text->CreatePanelGui(&parent, nullptr);
    EXPECT_EQ(FindIn<CMyEdit>(&parent).size(), 1u);
    EXPECT_EQ(FindIn<CMyBrowseButton2>(&parent).size(), c.browse ? 1u : 0u);
    EXPECT_TRUE(parent.TestFlags(VO_KEEP_WIDTH | VO_KEEP_HEIGHT));
    if (c.browse) {
      auto* group = dynamic_cast<CGroup*>(parent.Items()[0].child);
      ASSERT_NE(group, nullptr);
      ASSERT_EQ(group->Items().size(), 2u);
      EXPECT_NE(dynamic_cast<CMyEdit*>(group->Items()[0].child), nullptr);
      EXPECT_EQ(group->Items()[1].column, 1) << "the button at the edit's right";
    }
    // The text is the GUI value's.
    text->SetValueFromText(-1, u"C:\\loops\\kick.wav");
    EXPECT_EQ(text->GetValueText(-1), u"C:\\loops\\kick.wav");
    EXPECT_EQ(FindIn<CMyEdit>(&parent)[0]->GetParameter(), text);
    parent.DeleteOwnedChildren();
  }
}

TEST_F(Meters, TextEntryExtensionChangesRebuildOnce) {
  auto* text = dynamic_cast<Ctl_Text*>(AddTo(*top, u"Text Entry"));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->FileExtension(), u"xxx");
  Watcher container;
  top->CDocOb::Attach(&container);
  text->SetFileExtension(u"wav");
  text->SetFileExtension(u"wav");
  top->CDocOb::Detach(&container);
  EXPECT_EQ(std::count(container.codes.begin(), container.codes.end(), 7), 1);
  EXPECT_EQ(text->FileExtension(), u"wav");
}

// "Program Name" lists each program's own name; the list's separators in a name are replaced.
TEST_F(Meters, ProgramNameListsEachProgramsName) {
  top->Initialise(false);  // the root container makes its patch manager
  auto* text = dynamic_cast<Ctl_Text*>(AddTo(*top, u"Text Entry"));
  ASSERT_NE(text, nullptr);
  text->SetTitle(u"Program Name");
  IPlug* ignore = text->FindPlugByName(u"Ignore Program Change");
  ASSERT_NE(ignore, nullptr);
  ignore->SetDefaultValue(u"0");
  EXPECT_EQ(text->GetRangeMaximum(), 127);
  PatchParameter_base* parameter = top->GetPatchManager()->FindParameter(text, 0);
  ASSERT_NE(parameter, nullptr);
  auto name = [&](int patch, std::u16string_view value) {
    parameter->SetFieldRaw(FT_VALUE, value.data(), static_cast<int>(value.size() * 2), 0, patch);
  };
  for (int patch = 0; patch < 128; ++patch) name(patch, wv::FormatWide("P%d", patch));
  name(1, u"Lead, bright");
  name(2, u"A=B");
  // Program 0's name is never read as the list's own syntax: the range word, an empty name.
  for (const char16_t* first : {u"Bass", u"range lead", u"range 5", u""}) {
    SCOPED_TRACE(wv::Utf16ToUtf8(first));
    name(0, first);
    it_enum_list it(text->GetEnumList());
    std::vector<std::pair<int, std::u16string>> items;
    for (it.First(); !it.IsDone(); it.Next())
      items.emplace_back(it.CurrentItem()->value, it.CurrentItem()->text);
    ASSERT_EQ(items.size(), 128u);
    EXPECT_EQ(items[0], (std::pair<int, std::u16string>{0, first}));
    EXPECT_EQ(items[1], (std::pair<int, std::u16string>{1, u"Lead; bright"}));
    EXPECT_EQ(items[2], (std::pair<int, std::u16string>{2, u"A-B"}));
    EXPECT_EQ(items[127], (std::pair<int, std::u16string>{127, u"P127"}));
  }
  EXPECT_EQ(text->GetRangeMaximum(), 127);

  ignore->SetDefaultValue(u"1");
  EXPECT_EQ(text->GetRangeMaximum(), 0);
  text->SetTitle(u"Sample");
  EXPECT_EQ(text->GetEnumList(), u"");
}

// ----- Stored forms -----

// Each class reads the CUG part and then its panel rectangle; a rectangle cut short is an
// archive error.
TEST(ControlModuleStoredForms, TheRectangleRoundTripsAndAShortReadIsAnError) {
  wv::ClassRegistry classes;
  RegisterDesignTreeClasses(classes);
  RegisterControlsFolderClasses(classes);
  constexpr int kVersion = 114500;
  FileVersionScope scope(kVersion);
  for (const char* name : {"Ctl_Slider", "Ctl_Combo", "Ctl_LED", "Ctl_PeakMeter", "Ctl_PushButton",
                           "Ctl_VoltMeter", "Ctl_Text"}) {
    SCOPED_TRACE(name);
    auto write = [&](bool cut) {
      wvtools::DesignWriter w;
      wvtools::ModuleFields fields;
      fields.title = u"Control";
      const std::int32_t rect[4] = {11, 22, 133, 144};
      std::copy(rect, rect + 4, fields.panel_rect);
      wvtools::WriteModule(
          w, kVersion, [&] { wvtools::WriteDocObPart(w, kVersion, nullptr, 4); }, {}, fields, name);
      auto bytes = w.TakeBytes();
      if (cut) bytes.resize(bytes.size() - 2);
      return bytes;
    };
    const auto bytes = write(false);
    wv::Archive archive(bytes, classes);
    CUG* module = archive.ReadObjectOf<CUG>();  // the archive owns what it read
    ASSERT_NE(module, nullptr);
    EXPECT_STREQ(module->GetRuntimeClass().name, name);
    EXPECT_EQ(module->GetRect(VIEW_PANEL), (ViewRect{11, 22, 133, 144}));
    EXPECT_EQ(archive.Remaining(), 0u);
    const auto cut = write(true);
    wv::Archive short_archive(cut, classes);
    try {
      (void)short_archive.ReadObjectOf<CUG>();
      ADD_FAILURE() << "a short rectangle was read";
    } catch (const wv::ArchiveError& error) {
      EXPECT_EQ(error.cause(), wv::kArchiveEndOfFile);
    }
  }
}

// ----- Every class in one plug-in, the meters fed by their run-time modules -----

std::vector<std::uint8_t> EveryClassDesign() {
  RegisterPluginTypes();
  wvdesigns::GraphWriter g;
  const auto slider = g.Add(u"Slider", u"Level", "Ctl_Slider", {10, 10, 80, 120});
  g.Set(slider, u"Appearance", u"3");
  const auto list = g.Add(u"List Entry", u"List", "Ctl_Combo", {90, 10, 200, 40});
  const auto led = g.Add(u"LED Indicator", u"Lamp", "Ctl_LED", {210, 10, 260, 50});
  g.Set(led, u"Signal in", u"5");
  const auto peak = g.Add(u"Peak Meter", u"Peak", "Ctl_PeakMeter", {270, 10, 320, 100});
  g.Set(peak, u"Signal in", u"5");
  g.Add(u"Volt Meter", u"Old Button", "Ctl_PushButton", {330, 110, 380, 130});
  const auto volts = g.Add(u"Volt Meter", u"Volts", "Ctl_VoltMeter", {330, 10, 420, 40});
  g.Set(volts, u"Signal in", u"2.5");
  g.Set(volts, u"Update Rate", u"5");
  g.Add(u"Text Entry", u"Name", "Ctl_Text", {10, 140, 200, 170});
  (void)list;
  wvtools::DocumentHeaderRecord header;
  header.title = u"Every Control";
  header.program_count = 2;
  return g.Finish(header, {u"One", u"Two"});
}

TEST(ControlModulesPlugin, EveryClassLoadsAndBuildsAndTheMetersFollowTheirModules) {
  PluginRig rig(EveryClassDesign());
  ASSERT_TRUE(rig.Ok());
  for (int pass = 0; pass < 4; ++pass) rig.Blocks(200);  // 0.58 s: the volt meter reads
  rig.Idle();
  std::map<std::string, int> built;  // design class -> panel objects owned below it
  Ctl_VoltMeter* volts = nullptr;
  CMyBmpCtrl3* lamp = nullptr;
  CMyBmpCtrl3* peak = nullptr;
  CMyTextLabel* reading = nullptr;
  for (CVisualOb* o : rig.Find<CVisualOb>()) {
    CVisualOb* at = o;
    CUG* owner = nullptr;
    rig.Locked([&] {
      for (; at != nullptr && owner == nullptr; at = at->GetParent())
        owner = dynamic_cast<CUG*>(at->GetOwner());
    });
    if (owner == nullptr || o->GetOwner() == owner) continue;  // the frame itself
    ++built[owner->GetRuntimeClass().name];
    if (auto* image = dynamic_cast<CMyBmpCtrl3*>(o)) {
      if (dynamic_cast<Ctl_LED*>(owner) != nullptr) lamp = image;
      if (dynamic_cast<Ctl_PeakMeter*>(owner) != nullptr) peak = image;
    }
    if (auto* v = dynamic_cast<Ctl_VoltMeter*>(owner)) {
      volts = v;
      if (auto* label = dynamic_cast<CMyTextLabel*>(o); label && label->GetBackgroundColour() == 0)
        reading = label;
    }
  }
  for (const char* name :
       {"Ctl_Slider", "Ctl_Combo", "Ctl_LED", "Ctl_PeakMeter", "Ctl_VoltMeter", "Ctl_Text"}) {
    EXPECT_GT(built[name], 0) << name;
  }
  EXPECT_EQ(built.count("Ctl_PushButton"), 0u) << "the push button shows nothing";
  ASSERT_NE(lamp, nullptr);
  ASSERT_NE(peak, nullptr);
  ASSERT_NE(volts, nullptr);
  ASSERT_NE(reading, nullptr);

  // The lamp is lit by 5 V over its threshold; the peak meter shows its level.
  rig.Locked([&] {
    EXPECT_EQ(lamp->Position(), 1.0f);
    EXPECT_GT(peak->Position(), 0.0f);
    EXPECT_EQ(reading->GetText(), volts->GetValueText(-1));
  });
  EXPECT_EQ(reading->GetText(), u"2.50");

  // Clicks and drags change nothing.
  const float lamp_at = lamp->Position();
  const float peak_at = peak->Position();
  for (CMyBmpCtrl3* image : {lamp, peak}) {
    const wv::gfx::POINT c = rig.CentreOf(image);
    rig.Click(c);
    rig.Press(c);
    rig.MoveTo({c.x, c.y - 30});
    rig.Release({c.x, c.y - 30});
  }
  rig.Locked([&] {
    EXPECT_EQ(lamp->Position(), lamp_at);
    EXPECT_EQ(peak->Position(), peak_at);
  });

  // A program change keeps the reading.
  rig.Locked([&] { rig.a->dispatcher(rig.a, vst::effSetProgram, 0, 1, nullptr, 0.0f); });
  rig.Blocks();
  rig.Idle();
  EXPECT_EQ(reading->GetText(), u"2.50");
  WriteSurfacePngIn(rig.Snapshot(), "controls", "every_control_module");
}

// ----- Text Entry: the browse button in the plug-in -----

TEST(TextEntryPlugin, AChosenPathReachesTheParameterTheEditAndTheModule) {
  RegisterPluginTypes();
  wvdesigns::GraphWriter g;
  const auto text = g.Add(u"Text Entry", u"Sample", "Ctl_Text", {20, 20, 260, 50});
  g.Set(text, u"Show Title On Panel", u"0");
  const auto player = g.Add(u"Wave Player", u"Player");
  g.Connect(text, u"Text Out", player, u"File Name");
  wvtools::DocumentHeaderRecord header;
  header.title = u"Text";
  header.program_count = 1;
  PluginRig rig(g.Finish(header, {u"One"}));
  ASSERT_TRUE(rig.Ok());
  BenchChooser chooser;
  rig.effect->App().SetFileChooser(&chooser);
  const auto buttons = rig.Find<CMyBrowseButton2>();
  const auto edits = rig.Find<CMyEdit>();
  ASSERT_EQ(buttons.size(), 1u);
  ASSERT_EQ(edits.size(), 1u);
  auto* module = OwnerOf<Ctl_Text>(rig, edits[0]);
  ASSERT_NE(module, nullptr);
  rig.Locked([&] {
    // The edit's right edge meets the button.
    const RECT edit = edits[0]->GetRect();
    const RECT button = buttons[0]->GetRect();
    EXPECT_EQ(button.left, edit.right);
    EXPECT_LT(button.top, edit.bottom);
  });

  rig.Click(rig.CentreOf(buttons[0]));
  ASSERT_EQ(chooser.requests.size(), 1u);
  FileChosen done = std::move(chooser.requests[0].done);
  rig.Locked([&] { done(u"/tmp/kick.wav"); });
  rig.Blocks();
  rig.Idle();
  rig.Locked([&] {
    EXPECT_EQ(module->GetValueText(-1), u"/tmp/kick.wav");
    EXPECT_EQ(edits[0]->GetWindowText(), u"/tmp/kick.wav");
    ug_base* dsp = module->GetDspObject();
    ASSERT_NE(dsp, nullptr);
    UPlug* out = dsp->FindPlugById(6);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(*out->VariableAs<std::u16string>(), u"/tmp/kick.wav");
  });
  rig.effect->App().SetFileChooser(nullptr);
}

}  // namespace
}  // namespace control_modules_test
}  // namespace wvtest
