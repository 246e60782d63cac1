// The registry's loader of older-interface module libraries, on the test libraries of
// tests/hosting/wvm (built from sdk/ alone).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/module_registry.h"
#include "engine/ug_base.h"
#include "hosting/sdk1/module_info_plugin.h"
#include "hosting/sdk1/ug_plugin.h"
#include "platform/text/codepage.h"
#include "tests/support/capture_notifier.h"
#include "tests/support/module_bench.h"

namespace {

std::string WvmPath(const std::string& name) {
  return std::string(WAVORIC_TEST_WVM_DIR) + "/" + name + ".wvm";
}

// Keeps a test library loaded for the test's length, so that its call log outlives the
// loader's own load and unload of the same library.
class LibraryLog {
 public:
  explicit LibraryLog(const std::string& path)
      : handle_(::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ != nullptr)
      reset_ = reinterpret_cast<void (*)()>(::dlsym(handle_, "wvm_test_reset"));
    if (handle_ != nullptr)
      log_ = reinterpret_cast<const char* (*)()>(::dlsym(handle_, "wvm_test_log"));
    if (reset_ != nullptr) reset_();
  }
  ~LibraryLog() {
    if (handle_ != nullptr) ::dlclose(handle_);
  }
  LibraryLog(const LibraryLog&) = delete;
  LibraryLog& operator=(const LibraryLog&) = delete;
  std::string Text() const { return log_ != nullptr ? log_() : std::string(); }
  void Reset() const {
    if (reset_ != nullptr) reset_();
  }
  void SetQuerySleep(intptr_t answer) const {
    auto set = reinterpret_cast<void (*)(intptr_t)>(::dlsym(handle_, "wvm_test_set_query_sleep"));
    if (set != nullptr) set(answer);
  }

 private:
  void* handle_;
  void (*reset_)() = nullptr;
  const char* (*log_)() = nullptr;
};

std::vector<std::u16string> Ids(const ModuleDatabase& database,
                                const std::vector<std::u16string>& candidates) {
  std::vector<std::u16string> found;
  for (const std::u16string& id : candidates) {
    if (database.FindModule(id) != nullptr) found.push_back(id);
  }
  return found;
}

void Load(ModuleDatabase& database, const std::string& path) {
  const std::u16string wide = wv::Utf8ToUtf16(path);
  const std::filesystem::path file(path);
  database.LoadModuleFile(u"", wv::Utf8ToUtf16(file.filename().string()), wide);
}

class OlderSdkLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = GetModuleRegistryHooks();
    InstallModuleLibraryLoader();
  }
  void TearDown() override { SetModuleRegistryHooks(saved_); }
  ModuleRegistryHooks saved_;
};

TEST_F(OlderSdkLoaderTest, RegistersTheModulesOfEachLibraryByItsForm) {
  const std::vector<std::u16string> kAllIds = {
      u"WvTest CK Alpha", u"WvTest Beta",       u"test_panel_kind", u"test_wrong_magic",
      u"test_no_entry",   u"test_other_marker", u"test_no_marker",  u"test_newer"};
  struct Case {
    const char* library;
    std::vector<std::u16string> ids;
    std::vector<std::string> messages;  // the start of each message, in order
    std::string log;                    // the library's calls; "" for none at all
  };
  const std::string entry_failure =
      "Can't load WV Plugin. (doesn't export 'makeModule()' or 'MP_GetFactory()' function). (";
  const Case cases[] = {
      // Module 1 has no id: MOD_GET_PROPERTIES, MOD_GET_NAME, MOD_GET_ID, MOD_GET_SDK_VERSION.
      {"test_two",
       {u"WvTest CK Alpha", u"WvTest Beta"},
       {},
       "properties 0;properties 0;make 0 1;dispatch 0 11;dispatch 0 6;dispatch 0 6;dispatch 0 6;"
       "dispatch 0 6;dispatch 0 6;dispatch 0 6;dispatch 0 6;dispatch 0 6;dispatch 0 6;"
       "properties 1;properties 1;make 1 1;dispatch 1 9;dispatch 1 5;dispatch 1 4;"
       "dispatch 1 11;dispatch 1 6;properties 2;"},
      // "main" asks the host before returning: the module being created answers.
      {"test_main",
       {u"WvTest Beta"},
       {},
       "main version 115100 handle 0;dispatch 7 9;dispatch 7 5;dispatch 7 4;dispatch 7 11;"
       "dispatch 7 6;"},
      // No run-time part: the record keeps the file's name and has no pins.
      {"test_panel_kind",
       {u"test_panel_kind"},
       {},
       "properties 0;properties 0;make 0 1;properties 1;properties 1;make 1 1;properties 2;"},
      {"test_wrong_magic",
       {u"test_wrong_magic"},
       {},
       "properties 0;properties 0;make 0 1;properties 1;properties 1;make 1 1;properties 2;"},
      {"test_no_entry", {u"test_no_entry"}, {entry_failure}, ""},
      {"test_other_marker", {}, {"Can't load WV Plugin(ABI marker 99, this host reads 1). ("}, ""},
      {"test_no_marker", {}, {"Can't load WV Plugin(no ABI marker, this host reads 1). ("}, ""},
      {"test_newer", {}, {}, ""},
      // Each module type that throws is reported once and keeps no pins.
      {"test_throw",
       {u"WvTest CK Alpha", u"WvTest Beta"},
       {"Module WvTest CK Alpha failed", "Module WvTest Beta failed"},
       "properties 0;properties 0;make 0 1;dispatch 0 11;dispatch 0 6;properties 1;properties 1;"
       "make 1 1;dispatch 1 9;dispatch 1 5;dispatch 1 4;dispatch 1 11;dispatch 1 6;properties 2;"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.library);
    const std::string path = WvmPath(test.library);
    LibraryLog log(path);
    wvtest::CaptureNotifier notifier;
    ModuleDatabase database;
    Load(database, path);
    EXPECT_EQ(Ids(database, kAllIds), test.ids);
    EXPECT_EQ(database.ModuleCount(), test.ids.size());
    ASSERT_EQ(notifier.messages.size(), test.messages.size());
    for (std::size_t i = 0; i < test.messages.size(); ++i) {
      EXPECT_EQ(notifier.messages[i].text.rfind(wv::Utf8ToUtf16(test.messages[i]), 0), 0u)
          << wv::Utf16ToUtf8(notifier.messages[i].text);
      if (test.messages[i].rfind("Can't", 0) == 0) {
        EXPECT_NE(notifier.messages[i].text.find(wv::Utf8ToUtf16(path)), std::u16string::npos);
      }
    }
    EXPECT_EQ(log.Text(), test.log);
    for (const std::u16string& id : test.ids) {
      const Module_Info* info = database.FindModule(id);
      ASSERT_NE(info, nullptr);
      EXPECT_EQ(info->GetModuleKind(), 1);
      EXPECT_EQ(info->GetLibraryPath(), wv::Utf8ToUtf16(path));
    }
  }
}

TEST_F(OlderSdkLoaderTest, ReadsPropertiesAndPinsOfTheModules) {
  const std::string path = WvmPath("test_two");
  wvtest::CaptureNotifier notifier;
  ModuleDatabase database;
  Load(database, path);
  auto* alpha = dynamic_cast<Module_Info_Plugin*>(database.FindModule(u"WvTest CK Alpha"));
  auto* beta = dynamic_cast<Module_Info_Plugin*>(database.FindModule(u"WvTest Beta"));
  ASSERT_NE(alpha, nullptr);
  ASSERT_NE(beta, nullptr);
  EXPECT_EQ(alpha->GetName(), u"Alpha");
  EXPECT_EQ(alpha->GetFileName(), u"alpha");
  EXPECT_EQ(alpha->GetIndex(), 0);
  EXPECT_TRUE(alpha->HasMakeModule());
  // A 100-byte name without a terminator is read as 100 bytes.
  EXPECT_EQ(beta->GetName(), std::u16string(100, u'n'));
  EXPECT_EQ(beta->GetFileName(), u"WvTest Beta");
  EXPECT_EQ(beta->GetSdkVersion(), 2);
  EXPECT_TRUE(beta->dsp_pins().empty());

  struct PinCase {
    int id;
    const char16_t* name;
    int direction;
    bool read_only;  // flag 0x2000
  };
  const PinCase pins[] = {
      {0, u"Signal In", DR_IN, false},     {1, u"Gain", DR_IN, false},
      {2, u"Signal Out", DR_OUT, false},   {3, u"Text", DR_IN, false},
      {4, u"Gui In", DR_IN, false},        {5, u"Gui Out", DR_OUT, false},
      {6, u"Gui Read-only", DR_OUT, true}, {7, u"Hidden In", DR_IN, true},
  };
  ASSERT_EQ(alpha->dsp_pins().size(), std::size(pins));
  for (const PinCase& expected : pins) {
    SCOPED_TRACE(expected.id);
    const InterfaceObject* pin = alpha->FindPin(expected.id);
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(pin->GetNameRef(), expected.name);
    EXPECT_EQ(pin->GetDirection(), expected.direction);
    EXPECT_EQ((pin->GetFlags() & IO_HIDE_PIN) != 0, expected.read_only);
  }
  // A "CK" module's text pin flagged 0x8000 and 0x100 takes code page 1252.
  EXPECT_NE(alpha->FindPin(3)->GetFlags() & IO_PASS_TO_RUNTIME, 0);
  EXPECT_EQ(alpha->FindPin(1)->GetFlags() & IO_PASS_TO_RUNTIME, 0);

  // Instances: a "makeModule" library gives ug_plugin2, with the record's host set to it.
  std::unique_ptr<ug_base> module(alpha->CreateDspObject());
  auto* plugin = dynamic_cast<ug_plugin2*>(module.get());
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(plugin->GetRecord()->host, plugin);
  EXPECT_EQ(ug_plugin::HostCallback(plugin->GetRecord(), HOST_GET_VERSION, 0, 0, nullptr, 0),
            115100);
  EXPECT_TRUE(notifier.messages.empty());
}

TEST_F(OlderSdkLoaderTest, KeepsTheFirstOfTwoModulesWithOneId) {
  const std::string path = WvmPath("test_two");
  const std::filesystem::path copy_folder =
      std::filesystem::path(::testing::TempDir()) / "wvm_copy";
  std::filesystem::create_directories(copy_folder);
  const std::filesystem::path copy = copy_folder / "test_two.wvm";
  std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);

  wvtest::CaptureNotifier notifier;
  ModuleDatabase database;
  Load(database, path);
  const Module_Info* first = database.FindModule(u"WvTest CK Alpha");
  // The same path again: nothing changes, nothing is said.
  Load(database, path);
  EXPECT_TRUE(notifier.messages.empty());
  EXPECT_EQ(database.ModuleCount(), 2u);
  // A copy at another path: one message per module, the new path first; the first stays.
  Load(database, copy.string());
  ASSERT_EQ(notifier.messages.size(), 2u);
  EXPECT_EQ(notifier.messages[0].text, u"Module FOUND TWICE!, only one loaded\n" +
                                           wv::Utf8ToUtf16(copy.string()) + u"\n" +
                                           wv::Utf8ToUtf16(path));
  EXPECT_EQ(database.FindModule(u"WvTest CK Alpha"), first);
  EXPECT_EQ(first->GetLibraryPath(), wv::Utf8ToUtf16(path));
  std::filesystem::remove_all(copy_folder);

  // An id a built-in type has: the library's module is dropped without a word.
  notifier.messages.clear();
  ModuleDatabase with_built_in;
  ASSERT_TRUE(with_built_in.RegisterModule(std::make_unique<Module_Info>(u"WvTest Beta")));
  const Module_Info* built_in = with_built_in.FindModule(u"WvTest Beta");
  Load(with_built_in, path);
  EXPECT_TRUE(notifier.messages.empty());
  EXPECT_EQ(with_built_in.FindModule(u"WvTest Beta"), built_in);
  EXPECT_NE(with_built_in.FindModule(u"WvTest CK Alpha"), nullptr);
}

// The run-time part of a "makeModule" module, driven by the engine.
class OlderSdkRuntimeTest : public OlderSdkLoaderTest {
 protected:
  void SetUp() override {
    OlderSdkLoaderTest::SetUp();
    Load(bench.Registry(), WvmPath("test_two"));
    module = bench.Add(u"WvTest CK Alpha");
    ASSERT_NE(dynamic_cast<ug_plugin2*>(module), nullptr);
  }
  LibraryLog log{WvmPath("test_two")};
  wvtest::ModuleBench bench;
  ug_base* module = nullptr;
};

TEST_F(OlderSdkRuntimeTest, OpensThenSplitsTheSpanAtAPinValue) {
  bench.Drive(module, u"Gain").Hold(0.25).Hold(0.5, 81);
  bench.Drive(module, u"Signal In").Hold(1.0);
  wvtest::Recorder& out = bench.Record(module, u"Signal Out");
  bench.Run(64);
  const std::string opened = log.Text();
  // Rate, block size, then MOD_START.
  EXPECT_NE(opened.find("dispatch 0 2;dispatch 0 3;dispatch 0 0;"), std::string::npos) << opened;
  log.Reset();
  bench.Run(64);
  // The value at sample 17 of the span: sub-process over 17, the value in place when the event
  // function hears of it (state static, pin 1), sub-process over the remaining 47; with every
  // input static the module is asked whether it may sleep.
  EXPECT_EQ(log.Text(), "sub 0 17;event 81 0 1 1 gain 0.500000;sub 17 47;dispatch 0 10;");
  ASSERT_GE(out.samples.size(), 128u);
  EXPECT_FLOAT_EQ(out.samples[64 + 16], 0.25f);
  EXPECT_FLOAT_EQ(out.samples[64 + 17], 0.5f);
}

TEST_F(OlderSdkRuntimeTest, SleepsOnlyWhenTheModuleAllows) {
  bench.Drive(module, u"Signal In").Hold(1.0);
  for (const intptr_t answer : {0, 1}) {
    SCOPED_TRACE(answer);
    log.SetQuerySleep(answer);
    bench.Run(64 * 8);
    EXPECT_EQ(bench.OnRunList(module), answer == 0);
  }
  log.SetQuerySleep(0);
}

TEST_F(OlderSdkRuntimeTest, ClosingNullsTextVariablesFirst) {
  bench.Run(64);
  log.Reset();
  bench.Stop();
  EXPECT_NE(log.Text().find("text null;"), std::string::npos) << log.Text();
  EXPECT_EQ(log.Text().find("text set;"), std::string::npos) << log.Text();
}

}  // namespace
