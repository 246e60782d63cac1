// The application object through real parts: design trees of registered modules built into the
// real engine, the real DSP-to-GUI queue and handle map, real files in a temporary plug-in folder
// and the process-wide idle timer.
#include "shell/wavoric_app.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "document/container.h"
#include "document/design_tree.h"
#include "document/ug_with_patches.h"
#include "engine/inter_thread_queue.h"
#include "engine/message_stream.h"
#include "engine/module_registry.h"
#include "engine/unique_snowflake.h"
#include "hosting/sdk1/module_info_plugin.h"
#include "platform/archive/class_record.h"
#include "platform/system/design_resource.h"
#include "platform/system/gui_lock.h"
#include "platform/system/idle_timer.h"
#include "platform/text/wide_string.h"
#include "shell/register_plugin_types.h"
#include "tests/document/tree_writer.h"
#include "tests/support/capture_notifier.h"

namespace wavoric_app_test {
namespace {

namespace fs = std::filesystem;

// The plug-in's own registration, every layer included: the built-in module types are registered
// once per process, by whichever call comes first, so a registration without the hosting layer
// here would leave "VST Plugin" without its pins for every test that runs after this one.
void RegisterEverything() {
  static const bool done = [] {
    static wv::ClassRegistry classes;
    RegisterDesignTreeClasses(classes);  // also the registry's design-object factories
    RegisterPluginTypes();
    return true;
  }();
  (void)done;
}

// The application as the document completes it in the plug-in: a top container and a handle map.
class TestApp final : public CWavoricAppBase {
 public:
  TestApp() { SetStopWait(300, std::chrono::milliseconds(1)); }
  ~TestApp() override {
    StopIdleTimer();
    DestroyEngine();
  }
  CContainer* GetTopContainer() override { return top; }
  SnowflakeRegistry* GetHandleMap() override { return &handles; }
  void OnEngineDestroyed() override { ++destroyed; }

  CContainer* top = nullptr;
  SnowflakeRegistry handles{42};
  int destroyed = 0;
};

// Writes one message into the application's DSP-to-GUI queue as the engine would.
void Post(CWavoricAppBase& app, int handle, const char* id, const std::string& payload = {}) {
  my_msg_que_output_stream out(*app.DspToGuiQueue(), handle, id);
  out << static_cast<std::int32_t>(payload.size());
  out.Write(payload.data(), static_cast<int>(payload.size()));
  out.Send();
}

class CountingClient final : public IdleClient {
 public:
  explicit CountingClient(int keep_for = 1000) : keep_for_(keep_for) {}
  bool OnIdle() override {
    ++calls;
    if (during) during();
    return calls < keep_for_;
  }
  int calls = 0;
  std::function<void()> during;

 private:
  int keep_for_;
};

class Target final : public ui_msg_target {
 public:
  void OnMessage(int message_id, my_input_stream& payload) override {
    std::int32_t value = 0;
    payload >> value;
    received.push_back({message_id, value});
  }
  std::vector<std::pair<int, std::int32_t>> received;
};

constexpr int Id(const char (&t)[5]) { return t[0] << 24 | t[1] << 16 | t[2] << 8 | t[3]; }

std::string Int32(std::int32_t value) {
  return std::string(reinterpret_cast<const char*>(&value), 4);
}

TEST(AppIdlePass, DispatchesToTheApplicationAndTheHandleMap) {
  TestApp app;
  Target target;
  app.handles.Register(&target);
  const int handle = target.GetHandle();
  wvtest::CaptureNotifier notifier;
  {
    my_string_output_stream box;
    box.WriteString(u"Out of voices");
    box << static_cast<std::uint32_t>(wv::kMbIconWarning);
    Post(app, handle, "val1", Int32(7));
    Post(app, handle + 1, "lost", Int32(1) + Int32(2) + Int32(3));  // nobody has this handle
    Post(app, CWavoricAppBase::kAppHandle, "mbox",
         std::string(box.bytes().begin(), box.bytes().end()));
    Post(app, CWavoricAppBase::kAppHandle, "what", Int32(5));  // unknown ids are ignored
    Post(app, handle, "val2", Int32(9));
  }
  app.OnIdle();
  ASSERT_EQ(target.received.size(), 2u) << "the unknown handle's payload was consumed whole";
  EXPECT_EQ(target.received[0], std::make_pair(Id("val1"), 7));
  EXPECT_EQ(target.received[1], std::make_pair(Id("val2"), 9));
  ASSERT_EQ(notifier.messages.size(), 1u);
  EXPECT_EQ(notifier.messages[0].text, u"Out of voices");
  EXPECT_EQ(notifier.messages[0].style, wv::kMbIconWarning);
  app.OnIdle();
  EXPECT_EQ(target.received.size(), 2u);
}

TEST(AppIdlePass, IdleClients) {
  TestApp app;
  std::lock_guard lock(app.GuiLock());
  CountingClient once(1);  // answers false at once: never listed
  app.AddIdleClient(&once);
  EXPECT_EQ(once.calls, 1);
  EXPECT_EQ(app.IdleClientCount(), 0u);

  CountingClient twice;
  app.AddIdleClient(&twice);
  app.AddIdleClient(&twice);
  EXPECT_EQ(app.IdleClientCount(), 1u) << "the same client is kept once";
  EXPECT_EQ(twice.calls, 2);

  CountingClient three(3);  // called at adding, then twice by passes; the third answer drops it
  app.AddIdleClient(&three);
  app.OnIdle();
  app.OnIdle();
  EXPECT_EQ(three.calls, 3);
  EXPECT_EQ(app.IdleClientCount(), 1u);
  app.OnIdle();
  EXPECT_EQ(three.calls, 3);

  // A pass started from inside a pass returns at once; a client removing itself is not called
  // again.
  CountingClient nested;
  nested.during = [&] {
    app.OnIdle();
    app.RemoveIdleClient(&nested);
  };
  app.AddIdleClient(&nested);
  app.OnIdle();
  EXPECT_EQ(nested.calls, 2);
  app.OnIdle();
  EXPECT_EQ(nested.calls, 2);
  EXPECT_EQ(app.IdleClientCount(), 1u);
}

TEST(AppIdlePass, AClientAddedFromAnotherThreadJoinsOnTheNextPass) {
  TestApp app;
  CountingClient client;
  CountingClient withdrawn;
  std::thread other([&] {
    app.AddIdleClient(&client);
    app.AddIdleClient(&withdrawn);
  });
  other.join();
  EXPECT_EQ(client.calls, 0) << "off the GUI role nothing is called";
  EXPECT_TRUE(app.DspToGuiQueue()->IsEmpty()) << "the request does not touch the queue";
  app.RemoveIdleClient(&withdrawn);
  app.OnIdle();
  EXPECT_EQ(client.calls, 2) << "called once when added, once by the pass";
  EXPECT_EQ(withdrawn.calls, 0);
  EXPECT_EQ(app.IdleClientCount(), 1u);
}

TEST(AppLookupTables, SharedByNameAndRefilledForANewKey) {
  TestApp app;
  auto* table = static_cast<ULookup*>(app.GetLookupTable(u"Curve", 44100, false));
  ASSERT_NE(table, nullptr);
  table->SetSize(4);
  table->initialised = true;
  EXPECT_EQ(app.GetLookupTable(u"Curve", 44100, false), table);
  EXPECT_TRUE(table->initialised);
  EXPECT_EQ(app.GetLookupTable(u"Curve", 48000, false), table);
  EXPECT_FALSE(table->initialised) << "a new key asks the caller to fill it again";
  EXPECT_NE(dynamic_cast<ULookup_Integer*>(app.GetLookupTable(u"Steps", -1, true)), nullptr);
  EXPECT_EQ(app.GetLookupTable(u"Steps", -1, false), nullptr);
}

// The engine's life on a real design tree.
class AppEngine : public testing::Test {
 protected:
  void SetUp() override {
    RegisterEverything();
    ModuleDatabase& registry = GetModuleDatabase();
    top = std::make_unique<CContainer>(registry.FindModule(u"Container"));
    top->Initialise(false);
    top->SetTitle(u"Top");
    app.top = top.get();
  }
  CUG* AddModule(CContainer& container, const char16_t* type, const char16_t* title) {
    auto* module = static_cast<CUG*>(
        container.AddChild(std::unique_ptr<CUG>(GetModuleDatabase().CreateDesignObject(type))));
    module->Initialise(false);
    module->SetTitle(title);
    return module;
  }
  CContainer* AddContainer(CContainer& container, const char16_t* title) {
    auto* made = static_cast<CContainer*>(container.AddChild(
        std::make_unique<CContainer>(GetModuleDatabase().FindModule(u"Container"))));
    made->Initialise(false);
    made->SetTitle(title);
    return made;
  }
  static void Wire(CContainer& container, CUG* from, CUG* to) {
    container.CreateLine(from->FindPlug(DR_OUT, DT_AUDIO, 0), to->FindPlug(DR_IN, DT_AUDIO, 0));
  }
  // One host block as the effect runs it.
  bool Block(int samples = 64) {
    EngineBlockScope scope(app);
    return scope.engine() != nullptr && scope.engine()->ProcessBlock(samples);
  }

  std::unique_ptr<CContainer> top;  // the document outlives the engine
  TestApp app;
};

TEST_F(AppEngine, StartsStopsAndRestarts) {
  CContainer* sub = AddContainer(*top, u"Sub");
  Wire(*sub, AddModule(*sub, u"Float Adder2", u"A"), AddModule(*sub, u"Float Adder2", u"B"));
  EXPECT_FALSE(Block()) << "no engine: the effect writes silence";
  ASSERT_TRUE(app.StartEngineOnRoot(top.get()));
  ASSERT_NE(app.GetEngine(), nullptr);
  EXPECT_TRUE(app.IsEngineRunning());
  EXPECT_EQ(app.GetEngine()->GetLookupTables(), &app.LookupTables());
  EXPECT_TRUE(Block());
  WvAudioMaster* first = app.GetEngine();
  EXPECT_TRUE(app.StartEngineOnRoot(top.get())) << "an engine that exists is only marked";
  EXPECT_EQ(app.GetEngine(), first);

  // Stopping while the host keeps processing: the engine leaves its run at the next block.
  std::atomic<bool> host_runs{true};
  std::thread audio([&] {
    while (host_runs.load()) {
      Block();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  {
    wvtest::CaptureNotifier notifier;
    app.StopEngine();
    EXPECT_TRUE(notifier.messages.empty());
  }
  EXPECT_EQ(app.GetEngine(), nullptr);
  EXPECT_EQ(app.destroyed, 1);
  EXPECT_EQ(top->GetDspObject(), nullptr) << "the design forgot its run-time objects";

  // A restart builds, starts and marks the engine running: blocks run at once.
  app.ToggleEngine();
  // (The new engine may take the freed one's address: the design's objects show it was built.)
  ASSERT_NE(app.GetEngine(), nullptr);
  EXPECT_NE(top->GetDspObject(), nullptr) << "the design's run-time objects were built again";
  EXPECT_TRUE(app.IsEngineRunning());
  Post(app, CWavoricAppBase::kAppHandle, "rest");
  app.OnIdle();
  EXPECT_TRUE(app.IsEngineRunning());
  EXPECT_EQ(app.destroyed, 2);
  host_runs = false;
  audio.join();
  EXPECT_TRUE(Block());
}

// The engine's own messages, written on the audio thread or handed over from another thread by
// the next queue service, are shown by the idle pass.
TEST_F(AppEngine, TheEnginesMessageBoxesReachTheUser) {
  ASSERT_TRUE(app.StartEngineOnRoot(top.get()));
  app.GetEngine()->ShowMessageBox(u"from a worker", wv::kMbIconInformation);
  {
    EngineBlockScope scope(app);
    wv::AudioThreadScope audio;
    scope.engine()->ShowMessageBox(u"from the block", wv::kMbIconWarning);
    scope.engine()->ServiceQueues();
  }
  wvtest::CaptureNotifier notifier;
  app.OnIdle();
  ASSERT_EQ(notifier.messages.size(), 2u);
  EXPECT_EQ(notifier.messages[0].text, u"from the block");
  EXPECT_EQ(notifier.messages[0].style, wv::kMbIconWarning);
  EXPECT_EQ(notifier.messages[1].text, u"from a worker");
  EXPECT_EQ(notifier.messages[1].style, wv::kMbIconInformation);
}

TEST_F(AppEngine, AnEngineThatDoesNotStopIsKeptAndReported) {
  ASSERT_TRUE(app.StartEngineOnRoot(top.get()));
  app.SetStopWait(3, std::chrono::milliseconds(1));
  {
    wvtest::CaptureNotifier notifier;
    app.StopEngine();  // nobody runs a block
    ASSERT_EQ(notifier.messages.size(), 1u);
    EXPECT_EQ(notifier.messages[0].text, u"Sound Engine not responding. Please Save and Exit");
  }
  ASSERT_NE(app.GetEngine(), nullptr);
  EXPECT_FALSE(Block()) << "the stop is honoured at the next block";
  EXPECT_FALSE(app.IsEngineRunning());
  Post(app, CWavoricAppBase::kAppHandle, "refr");
  app.OnIdle();
  EXPECT_NE(app.GetEngine(), nullptr) << "\"refr\" leaves an engine marked stopping";
  // The host resumes: the stopped engine is replaced by one that runs.
  ASSERT_TRUE(app.StartEngineOnRoot(top.get()));
  EXPECT_EQ(app.destroyed, 1);
  EXPECT_TRUE(Block());
}

TEST_F(AppEngine, RefreshDestroysAnEngineThatStoppedItself) {
  ASSERT_TRUE(app.StartEngineOnRoot(top.get()));
  app.GetEngine()->RequestStop();  // a module's fatal condition
  EXPECT_FALSE(Block());
  Post(app, CWavoricAppBase::kAppHandle, "refr");
  app.OnIdle();
  EXPECT_EQ(app.GetEngine(), nullptr);
  EXPECT_EQ(app.destroyed, 1);
}

TEST_F(AppEngine, AFeedbackPathIsReportedWithItsContainerAndNoEngineStays) {
  CContainer* sub = AddContainer(*top, u"Sub");
  CUG* a = AddModule(*sub, u"Float Adder2", u"A");
  CUG* b = AddModule(*sub, u"Float Adder2", u"B");
  Wire(*sub, a, b);
  Wire(*sub, b, a);
  wvtest::CaptureNotifier notifier;
  EXPECT_FALSE(app.StartEngineOnRoot(top.get()));
  ASSERT_EQ(notifier.messages.size(), 1u);
  const std::u16string& text = notifier.messages[0].text;
  EXPECT_TRUE(text ==
                  u"This patch contains a FEEDBACK path (highlighed in red), Please remove.\n"
                  u" Sub.A -> Sub.B" ||
              text ==
                  u"This patch contains a FEEDBACK path (highlighed in red), Please remove.\n"
                  u" Sub.B -> Sub.A")
      << wv::Narrow(text);
  EXPECT_EQ(app.GetEngine(), nullptr);
  EXPECT_FALSE(app.IsEngineRunning());
  EXPECT_FALSE(Block()) << "blocks stay silent";
  EXPECT_EQ(a->GetDspObject(), nullptr);
}

TEST_F(AppEngine, AModuleFeedingItselfIsNamedTwice) {
  CContainer* sub = AddContainer(*top, u"Inner");
  CUG* a = AddModule(*sub, u"Float Adder2", u"Loop");
  Wire(*sub, a, a);
  wvtest::CaptureNotifier notifier;
  EXPECT_FALSE(app.StartEngineOnRoot(top.get()));
  ASSERT_EQ(notifier.messages.size(), 1u);
  EXPECT_EQ(notifier.messages[0].text,
            u"This patch contains a FEEDBACK path (highlighed in red), Please remove.\n"
            u" Inner.Loop -> Inner.Loop");
}

// Files: a plug-in file in a temporary folder, its data folder beside it.
class AppFiles : public testing::Test {
 protected:
  void SetUp() override {
    root =
        fs::temp_directory_path() / ("wavoric_app_test_" + std::to_string(::getpid()) + "_" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "plugins" / "synth" / "sub");
    Write(root / "plugins" / "synth.so", "plug-in");
    plugin = wv::Widen((root / "plugins" / "synth.so").string());
    app.SetPluginPath(plugin);
    app.SetModuleRegistry(&registry);
    data = wv::Widen((root / "plugins" / "synth").string()) + u"/";
    setenv("XDG_DATA_HOME", (root / "xdg").c_str(), 1);
  }
  void TearDown() override {
    fs::permissions(root / "plugins", fs::perms::owner_all);
    fs::remove_all(root);
  }
  static void Write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static std::string ReadAll(AppFile& file) {
    std::string text(file.GetLength(), '\0');
    text.resize(file.Read(text.data(), text.size()));
    return text;
  }
  static std::unique_ptr<imbedded_file> Embedded(std::u16string name, const std::string& text) {
    return std::make_unique<imbedded_file>(std::move(name),
                                           std::vector<std::uint8_t>(text.begin(), text.end()));
  }
  template <typename... Files>
  static std::vector<std::unique_ptr<imbedded_file>> List(Files... files) {
    std::vector<std::unique_ptr<imbedded_file>> list;
    (list.push_back(std::move(files)), ...);
    return list;
  }
  std::vector<std::string> DataFolderFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), root).string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path root;
  std::u16string plugin;
  std::u16string data;
  ModuleDatabase registry;
  TestApp app;
};

TEST_F(AppFiles, Folders) {
  const std::u16string folder = wv::Widen((root / "plugins").string()) + u"/";
  EXPECT_EQ(app.GetPluginFolder(), folder);
  EXPECT_EQ(app.GetPluginDataFolder(), folder + u"synth/");
  EXPECT_EQ(app.GetModulesFolder(), folder + u"modules/");
  EXPECT_EQ(app.GetUserDataFolder(), wv::Widen((root / "xdg").string()) + u"/synth/");

  // The whole path is kept, however long.
  const std::u16string deep = u"/" + std::u16string(400, u'd') + u"/x.so";
  app.SetPluginPath(deep);
  EXPECT_EQ(app.GetPluginFolder(), u"/" + std::u16string(400, u'd') + u"/");
}

TEST_F(AppFiles, ResolveAndOpen) {
  Write(root / "plugins" / "synth" / "take.wav", "disk take");
  Write(root / "plugins" / "synth" / "sub" / "loop.wav", "disk loop");
  Write(root / "plugins" / "outside.wav", "outside");
  Write(root / "elsewhere.sf2", "absolute");
  fs::create_directories(root / "plugins" / "synth" / "folder.wav");
  app.AdoptEmbeddedFiles(List(Embedded(u"C:\\Samples\\Kick.wav", "embedded kick"),
                              Embedded(u"song.MID", "embedded song"),
                              Embedded(u"outside.wav", "embedded outside")));
  const std::u16string absolute = wv::Widen((root / "elsewhere.sf2").string());
  struct Case {
    std::u16string name;
    std::u16string extension;
    std::u16string resolved;
    const char* opened;  // null: not found
  } cases[] = {
      {u"take", u"wav", data + u"take.wav", "disk take"},
      {u"take.wav", u"", data + u"take.wav", "disk take"},
      {u"take", u"", u"take", nullptr},  // no extension and none given: unchanged, no folder
      {u"sub\\loop", u"wav", data + u"sub\\loop.wav", "disk loop"},
      {absolute, u"sf2", absolute, "absolute"},
      {u"C:\\x\\take.wav", u"wav", u"C:\\x\\take.wav", nullptr},  // never the disk
      {u"missing/KICK.WAV", u"wav", data + u"missing/KICK.WAV", "embedded kick"},
      {u"C:\\Samples\\kick", u"wav", u"C:\\Samples\\kick.wav", "embedded kick"},
      {u"Song", u"mid", data + u"Song.mid", "embedded song"},
      {u"../outside", u"wav", data + u"../outside.wav", "embedded outside"},
      {u"folder", u"wav", data + u"folder.wav", nullptr},  // a folder is no file
      {u"nothing", u"wav", data + u"nothing.wav", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(wv::Narrow(c.name));
    EXPECT_EQ(app.ResolveFilePath(c.name, c.extension), c.resolved);
    std::unique_ptr<AppFile> file = app.OpenFile(c.name, c.extension);
    if (c.opened == nullptr) {
      EXPECT_EQ(file, nullptr);
      continue;
    }
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ReadAll(*file), c.opened);
  }
  std::unique_ptr<AppFile> kick = app.OpenFile(u"kick.wav", u"");
  ASSERT_NE(kick, nullptr);
  EXPECT_TRUE(kick->Seek(9));
  EXPECT_FALSE(kick->Seek(100));
  char four[4];
  EXPECT_EQ(kick->Read(four, 4), 4u);
  EXPECT_EQ(std::string(four, 4), "kick");
  EXPECT_EQ(kick->Read(four, 4), 0u);
}

TEST_F(AppFiles, EmbeddedModuleFilesStayInsideTheDataFolder) {
  wvtest::CaptureNotifier notifier;
  app.AdoptEmbeddedFiles(
      List(Embedded(u"..\\..\\x.wv1", "one"), Embedded(u"/etc/y.wv1", "two"),
           Embedded(u"a/../../z.wv1", "three"), Embedded(u"", "empty"), Embedded(u".", "dot"),
           Embedded(u"..", "dots"), Embedded(u"C:\\mods\\Win.dll", "MZ"),
           Embedded(u"other\\win.DLL", "MZ"), Embedded(u"C:\\media\\beat.wav", "beat")));
  EXPECT_EQ(DataFolderFiles(),
            (std::vector<std::string>{"plugins/synth.so", "plugins/synth/x.wv1",
                                      "plugins/synth/y.wv1", "plugins/synth/z.wv1"}));
  // Names that give no file name are reported as other unwritable names are; the Windows
  // library once.
  std::vector<std::u16string> texts;
  for (const auto& message : notifier.messages) texts.push_back(message.text);
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0], u"The design's file \"\" is not written: its name names no file.");
  EXPECT_EQ(texts[1], u"The design's file \".\" is not written: its name names no file.");
  EXPECT_EQ(texts[2], u"The design's file \"..\" is not written: its name names no file.");
  EXPECT_NE(texts[3].find(u"Win.dll"), std::u16string::npos);
  const std::vector<std::u16string> listed = registry.GetModuleFiles();
  EXPECT_EQ(listed.size(), 3u);
  ASSERT_EQ(app.EmbeddedFiles().size(), 1u) << "media stays in memory";
  EXPECT_EQ(app.EmbeddedFiles()[0]->GetName(), u"C:\\media\\beat.wav");
}

// Control characters in an embedded file's name (a line break, a terminal's escape sequence) are
// written into the file's name and shown in messages as "%XX"; a name ending in a separator names
// no file and is reported.
TEST_F(AppFiles, ControlCharactersInEmbeddedNamesAreWrittenAndShownEscaped) {
  wvtest::CaptureNotifier notifier;
  app.AdoptEmbeddedFiles(List(Embedded(u"C:\\mods\\evil\x1b[31m\n.wv1", "module"),
                              Embedded(u"lib\x9b"
                                       u"2J.dll",
                                       "MZ"),
                              Embedded(u"dir/", "folder"), Embedded(u"C:\\mods\\", "folder")));
  EXPECT_EQ(DataFolderFiles(),
            (std::vector<std::string>{"plugins/synth.so", "plugins/synth/evil%1B[31m%0A.wv1"}));
  EXPECT_EQ(registry.GetModuleFiles(), std::vector<std::u16string>{data + u"evil%1B[31m%0A.wv1"});
  std::vector<std::u16string> texts;
  for (const auto& message : notifier.messages) texts.push_back(message.text);
  EXPECT_EQ(texts, (std::vector<std::u16string>{
                       u"The design's file \"dir/\" is not written: its name names no file.",
                       u"The design's file \"C:\\mods\\\" is not written: its name names no file.",
                       u"Module library lib%9B2J.dll is a Windows library and cannot be loaded "
                       u"on this system."}));
}

// A hosted plug-in embedded in the design is written into the data folder and listed by its full
// path there, where "VST Plugin" finds it by name.
TEST_F(AppFiles, EmbeddedVstPluginsAreListedByTheirPathInTheDataFolder) {
  app.AdoptEmbeddedFiles(List(Embedded(u"C:\\VST\\Reverb-vst.so",
                                       "\x7f"
                                       "ELF")));
  EXPECT_EQ(Contents(root / "plugins" / "synth" / "Reverb-vst.so"),
            "\x7f"
            "ELF");
  EXPECT_EQ(registry.GetModuleFiles(), std::vector<std::u16string>{data + u"Reverb-vst.so"});
}

// The plug-in's design beside the plug-in file (synth.dat), carrying `files`, loaded by a
// plug-in application on `modules` (a registry not yet initialised writes module files).
std::unique_ptr<CWavoricAppVST> LoadDesignCarrying(
    const fs::path& plugin_file, ModuleDatabase& modules,
    std::vector<std::pair<std::u16string, std::vector<std::uint8_t>>> files) {
  RegisterEverything();
  wvtools::DocumentHeaderRecord header;
  header.embedded_files = std::move(files);
  wvtest::TreeWriter d([&](wvtools::DesignWriter& w) { wvtools::WriteDocumentHeader(w, header); });
  std::vector<std::uint8_t> design =
      d.Finish(d.Container(u"Top", {d.Container(u"Synth", {d.Module(u"Float Adder2", u"Sum")})}));
  wv::ScrambleDesign(design);
  fs::path dat = plugin_file;
  dat.replace_extension(".dat");
  std::ofstream(dat, std::ios::binary)
      .write(reinterpret_cast<const char*>(design.data()),
             static_cast<std::streamsize>(design.size()));
  auto app = std::make_unique<CWavoricAppVST>();
  app->SetModuleRegistry(&modules);
  EXPECT_TRUE(app->InitInstanceWithPath(wv::Widen(plugin_file.string())));
  return app;
}

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

ino_t Inode(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Files the design embeds under one file name (from two folders, or in another case): the first
// in the design's order is written, registered and served, on every load the same, and the
// collision is reported once a load; no copy of the other is kept aside, so nothing accumulates.
TEST_F(AppFiles, EmbeddedFilesOfOneNameWriteTheFirstOnEveryLoad) {
  const fs::path folder = root / "plugins" / "synth";
  const std::vector<std::pair<std::u16string, std::vector<std::uint8_t>>> files = {
      {u"C:\\one\\dup.wv1", Bytes("one")},       {u"D:\\two\\dup.wv1", Bytes("two")},
      {u"C:\\mods\\Reverb.so", Bytes("first")},  {u"D:\\other\\reverb.SO", Bytes("second")},
      {u"C:\\rec\\take.wav", Bytes("take one")}, {u"D:\\rec\\TAKE.wav", Bytes("take two")},
  };
  const std::vector<std::u16string> expected_messages = {
      u"The design holds more than one file named dup.wv1: only the first, C:\\one\\dup.wv1, "
      u"is written and used.",
      u"The design holds more than one file named reverb.SO: only the first, "
      u"C:\\mods\\Reverb.so, is written and used.",
      u"The design holds more than one file named TAKE.wav: only the first, C:\\rec\\take.wav, "
      u"is written and used.",
  };
  for (int load = 0; load < 3; ++load) {
    SCOPED_TRACE(load);
    ModuleDatabase process;  // a process of its own each time, as a host's scan and its session
    wvtest::CaptureNotifier notifier;
    const std::unique_ptr<CWavoricAppVST> vst =
        LoadDesignCarrying(root / "plugins" / "synth.so", process, files);
    EXPECT_EQ(DataFolderFiles(),
              (std::vector<std::string>{"plugins/synth.dat", "plugins/synth.so",
                                        "plugins/synth/Reverb.so", "plugins/synth/dup.wv1"}));
    EXPECT_EQ(Contents(folder / "dup.wv1"), "one");
    EXPECT_EQ(Contents(folder / "Reverb.so"), "first");
    EXPECT_EQ(process.GetModuleFiles(),
              (std::vector<std::u16string>{data + u"dup.wv1", data + u"Reverb.so"}));
    std::vector<std::u16string> texts;
    for (const auto& message : notifier.messages) texts.push_back(message.text);
    EXPECT_EQ(texts, expected_messages);
    // The media file too: the first is served and written.
    std::unique_ptr<AppFile> take = vst->OpenFile(u"take.wav", u"");
    ASSERT_NE(take, nullptr);
    EXPECT_EQ(ReadAll(*take), "take one");
    EXPECT_EQ(vst->LocateDesignFile(u"D:\\rec\\TAKE.wav"), data + u"take.wav");
    EXPECT_EQ(Contents(folder / "take.wav"), "take one");
    fs::remove(folder / "take.wav");
  }
}

// Files the design embeds are decided by their bytes, not their dates: a copy holding the
// design's bytes stays (even when older than the plug-in); any other file of the name (older or
// newer, or a link, even one to the very bytes) is kept under a numbered name, reported, and the
// design's copy takes the name, so the registry is given the design's own bytes.
TEST_F(AppFiles, ADiskCopyIsUsedOnlyWhenItHoldsTheDesignsBytes) {
  const fs::path folder = root / "plugins" / "synth";
  const auto plugin_time = fs::last_write_time(root / "plugins" / "synth.so");
  Write(folder / "same.wv1", "design same");
  Write(folder / "user.wv1", "the user's");
  Write(folder / "user (1).wv1", "taken");
  Write(folder / "newer.wv1", "put there later");
  fs::last_write_time(folder / "same.wv1", plugin_time - std::chrono::hours(1));
  fs::last_write_time(folder / "user.wv1", plugin_time - std::chrono::hours(1));
  fs::last_write_time(folder / "newer.wv1", plugin_time + std::chrono::hours(1));
  Write(root / "outside.wv1", "design link");
  fs::create_symlink(root / "outside.wv1", folder / "link.wv1");
  const ino_t same_inode = Inode(folder / "same.wv1");

  wvtest::CaptureNotifier notifier;
  const std::unique_ptr<CWavoricAppVST> vst =
      LoadDesignCarrying(root / "plugins" / "synth.so", registry,
                         {{u"C:\\mods\\same.wv1", Bytes("design same")},
                          {u"C:\\mods\\user.wv1", Bytes("design user")},
                          {u"C:\\mods\\newer.wv1", Bytes("design newer")},
                          {u"C:\\mods\\link.wv1", Bytes("design link")},
                          {u"C:\\scripts\\run.sh", Bytes("#!/bin/sh\n")}});

  EXPECT_EQ(Inode(folder / "same.wv1"), same_inode) << "the same bytes: not written again";
  EXPECT_EQ(Contents(folder / "user.wv1"), "design user");
  EXPECT_EQ(Contents(folder / "user (2).wv1"), "the user's") << "the first free number";
  EXPECT_EQ(Contents(folder / "user (1).wv1"), "taken");
  EXPECT_EQ(Contents(folder / "newer.wv1"), "design newer");
  EXPECT_EQ(Contents(folder / "newer (1).wv1"), "put there later");
  EXPECT_FALSE(fs::is_symlink(folder / "link.wv1"));
  EXPECT_EQ(Contents(folder / "link.wv1"), "design link");
  std::error_code no_link;
  EXPECT_EQ(fs::read_symlink(folder / "link (1).wv1", no_link), root / "outside.wv1");
  EXPECT_EQ(Contents(root / "outside.wv1"), "design link");
  // A script the design carries is written as a plain file, not as a program.
  EXPECT_EQ(fs::status(folder / "run.sh").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
  for (const std::string& name : DataFolderFiles()) {
    EXPECT_EQ(name.find(".wavoric-"), std::string::npos) << name << ": a temporary left behind";
  }
  EXPECT_EQ(registry.GetModuleFiles(),
            (std::vector<std::u16string>{data + u"same.wv1", data + u"user.wv1",
                                         data + u"newer.wv1", data + u"link.wv1"}));
  std::vector<std::u16string> texts;
  for (const auto& message : notifier.messages) texts.push_back(message.text);
  EXPECT_EQ(texts, (std::vector<std::u16string>{
                       u"A different file named user.wv1 was in " + data +
                           u": it is kept there as user (2).wv1, and the design's own copy takes "
                           u"its name.",
                       u"A different file named newer.wv1 was in " + data +
                           u": it is kept there as newer (1).wv1, and the design's own copy "
                           u"takes its name.",
                       u"A different file named link.wv1 was in " + data +
                           u": it is kept there as link (1).wv1, and the design's own copy takes "
                           u"its name."}));

  // The next process finds the design's copies and writes nothing.
  ModuleDatabase next;
  notifier.messages.clear();
  const ino_t user_inode = Inode(folder / "user.wv1");
  const std::unique_ptr<CWavoricAppVST> again = LoadDesignCarrying(
      root / "plugins" / "synth.so", next, {{u"C:\\mods\\user.wv1", Bytes("design user")}});
  EXPECT_EQ(Inode(folder / "user.wv1"), user_inode);
  EXPECT_TRUE(notifier.messages.empty());

  // A later load in the same process (the registry initialised) writes nothing, but keeps its
  // media.
  TestApp later;
  later.SetPluginPath(plugin);
  later.SetModuleRegistry(&registry);
  fs::remove(folder / "user.wv1");
  later.AdoptEmbeddedFiles(List(Embedded(u"user.wv1", "design user"), Embedded(u"a.sf2", "bank")));
  EXPECT_FALSE(fs::exists(folder / "user.wv1"));
  EXPECT_EQ(later.EmbeddedFiles().size(), 1u);
}

// A file of the name that cannot be given another name (a folder) stays, reported; the design's
// copy goes to the user data folder, where the next process finds it without a word.
TEST_F(AppFiles, AFileThatCannotBeKeptAsideStaysAndTheCopyGoesToTheUserDataFolder) {
  fs::create_directories(root / "plugins" / "synth" / "mod.wv1");
  wvtest::CaptureNotifier notifier;
  {
    const std::unique_ptr<CWavoricAppVST> vst = LoadDesignCarrying(
        root / "plugins" / "synth.so", registry, {{u"mod.wv1", Bytes("design mod")}});
  }
  EXPECT_TRUE(fs::is_directory(root / "plugins" / "synth" / "mod.wv1"));
  EXPECT_EQ(Contents(root / "xdg" / "synth" / "mod.wv1"), "design mod");
  EXPECT_EQ(registry.GetModuleFiles(),
            std::vector<std::u16string>{wv::Widen((root / "xdg" / "synth" / "mod.wv1").string())});
  ASSERT_EQ(notifier.messages.size(), 1u);
  EXPECT_EQ(notifier.messages[0].text.rfind(u"A different file named mod.wv1 in " + data +
                                                u" could not be kept under another name (",
                                            0),
            0u)
      << wv::Narrow(notifier.messages[0].text);

  ModuleDatabase next;
  notifier.messages.clear();
  const std::unique_ptr<CWavoricAppVST> again =
      LoadDesignCarrying(root / "plugins" / "synth.so", next, {{u"mod.wv1", Bytes("design mod")}});
  EXPECT_TRUE(notifier.messages.empty());
  EXPECT_EQ(next.GetModuleFiles(), registry.GetModuleFiles());
}

// Every name the system takes (up to 255 bytes) is written; a longer one is reported.
TEST_F(AppFiles, LongNamesAreWrittenOrReported) {
  const auto name_of = [](std::size_t bytes) { return std::string(bytes - 4, 'n') + ".wv1"; };
  wvtest::CaptureNotifier notifier;
  const std::unique_ptr<CWavoricAppVST> vst =
      LoadDesignCarrying(root / "plugins" / "synth.so", registry,
                         {{wv::Widen(name_of(249)), Bytes("249")},
                          {wv::Widen(name_of(255)), Bytes("255")},
                          {wv::Widen(name_of(256)), Bytes("256")}});
  EXPECT_EQ(Contents(root / "plugins" / "synth" / name_of(249)), "249");
  EXPECT_EQ(Contents(root / "plugins" / "synth" / name_of(255)), "255");
  EXPECT_EQ(registry.GetModuleFiles().size(), 2u);
  ASSERT_EQ(notifier.messages.size(), 1u);
  EXPECT_EQ(notifier.messages[0].text,
            u"The design's file " + wv::Widen(name_of(256)) + u" could not be written into " +
                data + u" (File name too long) nor " +
                wv::Widen((root / "xdg" / "synth").string()) + u"/ (File name too long).");
}

// A file a panel module asks for by a Windows path is the design's embedded one: written into
// the data folder, where a recording of that name is kept under a numbered name, not overwritten.
TEST_F(AppFiles, LocatingAnEmbeddedFileKeepsARecordingOfThatName) {
  const fs::path folder = root / "plugins" / "synth";
  fs::create_directories(folder);
  Write(folder / "take.wav", "recorded");
  fs::last_write_time(folder / "take.wav",
                      fs::last_write_time(root / "plugins" / "synth.so") - std::chrono::hours(1));
  const std::unique_ptr<CWavoricAppVST> vst = LoadDesignCarrying(
      root / "plugins" / "synth.so", registry, {{u"C:\\rec\\take.wav", Bytes("design take")}});
  EXPECT_EQ(Contents(folder / "take.wav"), "recorded") << "media stays in memory at load";

  wvtest::CaptureNotifier notifier;
  EXPECT_EQ(vst->LocateDesignFile(u"C:\\rec\\take.wav"), data + u"take.wav");
  EXPECT_EQ(Contents(folder / "take.wav"), "design take");
  EXPECT_EQ(Contents(folder / "take (1).wav"), "recorded");
  ASSERT_EQ(notifier.messages.size(), 1u);
  EXPECT_NE(notifier.messages[0].text.find(u"kept there as take (1).wav"), std::u16string::npos);
  // Asked again: the design's copy is there, nothing more happens.
  EXPECT_EQ(vst->LocateDesignFile(u"C:\\rec\\take.wav"), data + u"take.wav");
  EXPECT_EQ(notifier.messages.size(), 1u);
  EXPECT_FALSE(fs::exists(folder / "take (2).wav"));
}

TEST_F(AppFiles, AnUnwritableDataFolderSendsWritesToTheUserDataFolder) {
  // A file where the data folder should be: it cannot be made as root either.
  fs::remove_all(root / "plugins" / "synth");
  Write(root / "plugins" / "synth", "in the way");
  app.AdoptEmbeddedFiles(List(Embedded(u"m.wv1", "module")));
  EXPECT_EQ(Contents(root / "xdg" / "synth" / "m.wv1"), "module");
  ASSERT_EQ(registry.GetModuleFiles().size(), 1u);
  EXPECT_EQ(registry.GetModuleFiles()[0], wv::Widen((root / "xdg" / "synth" / "m.wv1").string()));

  // Nowhere to write: the file is not registered.
  ModuleDatabase fresh;
  TestApp stuck;
  stuck.SetPluginPath(plugin);
  stuck.SetModuleRegistry(&fresh);
  fs::remove_all(root / "xdg");
  Write(root / "xdg", "in the way too");
  wvtest::CaptureNotifier notifier;
  stuck.AdoptEmbeddedFiles(List(Embedded(u"n.wv1", "module")));
  EXPECT_TRUE(fresh.GetModuleFiles().empty());
  ASSERT_EQ(notifier.messages.size(), 1u);
  EXPECT_EQ(notifier.messages[0].text, u"The design's file n.wv1 could not be written into " +
                                           data + u" (Not a directory) nor " +
                                           wv::Widen((root / "xdg" / "synth").string()) +
                                           u"/ (Not a directory).");

  if (::geteuid() != 0) {  // permissions bind only users other than root
    ModuleDatabase third;
    TestApp read_only;
    read_only.SetPluginPath(plugin);
    read_only.SetModuleRegistry(&third);
    fs::remove(root / "xdg");
    fs::remove(root / "plugins" / "synth");
    fs::permissions(root / "plugins", fs::perms::owner_read | fs::perms::owner_exec);
    read_only.AdoptEmbeddedFiles(List(Embedded(u"r.wv1", "module")));
    EXPECT_EQ(Contents(root / "xdg" / "synth" / "r.wv1"), "module");
  }
}

// Module libraries in the plug-in's modules folder are registered by the first instance of the
// process; a copy of one embedded in the design is then found twice (the new path first) and the
// first stays. A later instance scans nothing.
TEST_F(AppFiles, TheModulesFolderIsScannedOnceAndAnEmbeddedCopyIsFoundTwice) {
  const ModuleRegistryHooks saved = GetModuleRegistryHooks();
  InstallModuleLibraryLoader();
  const fs::path library = fs::path(WAVORIC_TEST_WVM_DIR) / "test_two.wvm";
  const fs::path modules = root / "plugins" / "modules";
  fs::create_directories(modules / "more");
  fs::copy_file(library, modules / "more" / "test_two.wvm");
  Write(modules / "notes.txt", "not a library");
  wvtest::CaptureNotifier notifier;
  ASSERT_TRUE(app.InitInstance());
  const std::u16string scanned = wv::Widen((modules / "more" / "test_two.wvm").string());
  const Module_Info* alpha = registry.FindModule(u"WvTest CK Alpha");
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(alpha->GetLibraryPath(), scanned);
  EXPECT_NE(registry.FindModule(u"WvTest Beta"), nullptr);
  EXPECT_TRUE(notifier.messages.empty());

  std::ifstream in(library, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  app.AdoptEmbeddedFiles(List(Embedded(u"C:\\mods\\test_two.wvm", bytes)));
  // One for each of its two modules; they read alike, so the second is held back.
  ASSERT_EQ(notifier.messages.size(), 1u);
  EXPECT_EQ(notifier.messages[0].text,
            u"Module FOUND TWICE!, only one loaded\n" + data + u"test_two.wvm\n" + scanned);
  EXPECT_EQ(registry.FindModule(u"WvTest CK Alpha"), alpha);

  registry.SetInitialised();
  fs::copy_file(fs::path(WAVORIC_TEST_WVM_DIR) / "test_main.wvm", modules / "test_main.wvm");
  TestApp later;
  later.SetPluginPath(plugin);
  later.SetModuleRegistry(&registry);
  const std::size_t count = registry.ModuleCount();
  ASSERT_TRUE(later.InitInstance());
  EXPECT_EQ(registry.ModuleCount(), count);
  SetModuleRegistryHooks(saved);
}

// The plug-in's own application: the design beside the plug-in file (a scrambled .dat), its
// embedded files adopted while it loads, the engine started on its top container.
TEST_F(AppFiles, TheVstApplicationLoadsItsDesignAndRunsIt) {
  RegisterEverything();
  wvtools::DocumentHeaderRecord header;
  header.vendor.clear();
  header.embedded_files = {{u"C:\\mods\\extra.wv1", {'x'}}, {u"Kick.wav", {'k'}}};
  wvtest::TreeWriter d([&](wvtools::DesignWriter& w) { wvtools::WriteDocumentHeader(w, header); });
  std::vector<std::uint8_t> design =
      d.Finish(d.Container(u"Top", {d.Container(u"Synth", {d.Module(u"Float Adder2", u"Sum")})}));
  wv::ScrambleDesign(design);
  std::ofstream(root / "plugins" / "synth.dat", std::ios::binary)
      .write(reinterpret_cast<const char*>(design.data()),
             static_cast<std::streamsize>(design.size()));

  CWavoricAppVST vst;
  vst.SetModuleRegistry(&registry);
  ASSERT_TRUE(vst.InitInstanceWithPath(plugin));
  EXPECT_EQ(vst.GetProductName(), u"Lumivade");
  EXPECT_EQ(vst.GetVendorText(), u"Wavoric") << "the default when the design names none";
  EXPECT_TRUE(registry.IsInitialised());
  EXPECT_EQ(Contents(root / "plugins" / "synth" / "extra.wv1"), "x");
  std::unique_ptr<AppFile> kick = vst.OpenFile(u"kick", u"wav");
  ASSERT_NE(kick, nullptr);
  EXPECT_EQ(ReadAll(*kick), "k");
  // Design objects reach the same files through their document.
  std::unique_ptr<wv::ByteSource> through_document =
      static_cast<IDesignDocument*>(vst.GetDocument())->OpenDesignFile(u"kick", u"wav");
  ASSERT_NE(through_document, nullptr);
  EXPECT_EQ(through_document->Size(), 1u);
  ASSERT_NE(vst.GetDocument()->GetRoot(), nullptr);
  EXPECT_EQ(vst.GetDocument()->GetRoot()->GetTitle(), u"Synth");
  ASSERT_TRUE(vst.StartEngineOnRoot(vst.GetTopContainer()));
  {
    EngineBlockScope scope(vst);
    ASSERT_NE(scope.engine(), nullptr);
    EXPECT_TRUE(scope.engine()->ProcessBlock(64));
    // The engine's modules reach the same files: the embedded one, and the plug-in folder.
    IFileService* files = scope.engine()->GetFileService();
    ASSERT_NE(files, nullptr);
    std::unique_ptr<wv::ByteSource> embedded = files->OpenForReading(u"kick", u"wav");
    ASSERT_NE(embedded, nullptr);
    EXPECT_EQ(embedded->Size(), 1u);
    EXPECT_EQ(scope.engine()->GetPluginFolder(), (root / "plugins").string() + "/");
  }

  // Loading again replaces the engine's design: the engine goes first.
  EXPECT_TRUE(vst.LoadDocument(plugin));
  EXPECT_EQ(vst.GetEngine(), nullptr);

  // No design beside the plug-in: the initialisation fails and says where it looked.
  fs::remove(root / "plugins" / "synth.dat");
  wvtest::CaptureNotifier notifier;
  CWavoricAppVST missing;
  missing.SetModuleRegistry(&registry);
  EXPECT_FALSE(missing.InitInstanceWithPath(plugin));
  EXPECT_EQ(notifier.messages.size(), 1u);
  EXPECT_FALSE(missing.InitInstanceWithPath(u""));
}

class ScriptedChooser final : public IFileChooser {
 public:
  void ChooseFile(bool, std::u16string_view, std::span<const std::u16string> extensions,
                  std::u16string_view proposed, FileChosen done) override {
    asked.emplace_back(proposed);
    offered.assign(extensions.begin(), extensions.end());
    done(answer);
  }
  std::u16string answer;
  std::vector<std::u16string> asked;
  std::vector<std::u16string> offered;
};

// The dialog's answer as ShowFileDialog gives it: true and the path when chosen.
bool Show(CWavoricAppBase& app, bool open, std::u16string_view extension, std::u16string& path) {
  bool chosen = false;
  app.ShowFileDialog(open, extension, path, [&](bool ok, const std::u16string& answer) {
    chosen = ok;
    if (ok) path = answer;
  });
  return chosen;
}

TEST_F(AppFiles, FileDialogs) {
  std::u16string path = u"bank.fxb";
  {
    wvtest::CaptureNotifier notifier;
    EXPECT_FALSE(Show(app, true, u"fxb", path));
    EXPECT_EQ(notifier.messages.size(), 1u) << "without a chooser the user is told why";
    EXPECT_EQ(path, u"bank.fxb");
  }
  ScriptedChooser chooser;
  app.SetFileChooser(&chooser);
  chooser.answer = data + u"banks/My.fxb";
  EXPECT_TRUE(Show(app, false, u"fxb", path));
  EXPECT_EQ(chooser.asked.back(), data + u"bank.fxb");
  EXPECT_EQ(path, u"banks/My.fxb") << "inside the data folder the path is relative";
  chooser.answer = u"/home/user/x.fxb";
  EXPECT_TRUE(Show(app, true, u"fxb", path));
  EXPECT_EQ(chooser.asked.back(), data + u"banks/My.fxb");
  EXPECT_EQ(path, u"/home/user/x.fxb");
  std::u16string empty;
  EXPECT_TRUE(Show(app, true, u"fxb", empty));
  EXPECT_EQ(chooser.asked.back(), u"/home/user/") << "the type remembers the last folder";
  EXPECT_EQ(chooser.offered, (std::vector<std::u16string>{u"fxb"}));
  chooser.answer.clear();
  EXPECT_FALSE(Show(app, true, u"fxb", path));
  EXPECT_EQ(path, u"/home/user/x.fxb");
  std::u16string image;
  EXPECT_FALSE(Show(app, true, u"bmp", image));
  EXPECT_EQ(chooser.offered, (std::vector<std::u16string>{u"bmp", u"png"}))
      << "a bitmap's dialog offers png files too";
}

// The idle timer: the first instance starts the thread, later ones share it, and the last one
// to go joins it. Each pass runs under the instance's GUI lock.
TEST(AppIdleTimer, OneThreadForAllInstances) {
  ASSERT_FALSE(wv::IdleTimerRunning());
  const std::uint64_t starts = wv::IdleTimerStarts();
  auto first = std::make_unique<CWavoricAppVST>();
  auto second = std::make_unique<CWavoricAppVST>();
  std::atomic<int> locked_passes{0};
  CountingClient client;
  client.during = [&] {
    if (first->GuiLock().HeldByThisThread()) ++locked_passes;
  };
  {
    std::lock_guard lock(first->GuiLock());
    first->AddIdleClient(&client);
  }
  first->StartIdleTimer();
  second->StartIdleTimer();
  EXPECT_TRUE(wv::IdleTimerRunning());
  EXPECT_EQ(wv::IdleTimerStarts(), starts + 1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (locked_passes.load() < 3 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_GE(locked_passes.load(), 3);
  first.reset();
  EXPECT_TRUE(wv::IdleTimerRunning());
  second.reset();
  EXPECT_FALSE(wv::IdleTimerRunning());
  EXPECT_EQ(CWavoricAppVST::kProductName, u"Lumivade");
}

TEST(AppVendor, DefaultVendorText) {
  TestApp app;
  EXPECT_EQ(app.GetVendorText(), u"Wavoric");
}

}  // namespace
}  // namespace wavoric_app_test
