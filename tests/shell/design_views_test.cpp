// Design objects filling the editor's panel view, on designs written by the design writer and
// read from bytes into the real document: frames and title groups by module type and plug,
// nested container panels, the GUI pins of panel objects joined to patch parameters through the
// automator above them, to other panel objects and to older-SDK values across wires.
#include "panel/design_views.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "document/container.h"
#include "document/ug.h"
#include "engine/module_registry.h"
#include "panel/groups.h"
#include "panel/view_base.h"
#include "patch/gui_patch_automator.h"
#include "patch/patch_manager.h"
#include "shell/wavoric_doc.h"
#include "shell/wv_vst.h"
#include "tests/document/tree_writer.h"
#include "tests/support/test_bar.h"

namespace design_views_test {

using wvtest::Writes;

// The patch automator's panel side as a test double: one child, and the automator over a patch
// manager that the parameter plugs below it bind through.
class AutomationDecorator : public CPaintObject {
 public:
  explicit AutomationDecorator(CPatchManager* manager) : automator(manager) {}
  ~AutomationDecorator() override { DeleteOwnedChildren(); }
  it_visual_ob* NewChildIterator() override { return new it_visual_ob_single(child_); }
  GuiPatchAutomator automator;

 private:
  CVisualOb* child_ = nullptr;
};

// A label standing in for the title objects: it keeps its text.
class Label : public CPaintObject {
 public:
  explicit Label(std::u16string text) : text(std::move(text)) {}
  std::u16string text;
};

template <typename T>
std::vector<T*> Find(CVisualOb* object) {
  std::vector<T*> found;
  if (object == nullptr) return found;
  if (auto* t = dynamic_cast<T*>(object)) found.push_back(t);
  std::unique_ptr<it_visual_ob> it(object->NewChildIterator());
  for (it->First(); !it->IsDone(); it->Next()) {
    for (T* t : Find<T>(it->CurrentItem())) found.push_back(t);
  }
  return found;
}

// The plugs TreeWriter writes for a type, with values for some of them.
class Writer : public wvtest::TreeWriter {
 public:
  Writer()
      : TreeWriter([](wvtools::DesignWriter& w) {
          wvtools::DocumentHeaderRecord header;
          header.panel_width = 530;
          header.panel_height = 330;
          wvtools::WriteDocumentHeader(w, header);
        }) {}

  std::vector<Writes> Plugs(const std::u16string& id, std::map<int, std::u16string> values,
                            std::map<int, std::vector<Writes>> wires = {}) {
    std::vector<Writes> plugs;
    Module_Info* type = GetModuleDatabase().FindModule(id);
    if (type == nullptr) return plugs;
    int i = 0;
    for (const auto* pins : {&type->gui_pins(), &type->dsp_pins()}) {
      for (const auto& [pin_id, pin] : *pins) {
        const InterfaceObject* description = pin.get();
        Writes end = [this, description] { wvtools::WriteInterfaceObject(w, *description); };
        Writes chain = end;
        if (values.count(i) != 0) {
          const std::u16string text = values.at(i);
          chain = [this, end, text] { wvtools::WriteDefaultLayer(w, end, text); };
        }
        const std::vector<Writes> lines = wires.count(i) != 0 ? wires.at(i) : std::vector<Writes>{};
        plugs.push_back([this, chain, lines] { wvtools::WritePlug4(w, chain, lines); });
        ++i;
      }
    }
    return plugs;
  }

  Writes Bar(const std::u16string& title, std::map<int, std::u16string> values = {},
             std::array<int, 4> rect = {10, 10, 110, 26}) {
    return [=, this] {
      wvtools::ModuleFields fields;
      fields.title = title;
      std::copy(rect.begin(), rect.end(), fields.panel_rect);
      wvtools::WriteModule(w, kVersion, DocOb(u"Test Bar", handle_++), Plugs(u"Test Bar", values),
                           fields, "CUG2");
    };
  }

  Writes Plain(const std::u16string& id, const std::u16string& title) {
    return [=, this] {
      wvtools::ModuleFields fields;
      fields.title = title;
      wvtools::WriteModule(w, kVersion, DocOb(id, handle_++), Plugs(id, {}), fields);
    };
  }

  // A container with its four plugs when `with_plugs`, plug 2 holding `on_parent`.
  Writes Nested(const std::u16string& title, std::vector<Writes> children, bool with_plugs,
                const std::u16string& on_parent = u"0") {
    return [=, this] {
      wvtools::ContainerFields fields;
      fields.module.title = title;
      fields.children = children;
      const std::int32_t rect[4] = {200, 10, 400, 100};
      std::copy(rect, rect + 4, fields.module.panel_rect);
      fields.panel_position[0] = 200;
      fields.panel_position[1] = 10;
      std::vector<Writes> plugs;
      if (with_plugs) plugs = Plugs(u"Container", {{2, on_parent}});
      wvtools::WriteContainer(w, kVersion, DocOb(u"Container", handle_++), plugs, fields);
    };
  }

  std::vector<std::uint8_t> Design(std::vector<Writes> root_children) {
    return Finish(Container(u"Top", {Nested(u"Panel", root_children, true, u"1")}));
  }

 private:
  int handle_ = 1000;
};

class DesignViews : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterPluginTypes();
    RegisterTestBar();
    DesignViewParts& parts = InstallPanelDesignViews().Parts();
    parts = {};
    parts.automation_decorator = [](CPatchManager* manager) {
      return new AutomationDecorator(manager);
    };
    parts.find_automator = [](CVisualOb* object) -> GuiPatchAutomator* {
      for (; object != nullptr; object = object->GetParent()) {
        if (auto* d = dynamic_cast<AutomationDecorator*>(object)) return &d->automator;
      }
      return nullptr;
    };
    parts.blank_label = [](const std::u16string& text) { return new Label(text); };
    parts.title = [](CUG& module, int) { return new Label(u"title:" + module.GetTitle()); };
  }
  void TearDown() override {
    view.DeleteOwnedChildren();
    InstallPanelDesignViews().Parts() = {};
  }

  // Loads the design and opens the root container's panel view.
  void Open(const std::vector<std::uint8_t>& bytes) {
    ASSERT_TRUE(document.LoadFromBytes(bytes, false)) << document.LastError();
    ASSERT_NE(document.GetRoot(), nullptr);
    document.GetRoot()->OpenEditor(&view);
  }
  std::vector<TestBar*> Bars() { return Find<TestBar>(&view); }
  CPatchManager* Manager() { return document.GetRoot()->GetPatchManager(); }
  IGuiHostParameter* Parameter(TestBar* bar) {
    auto* module = dynamic_cast<CUG*>(bar->GetOwner());
    return module->GetProgramMemory()->FindModuleParameter(module, 0);
  }

  CWavoricDocVST document;
  CWavoricViewBase view{VIEW_PANEL};
};

TEST_F(DesignViews, ModulesAppearByTypeFlagsWithTitlesByTheirPlug) {
  Writer d;
  // Plug 2 of "Test Bar" is "Show Title On Panel".
  Open(d.Design(
      {d.Bar(u"Shown"), d.Bar(u"Hidden", {{2, u"0"}}), d.Plain(u"Float Adder2", u"No panel")}));
  const std::vector<TestBar*> bars = Bars();
  ASSERT_EQ(bars.size(), 2u);
  std::vector<std::u16string> labels;
  for (Label* label : Find<Label>(&view)) labels.push_back(label->text);
  EXPECT_EQ(labels, (std::vector<std::u16string>{u"   ", u"title:Shown"}));
  EXPECT_EQ(Find<control_frame_grab>(&view).size(), 2u) << "a module without 0x80 has no frame";
  for (TestBar* bar : bars) {
    auto* group = dynamic_cast<CGroupStack*>(bar->GetParent());
    ASSERT_NE(group, nullptr) << "the panel object sits in the title group";
    EXPECT_EQ(group->GetFlags() & PanelDesignViews::kTitleGroupFlags,
              static_cast<std::uint32_t>(PanelDesignViews::kTitleGroupFlags));
    EXPECT_NE(dynamic_cast<control_frame_grab*>(group->GetParent()), nullptr);
  }
  EXPECT_EQ(view.PinOwners().size(), 2u);
}

TEST_F(DesignViews, NestedContainerShowsItsPanelOnlyWhenAskedOrWired) {
  struct Case {
    const char* name;
    bool with_plugs;
    const char16_t* on_parent;
    std::size_t bars;
  };
  const Case cases[] = {
      {"plug 2 is 1", true, u"1", 2},
      {"plug 2 is 0, no lines", true, u"0", 1},
      // A container stored with fewer plugs than the four has no plug 0 or 2 to read.
      {"no plugs stored", false, u"", 1},
  };
  for (const Case& c : cases) {
    Writer d;
    CWavoricDocVST doc;
    ASSERT_TRUE(doc.LoadFromBytes(
        d.Design({d.Bar(u"Outer"),
                  d.Nested(u"Inner", {d.Bar(u"Inner bar")}, c.with_plugs, c.on_parent)}),
        false))
        << doc.LastError();
    CWavoricViewBase panel(VIEW_PANEL);
    doc.GetRoot()->OpenEditor(&panel);
    EXPECT_EQ(Find<TestBar>(&panel).size(), c.bars) << c.name;
    panel.DeleteOwnedChildren();
  }
}

TEST_F(DesignViews, BarFollowsItsParameterBothWays) {
  Writer d;
  Open(d.Design({d.Bar(u"Level")}));
  ASSERT_EQ(Bars().size(), 1u);
  TestBar* bar = Bars()[0];
  IGuiHostParameter* parameter = Parameter(bar);
  ASSERT_NE(parameter, nullptr);
  EXPECT_FLOAT_EQ(bar->Level(), 0.5f) << "the bar starts at the parameter's value";

  const float from_host = 0.25f;
  parameter->SetFieldRaw(FT_VALUE, 0, &from_host, sizeof from_host);
  EXPECT_FLOAT_EQ(bar->Level(), 0.25f);
  EXPECT_GT(bar->Updates(), 0);

  bar->SetLevel(0.75f);
  RawField raw;
  parameter->GetFieldRaw(FT_VALUE, 0, &raw);
  ASSERT_TRUE(raw.has_value());
  ASSERT_EQ(raw->size(), sizeof(float));
  float value = 0;
  std::memcpy(&value, raw->data(), sizeof value);
  EXPECT_FLOAT_EQ(value, 0.75f);
}

TEST_F(DesignViews, ParameterPlugWithoutAutomatorOrParameterStaysUnbound) {
  Writer d;
  {
    // No automator above the view objects.
    InstallPanelDesignViews().Parts().automation_decorator = nullptr;
    Open(d.Design({d.Bar(u"Level")}));
    ASSERT_EQ(Bars().size(), 1u);
    TestBar* bar = Bars()[0];
    const float value = 0.9f;
    Parameter(bar)->SetFieldRaw(FT_VALUE, 0, &value, sizeof value);
    EXPECT_FLOAT_EQ(bar->Level(), 0.0f);
    bar->SetLevel(0.3f);  // goes nowhere, harmlessly
  }
  view.DeleteOwnedChildren();
  {
    // The module's parameter gone before the view opens.
    SetUp();
    CUG* module = nullptr;
    for (CDocOb* child : document.GetRoot()->GetChildList()) {
      if ((module = dynamic_cast<CUG2*>(child)) != nullptr) break;
    }
    ASSERT_NE(module, nullptr);
    module->GetProgramMemory()->RemoveModuleParameters(module);
    document.GetRoot()->OpenEditor(&view);
    ASSERT_EQ(Bars().size(), 1u);
    Bars()[0]->SetLevel(0.3f);  // goes nowhere, harmlessly
    EXPECT_FLOAT_EQ(Bars()[0]->Level(), 0.0f) << "an unbound pin follows nothing";
  }
}

TEST_F(DesignViews, ModuleTheRegistryLacksIsSkipped) {
  Writer d;
  Open(d.Design({d.Bar(u"Known"), d.Plain(u"Nowhere Type", u"Unknown")}));
  EXPECT_EQ(Bars().size(), 1u);
}

}  // namespace design_views_test
