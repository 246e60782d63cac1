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
#include "panel/panel_box.h"
#include "panel/view_base.h"
#include "patch/gui_patch_automator.h"
#include "patch/patch_manager.h"
#include "shell/register_plugin_types.h"
#include "shell/wavoric_doc.h"
#include "tests/shell/panel_designs.h"
#include "tests/support/test_bar.h"
#include "values/gui_adapters.h"
#include "values/gui_pin_typed.h"

namespace design_views_test {

using namespace wvtest::panel_designs;

// Fixture for the tests below. The document is declared before the view, so on destruction the
// view goes first, while the modules its objects belong to still exist.
class DesignViews : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterPluginTypes();
    RegisterTestBar();
    InstallTestParts();
  }
  // Empties the view while the document is still loaded, then puts the standard parts back. The
  // parts outlive a test, so one that replaces structure_frame or automation_decorator would
  // otherwise change the tests run after it.
  void TearDown() override {
    view.DeleteOwnedChildren();
    InstallPanelDesignViews().Parts() = StandardDesignViewParts();
  }

  // Loads the design and opens the root container's panel view.
  void Open(const std::vector<std::uint8_t>& bytes) {
    // A failed ASSERT here leaves Open, not the test that called it, so callers check the number
    // of bars before they index into them.
    ASSERT_TRUE(document.LoadFromBytes(bytes, false)) << document.LastError();
    ASSERT_NE(document.GetRoot(), nullptr);
    document.GetRoot()->OpenEditor(&view);
  }
  // Searches the view anew at each call, so pointers from an earlier call must not be used once
  // the view's children have been deleted.
  std::vector<TestBar*> Bars() { return Find<TestBar>(&view); }
  CPatchManager* Manager() { return document.GetRoot()->GetPatchManager(); }
  // Goes from the bar to the module that owns it and asks that module's program memory for its
  // parameter 0. The bar must belong to a CUG, and the result can be null once the module's
  // parameters are removed.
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
  Open(d.Design({d.Bar(u"Shown"), d.Bar(u"Hidden", {{2, u"0"}}),
                 d.Panel(u"Panel Group2", u"Box", {{0, u"Oscillator"}}, {0, 0, 300, 200}),
                 d.Plain(u"Float Adder2", u"No panel")}));
  const std::vector<TestBar*> bars = Bars();
  // Plug 2 at "0" takes away the title text, not the bar, so both bars are expected.
  ASSERT_EQ(bars.size(), 2u);
  std::vector<std::u16string> labels;
  for (Label* label : Find<Label>(&view)) labels.push_back(label->text);
  // Two labels for two bars: the one whose title is switched off keeps a label of three spaces.
  EXPECT_EQ(labels, (std::vector<std::u16string>{u"   ", u"title:Shown"}));
  // Two bars and the group box make three frames; the adder adds none.
  EXPECT_EQ(Find<control_frame_grab>(&view).size(), 3u) << "a module without 0x80 has no frame";
  const std::vector<CPanelBoxWnd*> boxes = Find<CPanelBoxWnd>(&view);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(dynamic_cast<control_frame_grab*>(boxes[0]->GetParent()), nullptr)
      << "a group box has no title plug: no title group";
  EXPECT_TRUE(boxes[0]->GetParent()->TestFlags(VO_KEEP_WIDTH | VO_KEEP_HEIGHT))
      << "the frame takes the box's border bits";
  for (TestBar* bar : bars) {
    auto* group = dynamic_cast<CGroupStack*>(bar->GetParent());
    ASSERT_NE(group, nullptr) << "the panel object sits in the title group";
    // Masking first means that all the title group bits must be set, while other flags on the
    // group may have any value.
    EXPECT_EQ(group->GetFlags() & PanelDesignViews::kTitleGroupFlags,
              static_cast<std::uint32_t>(PanelDesignViews::kTitleGroupFlags));
    EXPECT_NE(dynamic_cast<control_frame_grab*>(group->GetParent()), nullptr);
  }
  // One entry for each module shown: two bars and the box.
  EXPECT_EQ(view.PinOwners().size(), 3u);
}

TEST_F(DesignViews, StructureViewShowsModulesOfItsKindWithTitles) {
  // The test supplies its own frame maker for the structure view; TearDown replaces it with the
  // standard one.
  InstallPanelDesignViews().Parts().structure_frame = [](CUG& module, const ViewRect& r) {
    return new control_frame_grab(&module, {r.left, r.top, r.right, r.bottom});
  };
  Writer d;
  // Loads directly, because Open would also open the panel view.
  ASSERT_TRUE(document.LoadFromBytes(
      d.Design({d.Bar(u"Hidden on panel", {{2, u"0"}}), d.Plain(u"Float Adder2", u"Adder")}),
      false));
  CWavoricViewBase structure(VIEW_STRUCTURE);
  document.GetRoot()->OpenEditor(&structure);
  std::vector<std::u16string> labels;
  for (Label* label : Find<Label>(&structure)) labels.push_back(label->text);
  EXPECT_EQ(labels, (std::vector<std::u16string>{u"title:Hidden on panel"}))
      << "the structure view always titles; a type without 0x100 shows nothing";
  EXPECT_EQ(Find<TestBar>(&structure).size(), 1u);
  // TearDown empties the fixture's view, not this local one, so its children are deleted here
  // while the document still holds their modules.
  structure.DeleteOwnedChildren();
}

TEST_F(DesignViews, LinkingSkipsHandlesTheRegistryLacks) {
  Writer d;
  Open(d.Design({d.Bar(u"Level")}));
  auto* registry = dynamic_cast<SnowflakeRegistry*>(document.GetHandleRegistry());
  ASSERT_NE(registry, nullptr);
  // A copy, so the extra handle added below does not enter the view's own map.
  PinOwnerMap fresh = view.PinOwners();
  ASSERT_EQ(fresh.size(), 1u);
  const int unknown = registry->NewHandle();
  // The unknown handle gets the bar's own pin owner, so the entry is well formed except that no
  // module stands behind its handle.
  fresh[unknown] = fresh.begin()->second;
  document.GetRoot()->LinkPanelPinsToParameters(&fresh, &view.PinOwners());
  document.GetRoot()->LinkPanelPinsToParameters(nullptr, &view.PinOwners());
  EXPECT_FLOAT_EQ(Bars()[0]->Level(), 0.5f) << "the bar stays bound to its parameter";
}

TEST_F(DesignViews, NestedContainerShowsItsPanelOnlyWhenAskedOrWired) {
  // The text in on_parent is stored for the inner container's plug 2. The expected count is 1 for
  // the outer bar, plus 1 if the inner container's panel shows.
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
  // Each case has its own writer, document and view, so nothing carries over from the one before.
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
  // Writes as the host side would, as raw bytes with their size; 0.25 must then reach the bar with
  // no further call.
  parameter->SetFieldRaw(FT_VALUE, 0, &from_host, sizeof from_host);
  EXPECT_FLOAT_EQ(bar->Level(), 0.25f);
  // Shows that the bar was notified, besides holding the right value.
  EXPECT_GT(bar->Updates(), 0);

  bar->SetLevel(0.75f);
  RawField raw;
  parameter->GetFieldRaw(FT_VALUE, 0, &raw);
  ASSERT_TRUE(raw.has_value());
  // The size is checked before the copy below, which reads sizeof(float) bytes from the field.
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
    // The parameter exists and now holds 0.9, but the bar stays at 0 and did not even pick up the
    // starting 0.5.
    EXPECT_FLOAT_EQ(bar->Level(), 0.0f);
    bar->SetLevel(0.3f);  // goes nowhere, harmlessly
  }
  // The same view is opened again below, so the first bar must go or two would be found.
  view.DeleteOwnedChildren();
  {
    // The module's parameter gone before the view opens.
    SetUp();
    CUG* module = nullptr;
    for (CDocOb* child : document.GetRoot()->GetChildList()) {
      // The assignment inside the condition leaves module null when the last child tried is no
      // CUG2, which the assertion after the loop catches.
      if ((module = dynamic_cast<CUG2*>(child)) != nullptr) break;
    }
    ASSERT_NE(module, nullptr);
    // Must come before OpenEditor, since a bar is bound to its parameter when the view opens.
    module->GetProgramMemory()->RemoveModuleParameters(module);
    document.GetRoot()->OpenEditor(&view);
    ASSERT_EQ(Bars().size(), 1u);
    Bars()[0]->SetLevel(0.3f);  // goes nowhere, harmlessly
    EXPECT_FLOAT_EQ(Bars()[0]->Level(), 0.0f) << "an unbound pin follows nothing";
  }
}

TEST_F(DesignViews, ModuleTheRegistryLacksIsSkipped) {
  Writer d;
  // Open also asserts that the load succeeds, so a module of an unknown type must not make the
  // whole design fail.
  Open(d.Design({d.Bar(u"Known"), d.Plain(u"Nowhere Type", u"Unknown")}));
  EXPECT_EQ(Bars().size(), 1u);
}

// "Old Value": an older-SDK module type whose float GUI input has a value feature of its own.
Module_Info* OldValueType() {
  // Static, so the record's pointer to this table stays good after the function returns. Its one
  // entry matches the count of 1 that ends the record.
  static const PinDescriptionEntry kPins[] = {
      {u"Value", DR_IN, DT_FLOAT, u"0", u"", IO_UI_COMMUNICATION, u""},
  };
  // The initialiser runs on the first call only, so the type is registered once per process and
  // later calls return the same pointer.
  static Module_Info* type = [] {
    const StaticModuleInfo record{0,       "Old Value",       -1,    -1, nullptr,
                                  nullptr, CF_STRUCTURE_VIEW, kPins, 1};
    GetModuleDatabase().RegisterStaticModule(record);
    return GetModuleDatabase().FindModule(u"Old Value");
  }();
  return type;
}

TEST_F(DesignViews, PanelPinsJoinAcrossWires) {
  // Registers the type before a design that names it is written and loaded.
  ASSERT_NE(OldValueType(), nullptr);
  Writer d;
  ASSERT_TRUE(document.LoadFromBytes(
      d.Design({d.Bar(u"A"), d.Bar(u"B"), d.Bar(u"C"), d.Plain(u"Old Value", u"Old")}), false))
      << document.LastError();
  CContainer* root = document.GetRoot();
  // Keyed by title, which works because the four titles differ. Looking up a missing title would
  // insert a null module.
  std::map<std::u16string, CUG*> modules;
  for (CDocOb* child : root->GetChildList()) {
    if (auto* module = dynamic_cast<CUG*>(child)) modules[module->GetTitle()] = module;
  }
  IPlug* old_in = modules[u"Old"]->FindPlugByName(u"Value");
  ASSERT_NE(old_in, nullptr);
  ASSERT_NE(old_in->GetGuiFeature(), nullptr);
  // A's and B's "Drag" both into the older-SDK input; A's "Drag" also into C's "Level".
  root->CreateLine(modules[u"A"]->FindPlugByName(u"Drag"), old_in);
  root->CreateLine(modules[u"B"]->FindPlugByName(u"Drag"), old_in);
  root->CreateLine(modules[u"A"]->FindPlugByName(u"Drag"), modules[u"C"]->FindPlugByName(u"Level"));
  // Opened after the lines are made, because the joins checked below are set up as the view opens.
  root->OpenEditor(&view);
  std::map<std::u16string, TestBar*> bars;
  for (TestBar* bar : Bars()) bars[dynamic_cast<CUG*>(bar->GetOwner())->GetTitle()] = bar;
  ASSERT_EQ(bars.size(), 3u);

  auto* splitter = dynamic_cast<in_gui_splitter<float, MetaData_ranged<float>>*>(
      old_in->GetGuiFeature()->GetFeature());
  ASSERT_NE(splitter, nullptr);
  // A's and B's "Drag" make two; A's other wire, to C, does not count here.
  EXPECT_EQ(splitter->OutputCount(), 2) << "one splitter watches both outputs";
  auto* value = dynamic_cast<control_std<float, MetaData_ranged<float>>*>(old_in->GetGuiFeature());
  ASSERT_NE(value, nullptr);
  // Either output drives the shared input and the latest change wins: B sets 0.4, then A replaces
  // it with 0.6.
  bars[u"B"]->SetDrag(0.4f);
  EXPECT_FLOAT_EQ(value->GetValue(), 0.4f);
  bars[u"A"]->SetDrag(0.6f);
  EXPECT_FLOAT_EQ(value->GetValue(), 0.6f);
  EXPECT_FLOAT_EQ(bars[u"C"]->Level(), 0.6f) << "C's input observes A's output directly";
  auto* c_level = dynamic_cast<generic_control*>(bars[u"C"]->FindPin(ug_test_bar::kLevel));
  // Compares identity, not value: with a single source, C's feature is A's pin itself, with no
  // splitter between them.
  EXPECT_EQ(c_level->GetFeature(),
            dynamic_cast<generic_feature*>(bars[u"A"]->FindPin(ug_test_bar::kDrag)));
}

}  // namespace design_views_test
