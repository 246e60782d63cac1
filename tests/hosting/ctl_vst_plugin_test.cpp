// The "VST Plugin" design object: its stored form read over the file versions with the test
// plug-in (what reaches the plug-in), locating by name through the module files and the VST path
// scan, the plain program and bank files, program copies, the parameter proxies and host
// parameters, and the host side (time, block size, the compatibility probe).
#include "hosting/vst/ctl_vst_plugin.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "document/container.h"
#include "document/design_tree.h"
#include "document/file_version.h"
#include "document/fx_file.h"
#include "engine/module_registry.h"
#include "hosting/register_hosting_modules.h"
#include "hosting/vst/ug_vst_plugin.h"
#include "modules/built_in_modules.h"
#include "panel/context_menu.h"
#include "platform/archive/archive.h"
#include "platform/system/gui_lock.h"
#include "platform/text/codepage.h"
#include "tests/document/tree_writer.h"
#include "tests/support/capture_notifier.h"
#include "tests/support/test_vst_plugin.h"
#include "tools/design_writer/design_writer.h"
#include "values/gui_pin.h"

namespace ctl_vst_plugin_test {
namespace {

using wvtest::TestPluginBehaviour;
using wvtest::TestVstPlugin;
namespace fs = std::filesystem;

std::u16string U(const std::string& text) { return wv::Utf8ToUtf16(text); }

const wv::ClassRegistry& Classes() {
  static wv::ClassRegistry classes;
  static const bool done =
      (RegisterDesignTreeClasses(classes), RegisterHostingDesignClasses(classes), true);
  (void)done;
  return classes;
}

// The test plug-in listed among the module files once.
std::u16string TestPluginName() {
  static const bool listed = [] {
    GetModuleDatabase().AddModuleFile(U(TestVstPlugin::Path()));
    return true;
  }();
  (void)listed;
  return U(fs::path(TestVstPlugin::Path()).filename().string());
}

std::vector<std::uint8_t> Write(int version, const wvtools::VstPluginRecord& record) {
  wvtools::DesignWriter w;
  wvtools::WriteVstPlugin(
      w, version, [&] { wvtools::WriteDocObPart(w, version, nullptr, 7); }, {}, record);
  return w.TakeBytes();
}

std::unique_ptr<Ctl_VST_Plugin> Read(int version, const std::vector<std::uint8_t>& bytes,
                                     std::size_t* remaining = nullptr) {
  FileVersionScope scope(version);
  wv::Archive archive(bytes, Classes());
  auto* object = archive.ReadObjectOf<Ctl_VST_Plugin>();
  if (remaining != nullptr) *remaining = archive.Remaining();
  return archive.TakeObjectAs(object);
}

// 3 programs x 2 parameters, kept per program.
TestPluginBehaviour ThreeByTwo() {
  TestPluginBehaviour b;
  b.programState = true;
  b.numPrograms = 3;
  b.numParams = 2;
  return b;
}

wvtools::VstPluginRecord StoredThreeByTwo() {
  wvtools::VstPluginRecord r;
  r.file_name = TestPluginName();
  r.parameter_count = 2;
  r.program_count = 3;
  r.current_program = 2;
  r.programs = {
      {u"alpha", {0.1f, 0.2f}, {}}, {u"beta", {0.3f, 0.4f}, {}}, {u"gamma", {0.5f, 0.6f}, {}}};
  r.controller_ids = {0x02000007, 0x0200000A};
  r.panel_rect[2] = 300;
  r.panel_rect[3] = 200;
  return r;
}

std::u16string ProgramName(Ctl_VST_Plugin& module, int program) {
  const int current = module.Plugin().GetProgram();
  module.Plugin().SetProgram(program);
  std::u16string name = module.GetCurrentPatchName();
  module.Plugin().SetProgram(current);
  return name;
}

float Value(Ctl_VST_Plugin& module, int program, int index) {
  const int current = module.Plugin().GetProgram();
  module.Plugin().SetProgram(program);
  const float value = module.Plugin().GetParameter(index);
  module.Plugin().SetProgram(current);
  return value;
}

// A folder of its own for the files a test writes.
struct TempFolder {
  fs::path path;
  TempFolder() {
    char name[] = "/tmp/wv-vst-files-XXXXXX";
    path = ::mkdtemp(name);
  }
  ~TempFolder() { fs::remove_all(path); }
  std::u16string File(const char* name) const { return U((path / name).string()); }
};

std::vector<std::uint8_t> Bytes(const std::u16string& path) {
  std::ifstream in(wv::Utf16ToUtf8(path), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Over every file version the reader knows: names and values reach the plug-in, controller ids
// only for 64..110999, the rectangle from 111000, the final program last; nothing is left unread.
TEST(CtlVstPlugin, StoredFormOverFileVersions) {
  TestVstPlugin test;
  for (const int version : {38, 39, 41, 50, 55, 64, 110999, 111000}) {
    SCOPED_TRACE(version);
    test.Configure(ThreeByTwo());
    std::size_t remaining = 1;
    auto module = Read(version, Write(version, StoredThreeByTwo()), &remaining);
    ASSERT_TRUE(module->IsPluginLoaded());
    EXPECT_EQ(remaining, 0u);
    EXPECT_EQ(module->StoredUniqueId(), 0x57765470);
    EXPECT_EQ(ProgramName(*module, 0), u"alpha");
    EXPECT_EQ(ProgramName(*module, 2), u"gamma");
    EXPECT_FLOAT_EQ(Value(*module, 1, 1), 0.4f);
    EXPECT_FLOAT_EQ(Value(*module, 2, 0), 0.5f);
    EXPECT_EQ(module->Plugin().GetProgram(), 2);
    const bool ids = version >= 64 && version <= 110999;
    EXPECT_EQ(module->Proxy(1)->GetControllerId(), ids ? 0x0200000A : -1);
    EXPECT_EQ(module->GetRect(VIEW_PANEL).right, version >= 111000 ? 300 : 0);
  }
}

// Stored chunks: the bank chunk from version 39, a chunk per program below it; both only when the
// counts match the plug-in.
TEST(CtlVstPlugin, StoredChunksReachThePlugin) {
  TestVstPlugin test;
  for (const int version : {38, 39, 111000}) {
    SCOPED_TRACE(version);
    TestPluginBehaviour b;
    b.chunks = true;
    b.numPrograms = 1;
    test.Configure(b);
    wvtools::VstPluginRecord r;
    r.file_name = TestPluginName();
    r.uses_chunks = true;
    r.program_count = 1;
    const std::vector<std::uint8_t> chunk = {9, 9, 9, 9, 9, 9, 9, 9, 1, 1, 1, 1, 1, 1, 1, 1};
    r.bank_chunk = chunk;
    r.programs = {{u"one", {}, chunk}};
    auto module = Read(version, Write(version, r));
    const auto held = module->GetChunk(false);
    EXPECT_EQ(std::vector<std::uint8_t>(held.begin(), held.end()), chunk);
  }
}

// A plug-in with one program more than stored gets the names but not the values; a plug-in
// without programs matches a stored count of 1 and gets its values.
TEST(CtlVstPlugin, CountsDecideWhatIsApplied) {
  TestVstPlugin test;
  TestPluginBehaviour more = ThreeByTwo();
  more.numPrograms = 4;
  test.Configure(more);
  auto module = Read(111000, Write(111000, StoredThreeByTwo()));
  EXPECT_EQ(ProgramName(*module, 1), u"beta");
  EXPECT_FLOAT_EQ(Value(*module, 1, 1), 0.0f);
  EXPECT_EQ(module->Plugin().GetProgram(), 2);

  TestPluginBehaviour none;
  none.numParams = 2;
  test.Configure(none);
  wvtools::VstPluginRecord one = StoredThreeByTwo();
  one.program_count = 1;
  one.programs.resize(1);
  one.current_program = 0;
  module = Read(111000, Write(111000, one));
  EXPECT_FLOAT_EQ(module->Plugin().GetParameter(1), 0.2f);
  // Stored programs beyond the plug-in's own never reach it.
  EXPECT_EQ(test.Record().programSelections, 0);
}

// A missing plug-in: no message, excluded, its state read past. Hostile counts are archive
// errors before anything is sized by them; a short rectangle is the end-of-file error.
TEST(CtlVstPlugin, MissingPluginAndHostileCounts) {
  wvtest::CaptureNotifier notifier;
  wvtools::VstPluginRecord r = StoredThreeByTwo();
  r.file_name = u"nowhere-at-all.so";
  std::size_t remaining = 1;
  auto module = Read(111000, Write(111000, r), &remaining);
  EXPECT_FALSE(module->IsPluginLoaded());
  EXPECT_TRUE(module->IsExcluded());
  EXPECT_EQ(remaining, 0u);
  ASSERT_EQ(notifier.messages.size(), 1u);
  EXPECT_EQ(notifier.messages[0].text.find(u"VST Plugin nowhere-at-all.so is not on this machine"),
            0u);
  EXPECT_EQ(module->GetRect(VIEW_PANEL).right, 300);

  struct Case {
    const char* what;
    std::int32_t parameters, programs, controllers;
    bool chunks = false;
  };
  for (const Case& c :
       {Case{"programs", 2, 0x7FFFFFFF, 0}, Case{"parameters", 0x40000000, 3, 0},
        Case{"chunk programs", 0, 0x7FFFFFFF, 0, true}, Case{"negative programs", 2, -1, 0},
        Case{"controllers", 2, 3, 0x7FFFFFF0}, Case{"negative controllers", 2, 3, -5}}) {
    SCOPED_TRACE(c.what);
    wvtools::VstPluginRecord hostile = r;
    hostile.parameter_count = c.parameters;
    hostile.program_count = c.programs;
    hostile.uses_chunks = c.chunks;
    auto bytes = Write(111000, hostile);
    if (c.controllers != 0) {
      // The controller count sits 4 + 8 bytes (two ids) + 16 (the rectangle) from the end.
      const std::size_t at = bytes.size() - 16 - 8 - 4;
      std::memcpy(&bytes[at], &c.controllers, 4);
    }
    EXPECT_THROW(Read(111000, bytes), wv::ArchiveError);
  }
  auto cut = Write(111000, r);
  cut.resize(cut.size() - 2);
  EXPECT_THROW(Read(111000, cut), wv::ArchiveError);
}

int CountPlugs(Ctl_VST_Plugin& module, std::u16string_view name) {
  int n = 0;
  for (int i = 0; i < module.GetPlugCount(); ++i) n += module.GetPlug(i)->GetName() == name;
  return n;
}

// Initialise shapes the plug groups after the plug-in and hides "MIDI Out" from a plug-in that
// cannot send MIDI; only a loaded plug-in builds a run-time module, which is handed the plug-in.
TEST(CtlVstPlugin, PlugsAndRuntimeModuleFollowThePlugin) {
  TestVstPlugin test;
  ModuleDatabase registry;
  RegisterHostingModules(registry);
  Module_Info* type = registry.FindModule(u"VST Plugin");
  ASSERT_NE(type, nullptr);
  TestPluginBehaviour b;
  b.numInputs = 1;
  b.numOutputs = 3;
  test.Configure(b);
  Ctl_VST_Plugin module(type);
  EXPECT_TRUE(module.IsExcluded());
  EXPECT_EQ(module.CreateDspObject(), nullptr);
  ASSERT_TRUE(module.LocateAndLoad(TestPluginName()));
  module.Initialise(true);
  EXPECT_EQ(CountPlugs(module, u"Signal in"), 1);
  EXPECT_EQ(CountPlugs(module, u"Signal Out"), 3);
  EXPECT_TRUE(module.FindPlugByName(u"MIDI Out")->IsHidden());
  module.TitleFromPlugin();
  EXPECT_EQ(module.GetTitle(), u"Test Plugin");
  ContextMenuBuilder& menu = ContextMenuBuilder::Instance();
  menu.Clear();
  module.BuildContextMenu(&menu, {});
  std::vector<int> ids;
  for (const ContextMenuEntry& entry : menu.Entries()) ids.push_back(entry.id);
  EXPECT_EQ(ids, (std::vector<int>{34922, 34909, 34910, 34911, 34912, 34926}));
  menu.Clear();
  std::unique_ptr<ug_base> dsp(module.CreateDspObject());
  ASSERT_NE(dsp, nullptr);
  EXPECT_NE(dynamic_cast<ug_vst_plugin*>(dsp.get()), nullptr);
  module.ClearDspObject();

  b.numInputs = 0;
  b.numOutputs = 2;
  test.Configure(b);
  ASSERT_TRUE(module.LocateAndLoad(TestPluginName()));
  module.Initialise(true);
  EXPECT_EQ(CountPlugs(module, u"Signal in"), 0);
  EXPECT_EQ(CountPlugs(module, u"Signal Out"), 2);
}

// A document that records the engine calls; its engine runs until stopped.
class EngineDocument final : public IDesignDocument {
 public:
  SnowflakeRegistry registry{500};
  std::vector<std::string> calls;
  bool running = true;
  std::vector<IdleClient*> idle;
  void SetModified(bool) override {}
  void ShowPatchList(CDocOb*, int, const std::u16string&, int) override {}
  IHandleRegistry* GetHandleRegistry() override { return &registry; }
  void AddIdleClient(IdleClient* client) override { idle.push_back(client); }
  void RemoveIdleClient(IdleClient* client) override { std::erase(idle, client); }
  bool IsEngineRunning() override { return running; }
  void StopEngine() override {
    calls.push_back("stop");
    running = false;
  }
  void RestartEngine() override {
    calls.push_back("restart");
    running = true;
  }
  void OnDesignObjectNotice(CDocOb*, int code) override { calls.push_back(std::to_string(code)); }
};

// Touching the plug-in's file reloads it through the document's file check with the engine
// stopped and restarted, and stamps the module with the file's local time; a module inside a
// sub-container is not visited.
TEST(CtlVstPlugin, FileUpdateReloadsTopLevelPlugins) {
  TestVstPlugin test;
  TestPluginBehaviour b;
  b.numOutputs = 2;
  test.Configure(b);
  TempFolder folder;
  // A name of each run's own: the process-wide registry lists every run's copy, and the first
  // listed is found (a repeated run's earlier copy is gone).
  static int run = 0;
  const std::string name = "Touched" + std::to_string(++run) + "-vst.so";
  const fs::path copy = folder.path / name;
  fs::copy_file(TestVstPlugin::Path(), copy);
  GetModuleDatabase().AddModuleFile(U(copy.string()));
  ::setenv("TZ", "UTC", 1);
  ::tzset();

  ModuleDatabase registry;
  RegisterHostingModules(registry);
  EngineDocument document;
  CContainer root;
  root.SetDocument(&document);
  auto* top = static_cast<Ctl_VST_Plugin*>(
      root.AddChild(std::make_unique<Ctl_VST_Plugin>(registry.FindModule(u"VST Plugin"))));
  auto* inner_container = static_cast<CContainer*>(root.AddChild(std::make_unique<CContainer>()));
  auto* inner =
      static_cast<Ctl_VST_Plugin*>(inner_container->AddChild(std::make_unique<Ctl_VST_Plugin>()));
  ASSERT_TRUE(top->LocateAndLoad(U(name)));
  ASSERT_TRUE(inner->LocateAndLoad(U(name)));

  vi_OnFileUpdate unchanged;
  root.AcceptVisitor(unchanged);
  EXPECT_TRUE(document.calls.empty());
  EXPECT_EQ(top->FileMinute(), -1);

  // 2026-03-04 05:06:07 UTC.
  const timespec times[2] = {{1772600767, 0}, {1772600767, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, copy.c_str(), times, 0), 0);
  vi_OnFileUpdate visitor;
  root.AcceptVisitor(visitor);
  EXPECT_EQ(document.calls, (std::vector<std::string>{"40", "stop", "restart"}));
  EXPECT_EQ(top->FileTime(), std::int64_t{1772600767} * 1000000000);  // loaded again
  EXPECT_TRUE(top->IsPluginLoaded());
  EXPECT_EQ(top->FileHour(), 5);
  EXPECT_EQ(top->FileMinute(), 6);
  EXPECT_EQ(CountPlugs(*top, u"Signal Out"), 2);
  EXPECT_EQ(inner->FileMinute(), -1);
  ::unsetenv("TZ");
  ::tzset();
}

// The design fuzzer's seeds: with WAVORIC_RECORD_DESIGNS set, a design read here is written
// there too (named by a hash of its bytes), as the document tests record theirs.
void RecordSeed(const std::vector<std::uint8_t>& bytes) {
  const char* folder = std::getenv("WAVORIC_RECORD_DESIGNS");
  if (folder == nullptr || *folder == 0) return;
  const std::size_t hash = std::hash<std::string_view>()(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  std::ofstream(std::string(folder) + "/vst-plugin-" + std::to_string(hash), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// A whole stored design tree holding a "VST Plugin": read as the document reads it, the plug-in
// is found, loaded and given its state, and the module is shaped after it.
TEST(CtlVstPlugin, DesignTreeLoadsThePlugin) {
  TestVstPlugin test;
  TestPluginBehaviour b = ThreeByTwo();
  b.numOutputs = 1;
  test.Configure(b);
  ModuleDatabase registry;
  RegisterBuiltInModulesInto(registry, {.hosting = &RegisterHostingModules,
                                        .container_design_factory = &CreateContainerDesignObject});
  RegisterDesignObjects(registry);
  RegisterHostingDesignFactories(registry);
  wv::ClassRegistry classes;
  RegisterDesignTreeClasses(classes);
  RegisterHostingDesignClasses(classes);

  wvtest::TreeWriter tree;
  const wvtools::VstPluginRecord record = StoredThreeByTwo();
  const auto bytes = tree.Finish(tree.Container(u"Main", {[&] {
                                                  wvtools::WriteVstPlugin(
                                                      tree.w, wvtest::TreeWriter::kVersion,
                                                      tree.DocOb(u"VST Plugin", 40), {}, record);
                                                }}));
  RecordSeed(bytes);
  wv::Archive archive(bytes, classes);
  const int version = archive.ReadInt();
  FileVersionScope scope(version);
  DesignTree design = LoadDesignTree(archive, version, registry, nullptr);
  ASSERT_EQ(design.root->GetChildList().size(), 1u);
  auto* module = dynamic_cast<Ctl_VST_Plugin*>(design.root->GetChildList()[0]);
  ASSERT_NE(module, nullptr);
  ASSERT_TRUE(module->IsPluginLoaded());
  EXPECT_EQ(module->GetModuleInfo(), registry.FindModule(u"VST Plugin"));
  EXPECT_EQ(ProgramName(*module, 1), u"beta");
  EXPECT_EQ(CountPlugs(*module, u"Signal Out"), 1);
  EXPECT_EQ(CountPlugs(*module, u"Signal in"), 2);
  EXPECT_FALSE(module->IsExcluded());
}

// Locating: a stored name found through the VST path scan ignoring case; a Windows plug-in
// reported once.
TEST(CtlVstPlugin, LocatesThroughTheVstPathScan) {
  if (!fs::exists("/usr/lib/vst/Kars-vst.so")) {
    GTEST_SKIP() << "dpf-plugins-vst is not installed (scripts/setup installs it)";
  }
  wvtest::CaptureNotifier notifier;
  ::setenv("VST_PATH", "/nonexistent-folder:/usr/lib/vst", 1);
  Ctl_VST_Plugin::ResetVstPathScan();
  Ctl_VST_Plugin module;
  EXPECT_TRUE(module.LocateAndLoad(u"kars-VST.so"));
  EXPECT_EQ(module.FilePath(), u"/usr/lib/vst/Kars-vst.so");
  EXPECT_EQ(module.FileName(), u"Kars-vst.so");
  // A name of each run's own: a Windows name is reported once per process.
  static int run = 0;
  const std::u16string dll = u"MaGigaverb" + U(std::to_string(++run)) + u".dll";
  Ctl_VST_Plugin windows;
  EXPECT_FALSE(windows.LocateAndLoad(dll));
  EXPECT_FALSE(windows.LocateAndLoad(dll));
  ASSERT_EQ(notifier.messages.size(), 1u);
  EXPECT_NE(notifier.messages[0].text.find(dll), std::u16string::npos);
  ::unsetenv("VST_PATH");
  // The scanned entries are full paths of "so" files.
  bool listed = false;
  for (const auto& entry : GetModuleDatabase().GetModuleFiles()) {
    listed = listed || entry == u"/usr/lib/vst/MaGigaverb-vst.so";
  }
  EXPECT_TRUE(listed);
}

// What the clients of the IGuiHost hear.
struct Heard final : IPluginGui {
  struct Update {
    int handle, field, voice;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Update> updates;
  int OnParameterUpdate(int handle, int field, int voice, const void* data, int size) override {
    const auto* b = static_cast<const std::uint8_t*>(data);
    updates.push_back({handle, field, voice, std::vector<std::uint8_t>(b, b + size)});
    return 0;
  }
};

std::u16string Text(const RawField& raw) {
  std::u16string text(raw->size() / 2, u'\0');
  std::memcpy(text.data(), raw->data(), text.size() * 2);
  return text;
}

// The handles the parameters the iterator yields answer (-1 for none), at most `limit`.
std::vector<int> Walk(Ctl_VST_Plugin& module, std::size_t limit = 100) {
  std::unique_ptr<IGuiHostParameterIterator> it;
  module.CreateParameterIterator(0, &it);
  std::vector<int> handles;
  bool done = false;
  for (it->First(), it->IsDone(&done); !done && handles.size() < limit;
       it->Next(), it->IsDone(&done)) {
    IGuiHostParameter* p = nullptr;
    it->GetParameter(&p);
    int handle = -1;
    if (p != nullptr) p->GetHandle(&handle);
    handles.push_back(handle);
  }
  return handles;
}

// Parameter 40 with an empty name gets no proxy, 20 does; the iterator walks the proxies' handles
// and then the host parameters; handles past the proxies answer null.
TEST(CtlVstPlugin, ProxiesAndIterator) {
  TestVstPlugin test;
  TestPluginBehaviour b;
  b.numParams = 50;
  b.emptyNamesFrom = 20;
  test.Configure(b);
  Ctl_VST_Plugin module;
  ASSERT_TRUE(module.LocateAndLoad(TestPluginName()));
  EXPECT_NE(module.Proxy(20), nullptr);
  EXPECT_NE(module.Proxy(32), nullptr);
  EXPECT_EQ(module.Proxy(33), nullptr);
  EXPECT_EQ(module.Proxy(40), nullptr);
  IGuiHostParameter* p = reinterpret_cast<IGuiHostParameter*>(1);
  module.GetParameter(50, &p);
  EXPECT_EQ(p, nullptr);

  b = TestPluginBehaviour();
  b.numParams = 3;
  test.Configure(b);
  Ctl_VST_Plugin three;
  ASSERT_TRUE(three.LocateAndLoad(TestPluginName()));
  EXPECT_EQ(Walk(three), (std::vector<int>{0, 1, 2, 10000, 10001, 10002, 10003, 10004}));
  test.Configure(TestPluginBehaviour());
  Ctl_VST_Plugin none;
  ASSERT_TRUE(none.LocateAndLoad(TestPluginName()));
  EXPECT_EQ(Walk(none), (std::vector<int>{10000, 10001, 10002, 10003, 10004}));
}

// A plug-in with more parameters than the host parameters' first handle: proxies stop below
// 10000, so every handle answers one parameter (10000..10004 the host parameters, the program
// selector's binding among them) and the walk yields each once; the stored values of all 10,010
// parameters still reach the plug-in.
TEST(CtlVstPlugin, PluginParametersStayBelowTheHostParameters) {
  TestVstPlugin test;
  TestPluginBehaviour b;
  b.numParams = 10010;
  b.numPrograms = 2;
  test.Configure(b);
  wvtools::VstPluginRecord r;
  r.file_name = TestPluginName();
  r.parameter_count = 10010;
  r.program_count = 2;
  r.programs = {{u"one", std::vector<float>(10010, 0.5f), {}},
                {u"two", std::vector<float>(10010, 0.25f), {}}};
  auto module = Read(111000, Write(111000, r));
  ASSERT_TRUE(module->IsPluginLoaded());
  EXPECT_EQ(module->Plugin().GetNumParams(), 10010);
  EXPECT_EQ(test.Record().setParameterCalls, 2 * 10010);
  EXPECT_EQ(test.Record().lastParameterIndex, 10009);
  EXPECT_EQ(module->Count(), 10000);
  EXPECT_EQ(module->At(10000), nullptr);

  for (int handle = VstHostParameter::kFirst; handle < VstHostParameter::kFirst + 5; ++handle) {
    IGuiHostParameter* p = nullptr;
    module->GetParameter(handle, &p);
    EXPECT_NE(dynamic_cast<VstHostParameter*>(p), nullptr) << handle;
  }
  IGuiHostParameter* program = nullptr;
  module->GetParameter(VstHostParameter::kProgram, &program);
  ASSERT_NE(program, nullptr);
  int type = -1;
  program->GetFieldType(FT_VALUE, &type);
  EXPECT_EQ(type, DT_INT);
  const int second = 1;
  program->SetFieldRaw(FT_VALUE, 0, &second, 4);
  EXPECT_EQ(module->Plugin().GetProgram(), 1);

  // The walk (what the parameter table lists): 10,000 proxies in index order, then the five host
  // parameters.
  std::unique_ptr<IGuiHostParameterIterator> it;
  module->CreateParameterIterator(0, &it);
  int proxies = 0, hosts = 0, out_of_order = 0;
  bool done = false;
  for (it->First(), it->IsDone(&done); !done && proxies + hosts < 20000;
       it->Next(), it->IsDone(&done)) {
    IGuiHostParameter* p = nullptr;
    it->GetParameter(&p);
    int handle = -1;
    if (p != nullptr) p->GetHandle(&handle);
    if (dynamic_cast<parameter_vst*>(p) != nullptr) {
      out_of_order += handle != proxies || hosts > 0;
      ++proxies;
    } else if (dynamic_cast<VstHostParameter*>(p) != nullptr) {
      out_of_order += handle != VstHostParameter::kFirst + hosts;
      ++hosts;
    }
  }
  EXPECT_EQ(proxies, 10000);
  EXPECT_EQ(hosts, VstHostParameter::kCount);
  EXPECT_EQ(out_of_order, 0);
}

// Field writes: 15 sets the plug-in's value (clamped, NaN ignored) and the clients hear 15 then
// 0; text to field 0 changes nothing; 4 = 2 clears the assignment; short writes are refused.
TEST(CtlVstPlugin, ProxyFields) {
  TestVstPlugin test;
  TestPluginBehaviour b;
  b.numParams = 2;
  b.numPrograms = 2;
  test.Configure(b);
  Ctl_VST_Plugin module;
  ASSERT_TRUE(module.LocateAndLoad(TestPluginName()));
  Heard heard;
  module.AddClient(&heard);
  IGuiHostParameter* p = nullptr;
  module.GetParameter(1, &p);
  ASSERT_NE(p, nullptr);
  const float quarter = 0.25f;
  p->SetFieldRaw(FT_NORMALIZED, -1, &quarter, 4);
  EXPECT_FLOAT_EQ(module.Plugin().GetParameter(1), 0.25f);
  ASSERT_EQ(heard.updates.size(), 2u);
  EXPECT_EQ(heard.updates[0].field, FT_NORMALIZED);
  EXPECT_EQ(heard.updates[1].field, FT_VALUE);
  EXPECT_EQ(heard.updates[1].bytes.size(), 8u);  // "0.25" in UTF-16

  for (const float odd : {7.0f, -3.0f, std::nanf("")}) p->SetFieldRaw(FT_NORMALIZED, -1, &odd, 4);
  EXPECT_FLOAT_EQ(module.Plugin().GetParameter(1), 0.0f);  // 1, then 0, then NaN ignored
  p->SetFieldRaw(FT_NORMALIZED, -1, &quarter, 2);
  EXPECT_FLOAT_EQ(module.Plugin().GetParameter(1), 0.0f);

  const std::u16string text = u"0.9";
  p->SetFieldRaw(FT_VALUE, -1, text.data(), 6);
  EXPECT_FLOAT_EQ(module.Plugin().GetParameter(1), 0.0f);

  const int cc = 0x02000007;
  p->SetFieldRaw(FT_AUTOMATION, -1, &cc, 4);
  EXPECT_EQ(module.Proxy(1)->GetControllerId(), cc);
  const int clear = 2;
  p->SetFieldRaw(FT_MENU_SELECTION, -1, &clear, 4);
  EXPECT_EQ(module.Proxy(1)->GetControllerId(), -1);
  {
    wvtest::CaptureNotifier notifier;
    const int edit = 1;  // "Edit..." with no editor open: nothing changes, and the notifier says so
    p->SetFieldRaw(FT_MENU_SELECTION, -1, &edit, 4);
    EXPECT_EQ(module.Proxy(1)->GetControllerId(), -1);
    ASSERT_EQ(notifier.messages.size(), 1u);
    EXPECT_EQ(notifier.messages[0].text,
              u"Controller not assigned: the plug-in's editor is not open.");
  }

  // Field reads of a proxy and of the host parameters: the bytes, and a size equal to them.
  auto bytesOf = [](auto value) {
    std::vector<std::uint8_t> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
  };
  auto textOf = [](std::u16string_view text) {
    std::vector<std::uint8_t> bytes(text.size() * 2);
    std::memcpy(bytes.data(), text.data(), bytes.size());
    return bytes;
  };
  struct Read {
    int handle, field;
    std::vector<std::uint8_t> bytes;
  };
  module.Plugin().SetProgram(1);
  const Read reads[] = {
      {1, FT_SHORT_NAME, textOf(u"Param 1")},
      {1, FT_MENU_ITEMS, textOf(u"Edit...=1,Clear")},
      {1, FT_MENU_SELECTION, bytesOf(0)},
      {1, FT_RANGE_LO, bytesOf(0.0f)},
      {1, FT_RANGE_HI, bytesOf(1.0f)},
      {1, FT_ENUM_LIST, {}},
      {1, FT_AUTOMATION, bytesOf(-1)},
      {1, FT_DEFAULT, bytesOf(0.5f)},
      {1, FT_NORMALIZED, bytesOf(0.0f)},
      {1, FT_VALUE, textOf(u"0.00")},
      {10000, FT_VALUE, bytesOf(1)},
      {10001, FT_VALUE, textOf(u"Program 1")},
      {10001, FT_SHORT_NAME, textOf(u"ProgramName")},
      {10004, FT_ENUM_LIST, textOf(u"Copy Patch=1,Load Inst,Save Inst,Load Bank,Save Bank")},
      {10004, FT_FIELD_16, {1}},
      {10003, FT_NORMALIZED, bytesOf(0.0f)},
  };
  for (const Read& r : reads) {
    SCOPED_TRACE(testing::Message() << r.handle << " field " << r.field);
    IGuiHostParameter* q = nullptr;
    module.GetParameter(r.handle, &q);
    ASSERT_NE(q, nullptr);
    RawField raw;
    q->GetFieldRaw(r.field, -1, &raw);
    ASSERT_TRUE(raw.has_value());
    EXPECT_EQ(*raw, r.bytes);
    int size = -1;
    q->GetFieldSize(r.field, -1, &size);
    EXPECT_EQ(size, static_cast<int>(r.bytes.size()));
  }
  RawField raw;
  int size = 0;
  p->GetFieldSize(FT_FIELD_16, -1, &size);
  p->GetFieldRaw(FT_FIELD_16, -1, &raw);
  EXPECT_EQ(static_cast<int>(raw->size()), size);

  IGuiHostParameter* names = nullptr;
  module.GetParameter(10002, &names);
  names->GetFieldRaw(FT_VALUE, 0, &raw);
  EXPECT_EQ(Text(raw), u"Program 0,Program 1,");
  module.RemoveClient(&heard);
}

// Automation the plug-in reports off the GUI role waits for the next refresh; on it the clients
// hear it at once.
TEST(CtlVstPlugin, AutomateAndHostAnswers) {
  TestVstPlugin test;
  TestPluginBehaviour b;
  b.numParams = 2;
  test.Configure(b);
  Ctl_VST_Plugin module;
  ASSERT_TRUE(module.LocateAndLoad(TestPluginName()));
  Heard heard;
  module.AddClient(&heard);
  {
    wv::AudioThreadScope audio;
    module.Automate(0, 0.5f);
    module.Automate(7, 0.5f);  // no such parameter
  }
  EXPECT_TRUE(heard.updates.empty());
  module.Refresh();
  ASSERT_EQ(heard.updates.size(), 2u);
  EXPECT_EQ(heard.updates[0].handle, 0);
  module.Automate(1, 0.5f);
  EXPECT_EQ(heard.updates.size(), 4u);
  module.RemoveClient(&heard);

  const wv::vst2::VstTimeInfo* time = module.GetTime(0xFFFF);
  EXPECT_EQ(time->sampleRate, 44100.0);
  EXPECT_EQ(time->tempo, 120.0);
  EXPECT_EQ(time->samplePos, 0.0);
  EXPECT_EQ(time->flags, 0);
  EXPECT_EQ(module.GetBlockSize(), 96);
  module.SetBlockSize(30);
  EXPECT_EQ(module.GetBlockSize(), 30);
  std::u16string path;
  EXPECT_EQ(module.OpenFileSelector(true, u"wav", &path), 0);
}

// The probe: a plug-in without processReplacing sets the first flag (nothing null is called);
// Kars does not; names known to need the fixes set the second.
TEST(CtlVstPlugin, ProbeCompatibility) {
  TestVstPlugin test;
  TestPluginBehaviour b;
  b.canReplacing = false;
  test.Configure(b);
  Ctl_VST_Plugin accumulating;
  ASSERT_TRUE(accumulating.LocateAndLoad(TestPluginName()));
  bool broken = false, known = false;
  accumulating.ProbeCompatibility(&broken, &known);
  EXPECT_TRUE(broken);
  EXPECT_FALSE(known);

  b = TestPluginBehaviour();
  std::strcpy(b.name, "Pro-52 X");
  test.Configure(b);
  Ctl_VST_Plugin pro;
  ASSERT_TRUE(pro.LocateAndLoad(TestPluginName()));
  broken = known = false;
  pro.ProbeCompatibility(&broken, &known);
  EXPECT_FALSE(broken);
  EXPECT_TRUE(known);

  if (fs::exists("/usr/lib/vst/Kars-vst.so")) {
    GetModuleDatabase().AddModuleFile(u"/usr/lib/vst/Kars-vst.so");
    Ctl_VST_Plugin kars;
    ASSERT_TRUE(kars.LocateAndLoad(u"Kars-vst.so"));
    broken = known = false;
    kars.ProbeCompatibility(&broken, &known);
    EXPECT_FALSE(broken);
    EXPECT_FALSE(known);
  }
}

// 3 programs x 2 parameters make a 348-byte bank; it loads back into another instance equal;
// another fx id in record 2 loads program 0, says so and leaves the plug-in on program 1.
TEST(CtlVstPlugin, PlainBankFiles) {
  TestVstPlugin test;
  test.Configure(ThreeByTwo());
  TempFolder folder;
  auto module = Read(111000, Write(111000, StoredThreeByTwo()));
  const std::u16string bank = folder.File("bank.fxb");
  module->SaveFxFile(false, bank);
  const auto bytes = Bytes(bank);
  ASSERT_EQ(bytes.size(), 348u);
  EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 12), "FxBk");
  EXPECT_EQ(std::string(bytes.begin() + 156 + 8, bytes.begin() + 156 + 12), "FxCk");
  EXPECT_EQ(std::string(bytes.begin() + 156 + 64 + 28, bytes.begin() + 156 + 64 + 32), "beta");
  EXPECT_EQ(module->Plugin().GetProgram(), 2);  // the current program is kept

  test.Configure(ThreeByTwo());
  Ctl_VST_Plugin other;
  ASSERT_TRUE(other.LocateAndLoad(TestPluginName()));
  other.LoadFxFile(false, bank);
  EXPECT_EQ(ProgramName(other, 1), u"beta");
  EXPECT_FLOAT_EQ(Value(other, 2, 1), 0.6f);

  // Record 2 of another plug-in.
  auto foreign = bytes;
  foreign[156 + 64 + 16] ^= 0xFF;
  const std::u16string mixed = folder.File("mixed.fxb");
  std::ofstream(wv::Utf16ToUtf8(mixed), std::ios::binary)
      .write(reinterpret_cast<const char*>(foreign.data()),
             static_cast<std::streamsize>(foreign.size()));
  test.Configure(ThreeByTwo());
  Ctl_VST_Plugin third;
  ASSERT_TRUE(third.LocateAndLoad(TestPluginName()));
  wvtest::CaptureNotifier notifier;
  third.LoadFxFile(false, mixed);
  EXPECT_EQ(ProgramName(third, 0), u"alpha");
  EXPECT_EQ(ProgramName(third, 1), u"Program 1");
  ASSERT_EQ(notifier.messages.size(), 1u);
  EXPECT_EQ(notifier.messages[0].text, u"This file not compatible");
  EXPECT_EQ(third.Plugin().GetProgram(), 1);
}

// The state of a real plug-in, stored in a design and read into a fresh instance, reads back
// equal: lsp's compressor-mono through its bank chunk, MaGigaverb through its values; and their
// program and bank files round-trip (chunk files for the one, plain files for the other).
TEST(CtlVstPlugin, RealPluginStatesReadBackEqual) {
  struct Case {
    const char* path;
    bool chunks;
  };
  for (const Case& c : {Case{"/usr/lib/vst/lsp-plugins/compressor-mono.so", true},
                        Case{"/usr/lib/vst/MaGigaverb-vst.so", false}}) {
    SCOPED_TRACE(c.path);
    if (!fs::exists(c.path)) {
      GTEST_SKIP() << c.path << " is not installed (scripts/setup installs it)";
    }
    GetModuleDatabase().AddModuleFile(U(c.path));
    const std::u16string name = U(fs::path(c.path).filename().string());
    Ctl_VST_Plugin source;
    ASSERT_TRUE(source.LocateAndLoad(name));
    VstHostedPlugin& plugin = source.Plugin();
    ASSERT_EQ(plugin.ProgramChunks(), c.chunks);
    const int parameters = plugin.GetNumParams();
    ASSERT_GT(parameters, 2);
    // Parameter 0 of lsp's plug-ins is "bypass", which their chunk does not keep.
    plugin.SetParameter(1, 0.75f);
    plugin.SetParameter(2, 0.125f);
    wvtools::VstPluginRecord record;
    record.file_name = name;
    record.uses_chunks = c.chunks;
    record.parameter_count = parameters;
    record.program_count = std::max(plugin.NumPrograms(), 1);
    if (c.chunks) {
      const auto chunk = source.GetChunk(false);
      record.bank_chunk.assign(chunk.begin(), chunk.end());
    }
    std::vector<float> values;
    for (int i = 0; i < parameters; ++i) values.push_back(plugin.GetParameter(i));
    for (int p = 0; p < record.program_count; ++p) {
      record.programs.push_back({u"stored", c.chunks ? std::vector<float>() : values, {}});
    }
    auto copy = Read(114500, Write(114500, record));
    ASSERT_TRUE(copy->IsPluginLoaded());
    for (int i = 0; i < parameters; ++i) {
      EXPECT_FLOAT_EQ(copy->Plugin().GetParameter(i), values[static_cast<std::size_t>(i)])
          << i << " " << wv::Utf16ToUtf8(plugin.GetParamName(i));
    }

    TempFolder folder;
    const std::u16string bank = folder.File("state.fxb");
    source.SaveFxFile(false, bank);
    Ctl_VST_Plugin again;
    ASSERT_TRUE(again.LocateAndLoad(name));
    // A fresh instance holds other values: the comparison below is not met by default.
    EXPECT_TRUE(again.Plugin().GetParameter(1) != values[1] ||
                again.Plugin().GetParameter(2) != values[2]);
    again.LoadFxFile(false, bank);
    for (int i = 0; i < parameters; ++i) {
      EXPECT_FLOAT_EQ(again.Plugin().GetParameter(i), values[static_cast<std::size_t>(i)]) << i;
    }
  }
}

// A bank whose records carry more values than the plug-in has parameters: the surplus is
// skipped (the wrapper refuses such indexes too); a bank with fewer records than programs loads
// what it holds.
TEST(CtlVstPlugin, PlainBankSurplusValuesAreSkipped) {
  TestVstPlugin test;
  test.Configure(ThreeByTwo());
  Ctl_VST_Plugin module;
  ASSERT_TRUE(module.LocateAndLoad(TestPluginName()));
  std::vector<std::uint8_t> bytes;
  const std::int32_t id = module.Plugin().UniqueId();
  fx_file::AppendPlainBankHeader(bytes, id, 1, 3);
  const float values[] = {0.25f, 0.5f, 0.75f, 1.0f};
  fx_file::AppendPlainRecord(bytes, id, 1, "wide", values);
  fx_file::AppendPlainRecord(bytes, id, 1, "wider", values);
  TempFolder folder;
  const std::u16string path = folder.File("surplus.fxb");
  std::ofstream(wv::Utf16ToUtf8(path), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  test.Record().setParameterCalls = 0;
  module.LoadFxFile(false, path);
  EXPECT_EQ(test.Record().setParameterCalls, 4);  // two records, two parameters each
  EXPECT_FLOAT_EQ(Value(module, 1, 1), 0.5f);
  EXPECT_FLOAT_EQ(Value(module, 1, 2), 0.0f);
  EXPECT_EQ(ProgramName(module, 1), u"wider");
  EXPECT_EQ(ProgramName(module, 2), u"Program 2");
}

// A plain program file's values are held to the plug-in's 0..1; one that is not a number leaves
// the plug-in's own value.
TEST(CtlVstPlugin, PlainProgramValuesAreHeldToTheHostsScale) {
  TestVstPlugin test;
  test.Configure(ThreeByTwo());
  Ctl_VST_Plugin module;
  ASSERT_TRUE(module.LocateAndLoad(TestPluginName()));
  const std::int32_t id = module.Plugin().UniqueId();
  module.Plugin().SetParameter(1, 0.3f);
  for (const float given : {7.5f, -2.0f}) {
    std::vector<std::uint8_t> bytes;
    const float values[] = {given, std::nanf("")};
    fx_file::AppendPlainRecord(bytes, id, 1, "held", values);
    TempFolder folder;
    const std::u16string path = folder.File("held.fxp");
    std::ofstream(wv::Utf16ToUtf8(path), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    module.LoadFxFile(true, path);
    EXPECT_EQ(module.Plugin().GetParameter(0), given > 1.0f ? 1.0f : 0.0f);
    EXPECT_FLOAT_EQ(module.Plugin().GetParameter(1), 0.3f);
  }
}

// Plain records taken apart: surplus values, negative counts and a short bank never read or
// write past what is there.
TEST(CtlVstPlugin, PlainRecordsAreBounded) {
  std::vector<std::uint8_t> bank;
  fx_file::AppendPlainBankHeader(bank, 7, 1, 3);
  const float values[] = {0.1f, 0.2f, 0.3f, 0.4f};
  fx_file::AppendPlainRecord(bank, 7, 1, "a name longer than twenty-seven bytes", values);
  fx_file::AppendPlainRecord(bank, 7, 1, "two", std::span(values, 2));
  fx_file::PlainFile file;
  std::u16string error;
  ASSERT_TRUE(fx_file::ParsePlain(bank, false, 8, &file, &error));
  ASSERT_EQ(file.records.size(), 2u);
  EXPECT_EQ(file.records[0].name, "a name longer than twenty-s");
  EXPECT_EQ(file.records[0].values.size(), 4u);
  EXPECT_FLOAT_EQ(file.records[1].values[1], 0.2f);

  auto negative = bank;
  const std::uint8_t minus[4] = {0xFF, 0xFF, 0xFF, 0xFE};
  std::memcpy(&negative[156 + 24], minus, 4);
  ASSERT_TRUE(fx_file::ParsePlain(negative, false, 8, &file, &error));
  EXPECT_TRUE(file.records[0].values.empty());

  auto cut = bank;
  cut.resize(156 + 56 + 6);
  ASSERT_TRUE(fx_file::ParsePlain(cut, false, 8, &file, &error));
  ASSERT_EQ(file.records.size(), 1u);
  EXPECT_EQ(file.records[0].values.size(), 1u);
  cut.resize(100);
  EXPECT_FALSE(fx_file::ParsePlain(cut, false, 8, &file, &error));
}

// Program 2 copied to 5..6 of a version-2 plug-in that refuses effCopyProgram: the copies carry
// the values and the names "(Copy 1) ...", "(Copy 2) ..."; no temporary file is left.
TEST(CtlVstPlugin, CopyProgramsThroughATemporaryFile) {
  TestVstPlugin test;
  TestPluginBehaviour b = ThreeByTwo();
  b.numPrograms = 8;
  b.vstVersion = 2;
  test.Configure(b);
  Ctl_VST_Plugin module;
  ASSERT_TRUE(module.LocateAndLoad(TestPluginName()));
  module.Plugin().SetProgram(2);
  module.Plugin().SetProgramName(u"lead");
  module.Plugin().SetParameter(1, 0.75f);
  // A temporary folder of this test's own: other tests running at the same time come and go
  // in the shared one.
  const fs::path own = fs::temp_directory_path() / ("ctl_copy_" + std::to_string(::getpid()));
  fs::remove_all(own);
  fs::create_directories(own);
  const char* shared = std::getenv("TMPDIR");
  const std::string restore = shared != nullptr ? shared : "";
  ::setenv("TMPDIR", own.c_str(), 1);
  module.CopyPrograms(5, 6);
  if (shared != nullptr) {
    ::setenv("TMPDIR", restore.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  EXPECT_TRUE(fs::is_empty(own));
  fs::remove_all(own);
  EXPECT_EQ(ProgramName(module, 5), u"(Copy 1) lead");
  EXPECT_EQ(ProgramName(module, 6), u"(Copy 2) lead");
  EXPECT_FLOAT_EQ(Value(module, 6, 1), 0.75f);
  EXPECT_EQ(module.Plugin().GetProgram(), 2);
}

}  // namespace
}  // namespace ctl_vst_plugin_test
