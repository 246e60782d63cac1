// The registry's loader of older-interface module libraries, on the test libraries of
// tests/hosting/wvm (built from sdk/ alone).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/module_registry.h"
#include "engine/ug_base.h"
#include "hosting/register_hosting_modules.h"
#include "hosting/sdk1/module_info_plugin.h"
#include "hosting/sdk1/ug_plugin.h"
#include "platform/text/codepage.h"
#include "platform/vst2/aeffect.h"
#include "tests/support/capture_notifier.h"
#include "tests/support/module_bench.h"

namespace sdk1_loader_test_cpp {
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
  void SetThrow(bool on) const {
    auto set = reinterpret_cast<void (*)(int)>(::dlsym(handle_, "wvm_test_set_throw"));
    if (set != nullptr) set(on ? 1 : 0);
  }
  // The module's next processing call makes this host call.
  void Command(int32_t opcode, intptr_t index = 0, intptr_t value = 0, void* pointer = nullptr,
               float number = 0.0f) const {
    auto command = reinterpret_cast<void (*)(int32_t, intptr_t, intptr_t, void*, float)>(
        ::dlsym(handle_, "wvm_test_command"));
    if (command != nullptr) command(opcode, index, value, pointer, number);
  }
  // The bytes the module's text variable points at ("(null)" when none).
  std::string Text8() const {
    auto text = reinterpret_cast<const char* (*)()>(::dlsym(handle_, "wvm_test_text"));
    const char* bytes = text != nullptr ? text() : nullptr;
    return bytes != nullptr ? bytes : "(null)";
  }
  intptr_t CommandResult() const {
    auto result = reinterpret_cast<intptr_t (*)()>(::dlsym(handle_, "wvm_test_command_result"));
    return result != nullptr ? result() : -1;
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
       "dispatch 7 6;dispatch 7 6;dispatch 7 6;dispatch 7 6;dispatch 7 6;dispatch 7 6;"
       "dispatch 7 6;dispatch 7 6;dispatch 7 6;"},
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
  // A folder of this process's own: another run of these tests may copy at the same time.
  const std::filesystem::path copy_folder =
      std::filesystem::path(::testing::TempDir()) / ("wvm_copy_" + std::to_string(::getpid()));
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
  // A copy at another path: a message for each module, the new path first; the first stays. The
  // two read alike (they name the paths, not the modules): the second is held back.
  Load(database, copy.string());
  ASSERT_EQ(notifier.messages.size(), 1u);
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

// The dynamic loader's counts of objects it added and removed in this process so far.
struct LoaderCounts {
  unsigned long long adds = 0;
  unsigned long long subs = 0;
  bool operator==(const LoaderCounts&) const = default;
};
void PrintTo(const LoaderCounts& counts, std::ostream* out) {
  *out << counts.adds << " added, " << counts.subs << " removed";
}
LoaderCounts CountLoads() {
  LoaderCounts counts;
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        auto* out = static_cast<LoaderCounts*>(data);
        out->adds = info->dlpi_adds;
        out->subs = info->dlpi_subs;
        return 1;  // the counts are the same in every entry
      },
      &counts);
  return counts;
}

// A library is mapped once: it stays mapped when the registration is over and its registry gone,
// and registering it again (another registry, as another instance of the plug-in does) and making
// instances neither map nor unmap anything.
TEST_F(OlderSdkLoaderTest, ALibraryStaysMappedOnceRegistered) {
  const std::string path = WvmPath("test_two");
  {
    ModuleDatabase database;
    Load(database, path);
    ASSERT_EQ(database.ModuleCount(), 2u);
  }
  void* mapped = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(mapped, nullptr);
  if (mapped != nullptr) ::dlclose(mapped);

  const LoaderCounts before = CountLoads();
  for (int i = 0; i < 3; ++i) {
    ModuleDatabase again;
    Load(again, path);
    ASSERT_EQ(again.ModuleCount(), 2u);
    std::unique_ptr<ug_base> instance(again.FindModule(u"WvTest CK Alpha")->CreateDspObject());
    EXPECT_NE(instance, nullptr);
  }
  EXPECT_EQ(CountLoads(), before);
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
  // Rate, block size, then MOD_START with 1.
  EXPECT_NE(opened.find("dispatch 0 2 44100;dispatch 0 3 64;dispatch 0 0 1;"), std::string::npos)
      << opened;
  log.Reset();
  bench.Run(64);
  // The value at sample 17 of the span: sub-process over 17, the value in place when the event
  // function hears of it (state static, pin 1), sub-process over the remaining 47; with every
  // input static the module is asked whether it may sleep.
  EXPECT_EQ(log.Text(), "sub 0 17;event 81 0 1 0 1 gain 0.500000;sub 17 47;dispatch 0 10;");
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

TEST_F(OlderSdkRuntimeTest, SleepStateTellsResumeAndWake) {
  bench.Drive(module, u"Signal In").Hold(1.0);
  bench.Drive(module, u"Gain").Hold(0.5).Hold(0.75, 64 * 10);
  log.SetQuerySleep(1);
  bench.Run(64 * 8);
  ASSERT_FALSE(bench.OnRunList(module));
  log.SetQuerySleep(0);
  log.Reset();
  // A new value brings the suspended module back: MOD_SLEEP_STATE 0 first.
  bench.Run(64 * 4);
  EXPECT_EQ(log.Text().rfind("dispatch 0 8 0;", 0), 0u) << log.Text();
  ASSERT_TRUE(bench.OnRunList(module));
  // The voice system's sleep and wake: MOD_SLEEP_STATE 1 on waking.
  module->Sleep();
  log.Reset();
  module->Wake();
  EXPECT_EQ(log.Text(), "dispatch 0 8 1;");
}

// A "main" module gets every event of the span, with absolute times, before its one process
// call; a pin value comes as a type-0 record carrying the value's bits.
TEST_F(OlderSdkLoaderTest, MainFormGetsTheSpansEventsBeforeItsProcessCall) {
  LibraryLog log(WvmPath("test_main"));
  wvtest::ModuleBench bench;
  Load(bench.Registry(), WvmPath("test_main"));
  ug_base* module = bench.Add(u"WvTest Beta");
  ASSERT_NE(dynamic_cast<ug_plugin*>(module), nullptr);
  ASSERT_EQ(dynamic_cast<ug_plugin2*>(module), nullptr);
  bench.Drive(module, u"Gain").Hold(0.25).Hold(0.5, 70).Hold(0.75, 81);
  bench.Drive(module, u"Signal In").Hold(1.0);
  bench.Run(64);
  EXPECT_NE(log.Text().find("dispatch 7 2 44100;dispatch 7 3 64;dispatch 7 0 1;"),
            std::string::npos)
      << log.Text();
  log.Reset();
  bench.Run(64);
  const std::string expected = "dispatch 7 7 70 0 1 " +
                               std::to_string(std::bit_cast<int32_t>(0.5f)) +
                               " 1;dispatch 7 7 81 0 1 " +
                               std::to_string(std::bit_cast<int32_t>(0.75f)) + " 1;process 0 64;";
  EXPECT_EQ(log.Text().substr(0, expected.size()), expected) << log.Text();
}

TEST_F(OlderSdkRuntimeTest, AnswersTheHostCallsOfTheModule) {
  bench.SetVendorText(u"Vendor \u00e9" + std::u16string(60, u'v'));
  wv::vst2::VstTimeInfo host_time{};
  host_time.sampleRate = 44100.0;
  host_time.tempo = 120.0;
  std::vector<int32_t> host_requests;
  bench.SetHostCallback([&](int32_t opcode, int32_t, intptr_t, void*, float) -> intptr_t {
    host_requests.push_back(opcode);
    if (opcode == wv::vst2::audioMasterGetTime) return reinterpret_cast<intptr_t>(&host_time);
    if (opcode == wv::vst2::audioMasterVersion) return 2400;
    return 0;
  });
  bench.Drive(module, u"Signal In").Hold(1.0);
  bench.Run(64);
  wvm_module_struct* record = static_cast<ug_plugin*>(module)->GetRecord();
  auto call = [&](int32_t opcode, intptr_t index, intptr_t value, void* pointer, float number) {
    return ug_plugin::HostCallback(record, opcode, index, value, pointer, number);
  };

  // The time information and the read-only host requests come from the audio thread.
  log.Command(HOST_GET_TIME_INFO, 0, wv::vst2::kVstTempoValid);
  bench.Run(64);
  EXPECT_NE(log.CommandResult(), 0);
  EXPECT_EQ(reinterpret_cast<const wv::vst2::VstTimeInfo*>(log.CommandResult())->tempo, 120.0);
  wvm_audio_master_request version{wv::vst2::audioMasterVersion, 0, 0, nullptr, 0.0f};
  log.Command(HOST_SEND_TO_AUDIO_MASTER, 0, 0, &version);
  bench.Run(64);
  EXPECT_EQ(log.CommandResult(), 2400);
  wvm_audio_master_request automate{wv::vst2::audioMasterAutomate, 1, 0, nullptr, 0.5f};
  log.Command(HOST_SEND_TO_AUDIO_MASTER, 0, 0, &automate);
  bench.Run(64);
  EXPECT_EQ(log.CommandResult(), 0);
  EXPECT_EQ(std::count(host_requests.begin(), host_requests.end(), wv::vst2::audioMasterAutomate),
            0);

  // The vendor text: 49 bytes at most, cut on a character boundary, and a zero.
  char vendor[50];
  std::fill(std::begin(vendor), std::end(vendor), 'x');
  EXPECT_EQ(call(HOST_GET_VENDOR_TEXT, 0, 0, vendor, 0.0f), 1);
  EXPECT_EQ(std::string(vendor), "Vendor \xC3\xA9" + std::string(40, 'v'));

  // Shared tables: the same data for the same name and rate, 1 only the first time; more
  // floats than the table holds gives none; another rate is another table.
  float* first = nullptr;
  float* second = reinterpret_cast<float*>(&vendor);
  EXPECT_EQ(call(HOST_SHARED_TABLE, reinterpret_cast<intptr_t>(&first), 100,
                 const_cast<char*>("wvm table"), 44100.7f),
            1);
  ASSERT_NE(first, nullptr);
  first[99] = 3.0f;
  EXPECT_EQ(call(HOST_SHARED_TABLE, reinterpret_cast<intptr_t>(&second), 100,
                 const_cast<char*>("wvm table"), 44100.2f),
            0);
  EXPECT_EQ(second, first);
  EXPECT_EQ(call(HOST_SHARED_TABLE, reinterpret_cast<intptr_t>(&second), 101,
                 const_cast<char*>("wvm table"), 44100.0f),
            0);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(call(HOST_SHARED_TABLE, reinterpret_cast<intptr_t>(&second), 10,
                 const_cast<char*>("wvm table"), std::numeric_limits<float>::quiet_NaN()),
            0);
  EXPECT_EQ(second, nullptr);

  // File names: the text pin's name resolved (the bench's host adds only the extension), always
  // terminated within the buffer.
  module->GetPlug(3)->SetValueFromText(u"song");
  char name[6];
  std::fill(std::begin(name), std::end(name), 'x');
  call(HOST_RESOLVE_FILENAME, 3, sizeof name, name, 0.0f);
  EXPECT_EQ(std::string(name), "song");
  call(HOST_RESOLVE_FILENAME, 3, 3, name, 0.0f);
  EXPECT_EQ(std::string(name), "so");
  call(HOST_RESOLVE_FILENAME, 99, sizeof name, name, 0.0f);
  EXPECT_EQ(std::string(name), "");
  const char16_t wide_name[] = u"sample.wav";
  char16_t path[8];
  std::fill(std::begin(path), std::end(path), u'x');
  call(HOST_RESOLVE_PATH, reinterpret_cast<intptr_t>(wide_name), 8, path, 0.0f);
  EXPECT_EQ(std::u16string(path), u"sample.");
  call(HOST_RESOLVE_PATH, reinterpret_cast<intptr_t>(wide_name), 0, path, 0.0f);
  EXPECT_EQ(std::u16string(path), u"sample.");  // no room: nothing written
}

// The 8-bit copy a module reads of its text pin (here as the module sets the text itself,
// HOST_SET_PIN_TEXT): code page 1252 for the text pin of a "CK" module (flags 0x8000 and 0x100),
// UTF-8 for any other. The copy is sized by its converted bytes: two UTF-8 bytes per "é" run past
// a buffer of one byte per character.
TEST_F(OlderSdkLoaderTest, TextPinCopiesInTheirCodePage) {
  struct Case {
    const char* library;
    const char16_t* id;
    std::string expected;
  };
  const Case cases[] = {{"test_two", u"WvTest CK Alpha", "\xE9\xE9t\xE9"},
                        {"test_main", u"WvTest Beta", "\xC3\xA9\xC3\xA9t\xC3\xA9"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library);
    LibraryLog log(WvmPath(c.library));
    wvtest::ModuleBench bench;
    Load(bench.Registry(), WvmPath(c.library));
    auto* module = dynamic_cast<ug_plugin*>(bench.Add(c.id));
    ASSERT_NE(module, nullptr);
    bench.Run(64);
    ug_plugin::HostCallback(module->GetRecord(), HOST_SET_PIN_TEXT, 3, 0,
                            const_cast<char16_t*>(u"\u00e9\u00e9t\u00e9"), 0.0f);
    EXPECT_EQ(log.Text8(), c.expected);
    bench.Stop();
    EXPECT_EQ(log.Text8(), "(null)");
  }
}

// An event the module posts for a time before its clock happens at the clock, never in the past.
TEST_F(OlderSdkRuntimeTest, AnEventPostedForThePastHappensAtTheClock) {
  bench.Drive(module, u"Signal In").Stream([](SampleTime) { return 0.5f; });
  bench.Drive(module, u"Gain").Hold(0.5);
  bench.Run(128);
  wvm_post_event posted{3, 50, 1, 2, 3};
  log.Command(HOST_POST_EVENT, 0, 0, &posted);
  log.Reset();
  bench.Run(128);
  EXPECT_EQ(log.Text(), "sub 0 64;host 19 0;event 128 50 1 2 3 gain 0.500000;sub 0 64;");
}

// "Plugin" stands for a module whose library is missing: registered with the hosting layer, its
// run-time module declares nothing and calls nothing.
TEST(OlderSdkPluginType, IsRegisteredWithAnEmptyRuntimeModule) {
  wvtest::ModuleBench bench;
  RegisterHostingModules(bench.Registry());
  const Module_Info* info = bench.Registry().FindModule(u"Plugin");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->GetNameStringId(), 513);
  EXPECT_EQ(info->GetGroupStringId(), 32829);
  EXPECT_EQ(info->GetFlags(), CF_STRUCTURE_VIEW | CF_BUILT_IN_PINS);
  EXPECT_TRUE(info->dsp_pins().empty());
  auto* module = dynamic_cast<ug_plugin*>(bench.Add(u"Plugin"));
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module->GetRecord(), nullptr);
  bench.Run(256);
  EXPECT_FALSE(module->CanSuspend());
  EXPECT_TRUE(bench.MessageBoxes().empty());
}

TEST_F(OlderSdkRuntimeTest, PassesSdkMessagesBothWays) {
  wvtest::BenchDesignObject* design = bench.AttachDesignObject(module, u"Alpha");
  bench.Run(64);
  // Panel to module: MOD_GUI_MESSAGE with the id, the count and the bytes.
  const char bytes[] = "hello";
  std::string payload(8, '\0');
  const int32_t head[2] = {42, 5};
  std::memcpy(payload.data(), head, sizeof head);
  payload.append(bytes, 5);
  ASSERT_TRUE(bench.Engine().SendGuiMessage(design->GetHandle(), "sdk", payload.data(),
                                            static_cast<int>(payload.size())));
  log.Reset();
  bench.Run(64);
  EXPECT_NE(log.Text().find("dispatch 0 12 42 hello;"), std::string::npos) << log.Text();
  // Module to panel: an "sdk" message to the design object's handle.
  char reply[] = "abc";
  log.Command(HOST_SEND_TO_GUI, 3, 7, reply);
  bench.Run(64);
  const std::vector<wvtest::GuiMessage> sent = bench.GuiMessages("sdk");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].handle, design->GetHandle());
  int32_t sent_head[2] = {};
  ASSERT_EQ(sent[0].payload.size(), 11u);
  std::memcpy(sent_head, sent[0].payload.data(), sizeof sent_head);
  EXPECT_EQ(sent_head[0], 7);
  EXPECT_EQ(sent_head[1], 3);
  EXPECT_EQ(sent[0].payload.substr(8), "abc");
}

// Four voices of one module: the clone master and the chain in order, from any voice.
TEST_F(OlderSdkRuntimeTest, WalksTheCloneChainOfFourVoices) {
  std::vector<ug_plugin*> voices = {static_cast<ug_plugin*>(module)};
  for (int v = 1; v < 4; ++v) {
    std::unique_ptr<ug_base> clone = module->Clone();
    ASSERT_NE(dynamic_cast<ug_plugin2*>(clone.get()), nullptr);
    voices.push_back(static_cast<ug_plugin*>(bench.Root().AddModule(std::move(clone))));
  }
  for (ug_plugin* from : voices) {
    wvm_module_struct* walked = nullptr;
    ASSERT_EQ(ug_plugin::HostCallback(from->GetRecord(), HOST_GET_CLONE_MASTER, 0, 0, &walked, 0),
              1);
    std::vector<wvm_module_struct*> chain;
    while (walked != nullptr && chain.size() < 8) {
      chain.push_back(walked);
      ug_plugin::HostCallback(walked, HOST_GET_NEXT_CLONE, 0, 0, &walked, 0);
    }
    ASSERT_EQ(chain.size(), 4u);
    for (std::size_t v = 0; v < 4; ++v) EXPECT_EQ(chain[v], voices[v]->GetRecord()) << v;
  }
}

// A module that throws while processing is switched off: its output falls silent, the user hears
// of it once, nothing calls it again and the engine runs on.
TEST_F(OlderSdkRuntimeTest, AModuleThatThrowsFallsSilentAndIsReportedOnce) {
  wvtest::Recorder& out = bench.Record(module, u"Signal Out");
  bench.Drive(module, u"Signal In").Stream([](SampleTime) { return 0.5f; });
  bench.Drive(module, u"Gain").Hold(1.0);
  bench.Run(128);
  EXPECT_FLOAT_EQ(out.samples[127], 0.5f);
  log.SetThrow(true);
  bench.Run(128);
  log.SetThrow(false);
  log.Reset();
  bench.Run(256);
  EXPECT_TRUE(static_cast<ug_plugin*>(module)->IsDisabled());
  EXPECT_EQ(log.Text(), "");
  ASSERT_EQ(out.samples.size(), 512u);
  EXPECT_EQ(out.samples[300], 0.0f);
  EXPECT_EQ(out.samples[511], 0.0f);
  const std::vector<std::u16string> boxes = bench.MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find(u"Module WvTest CK Alpha failed with an exception and is switched off."),
            std::u16string::npos);
}

// The SDK's example: output = input x gain, sample for sample; once its input and gain hold
// still and a block holds the static result, it leaves the run list (nothing calls it) until a
// new gain arrives.
TEST_F(OlderSdkLoaderTest, TheExampleGainSleepsOnStaticInput) {
  wvtest::ModuleBench bench;
  Load(bench.Registry(), WvmPath("example_gain"));
  ug_base* module = bench.Add(u"WvExample Gain");
  ASSERT_NE(dynamic_cast<ug_plugin2*>(module), nullptr);
  std::vector<float> ramp(1000);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = 0.001f * static_cast<float>(i);
  bench.Drive(module, u"Signal").Stream(ramp);
  bench.Drive(module, u"Gain").Hold(0.5).Hold(-2.0, 3000);
  wvtest::Recorder& out = bench.Record(module, u"Output");
  bench.Run(2048);
  EXPECT_FALSE(bench.OnRunList(module));
  bench.Run(2048);
  ASSERT_EQ(out.samples.size(), 4096u);
  for (std::size_t t = 0; t < out.samples.size(); ++t) {
    const float in = ramp[std::min<std::size_t>(t, ramp.size() - 1)];
    ASSERT_EQ(out.samples[t], in * (t < 3000 ? 0.5f : -2.0f)) << t;
  }
  EXPECT_FALSE(bench.OnRunList(module));
  EXPECT_EQ(out.states.back(), (wvtest::StateChange{3000, ST_STATIC}));
}

}  // namespace
}  // namespace sdk1_loader_test_cpp
