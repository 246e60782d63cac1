// The in-place editors that end themselves when they lose the focus (the editable label's
// CMyEdit2, the list entry's CMyComboBox2, the GUI entries' CMyComboBox3 and CMyEdit3), open while
// the panel around them goes or is rebuilt: the host closes the editor, the skin changes, the
// module's panel object is rebuilt. Each road hides the editor's window inside a walk over its
// parent's children, so the editor ends while the walk runs; it must end after it, once. Run
// under AddressSanitizer (the sanitizer build) these show any use of a freed object.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "controls/drop_lists.h"
#include "controls/gui_entries.h"
#include "controls/list_entry.h"
#include "controls/my_edit.h"
#include "controls/text_labels.h"
#include "document/doc_ob.h"
#include "panel/scroll_decorator.h"
#include "platform/text/codepage.h"
#include "shell/wv_vst.h"
#include "shell/wv_vst_editor.h"
#include "tests/shell/panel_designs.h"
#include "tests/support/control_bench.h"
#include "values/gui_pin.h"
#include "values/variable.h"

namespace wvtest {
namespace temporary_editors_test {
namespace {

using namespace wv::win;
namespace vst = wv::vst2;

variable<std::u16string, MetaData_filename> g_label_text;
variable<short, MetaData_enum> g_label_mode;
variable<short, MetaData_enum> g_choice;
variable<std::u16string, MetaData_none> g_items;

template <typename T>
void Join(HasGuiPins* object, int pin, generic_feature* value) {
  static_cast<GuiPinIn<T>*>(object->FindPin(pin))->ConnectTo(value);
}

void RegisterEditing() {
  RegisterControlBench();
  g_label_text.SetValueSilent(u"Old");
  g_label_mode.SetValueSilent(0);
  g_choice.SetEnumList(u"A,B,C");
  g_choice.SetValueSilent(0);
  g_items.SetValueSilent(kBenchEnumList);
  RegisterBenchControl(u"Editing Label2", [](generic_parameter*) {
    auto* label = new CMyTextLabel2();
    label->TextControl().ConnectTo(&g_label_text);
    label->ModeControl().ConnectTo(&g_label_mode);
    return label;
  });
  RegisterBenchControl(u"Editing List Entry", [](generic_parameter*) {
    auto* entry = new CMyListEntry();
    entry->ListControl().ConnectTo(&g_choice);
    return entry;
  });
  RegisterBenchControl(u"Editing ListEntry3", [](generic_parameter* p) {
    auto* entry = new ui_list_entry3();
    Join<int>(entry, ui_list_entry3::kChoice, static_cast<BenchParameter*>(p)->ValueFeature());
    Join<std::u16string>(entry, ui_list_entry3::kItemList, &g_items);
    return entry;
  });
  RegisterBenchControl(u"Editing TextEntry3", [](generic_parameter* p) {
    auto* entry = new ui_text_entry3();
    Join<std::u16string>(entry, ui_text_entry3::kText,
                         static_cast<BenchParameter*>(p)->ValueFeature());
    return entry;
  });
}

// The temporary editors anywhere in the open editor's panel.
int OpenEditors(ControlBench& bench) {
  int count = 0;
  bench.Locked([&] {
    CVisualOb* view = &bench.effect->Editor()->View();
    count = static_cast<int>(panel_designs::Find<CMyEdit2>(view).size() +
                             panel_designs::Find<CMyEdit3>(view).size() +
                             panel_designs::Find<CMyComboBox2>(view).size() +
                             panel_designs::Find<CMyComboBox3>(view).size());
  });
  return count;
}

// The bench parameter's value text, through the panel's bench host now (a rebuilt or reopened
// panel has a new one).
std::u16string Value(ControlBench& bench) {
  std::u16string value;
  bench.Locked([&] {
    const auto hosts = panel_designs::Find<BenchControlHost>(&bench.effect->Editor()->View());
    if (hosts.size() == 1) value = hosts[0]->Parameter().GetValueText();
  });
  return value;
}

struct Case {
  const char16_t* control;
  BenchDatatype datatype;
  bool beside;  // the editor sits in the view beside the control, not inside it
  // An edit gets "ab" typed, which its focus loss commits into this text.
  std::function<std::u16string(ControlBench&)> typed_into;
};

const Case kCases[] = {
    {u"Editing Label2", BenchDatatype::kText, true,
     [](ControlBench&) { return g_label_text.GetValue(); }},
    {u"Editing List Entry", BenchDatatype::kInt, true, nullptr},
    {u"Editing ListEntry3", BenchDatatype::kEnum, false, nullptr},
    {u"Editing TextEntry3", BenchDatatype::kText, false, &Value},
};

// What happens to the panel while the editor is open.
struct Road {
  const char* name;
  std::function<void(ControlBench&)> run;
  bool spares_editors_beside;  // an editor beside the control stays open
};

void NotifyContainer(ControlBench& bench, int code, bool with_module) {
  bench.Locked([&] {
    CDocOb* module = bench.Host().GetOwner();
    ASSERT_NE(module, nullptr);
    CDocOb* container = module->GetParent();
    ASSERT_NE(container, nullptr);
    container->Notify(code, with_module ? module : nullptr);
  });
}

const Road kRoads[] = {
    {"the host closes and reopens the editor",
     [](ControlBench& bench) {
       bench.a->dispatcher(bench.a, vst::effEditClose, 0, 0, nullptr, 0.0f);
       bench.Idle();
       EXPECT_EQ(
           bench.a->dispatcher(bench.a, vst::effEditOpen, 0, 0, reinterpret_cast<void*>(1), 0.0f),
           1);
     },
     false},
    {"the skin changes",
     [](ControlBench& bench) { NotifyContainer(bench, kDocObSkinChanged, false); }, false},
    // The label's and the list entry's editors sit beside the rebuilt object and keep editing
    // its value; the GUI entries' go with it.
    {"the module's panel object is rebuilt",
     [](ControlBench& bench) { NotifyContainer(bench, kDocObChildChanged, true); }, true},
};

// The walks that hide the editor's window find their lists whole (the sanitizer build stops at
// a use of a freed node or object); the editor commits what was typed and ends, once.
TEST(TemporaryEditors, EndOnceWhenThePanelAroundThemGoesOrIsRebuilt) {
  RegisterEditing();
  for (const Case& c : kCases) {
    for (const Road& road : kRoads) {
      SCOPED_TRACE(std::string(road.name) + ", " + wv::Utf16ToUtf8(c.control));
      g_label_text.SetValueSilent(u"Old");
      ControlBench bench(
          {.datatype = c.datatype, .control = c.control, .initial = {}, .rect = {20, 60, 220, 84}});
      ASSERT_TRUE(bench.Ok());
      bench.Click(5, 5);
      ASSERT_EQ(OpenEditors(bench), 1);
      if (c.typed_into) bench.Type(u"ab");
      road.run(bench);
      bench.Idle();
      EXPECT_EQ(OpenEditors(bench), c.beside && road.spares_editors_beside ? 1 : 0);
      bench.Locked([&] {
        const auto scrolls = panel_designs::Find<ScrollDecorator>(&bench.effect->Editor()->View());
        ASSERT_EQ(scrolls.size(), 1u);
        scrolls[0]->TakeFocus();
      });
      bench.Idle();
      EXPECT_EQ(OpenEditors(bench), 0);
      EXPECT_EQ(CMyComboBox2::InstanceCount(), 0);
      if (c.typed_into) {
        EXPECT_EQ(c.typed_into(bench), u"ab");
      }
    }
  }
}

}  // namespace
}  // namespace temporary_editors_test
}  // namespace wvtest
