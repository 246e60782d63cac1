// The controls folder's registration table, and the CPU-load meter and the editable label's
// painting on the panel bench.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "controls/cpu_load.h"
#include "controls/param_msg_map.h"
#include "controls/register_controls.h"
#include "controls/text_labels.h"
#include "document/ug.h"
#include "engine/module_registry.h"
#include "modules/built_in_modules.h"
#include "platform/archive/class_record.h"
#include "platform/gfx/device_context.h"
#include "platform/gfx/system_tables.h"
#include "platform/text/codepage.h"
#include "tests/support/gfx_probes.h"
#include "tests/support/panel_bench.h"
#include "values/feature.h"
#include "values/variable.h"

namespace wvtest {
namespace controls_table_test {
namespace {

// Every row makes its control detached (no parent, skin, document or window) and deletes it;
// rows with a module id register it with its factory (factory rows only the factory), rows
// without one register nothing.
TEST(ControlsTable, EveryRowMakesItsControlDetachedAndRegistersByItsId) {
  ModuleDatabase registry;
  RegisterControlsFolder(registry);
  std::set<std::u16string> texts;
  ASSERT_FALSE(ControlsFolderTypes().empty());
  for (const kit::ControlEntry& entry : ControlsFolderTypes()) {
    ASSERT_NE(entry.type, nullptr);
    ASSERT_NE(entry.type->display_text, nullptr);
    SCOPED_TRACE(wv::Utf16ToUtf8(entry.type->display_text));
    EXPECT_TRUE(texts.insert(entry.type->display_text).second) << "each row once";
    if (entry.factory_only) {
      EXPECT_NE(entry.type->id, nullptr) << "a factory row adds to a record registered below";
    }
    std::unique_ptr<CVisualOb> made(entry.factory(nullptr));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetParent(), nullptr);
    if (entry.type->id != nullptr) {
      EXPECT_NE(registry.FindModule(entry.type->id), nullptr);
    } else {
      EXPECT_FALSE(kit::RegisterControl(registry, entry)) << "no id: nothing registered";
    }
  }
}

// Every feature record an object answers, index by index from -1, as lines "name datatype
// 'default' observes|owns animation_position flags"; the index past the last and -1 answer false
// and leave the record as it was, and no two records share a control or a feature.
std::vector<std::string> FeatureLines(has_features* object) {
  std::vector<std::string> lines;
  std::set<const void*> targets;
  FeatureInfo untouched;
  untouched.name = u"untouched";
  FeatureInfo info = untouched;
  EXPECT_FALSE(object->GetFeatureInfo(-1, &info));
  EXPECT_EQ(info.name, u"untouched");
  EXPECT_FALSE(object->GetFeatureInfo(0, nullptr));
  for (int index = 0; index < 32; ++index) {
    info = untouched;
    if (!object->GetFeatureInfo(index, &info)) {
      EXPECT_EQ(info.name, u"untouched") << "index " << index;
      break;
    }
    EXPECT_NE(info.control == nullptr, info.feature == nullptr) << "one target a record";
    EXPECT_TRUE(targets
                    .insert(info.control != nullptr ? static_cast<const void*>(info.control)
                                                    : static_cast<const void*>(info.feature))
                    .second)
        << "index " << index;
    lines.push_back(wv::Utf16ToUtf8(info.name) + " " + std::to_string(info.datatype) + " '" +
                    wv::Utf16ToUtf8(info.default_text) + "' " +
                    (info.control != nullptr ? "observes " : "owns ") +
                    std::to_string(info.animation_position) + " " + std::to_string(info.flags));
  }
  return lines;
}

// The features each control of the table offers (none for those not listed), and the parameter
// map's one.
TEST(ControlsTable, EachControlOffersItsFeatures) {
  const std::string fonts = "'Normal,Heading 1,Heading 2,Heading 3,User 1, User 2, User 3'";
  const std::vector<std::string> label = {
      "Text 1 '' observes 1 0", "Style 0 " + fonts + " observes 0 0",
      "Mode 0 'Normal,Read-Only' observes 0 0", "Multiline 4 '' observes 0 0"};
  const std::vector<std::string> list = {"List 0 '' observes 1 0",
                                         "Style 0 " + fonts + " observes 0 0"};
  const std::map<std::string, std::vector<std::string>> expected = {
      {"Controls/Label 2", label},
      {"Controls/Label 3", label},
      {"Controls/List Entry", list},
      {"Controls/Combobox 2", list},
      {"Controls/Edit 2", {"Text 1 '' observes 1 0", "Style 0 " + fonts + " observes 0 0"}},
      {"Controls/Button", {"Position 6 '' observes 0 0"}},
      {"Controls/Image Control",
       {"Animation Position 6 '' observes 1 0", "Filename 1 'bmp' observes 0 0",
        "Mouse Down 4 '' observes 0 0", "Frame Count 8 '' observes 1 0"}},
  };
  std::map<std::string, std::vector<std::string>> offered;
  for (const kit::ControlEntry& entry : ControlsFolderTypes()) {
    const std::string text = wv::Utf16ToUtf8(entry.type->display_text);
    SCOPED_TRACE(text);
    std::unique_ptr<CVisualOb> made(entry.factory(nullptr));
    ASSERT_NE(made, nullptr);
    auto* object = dynamic_cast<has_features*>(made.get());
    if (object == nullptr) continue;
    std::vector<std::string> lines = FeatureLines(object);
    if (!lines.empty()) offered[text] = std::move(lines);
  }
  EXPECT_EQ(offered, expected);
  ParamMsgMap map(nullptr, ParamMsgMap::kController);
  EXPECT_EQ(FeatureLines(&map), std::vector<std::string>{"AUTO_ID 0 '' owns 0 0"});
}

// The design table: each row's class record among the design classes, each module id with the
// row's design factory once the module folders registered their types (none before).
TEST(ControlsTable, DesignRowsGiveTheirModulesTheirDesignObjects) {
  ModuleDatabase registry;
  EXPECT_EQ(RegisterControlsFolderDesignFactories(registry), 0) << "no types yet: nothing set";
  RegisterBuiltInModulesInto(registry, {});
  int ids = 0;
  for (const kit::DesignEntry& entry : ControlsFolderDesignObjects()) {
    ids += static_cast<int>(entry.module_ids.size());
  }
  EXPECT_EQ(RegisterControlsFolderDesignFactories(registry), ids) << "every id is registered";
  struct Row {
    const char16_t* id;
    const char* class_name;
  };
  for (const Row& row :
       {Row{u"Monitor", "Ctl_tty"}, Row{u"MIDI Monitor", "Ctl_tty"},
        Row{u"Freq Analyser", "Ctl_FreqAn"}, Row{u"KeyBoard", "Ctl_Keyboard2"},
        Row{u"Multistage Env", "Ctl_Env_Edit"},
        // The control modules.
        Row{u"Slider", "Ctl_Slider"}, Row{u"List Entry", "Ctl_Combo"},
        Row{u"LED Indicator", "Ctl_LED"}, Row{u"Peak Meter", "Ctl_PeakMeter"},
        Row{u"Volt Meter", "Ctl_VoltMeter"}, Row{u"Text Entry", "Ctl_Text"},
        // Wave shapers, the drum sequencer and the SoundFont modules.
        Row{u"WaveShaper", "Ctl_WaveShape"}, Row{u"WaveShaper2", "Ctl_WaveShape2"},
        Row{u"Drum Sequencer", "CDrumSeq"}, Row{u"Soundfont Oscillator", "Cosc_sf"},
        Row{u"Soundfont Player", "Ctl_SamplePlay2"}}) {
    std::unique_ptr<CUG> made(registry.CreateDesignObject(row.id));
    ASSERT_NE(made, nullptr) << row.class_name;
    EXPECT_STREQ(made->GetRuntimeClass().name, row.class_name);
    EXPECT_EQ(made->GetModuleInfo(), registry.FindModule(row.id));
  }
  wv::ClassRegistry classes;
  RegisterControlsFolderClasses(classes);
  for (const kit::DesignEntry& entry : ControlsFolderDesignObjects()) {
    EXPECT_EQ(classes.Find(entry.class_record().name), &entry.class_record());
  }
}

// The load meter, counting the paints its window gets.
class CountedMeter : public CMyCpuLoadWnd {
 public:
  int paints = 0;

 protected:
  void OnPaint(wv::gfx::DeviceContext& dc) override {
    ++paints;
    CMyCpuLoadWnd::OnPaint(dc);
  }
};

class Meter : public ::testing::Test {
 protected:
  void SetUp() override {
    PinTestFonts();
    meter = new CountedMeter();
    bench.background->AddOwnedChild(meter);
    meter->SetRect({10, 10, 112, 25});
    bench.Open();
  }
  PanelBench bench;
  CountedMeter* meter = nullptr;
};

TEST_F(Meter, LoadsGiveTheirColoursOnABlackTrackAndStayWithin0To100) {
  struct Case {
    float load;
    wv::gfx::COLORREF colour;
    int right;
  };
  const Case cases[] = {
      {0.0f, wv::gfx::RGB(155, 255, 0), 0},    {50.0f, wv::gfx::RGB(205, 155, 0), 50},
      {100.0f, wv::gfx::RGB(255, 55, 0), 100}, {150.0f, wv::gfx::RGB(255, 55, 0), 100},
      {-5.0f, wv::gfx::RGB(155, 255, 0), 0},
  };
  const wv::gfx::COLORREF face = wv::gfx::GetSysColor(wv::gfx::COLOR_BTNFACE);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.load);
    EXPECT_EQ(CMyCpuLoadWnd::BarColour(c.load), c.colour);
    EXPECT_EQ(CMyCpuLoadWnd::BarRight(c.load), c.right);
    meter->SetLoad(c.load);
    bench.Pump();
    const wv::gfx::Surface shot = bench.Snapshot();
    auto at = [&](int x, int y) { return ColorAt(shot, 10 + x, 10 + y); };
    if (c.right > 0) {
      EXPECT_EQ(at(0, 10), c.colour);
      EXPECT_EQ(at(c.right - 1, 10), c.colour);
    }
    EXPECT_EQ(at(c.right, 10), face) << "between the bar and the track, or past the end";
    if (c.right + 1 < 100) {
      EXPECT_EQ(at(c.right + 1, 10), 0u) << "the black track";
      EXPECT_EQ(at(99, 10), 0u);
    }
    EXPECT_EQ(at(50, 3), face) << "above the bar";
  }
  WritePanelPng(bench.Snapshot(), "cpu_load");
}

// A load the meter already shows does not invalidate it again: the window is not repainted.
TEST_F(Meter, TheSameLoadTwiceInvalidatesOnce) {
  const int before = meter->paints;
  meter->SetLoad(30.0f);
  bench.Pump();
  EXPECT_EQ(meter->paints, before + 1);
  meter->SetLoad(30.0f);
  bench.Pump();
  EXPECT_EQ(meter->paints, before + 1) << "the same load: no repaint";
}

TEST(TextLabel2Paint, TheTextInItsStyleThreePixelsIn) {
  PinTestFonts();
  PanelBench bench;
  auto* label = new CMyTextLabel2();
  variable<std::u16string, MetaData_filename> text(u"Label");
  label->TextControl().ConnectTo(&text);
  bench.background->AddOwnedChild(label);
  label->SetRect({20, 20, 120, 44});
  bench.Open();
  const wv::gfx::Surface shot = bench.Snapshot();
  const wv::gfx::RECT ink = InkBounds(shot, bench.background->colour);
  EXPECT_GE(ink.left, 20 + 3);
  EXPECT_GE(ink.top, 20 + 3);
  EXPECT_LT(ink.right, 120);
  EXPECT_FALSE(ink.IsEmpty());
}

}  // namespace
}  // namespace controls_table_test
}  // namespace wvtest
