// The hosted plug-in's own editor on a headless panel: how it measures, the native child it gets
// before the plug-in's editor opens in it, the editor closed while that window still exists, the
// panel's shape (decorator, stack, scrolling window, editor), a second panel refused, and the
// "Controls On Panel" choice in the panel view. Without an editor: the program selector and the
// parameter table, bound to the plug-in.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "controls/browse_button.h"
#include "controls/gui_entries.h"
#include "controls/image_controls.h"
#include "document/container.h"
#include "document/gui_module_types.h"
#include "engine/module_registry.h"
#include "hosting/register_hosting_modules.h"
#include "hosting/vst/control_client_automation2.h"
#include "hosting/vst/control_client_vst2.h"
#include "hosting/vst/ctl_vst_plugin.h"
#include "hosting/vst/parameter_vst.h"
#include "panel/automation_decorator.h"
#include "panel/design_views.h"
#include "panel/groups.h"
#include "panel/gui_converters.h"
#include "panel/scroll_decorator.h"
#include "panel/ui_lock.h"
#include "patch/gui_host.h"
#include "patch/gui_patch_automator.h"
#include "patch/patch_manager.h"
#include "platform/text/codepage.h"
#include "platform/window/native_child.h"
#include "tests/shell/panel_designs.h"
#include "tests/support/capture_notifier.h"
#include "tests/support/gfx_probes.h"
#include "tests/support/panel_bench.h"
#include "tests/support/test_vst_plugin.h"

namespace vst_editor_test {
namespace {

using wv::gfx::RECT;
using wv::gfx::SIZE;
using wvtest::TestPluginBehaviour;
using wvtest::TestVstPlugin;
using wvtest::panel_designs::Find;

std::u16string TestPluginName() {
  static const bool listed = [] {
    GetModuleDatabase().AddModuleFile(wv::Utf8ToUtf16(TestVstPlugin::Path()));
    return true;
  }();
  (void)listed;
  return wv::Utf8ToUtf16(std::filesystem::path(TestVstPlugin::Path()).filename().string());
}

constexpr int kCc7 = 0x02000007;

bool Live(std::uint64_t id) { return wv::win::NativeChild::IsLive(id); }

TestPluginBehaviour WithEditor(wv::vst2::ERect rect, bool gives_rect = true) {
  TestPluginBehaviour b;
  b.hasEditor = true;
  b.editorRect = gives_rect;
  b.rect = rect;
  b.parentExists = &Live;
  return b;
}

// The editor's rectangle decides its size; none, or one without extent either way, gives 20 x 20.
TEST(VstEditor, MeasuresFromTheEditorRectangle) {
  TestVstPlugin test;
  struct Case {
    wv::vst2::ERect rect;
    bool gives;
    SIZE size;
  } cases[] = {
      {{0, 0, 200, 300}, true, {300, 200}},  // ERect is top, left, bottom, right
      {{10, 20, 110, 70}, true, {50, 100}}, {{0, 0, 0, 0}, true, {20, 20}},
      {{0, 0, 100, 0}, true, {20, 20}},     {{50, 0, 10, 100}, true, {20, 20}},
      {{0, 0, 0, 0}, false, {20, 20}},
  };
  for (const Case& c : cases) {
    test.Configure(WithEditor(c.rect, c.gives));
    Ctl_VST_Plugin module;
    ASSERT_TRUE(module.LocateAndLoad(TestPluginName()));
    CControlClient_vst2 client(&module.Plugin());
    wv::panel::UiLock lock;
    const SIZE size = client.Measure(20000, 20000);
    EXPECT_EQ(size.cx, c.size.cx) << c.rect.left << "," << c.rect.right;
    EXPECT_EQ(size.cy, c.size.cy) << c.rect.top << "," << c.rect.bottom;
  }
}

class VstEditorPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallPanelDesignViews().Parts() = StandardDesignViewParts();
    test.Configure(WithEditor({0, 0, 80, 120}));
    ASSERT_TRUE(module.LocateAndLoad(TestPluginName()));
  }
  // The panels go before the design objects they show.
  void ClosePanels() {
    wv::panel::UiLock lock;
    bench.background->DeleteOwnedChildren();
  }
  void TearDown() override { ClosePanels(); }

  TestVstPlugin test;
  wvtest::PanelBench bench{SIZE{400, 300}};
  Ctl_VST_Plugin module;
};

// The panel: decorator, stack, scrolling window, the editor; the native child exists and sits at
// the editor's place before effEditOpen gets its id; a second panel is refused; closing the panel
// closes the editor while its window still exists, then the window goes.
TEST_F(VstEditorPanel, OpensInANativeChildAndClosesBeforeItGoes) {
  wv::panel::UiLock lock;
  module.OpenEditor(bench.background);
  auto decorators = Find<PatchAutomationDecorator_ui>(bench.background);
  ASSERT_EQ(decorators.size(), 1u);
  auto* stack = dynamic_cast<CGroupStack*>(decorators[0]->GetChild());
  ASSERT_NE(stack, nullptr);
  auto scrolls = Find<ScrollDecorator>(stack);
  ASSERT_EQ(scrolls.size(), 1u);
  auto clients = Find<CControlClient_vst2>(scrolls[0]);
  ASSERT_EQ(clients.size(), 1u);
  CControlClient_vst2* client = clients[0];
  EXPECT_EQ(test.Record().editOpens, 0);
  // Laid out at (10, 20) as a frame lays out its content.
  const SIZE size = decorators[0]->Measure(20000, 20000);
  decorators[0]->SetRect(RECT{10, 20, 10 + size.cx, 20 + size.cy});

  bench.Open();
  ASSERT_NE(client->Native(), nullptr);
  const std::uint64_t id = client->Native()->Id();
  EXPECT_EQ(test.Record().editOpens, 1);
  EXPECT_EQ(test.Record().editParent, id);
  EXPECT_EQ(test.Record().parentExistedAtOpen, 1);
  EXPECT_TRUE(module.Plugin().EditorOpen());
  EXPECT_TRUE(client->Native()->IsShown());
  EXPECT_EQ(client->Native()->RectInTop(), (RECT{10, 20, 130, 100}));
  EXPECT_EQ(client->Native()->VisibleInTop(), client->Native()->RectInTop());

  // Hidden and shown with the panel; the editor stays open meanwhile.
  scrolls[0]->Hide();
  bench.Pump();
  EXPECT_FALSE(client->Native()->IsShown());
  scrolls[0]->Show();
  bench.Pump();
  EXPECT_TRUE(client->Native()->IsShown());
  EXPECT_EQ(test.Record().editOpens, 1);

  {
    wvtest::CaptureNotifier notifier;
    module.OpenEditor(bench.background);
    ASSERT_EQ(notifier.messages.size(), 1u);
    EXPECT_EQ(notifier.messages[0].text, Ctl_VST_Plugin::kPanelTwice);
  }
  EXPECT_EQ(Find<PatchAutomationDecorator_ui>(bench.background).size(), 1u);

  bench.background->DeleteChild(decorators[0]);
  EXPECT_EQ(test.Record().editCloses, 1);
  EXPECT_EQ(test.Record().parentExistedAtClose, 1);
  EXPECT_FALSE(Live(id));
  EXPECT_FALSE(module.Plugin().EditorOpen());
}

// Records the "Edit..." requests that reach the opener the editor installs.
class RecordingAssignOpener final : public IAssignControllerDialog {
 public:
  bool Run(IGuiHost& host, IGuiHostParameter& parameter) override {
    ++runs;
    this->host = &host;
    parameter.GetHandle(&handle);
    return true;
  }
  int runs = 0;
  int handle = -1;
  IGuiHost* host = nullptr;
};

template <class Pin>
Pin* PinOf(HasGuiPins* owner, int id) {
  return static_cast<Pin*>(owner->FindPin(id));
}

// The cell of type T at (row, column) of the table; null when there is none.
template <class T>
T* Cell(ControlClient_automation2& table, int row, int column) {
  for (const CGroup::group_item& item : table.Items()) {
    if (item.row != row || item.column != column) continue;
    if (auto* cell = dynamic_cast<T*>(item.child)) return cell;
  }
  return nullptr;
}

// A plug-in without an editor: in the stack the program selector bound to the plug-in's
// programs, then a scrolling window with the parameter table in host mode. Rows sorted by name;
// host parameters without value cells; the knob writes the plug-in's value and follows its
// automation; the controller popup clears the assignment ("Clear") and asks the opener installed
// on the top container for "Edit...", past a sub-container's own manager.
TEST_F(VstEditorPanel, WithoutAnEditorTheSelectorAndTheParameterTable) {
  TestPluginBehaviour b;
  b.numParams = 3;
  std::strcpy(b.firstParamName, "Zeta");
  b.numPrograms = 2;
  b.programState = true;
  test.Configure(b);
  CContainer root;
  root.SetPatchManager(std::make_unique<CPatchManager>(&root));
  auto* sub = static_cast<CContainer*>(root.AddChild(std::make_unique<CContainer>()));
  sub->SetPatchManager(std::make_unique<CPatchManager>(sub));
  auto* plain = static_cast<Ctl_VST_Plugin*>(sub->AddChild(std::make_unique<Ctl_VST_Plugin>()));
  ASSERT_TRUE(plain->LocateAndLoad(TestPluginName()));
  // The selector's bindings follow the "WV Patch Automator" type's pins.
  if (GetModuleDatabase().FindModule(u"WV Patch Automator") == nullptr) {
    RegisterGuiModuleTypes(GetModuleDatabase());
  }
  RecordingAssignOpener opener;
  root.GetPatchManager()->SetAssignControllerDialog(&opener);

  wv::panel::UiLock lock;
  // The panels go before the design objects they show, whatever stops the test.
  struct PanelsFirst {
    CVisualOb* background;
    ~PanelsFirst() { background->DeleteOwnedChildren(); }
  } panels_first{bench.background};
  plain->OpenEditor(bench.background);
  auto decorators = Find<PatchAutomationDecorator_ui>(bench.background);
  ASSERT_EQ(decorators.size(), 1u);
  auto* stack = dynamic_cast<CGroupStack*>(decorators[0]->GetChild());
  ASSERT_NE(stack, nullptr);
  auto selectors = Find<CPatchSelDecorator>(stack);
  auto tables = Find<ControlClient_automation2>(stack);
  ASSERT_EQ(selectors.size(), 1u);
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_TRUE(Find<CControlClient_vst2>(stack).empty());
  ASSERT_EQ(Find<ScrollDecorator>(stack).size(), 1u);
  EXPECT_EQ(Find<ControlClient_automation2>(Find<ScrollDecorator>(stack)[0]).size(), 1u);

  // The selector: program and its name, the command list, and a program chosen on it.
  CPatchSelDecorator* selector = selectors[0];
  auto* program = PinOf<GuiPinOut<int>>(selector, CPatchSelDecorator::kProgram);
  auto* name = PinOf<GuiPinOut<std::u16string>>(selector, CPatchSelDecorator::kProgramName);
  EXPECT_EQ(program->GetValue(), 0);
  EXPECT_EQ(name->GetValue(), u"Program 0");
  EXPECT_EQ(
      PinOf<GuiPinOut<std::u16string>>(selector, CPatchSelDecorator::kProgramNamesList)->GetValue(),
      u"Program 0,Program 1,");
  EXPECT_EQ(
      PinOf<GuiPinOut<std::u16string>>(selector, CPatchSelDecorator::kPatchCommandList)->GetValue(),
      u"Copy Patch=1,Load Inst,Save Inst,Load Bank,Save Bank");
  program->SetValue(1, nullptr);
  EXPECT_EQ(plain->Plugin().GetProgram(), 1);
  EXPECT_EQ(name->GetValue(), u"Program 1");

  ControlClient_automation2& table = *tables[0];
  EXPECT_EQ(table.Mode(), ControlClient_automation2::kModeHost);
  EXPECT_EQ(table.ColumnWidths(),
            (std::vector<int>{0, 12, 160, 40, 80, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0, 0}));
  std::vector<std::u16string> names;
  for (int row = 1; row <= table.GetHighestRow(); ++row) {
    auto* label = Cell<ui_text_entry3>(table, row, 2);
    ASSERT_NE(label, nullptr) << row;
    names.push_back(PinOf<GuiPinIn<std::u16string>>(label, ui_text_entry3::kText)->GetValue());
  }
  EXPECT_EQ(names, (std::vector<std::u16string>{u"MidiChannelIn", u"Param 1", u"Param 2",
                                                u"PatchCommands", u"Program", u"ProgramName",
                                                u"ProgramNamesList", u"Zeta"}));
  // Host parameters: no knob and no value; the plug-in's parameters have both.
  EXPECT_EQ(Cell<CMyBmpCtrl3>(table, 1, 3), nullptr);
  EXPECT_EQ(Cell<ui_text_entry3>(table, 1, 4), nullptr);
  EXPECT_NE(Cell<ui_menu_popup>(table, 1, 7), nullptr);
  auto* knob = Cell<CMyBmpCtrl3>(table, 2, 3);  // "Param 1"
  auto* value = Cell<ui_text_entry3>(table, 2, 4);
  ASSERT_NE(knob, nullptr);
  ASSERT_NE(value, nullptr);

  const float quarter = 0.25f;
  knob->AnimationPositionPin().SetValueRaw(&quarter, 4, 0);
  EXPECT_EQ(test.Record().lastParameterIndex, 1);
  EXPECT_FLOAT_EQ(test.Record().lastParameterValue, 0.25f);
  EXPECT_EQ(PinOf<GuiPinIn<std::u16string>>(value, ui_text_entry3::kText)->GetValue(),
            plain->Proxy(1)->GetDisplayText());
  plain->Plugin().SetParameter(2, 0.75f);
  plain->Automate(2, 0.75f);
  EXPECT_FLOAT_EQ(Cell<CMyBmpCtrl3>(table, 3, 3)->AnimationPositionPin().GetValue(), 0.75f);

  // The controller popup of "Param 1": its caption follows the assignment; "Clear" and "Edit...".
  auto* popup = Cell<ui_menu_popup>(table, 2, 7);
  ASSERT_NE(popup, nullptr);
  auto* heading = PinOf<GuiPinIn<std::u16string>>(popup, ui_menu_popup::kHeading);
  EXPECT_EQ(PinOf<GuiPinIn<std::u16string>>(popup, ui_menu_popup::kItemList)->GetValue(),
            u"Edit...=1,Clear");
  plain->Proxy(1)->SetFieldRaw(FT_AUTOMATION, -1, &kCc7, 4);
  EXPECT_EQ(heading->GetValue(), ui_conv_automation_text::TextOf(kCc7));
  EXPECT_NE(heading->GetValue(), ui_conv_automation_text::TextOf(-1));
  auto* choice = PinOf<GuiPinIn<int>>(popup, ui_menu_popup::kChoice);
  const int clear = 2;
  choice->SetValueRaw(&clear, 4, 0);
  EXPECT_EQ(plain->Proxy(1)->GetControllerId(), -1);
  EXPECT_EQ(heading->GetValue(), ui_conv_automation_text::TextOf(-1));
  const int edit = 1;
  choice->SetValueRaw(&edit, 4, 0);
  EXPECT_EQ(opener.runs, 1);
  EXPECT_EQ(opener.handle, 1);
  EXPECT_EQ(opener.host, static_cast<IGuiHost*>(plain));

  root.GetPatchManager()->SetAssignControllerDialog(nullptr);
}

// A parameter store of hand-made parameters for the table's first mode.
struct TableParameter final : IGuiHostParameter {
  int handle = 0;
  int datatype = DT_FLOAT;
  std::u16string name;
  std::u16string enums;
  std::u16string extension;
  bool polyphonic = false;
  bool always = false;
  bool cellless = false;  // field 16

  static RawField Text(const std::u16string& text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    return std::vector<std::uint8_t>(bytes, bytes + text.size() * 2);
  }
  int Reserved0() override { return 0; }
  int GetAutomatable(bool* v) override { return *v = true, 0; }
  int GetPolyphonic(bool* v) override { return *v = polyphonic, 0; }
  int GetAlwaysReported(bool* v) override { return *v = always, 0; }
  int GetPrivate(bool* v) override { return *v = false, 0; }
  int GetHandle(int* v) override { return *v = handle, 0; }
  int GetFieldType(int field, int* type) override {
    *type = field == FT_VALUE || field == FT_RANGE_LO || field == FT_RANGE_HI
                ? datatype
                : ParameterFieldDatatype(field);
    return 0;
  }
  int SetFieldRaw(int, int, const void*, int) override { return 0; }
  int GetFieldSize(int, int, int* bytes) override { return *bytes = 4, 0; }
  int GetFieldRaw(int field, int, RawField* data) override {
    switch (field) {
      case FT_SHORT_NAME:
      case FT_LONG_NAME:
        *data = Text(name);
        break;
      case FT_ENUM_LIST:
        *data = Text(enums);
        break;
      case FT_FILE_EXTENSION:
        *data = Text(extension);
        break;
      case FT_FIELD_16:
        *data = std::vector<std::uint8_t>{cellless ? std::uint8_t{1} : std::uint8_t{0}};
        break;
      default:
        *data =
            datatype == DT_TEXT && field == FT_VALUE ? Text(u"x") : std::vector<std::uint8_t>(4, 0);
    }
    return 0;
  }
};

struct TableHost final : IGuiHost {
  std::vector<std::unique_ptr<TableParameter>> parameters;
  struct Iterator final : IGuiHostParameterIterator {
    TableHost* host;
    std::size_t at = 0;
    int First() override { return at = 0, 0; }
    int Next() override { return ++at, 0; }
    int IsDone(bool* done) override { return *done = at >= host->parameters.size(), 0; }
    int GetParameter(IGuiHostParameter** p) override {
      *p = at < host->parameters.size() ? host->parameters[at].get() : nullptr;
      return 0;
    }
  };
  int AddClient(IPluginGui*) override { return 0; }
  int RemoveClient(IPluginGui*) override { return 0; }
  int GetParameter(int handle, IGuiHostParameter** p) override {
    *p = nullptr;
    for (auto& parameter : parameters) {
      if (parameter->handle == handle) *p = parameter.get();
    }
    return 0;
  }
  int CreateParameterIterator(int, std::unique_ptr<IGuiHostParameterIterator>* it) override {
    auto made = std::make_unique<Iterator>();
    made->host = this;
    *it = std::move(made);
    return 0;
  }
};

// The first mode over any store: every column shown, value cells by the value's type, the
// browse button for a file name, none for polyphonic or cell-less parameters, no controller
// popup for an always-reported one.
TEST(VstEditorTable, FirstModeCellsFollowTheParameterKind) {
  struct Case {
    const char16_t* name;
    int datatype;
    const char16_t* enums;
    const char16_t* extension;
    bool polyphonic, always, cellless;
    bool knob, browse, list_value, popup;
    int text_entries;  // path, label and the value column's
  } cases[] = {
      // name       type      enums    ext     poly   always cellless knob   browse list   popup
      // texts
      {u"a float", DT_FLOAT, u"", u"", false, false, false, true, false, false, true, 5},
      {u"b int", DT_INT, u"", u"", false, false, false, true, false, false, true, 5},
      {u"c enum", DT_INT, u"A,B", u"", false, false, false, true, false, true, true, 2},
      {u"d bool", DT_BOOL, u"", u"", false, false, false, true, false, true, true, 2},
      {u"e file", DT_TEXT, u"", u"wav", false, false, false, false, true, false, true, 3},
      {u"f text", DT_TEXT, u"", u"", false, true, false, false, false, false, false, 3},
      {u"g voices", DT_FLOAT, u"", u"", true, false, false, false, false, false, true, 2},
      {u"h none", DT_FLOAT, u"", u"", false, false, true, false, false, false, true, 2},
  };
  TableHost host;
  int handle = 0;
  for (const Case& c : cases) {
    auto p = std::make_unique<TableParameter>();
    p->handle = handle++;
    p->name = c.name;
    p->datatype = c.datatype;
    p->enums = c.enums;
    p->extension = c.extension;
    p->polyphonic = c.polyphonic;
    p->always = c.always;
    p->cellless = c.cellless;
    host.parameters.insert(host.parameters.begin(), std::move(p));  // the store's order reversed
  }
  wv::panel::UiLock lock;
  ControlClient_automation2 table(new GuiPatchAutomator(&host), 0, false);
  EXPECT_EQ(table.Mode(), ControlClient_automation2::kModeTable);
  EXPECT_EQ(table.ColumnWidths(),
            (std::vector<int>{180, 12, 160, 40, 80, 80, 80, 100, 80, 60, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(table.GetHighestRow(), 8);
  for (int row = 1; row <= 8; ++row) {
    const Case& c = cases[row - 1];  // sorted by name again
    int texts = 0;
    int lists = 0;
    for (const CGroup::group_item& item : table.Items()) {
      if (item.row != row) continue;
      if (dynamic_cast<ui_text_entry3*>(item.child) != nullptr) ++texts;
      if (item.column == 4 && dynamic_cast<ui_list_entry3*>(item.child) != nullptr) ++lists;
    }
    EXPECT_EQ(texts, c.text_entries) << row;
    EXPECT_EQ(lists, c.list_value ? 1 : 0) << row;
    EXPECT_EQ(Cell<CMyBmpCtrl3>(table, row, 3) != nullptr, c.knob) << row;
    EXPECT_EQ(Cell<CMyBrowseButton2>(table, row, 5) != nullptr, c.browse) << row;
    EXPECT_EQ(Cell<ui_menu_popup>(table, row, 7) != nullptr, c.popup) << row;
    EXPECT_NE(Cell<ui_list_entry3>(table, row, 8), nullptr) << row;
    EXPECT_NE(Cell<ui_list_entry3>(table, row, 9), nullptr) << row;
  }
  // The headings: one per titled column of the mode.
  int headings = 0;
  for (const CGroup::group_item& item : table.Items()) headings += item.row == 0 ? 1 : 0;
  EXPECT_EQ(headings, 8);
}

// A "VST Plugin" in the bench's document, so that its box finds the bench's skin.
class BoxedPlugin final : public Ctl_VST_Plugin {
 public:
  explicit BoxedPlugin(IDesignDocument* document) : document_(document) {}
  IDesignDocument* GetDocument() override { return document_; }

 private:
  IDesignDocument* document_;
};

// The module box in the structure view: "LOAD ERROR" in red without a plug-in; the program
// selector with one; "CREATED h:mm" once the plug-in's file changed on disk (local time, UTC here).
TEST(VstModuleBox, LoadErrorSelectorAndCreatedTime) {
  wvtest::PinTestFonts();
  TestVstPlugin test;
  test.Configure(TestPluginBehaviour());
  char folder_name[] = "/tmp/wv-vst-box-XXXXXX";
  const std::filesystem::path folder = ::mkdtemp(folder_name);
  // A name of each run's own: the process-wide registry lists every run's copy, and the first
  // listed is found (a repeated run's earlier copy is gone).
  static int run = 0;
  const std::string name = "Boxed" + std::to_string(++run) + "-vst.so";
  const std::filesystem::path copy = folder / name;
  std::filesystem::copy_file(TestVstPlugin::Path(), copy);
  GetModuleDatabase().AddModuleFile(wv::Utf8ToUtf16(copy.string()));
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  InstallPanelDesignViews();
  constexpr wv::gfx::COLORREF kRed = Ctl_VST_Plugin::kLoadErrorColor;
  const RECT box{10, 10, 138, 60};
  wvtest::PanelBench bench;
  bench.Open();

  // The box on the panel, and painted once more on white (the bench's "tty" text is black).
  wv::gfx::Surface on_white(128, 50);
  auto shoot = [&](Ctl_VST_Plugin& module, const char* name) {
    wv::panel::UiLock lock;
    CVisualOb* window = module.hasOwnerDrawn::CreatePanelGui(bench.background, VIEW_STRUCTURE);
    window->SetRect(box);
    window->Show();
    bench.Pump();
    wv::gfx::Surface shot = bench.Snapshot();
    wvtest::WritePanelPng(shot, name);
    on_white.Fill(0xFFFFFF);
    wv::gfx::DeviceContext dc(&on_white);
    module.Paint(window, dc);
    wvtest::WritePanelPng(on_white, std::string(name) + "_on_white");
    bench.background->DeleteOwnedChildren();
    bench.Pump();
    return shot;
  };
  {
    BoxedPlugin missing(&bench.document);
    EXPECT_FALSE(missing.LocateAndLoad(u"Nowhere-vst.so"));
    const wv::gfx::Surface shot = shoot(missing, "vst_box_load_error");
    EXPECT_GT(wvtest::CountColor(shot, RECT{10, 30, 138, 46}, kRed), 20);
    EXPECT_EQ(wvtest::CountColor(shot, RECT{10, 10, 138, 30}, kRed), 0);
  }
  BoxedPlugin module(&bench.document);
  ASSERT_TRUE(module.LocateAndLoad(wv::Utf8ToUtf16(name)));
  const wv::gfx::Surface before = shoot(module, "vst_box_selector");
  EXPECT_EQ(wvtest::CountColor(before, box, kRed), 0);
  EXPECT_EQ(wvtest::ColorAt(before, 10 + 122, 10 + 4), 0x009B00u);  // the selector's triangle
  const RECT created_on_white{2, 32, 70, 46};
  EXPECT_GT(wvtest::CountUnlike(on_white, RECT{0, 0, 128, 14}, 0xFFFFFF), 20);  // "  1 Program"
  EXPECT_EQ(wvtest::CountUnlike(on_white, created_on_white, 0xFFFFFF), 0);

  const timespec times[2] = {{1772600767, 0}, {1772600767, 0}};  // 2026-03-04 05:06:07 UTC
  ASSERT_EQ(::utimensat(AT_FDCWD, copy.c_str(), times, 0), 0);
  module.OnFileUpdate();
  ASSERT_EQ(module.FileMinute(), 6);
  shoot(module, "vst_box_created");
  EXPECT_GT(wvtest::CountUnlike(on_white, created_on_white, 0xFFFFFF), 20);
  ::unsetenv("TZ");
  ::tzset();
  std::filesystem::remove_all(folder);
}

// In the panel view the module shows only with "Controls On Panel" at "1"; the panel it then
// shows is the plug-in's editor.
TEST_F(VstEditorPanel, ControlsOnPanelDecidesThePanelView) {
  ModuleDatabase registry;
  RegisterHostingModules(registry);
  Ctl_VST_Plugin typed(registry.FindModule(u"VST Plugin"));
  ASSERT_TRUE(typed.LocateAndLoad(TestPluginName()));
  typed.Initialise(true);
  IPlug* plug = typed.FindPlugByName(u"Controls On Panel");
  ASSERT_NE(plug, nullptr);
  {
    wv::panel::UiLock lock;
    typed.CreateTitleVisual(bench.background, nullptr);
    EXPECT_TRUE(Find<CControlClient_vst2>(bench.background).empty());
    plug->SetDefaultValue(u"1");
    typed.CreateTitleVisual(bench.background, nullptr);
    EXPECT_EQ(Find<CControlClient_vst2>(bench.background).size(), 1u);
  }
  ClosePanels();
}

}  // namespace
}  // namespace vst_editor_test
