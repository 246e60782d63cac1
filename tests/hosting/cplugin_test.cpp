// The design objects of older-interface module libraries (CPlugin, CPlugin2) on the test
// libraries of tests/hosting/wvm: stored forms read from bytes, the "Plugin" fallback of old
// designs, the panel part's host calls, and its painting through the canvas into a surface.
#include "hosting/sdk1/cplugin.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "document/container.h"
#include "document/design_tree.h"
#include "document/file_version.h"
#include "document/line.h"
#include "document/plug.h"
#include "engine/message_stream.h"
#include "engine/module_registry.h"
#include "hosting/register_hosting_modules.h"
#include "hosting/sdk1/module_info_plugin.h"
#include "hosting/sdk1/ug_plugin.h"
#include "panel/owner_drawn.h"
#include "panel/panel_box.h"
#include "panel/panel_classes.h"
#include "panel/skin.h"
#include "platform/archive/archive.h"
#include "platform/gfx/device_context.h"
#include "platform/gfx/surface.h"
#include "platform/text/codepage.h"
#include "tests/hosting/wvm/test_library.h"
#include "tests/support/capture_notifier.h"
#include "tests/support/module_bench.h"
#include "tests/support/panel_bench.h"
#include "tools/design_writer/design_writer.h"
#include "values/control.h"

namespace cplugin_test {
namespace {

using wvtools::DesignWriter;
using wvtools::Writes;

std::string WvmPath(const std::string& name) {
  return std::string(WAVORIC_TEST_WVM_DIR) + "/" + name + ".wvm";
}

// A test library of tests/hosting/wvm by its name.
class TestLibrary : public wvtest::WvmTestLibrary {
 public:
  explicit TestLibrary(const std::string& name) : WvmTestLibrary(WvmPath(name)) {}
};

// The process registry holds the two-module library and the fallback type "Plugin" (a plain
// design object, no run-time module), as the plug-in has them: old designs name their module
// types through it.
Module_Info* Registered(const std::u16string& id) {
  static const bool ready = [] {
    ModuleRegistryHooks hooks = GetModuleRegistryHooks();
    ModuleRegistryHooks with_loader = hooks;
    with_loader.load_module_library = &LoadOlderSdkLibrary;
    SetModuleRegistryHooks(with_loader);
    ModuleDatabase& registry = GetModuleDatabase();
    const std::string path = WvmPath("test_two");
    registry.LoadModuleFile(u"", u"test_two.wvm", wv::Utf8ToUtf16(path));
    if (registry.FindModule(CPlugin::kFallbackTypeId) == nullptr) {
      registry.RegisterModule(std::make_unique<Module_Info>(
          std::u16string(CPlugin::kFallbackTypeId), 513, 32829, nullptr, nullptr, 0x100));
    }
    SetModuleRegistryHooks(hooks);
    return true;
  }();
  (void)ready;
  return GetModuleDatabase().FindModule(id);
}

const wv::ClassRegistry& Classes() {
  static wv::ClassRegistry classes;
  static const bool done =
      (RegisterDesignTreeClasses(classes), RegisterHostingDesignClasses(classes), true);
  (void)done;
  return classes;
}

// The design fuzzer's seeds: with WAVORIC_RECORD_DESIGNS set, a design read here is written
// there too.
void RecordSeed(const std::vector<std::uint8_t>& bytes) {
  const char* folder = std::getenv("WAVORIC_RECORD_DESIGNS");
  if (folder == nullptr || *folder == 0) return;
  const std::size_t hash = std::hash<std::string_view>()(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  std::ofstream(std::string(folder) + "/older-sdk-" + std::to_string(hash), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

Writes NoType(DesignWriter& w, int version, int handle) {
  return [&w, version, handle] { wvtools::WriteDocObPart(w, version, Writes(), handle); };
}

// A design of file version 110000: "Alpha" (a registered module) whose "Signal Out" (position 2)
// is wired to the only plug of a module whose id nothing registers.
std::vector<std::uint8_t> OldDesign() {
  constexpr int v = 110000;
  DesignWriter w;
  w.out().WriteInt(v);
  std::uint32_t alpha_out = 0, gone_in = 0, line = 0;
  wvtools::ContainerFields root;
  root.children = {
      [&] {
        wvtools::PluginRecord alpha;
        alpha.module.title = u"Alpha";
        alpha.module_id = u"WvTest CK Alpha";
        wvtools::WritePlugin(
            w, v, NoType(w, v, 21), {[&] {
              alpha_out = w.IndexOfNext("CPlug2");
              wvtools::WritePlug2(
                  w, v, 2, u"", {[&] {
                    line = w.IndexOfNext("CLine2");
                    wvtools::WriteLine2(
                        w, v, NoType(w, v, 23), [&] { w.WriteReference(alpha_out); },
                        [&] {
                          gone_in = w.IndexOfNext("CPlug2");
                          wvtools::WritePlug2(w, v, 0, u"", {[&] { w.WriteReference(line); }});
                        });
                  }});
            }},
            alpha);
      },
      [&] {
        wvtools::PluginRecord gone;
        gone.module.title = u"Gone";
        gone.module_id = u"WvTest Gone";
        wvtools::WritePlugin(w, v, NoType(w, v, 22), {[&] { w.WriteReference(gone_in); }}, gone);
      },
      [&] { w.WriteReference(line); },
  };
  wvtools::WriteContainer(w, v, NoType(w, v, 20), {}, root);
  return w.TakeBytes();
}

// Before file version 111000 the module id is stored in the object: a registered id names its
// type; an unknown one loads as "Plugin", builds no run-time module and keeps its wire.
TEST(CPlugin, OldDesignsNameTheirTypeOrFallBackToPlugin) {
  ASSERT_NE(Registered(u"WvTest CK Alpha"), nullptr);
  wvtest::CaptureNotifier notifier;
  const std::vector<std::uint8_t> bytes = OldDesign();
  RecordSeed(bytes);
  wv::Archive archive(bytes, Classes());
  const int version = archive.ReadInt();
  FileVersionScope scope(version);
  DesignTree design = LoadDesignTree(archive, version, GetModuleDatabase(), nullptr);
  EXPECT_TRUE(notifier.messages.empty());

  CPlugin* alpha = nullptr;
  CPlugin* gone = nullptr;
  CLine2* wire = nullptr;
  for (CDocOb* child : design.root->GetChildList()) {
    if (auto* plugin = dynamic_cast<CPlugin*>(child)) {
      (plugin->GetTitle() == u"Alpha" ? alpha : gone) = plugin;
    }
    if (auto* line = dynamic_cast<CLine2*>(child)) wire = line;
  }
  ASSERT_TRUE(alpha != nullptr && gone != nullptr && wire != nullptr);
  EXPECT_EQ(alpha->GetModuleId(), u"WvTest CK Alpha");
  EXPECT_EQ(alpha->GetModuleInfo(), Registered(u"WvTest CK Alpha"));
  EXPECT_FALSE(alpha->IsExcluded());
  std::unique_ptr<ug_base> runtime(alpha->CreateDspObject());
  EXPECT_NE(dynamic_cast<ug_plugin2*>(runtime.get()), nullptr);
  alpha->ClearDspObject();

  EXPECT_EQ(gone->GetModuleId(), u"WvTest Gone");
  EXPECT_EQ(gone->GetModuleInfo(), Registered(u"Plugin"));
  EXPECT_TRUE(gone->IsExcluded());
  EXPECT_EQ(gone->CreateDspObject(), nullptr);
  ASSERT_EQ(gone->GetPlugCount(), 1);
  EXPECT_EQ(gone->GetPlug(0)->GetLineCount(), 1);
  EXPECT_EQ(wire->GetTo(), gone->GetPlug(0));
  EXPECT_EQ(wire->GetFrom(), alpha->GetPlug(0));
}

// CPlugin2's stored rectangle, before and after the version that moved the module id into the
// CDocOb part; a rectangle cut short at any byte ends the load with the end-of-file error.
TEST(CPlugin, StoredPanelRectangleAndItsEnd) {
  for (const int version : {110000, 111000}) {
    SCOPED_TRACE(version);
    DesignWriter w;
    wvtools::PluginRecord record;
    record.panel = true;
    record.module_id = u"WvTest Gone";
    record.module.panel_rect[0] = 5;
    record.module.panel_rect[1] = 6;
    record.module.panel_rect[2] = 105;
    record.module.panel_rect[3] = 56;
    wvtools::WritePlugin(w, version, NoType(w, version, 30), {}, record);
    const std::vector<std::uint8_t> bytes = w.TakeBytes();
    for (std::size_t cut = 0; cut <= 16; ++cut) {
      SCOPED_TRACE(cut);
      const std::vector<std::uint8_t> part(bytes.begin(), bytes.end() - static_cast<long>(cut));
      FileVersionScope scope(version);
      wv::Archive archive(part, Classes());
      if (cut > 0) {
        try {
          archive.ReadObjectOf<CPlugin2>();
          ADD_FAILURE() << "read past the end";
        } catch (const wv::ArchiveError& error) {
          EXPECT_EQ(error.cause(), wv::kArchiveEndOfFile);
        }
        continue;
      }
      std::unique_ptr<CPlugin2> plugin = archive.TakeObjectAs(archive.ReadObjectOf<CPlugin2>());
      ASSERT_NE(plugin, nullptr);
      EXPECT_EQ(archive.Remaining(), 0u);
      const ViewRect rect = plugin->GetRect(VIEW_PANEL);
      EXPECT_EQ(rect.left, 5);
      EXPECT_EQ(rect.bottom, 56);
      EXPECT_EQ(plugin->GetModuleId(), version < 111000 ? u"WvTest Gone" : u"");
    }
  }
}

// Counts what a GUI value tells its observers.
class CountingObserver : public control_std<short, MetaData_enum> {
 public:
  void OnValueChanged() override { ++changes; }
  int changes = 0;
};

class ChildChanges : public Notifiable {
 public:
  void OnNotify(Notifier*, int code, void*) override {
    if (code == kDocObChildChanged) ++count;
  }
  int count = 0;
};

// A CPlugin2 of the two-module library's "Alpha", made and opened as a new module in a
// container.
class PanelPartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Module_Info* type = Registered(u"WvTest CK Alpha");
    ASSERT_NE(type, nullptr);
    library.Reset();
    owned.reset(type->CreateDesignObject());
    plugin = dynamic_cast<CPlugin2*>(owned.get());
    ASSERT_NE(plugin, nullptr);
    container.Add(plugin);
    container.Attach(&changes);
    plugin->Initialise(false);
  }
  void TearDown() override {
    container.Detach(&changes);
    owned.reset();
  }
  int Position(const char16_t* name) const {
    return plugin->GetPlugIndex(plugin->FindPlugByName(name));
  }

  TestLibrary library{"test_two"};
  wvtest::FakePanelDocument document;
  wvtest::FakeContainer container{"container", nullptr, &document};
  ChildChanges changes;
  std::unique_ptr<CUG> owned;
  CPlugin2* plugin = nullptr;
};

TEST_F(PanelPartTest, AnswersTheHostCallsAndBoundsWhatItWrites) {
  EXPECT_EQ(library.Log(), "make 0 2;gui 0 0;");
  EXPECT_TRUE(plugin->HasPanelPart());
  EXPECT_EQ(library.Gui(GUI_HOST_GET_VERSION), 2);
  EXPECT_EQ(library.Gui(GUI_HOST_GET_HANDLE), plugin->GetHandle());
  EXPECT_EQ(library.Gui(GUI_HOST_GET_PIN_COUNT), 8);
  EXPECT_EQ(library.Gui(9), 0);
  EXPECT_EQ(library.Gui(32), 0);

  // An added pin belongs to the module and the container hears of it (7); so does a removal.
  library.Gui(GUI_HOST_ADD_PIN, DT_ENUM, 0, const_cast<char*>("Mode"));
  ASSERT_EQ(plugin->GetPlugCount(), 9);
  EXPECT_EQ(changes.count, 1);
  IPlug* mode = plugin->GetPlug(8);
  EXPECT_EQ(mode->GetName(), u"Mode");
  EXPECT_EQ(mode->GetDirection(), DR_OUT);
  EXPECT_NE(dynamic_cast<CPlugSdk2Dynamic*>(mode), nullptr);

  // The list text: capacity 0 asks its length + 1 and writes nothing; a short buffer gets what
  // fits and a zero inside it.
  library.Gui(GUI_HOST_SET_PIN_LIST, 8, 0, const_cast<char*>("Slow,Fast"));
  char16_t buffer[8];
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  EXPECT_EQ(library.Gui(GUI_HOST_GET_PIN_LIST, 8, 0, buffer), 10);
  EXPECT_EQ(buffer[0], u'#');
  library.Gui(GUI_HOST_GET_PIN_LIST, 8, 4, buffer);
  EXPECT_EQ(std::u16string(buffer), u"Slo");
  EXPECT_EQ(buffer[4], u'#');

  // A GUI pin set to a new value tells its observers and the panel part (7 with the position);
  // set to the value it has, nobody.
  CountingObserver observer;
  observer.ConnectTo(mode->GetGuiValue());
  observer.changes = 0;
  library.Reset();
  library.Gui(GUI_HOST_SET_PIN_VALUE, 8, 1);
  EXPECT_EQ(observer.changes, 1);
  EXPECT_EQ(library.Log(), "gui 7 8;");
  library.Reset();
  library.Gui(GUI_HOST_SET_PIN_VALUE, 8, 1);
  EXPECT_EQ(observer.changes, 1);
  EXPECT_EQ(library.Log(), "");
  std::int32_t read = -1;
  EXPECT_EQ(library.Gui(GUI_HOST_GET_PIN_VALUE, 8, 0, &read), 0);
  EXPECT_EQ(read, 1);
  EXPECT_EQ(library.Gui(GUI_HOST_GET_PIN_VALUE, 9, 0, &read), 1);
  EXPECT_EQ(library.Gui(GUI_HOST_GET_PIN_VALUE, -1, 0, &read), 1);
  observer.Disconnect();
  mode->GetGuiValue()->Unsubscribe(&observer);

  library.Gui(GUI_HOST_REMOVE_PIN, 8);
  EXPECT_EQ(plugin->GetPlugCount(), 8);
  EXPECT_EQ(changes.count, 2);
  library.Gui(GUI_HOST_REMOVE_PIN, 8);  // outside the pins: nothing
  EXPECT_EQ(changes.count, 2);

  // The module file and a resolved name, cut to the capacity with a zero inside it.
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  library.Gui(GUI_HOST_GET_MODULE_FILE, 0, 5, buffer);
  EXPECT_EQ(std::u16string(buffer), wv::Utf8ToUtf16(WvmPath("test_two")).substr(0, 4));
  EXPECT_EQ(buffer[5], u'#');
  char16_t name[8] = {u'a', u'\\', u'b', u'.', u'w', u'a', u'v', 0};
  library.Gui(GUI_HOST_RESOLVE_FILENAME, 0, 6, name);
  EXPECT_EQ(std::u16string(name), u"a/b.w");
}

// Texts of a "CK" module's marked text pin travel in code page 1252, others in UTF-8.
TEST_F(PanelPartTest, PinTextsInTheirCodePage) {
  const int text = Position(u"Text");
  ASSERT_GE(text, 0);
  library.Gui(GUI_HOST_SET_PIN_TEXT, text, 0, const_cast<char*>("\xE9t\xE9"));
  EXPECT_EQ(plugin->GetPlug(text)->GetValueText(), u"\u00E9t\u00E9");
  EXPECT_STREQ(reinterpret_cast<const char*>(library.Gui(GUI_HOST_GET_PIN_TEXT, text)),
               "\xE9t\xE9");

  library.Gui(GUI_HOST_ADD_PIN, DT_TEXT, 0, const_cast<char*>("Caption"));
  const int caption = plugin->GetPlugCount() - 1;
  library.Gui(GUI_HOST_SET_PIN_TEXT, caption, 0, const_cast<char*>("\xC3\xA9"));
  EXPECT_EQ(plugin->GetPlug(caption)->GetValueText(), u"\u00E9");
  EXPECT_STREQ(reinterpret_cast<const char*>(library.Gui(GUI_HOST_GET_PIN_TEXT, caption)),
               "\xC3\xA9");
  EXPECT_EQ(library.Gui(GUI_HOST_GET_PIN_TEXT, 99), 0);
}

// The panel object on a panel, painted into a surface through the canvas; mouse and show
// records; the objects the part names are checked against the live ones.
class PanelObjectTest : public PanelPartTest {
 protected:
  void SetUp() override {
    InstallOwnerDrawnPanelHooks();
    PanelPartTest::SetUp();
    library.Gui(GUI_HOST_SET_SIZE, 60, 40);
    visual = plugin->hasOwnerDrawn::CreatePanelGui(bench.background, VIEW_PANEL);
    ASSERT_NE(visual, nullptr);
    visual->SetRect({20, 10, 80, 50});
  }
  void TearDown() override {
    bench.background->DeleteOwnedChildren();
    PanelPartTest::TearDown();
  }

  wvtest::PanelBench bench;
  CVisualOb* visual = nullptr;
};

TEST_F(PanelObjectTest, PaintsInsideItsRectangleAndKeepsTheClip) {
  wv::gfx::Surface surface(120, 80);
  surface.Fill(0xFFFFFF);
  wv::gfx::DeviceContext dc(&surface);
  dc.IntersectClipRect(2, 2, 118, 78);
  dc.SetViewportOrg(20, 10);
  wv::gfx::RECT before{};
  dc.GetClipBox(&before);
  library.Reset();
  plugin->Paint(visual, dc);
  wv::gfx::RECT after{};
  dc.GetClipBox(&after);
  EXPECT_EQ(after, before);
  EXPECT_EQ(dc.GetViewportOrg().x, 20);
  EXPECT_EQ(library.Log(), "gui paint 60x40 clip 0,0,60,40;");
  wvtest::WritePanelPng(surface, "older_sdk_panel_part");

  // Nothing outside the rectangle, though the part fills far beyond it.
  EXPECT_EQ(surface.At(19, 30), 0xFFFFFFu);
  EXPECT_EQ(surface.At(80, 30), 0xFFFFFFu);
  EXPECT_EQ(surface.At(50, 9), 0xFFFFFFu);
  EXPECT_EQ(surface.At(50, 50), 0xFFFFFFu);
  EXPECT_EQ(surface.At(20, 30), 0xFF0000u);  // the red frame (0x00BBGGRR 0x0000FF)
  EXPECT_EQ(surface.At(22, 30), 0x00FF00u);  // green between frame and inner area
  EXPECT_EQ(surface.At(40, 40), 0x0000FFu);  // the blue inner area
  EXPECT_EQ(surface.At(77, 11), 0xFFFF00u);  // the pixel rows, yellow
}

TEST_F(PanelObjectTest, MouseAndShowReachThePartWithTheirRecords) {
  library.Reset();
  auto* host = dynamic_cast<CMyOwnerDrawn2*>(visual);
  ASSERT_NE(host, nullptr);
  host->OnLButtonDown(1, 5, 7);
  host->OnMouseMove(1, 6, 8);
  host->OnLButtonUp(0, 6, 8);
  host->Show();
  host->Hide();
  EXPECT_EQ(library.Log(),
            "gui 3 5,7 flags 1 60x40;gui 5 6,8 flags 1 60x40;gui 4 6,8 flags 0 60x40;"
            "gui 8 60x40 object;gui 9 60x40 object;");
}

TEST_F(PanelObjectTest, RefusesPanelObjectsItDoesNotHave) {
  const auto handle = reinterpret_cast<intptr_t>(visual);
  EXPECT_EQ(library.Gui(GUI_HOST_GET_PARENT, handle), reinterpret_cast<intptr_t>(bench.background));
  // An ancestor may be named back; anything else is refused.
  EXPECT_EQ(library.Gui(GUI_HOST_GET_PARENT, reinterpret_cast<intptr_t>(bench.background)),
            reinterpret_cast<intptr_t>(bench.background->GetParent()));
  wvtest::ProbeObject* stranger = bench.AddProbe("stranger", {0, 0, 10, 10});
  EXPECT_EQ(library.Gui(GUI_HOST_GET_PARENT, reinterpret_cast<intptr_t>(stranger)), 0);
  std::int32_t style[5] = {};
  EXPECT_EQ(library.Gui(GUI_HOST_GET_FONT_INFO, reinterpret_cast<intptr_t>(stranger),
                        reinterpret_cast<intptr_t>(u"normal"), style),
            0);

  wvm_panel_record foreign{10, 10, stranger};
  library.Gui(GUI_HOST_SET_CAPTURE, 0, 0, &foreign);
  EXPECT_EQ(CVisualOb::GetMouseCapture(), nullptr);
  wvm_panel_record own{60, 40, visual};
  library.Gui(GUI_HOST_SET_CAPTURE, 0, 0, &own);
  EXPECT_EQ(CVisualOb::GetMouseCapture(), visual);
  EXPECT_EQ(library.Gui(GUI_HOST_HAS_CAPTURE, 0, 0, &own), 1);
  library.Gui(GUI_HOST_RELEASE_CAPTURE, 0, 0, &own);
  EXPECT_EQ(CVisualOb::GetMouseCapture(), nullptr);

  // Once the panel object is gone its address is nobody's: naming it changes and reads nothing.
  bench.background->DeleteChild(visual);
  EXPECT_EQ(library.Gui(GUI_HOST_GET_PARENT, handle), 0);
  std::int32_t point[2] = {1, 2};
  library.Gui(GUI_HOST_TO_SCREEN, handle, 0, point);
  library.Gui(GUI_HOST_INVALIDATE_RECT, handle, 0, point);
  EXPECT_EQ(point[0], 1);
  EXPECT_EQ(library.Gui(GUI_HOST_HAS_CAPTURE, 0, 0, &own), 0);
}

// A parent whose skin holds one text style, "normal", read as a design stores it.
class SkinnedParent : public wvtest::ProbeObject {
 public:
  explicit SkinnedParent(std::vector<std::string>* log) : wvtest::ProbeObject("skinned", log) {
    DesignWriter w;
    wvtools::SkinRecord record;
    record.name = u"styled";
    wvtools::SkinFontRecord normal;
    normal.size = 14;
    normal.colour = 0x0000FF;
    record.styles = {normal};
    wvtools::WriteSkin(w, 114500, record);
    const std::vector<std::uint8_t> bytes = w.TakeBytes();
    static wv::ClassRegistry classes;
    static const bool registered = (RegisterPanelClasses(classes), true);
    (void)registered;
    FileVersionScope scope(114500);
    wv::Archive archive(bytes, classes);
    skin.Serialize(archive);
  }
  SkinInfo* GetSkin() override { return &skin; }
  SkinInfo skin;
};

// GUI_HOST_GET_FONT_INFO: a style of the panel object's skin by its name in lower case, its
// five words and one font handle for it; an unknown style gives 0.
TEST_F(PanelObjectTest, FontInfoOfTheSkinsTextStyles) {
  auto* parent = new SkinnedParent(&bench.log);
  bench.background->AddOwnedChild(parent);
  CVisualOb* styled = plugin->hasOwnerDrawn::CreatePanelGui(parent, VIEW_PANEL);
  ASSERT_NE(styled, nullptr);
  const auto handle = reinterpret_cast<intptr_t>(styled);
  std::int32_t words[5] = {};
  const intptr_t font =
      library.Gui(GUI_HOST_GET_FONT_INFO, handle, reinterpret_cast<intptr_t>(u"Normal"), words);
  EXPECT_EQ(font, 1);
  EXPECT_EQ(words[0], 14);
  EXPECT_EQ(words[1], 0x0000FF);
  EXPECT_EQ(words[2], -1);
  EXPECT_EQ(words[3], 1);
  EXPECT_GT(words[4], 0);
  EXPECT_EQ(plugin->FontOf(font),
            plugin->FontOf(library.Gui(GUI_HOST_GET_FONT_INFO, handle,
                                       reinterpret_cast<intptr_t>(u"normal"), nullptr)));
  EXPECT_NE(plugin->FontOf(font), nullptr);
  EXPECT_EQ(
      library.Gui(GUI_HOST_GET_FONT_INFO, handle, reinterpret_cast<intptr_t>(u"heading"), words),
      0);
  EXPECT_EQ(plugin->FontOf(2), nullptr);
}

// The view rules of the panel object: nothing before the part has a width; a painted object, or
// a window when asked; flag 0x1 for the parent, flag 0x2 for the other views; the placeholder
// when the library is missing.
TEST(CPlugin2Panel, ViewRulesAndThePlaceholderWithoutALibrary) {
  InstallOwnerDrawnPanelHooks();
  Module_Info* type = Registered(u"WvTest CK Alpha");
  ASSERT_NE(type, nullptr);
  TestLibrary library("test_two");
  wvtest::PanelBench bench;
  std::unique_ptr<CUG> owned(type->CreateDesignObject());
  auto* plugin = dynamic_cast<CPlugin2*>(owned.get());
  ASSERT_NE(plugin, nullptr);
  plugin->Initialise(false);
  wvtest::ProbeObject* view = bench.AddProbe("view", {0, 0, 200, 100});
  plugin->CreatePanelGui(view, nullptr);
  EXPECT_TRUE(view->children.empty());
  library.Gui(GUI_HOST_SET_SIZE, 30, 20);
  plugin->CreatePanelGui(view, nullptr);
  ASSERT_EQ(view->children.size(), 1u);
  EXPECT_NE(dynamic_cast<CMyOwnerDrawn2*>(view->children.front()), nullptr);
  view->DeleteOwnedChildren();

  // A window of its own on request; flag 0x1 makes the parent keep its size.
  library.Gui(GUI_HOST_USE_WINDOW, 1);
  library.Gui(GUI_HOST_SET_PARENT_FLAG, 1);
  plugin->CreatePanelGui(view, nullptr);
  ASSERT_EQ(view->children.size(), 1u);
  EXPECT_NE(dynamic_cast<CMyOwnerDrawn*>(view->children.front()), nullptr);
  EXPECT_TRUE(view->TestFlags(VO_KEEP_WIDTH) && view->TestFlags(VO_KEEP_HEIGHT));
  view->DeleteOwnedChildren();

  // Flag 0x2 keeps the part to the panel view.
  wvtest::PanelBench structure({200, 100}, VIEW_STRUCTURE);
  const auto parts = [&] {
    std::size_t made = 0;
    for (CVisualOb* child : structure.background->children) {
      if (dynamic_cast<CMyOwnerDrawn*>(child) != nullptr) ++made;
    }
    return made;
  };
  library.Gui(GUI_HOST_SET_FLAGS, 2);
  plugin->CreatePanelGui(structure.background, nullptr);
  EXPECT_EQ(parts(), 0u);
  library.Gui(GUI_HOST_SET_FLAGS, 0);
  plugin->CreatePanelGui(structure.background, nullptr);
  EXPECT_EQ(parts(), 1u);
  structure.background->DeleteOwnedChildren();

  CPlugin2 missing(Registered(u"Plugin"));
  missing.Initialise(false);
  EXPECT_FALSE(missing.HasPanelPart());
  missing.CreatePanelGui(view, nullptr);
  ASSERT_EQ(view->children.size(), 1u);
  EXPECT_NE(dynamic_cast<wvm_gui_placeholder*>(view->children.front()), nullptr);
  view->DeleteOwnedChildren();
}

// What else reaches the panel part: "sdk" messages from the run-time part (not one that claims
// more bytes than it holds), a removed wire's pin, the idle pass while it asks for more, and
// the close when the design object goes.
TEST_F(PanelPartTest, MessagesWiresIdleAndClose) {
  const std::uint8_t message[] = {7, 0, 0, 0, 3, 0, 0, 0, 1, 2, 3};
  library.Reset();
  my_memory_input_stream whole(message, sizeof message);
  plugin->OnMessage(kMsgSdk, whole);
  my_memory_input_stream short_one(message, sizeof message - 1);
  plugin->OnMessage(kMsgSdk, short_one);
  plugin->OnLineRemoved(plugin->GetPlug(2));
  auto set_idle = library.Symbol<void (*)(intptr_t)>("wvm_test_set_idle_answer");
  ASSERT_NE(set_idle, nullptr);
  set_idle(1);
  EXPECT_TRUE(plugin->OnIdle());
  set_idle(0);
  EXPECT_FALSE(plugin->OnIdle());
  owned.reset();
  EXPECT_EQ(library.Log(), "gui 6 3;gui 12 2;gui 10;gui 10;gui 1 0;");
}

// The panel part's "sdk" message reaches the run-time part through the engine's queue
// (MOD_GUI_MESSAGE) while the engine runs; without a run-time module, with the engine stopped or
// with a negative count it is dropped.
TEST(CPlugin2Panel, SendsSdkMessagesToTheRunTimePart) {
  Module_Info* type = Registered(u"WvTest CK Alpha");
  ASSERT_NE(type, nullptr);
  TestLibrary library("test_two");
  std::unique_ptr<CUG> owned(type->CreateDesignObject());
  auto* plugin = dynamic_cast<CPlugin2*>(owned.get());
  ASSERT_NE(plugin, nullptr);
  plugin->SetHandle(4242);
  plugin->Initialise(false);
  const std::uint8_t data[3] = {'a', 'b', 'c'};
  EXPECT_EQ(library.Gui(GUI_HOST_SEND_TO_DSP, 3, 77, const_cast<std::uint8_t*>(data)), 0);

  wvtest::ModuleBench bench;
  ASSERT_NE(bench.AddMade(std::unique_ptr<ug_base>(plugin->CreateDspObject()), type), nullptr);
  bench.Run(64);
  library.Reset();
  library.Gui(GUI_HOST_SEND_TO_DSP, 3, 77, const_cast<std::uint8_t*>(data));
  library.Gui(GUI_HOST_SEND_TO_DSP, -1, 77, const_cast<std::uint8_t*>(data));
  bench.Run(64);
  const std::string log = library.Log();
  EXPECT_EQ(log.find("dispatch 0 12"), log.rfind("dispatch 0 12")) << log;
  EXPECT_NE(log.find("dispatch 0 12 77 abc;"), std::string::npos) << log;
  bench.Stop();
  library.Reset();
  library.Gui(GUI_HOST_SEND_TO_DSP, 3, 77, const_cast<std::uint8_t*>(data));
  EXPECT_EQ(library.Log().find("dispatch 0 12"), std::string::npos);
  plugin->ClearDspObject();
}

// A panel part that throws is switched off: no more calls, and no second report of the type.
TEST(CPlugin2Panel, APartThatThrowsIsSwitchedOffOnce) {
  wvtest::CaptureNotifier notifier;
  ModuleDatabase registry;
  ModuleRegistryHooks hooks = GetModuleRegistryHooks();
  ModuleRegistryHooks with_loader = hooks;
  with_loader.load_module_library = &LoadOlderSdkLibrary;
  SetModuleRegistryHooks(with_loader);
  registry.LoadModuleFile(u"", u"test_throw.wvm", wv::Utf8ToUtf16(WvmPath("test_throw")));
  SetModuleRegistryHooks(hooks);
  Module_Info* type = registry.FindModule(u"WvTest CK Alpha");
  ASSERT_NE(type, nullptr);
  // The run-time part threw while the type was read: that was its one report.
  const std::size_t reported = notifier.messages.size();
  TestLibrary library("test_throw");
  std::unique_ptr<CUG> first(type->CreateDesignObject());
  auto* plugin = dynamic_cast<CPlugin2*>(first.get());
  ASSERT_NE(plugin, nullptr);
  plugin->Initialise(false);
  EXPECT_FALSE(plugin->HasPanelPart());
  library.Reset();
  plugin->OnIdle();
  std::unique_ptr<CUG> second(type->CreateDesignObject());
  second->Initialise(false);
  first.reset();
  EXPECT_EQ(notifier.messages.size(), reported);
  EXPECT_EQ(library.Log(), "make 0 2;");
}

}  // namespace
}  // namespace cplugin_test
