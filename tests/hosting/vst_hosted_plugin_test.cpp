// The hosted plug-in wrapper against the test plug-in (one behaviour per case) and real Debian
// plug-ins, loaded with dlopen and driven through their VST 2 entry.
#include "hosting/vst/vst_hosted_plugin.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "platform/system/message_box.h"
#include "platform/text/codepage.h"
#include "platform/text/fourcc.h"
#include "tests/support/capture_notifier.h"
#include "tests/support/test_vst_plugin.h"

namespace vst_hosted_plugin_test {
namespace {

using namespace wv::vst2;
using wvtest::TestPluginBehaviour;

// An owner that answers a fixed transport and counts what the wrapper forwards.
class FakeOwner : public VST_HostApp {
 public:
  void RequestIdle() override { ++idleRequests; }
  void StopIdle() override { ++idleStops; }
  void ProcessEvents(const VstEvents* events) override { eventsSeen += events->numEvents; }
  // Answers 0 although the callback table test expects 1 for audioMasterSetTime, so the answer a
  // plug-in gets there is the wrapper's own and not this value passed on.
  int SetTime(const VstTimeInfo*) override { return 0; }
  const VstTimeInfo* GetTime(int) override {
    ++timeAsked;
    // Hands out the address of a member rather than a copy, so a test can compare the pointer a
    // plug-in received with `&owner.time` and know it came from this very owner.
    return &time;
  }
  int GetSampleRate() override { return 48000; }
  int GetBlockSize() override { return 96; }
  // Writes the path even when it answers 0. A test can then tell whether the wrapper goes by the
  // answer or by the text it finds.
  int OpenFileSelector(bool, std::u16string_view, std::u16string* path) override {
    *path = chosen;
    return chosen.empty() ? 0 : answer;
  }
  void Automate(int index, float value) override {
    lastAutomated = index;
    lastValue = value;
  }

  // `lastAutomated` starts at -1, which is no parameter index, so a forwarded index 0 could not be
  // mistaken for no call.
  int idleRequests = 0, idleStops = 0, eventsSeen = 0, timeAsked = 0, lastAutomated = -1;
  float lastValue = 0.0f;
  std::u16string chosen = u"/tmp/chosen.wav";
  int answer = 1;  // OpenFileSelector's answer when `chosen` is not empty
  VstTimeInfo time{};
};

std::u16string U(const std::string& text) { return wv::Utf8ToUtf16(text); }

// A four-character code, first character in the high byte.
int Code(const char* text) {
  // Each character passes through unsigned char so that a byte of 0x80 or more is not
  // sign-extended over its neighbours, and the top one is shifted as unsigned 32 bits to stay
  // clear of signed overflow. For example "DKrs" gives 0x444B7273.
  return static_cast<int>(static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) << 24 |
                          static_cast<unsigned char>(text[1]) << 16 |
                          static_cast<unsigned char>(text[2]) << 8 |
                          static_cast<unsigned char>(text[3]));
}

// The owner is declared first because the wrapper keeps a pointer to it: it is built before the
// plug-in and destroyed after it, so calls the wrapper makes while unloading still find a live
// owner.
struct Loaded {
  FakeOwner owner;
  VstHostedPlugin plugin{&owner};
};

// Loads the test plug-in, as configured, into `held` until the process holds as many plug-ins as
// it takes.
void LoadAsManyAsTheProcessHolds(std::vector<std::unique_ptr<Loaded>>& held) {
  // An ASSERT leaves only the function it stands in, so callers wrap this in
  // ASSERT_NO_FATAL_FAILURE to stop as well. The count comes out right only if no other plug-in is
  // loaded in the process at the time.
  for (int i = 0; i < VstHostedPlugin::kMaxLoaded; ++i) {
    // Held by pointer because the wrapper knows its owner by address: the vector may move its
    // elements as it grows, but each Loaded stays where it was built.
    held.push_back(std::make_unique<Loaded>());
    ASSERT_EQ(held.back()->plugin.Load(U(wvtest::TestVstPlugin::Path())), 0) << "plug-in " << i + 1;
  }
}

TEST(VstHostedPlugin, LoadFailuresShowOneMessageAndLeaveTheWrapperEmpty) {
  wvtest::TestVstPlugin test;
  // A path of each run's own: a Windows library is reported once per path in the process.
  static int run = 0;
  // The process id keeps parallel test processes apart, and the counter keeps repeated runs inside
  // one process apart.
  const auto windows = std::filesystem::temp_directory_path() /
                       ("wavoric_windows_plugin_" + std::to_string(::getpid()) + "_" +
                        std::to_string(++run) + ".dll");
  // "MZ" is the signature that opens a Windows executable; the rest is filler. The stream is a
  // temporary, so the file is flushed and closed at the end of this statement, before a load reads
  // it.
  std::ofstream(windows, std::ios::binary) << "MZ\x90" << std::string(200, '\0');
  struct Case {
    const char* what;
    std::string path;
    TestPluginBehaviour behaviour;
    std::u16string expected;  // the whole message, or its start when `prefix`
    // Set for the Windows library, whose message is compared only up to the length of `expected`;
    // the path is then looked for separately in the text.
    bool prefix;
  };
  TestPluginBehaviour null_effect;
  null_effect.returnNull = true;
  TestPluginBehaviour bad_magic;
  bad_magic.magic = static_cast<std::int32_t>(wv::FourCC("Nope"));
  // An ordinary shared library that opens without trouble but exports no plug-in entry, which
  // separates the failure to find an entry from the failure to open a file. Its folder depends on
  // how the system is laid out.
  const std::string libz = std::filesystem::exists("/lib/x86_64-linux-gnu/libz.so.1")
                               ? "/lib/x86_64-linux-gnu/libz.so.1"
                               : "/usr/lib/x86_64-linux-gnu/libz.so.1";
  const Case cases[] = {
      {"missing file",
       "/nonexistent/plugin.so",
       {},
       u"Can't load VST Plugin(/nonexistent/plugin.so: cannot open shared object file: No such "
       u"file or directory). (/nonexistent/plugin.so).",
       false},
      {"no entry",
       libz,
       {},
       u"Can't open VST Plugin. (Plugin Entrypoint call failed). (" + U(libz) + u").",
       false},
      {"null effect", test.Path(), null_effect,
       u"Can't open VST Plugin. (not a vst plugin). (" + U(test.Path()) + u").", false},
      {"wrong magic", test.Path(), bad_magic,
       u"Can't open VST Plugin. (not a vst plugin). (" + U(test.Path()) + u").", false},
      {"windows library", windows.string(), {}, u"Can't load VST Plugin(a Windows library", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set anew for each case so that the null effect or wrong magic of one case does not carry
    // over into the next.
    test.Configure(c.behaviour);
    wvtest::CaptureNotifier notifier;
    Loaded loaded;
    // Load answers 1 for a failure and 0 for success, the reverse of a boolean.
    EXPECT_EQ(loaded.plugin.Load(U(c.path)), 1);
    ASSERT_EQ(notifier.messages.size(), 1u);
    const std::u16string& text = notifier.messages[0].text;
    if (c.prefix) {
      EXPECT_EQ(text.substr(0, c.expected.size()), c.expected) << wv::Utf16ToUtf8(text);
      EXPECT_NE(text.find(U(c.path)), std::u16string::npos);
    } else {
      EXPECT_EQ(text, c.expected) << wv::Utf16ToUtf8(text);
    }
    EXPECT_FALSE(loaded.plugin.IsLoaded());
    EXPECT_TRUE(loaded.plugin.Path().empty());
    EXPECT_EQ(loaded.plugin.Effect(), nullptr);
    // Calls on an empty wrapper do nothing.
    EXPECT_EQ(loaded.plugin.GetProgram(), 0);
    EXPECT_EQ(loaded.plugin.GetEffectName(), u"");
    // Neither the failed load nor the calls on the empty wrapper asked the owner for its
    // transport.
    EXPECT_EQ(loaded.owner.timeAsked, 0);
  }
  // The structure with another magic was neither closed nor written into.
  test.Configure(bad_magic);
  {
    // The inner block destroys the wrapper before the record is read, so the checks below cover
    // its destructor as well as the failed load.
    Loaded loaded;
    wvtest::CaptureNotifier notifier;
    EXPECT_EQ(loaded.plugin.Load(U(test.Path())), 1);
  }
  ASSERT_NE(test.Record().lastEffect, nullptr);
  // A successful load stores the wrapper's address in resvd1, so finding 0x5A5A still there shows
  // that the wrapper did not claim this structure.
  EXPECT_EQ(test.Record().lastEffect->resvd1, 0x5A5A);
  EXPECT_EQ(test.Record().instancesClosed, 0);
  // A Windows library is reported once however often it is named.
  {
    wvtest::CaptureNotifier notifier;
    Loaded loaded;
    // The load still fails with 1; only the message is left out. This relies on the loop above
    // having named the same path once already, and on the file still existing, which is why it is
    // removed last.
    EXPECT_EQ(loaded.plugin.Load(U(windows.string())), 1);
    EXPECT_TRUE(notifier.messages.empty());
  }
  std::filesystem::remove(windows);
}

// The process holds 256 plug-ins at once: the next is refused with its message and its instance
// closed; a freed place takes a plug-in again.
TEST(VstHostedPlugin, ThePluginPastTheProcessLimitIsRefused) {
  wvtest::TestVstPlugin test;
  test.Configure({});
  std::vector<std::unique_ptr<Loaded>> held;
  ASSERT_NO_FATAL_FAILURE(LoadAsManyAsTheProcessHolds(held));
  {
    wvtest::CaptureNotifier notifier;
    Loaded refused;
    EXPECT_EQ(refused.plugin.Load(U(test.Path())), 1);
    ASSERT_EQ(notifier.messages.size(), 1u);
    EXPECT_EQ(notifier.messages[0].text,
              u"Can't load VST Plugin(too many plug-ins loaded). (" + U(test.Path()) + u").");
    EXPECT_FALSE(refused.plugin.IsLoaded());
    EXPECT_TRUE(refused.plugin.Path().empty());
  }
  // The refused plug-in counts as created: its entry has already run when the limit is applied.
  // With 256 held that makes 257 created and 1 closed.
  EXPECT_EQ(test.Record().instancesCreated, VstHostedPlugin::kMaxLoaded + 1);
  EXPECT_EQ(test.Record().instancesClosed, 1);
  // The held plug-ins still answer their own callbacks.
  EXPECT_EQ(VstHostedPlugin::AudioMasterCallback(held.back()->plugin.Effect(),
                                                 audioMasterGetSampleRate, 0, 0, nullptr, 0),
            48000);
  // Frees the first place rather than the last, so the following load succeeds only if a gap left
  // by an early plug-in is used again.
  held.front()->plugin.Unload();
  {
    Loaded again;
    EXPECT_EQ(again.plugin.Load(U(test.Path())), 0);
  }
  held.clear();
  // By now 258 instances were made: 256 held, one refused and one loaded into the freed place. The
  // front wrapper was unloaded by hand and is now destroyed too, so equal counts also show it was
  // not closed twice.
  EXPECT_EQ(test.Record().instancesClosed, test.Record().instancesCreated);
}

// While a design loads, each kind of failure shows once however many plug-ins meet it: 44
// plug-ins past the process's limit, two missing files, two libraries that are no plug-in; the
// next load shows them again, and outside a load each kind shows at most once a second.
TEST(VstHostedPlugin, InsideADesignsLoadEachKindOfFailureShowsOnce) {
  wvtest::TestVstPlugin test;
  test.Configure({});
  std::vector<std::unique_ptr<Loaded>> held;
  ASSERT_NO_FATAL_FAILURE(LoadAsManyAsTheProcessHolds(held));
  // Makes 48 failing loads of three kinds: 44 + 2 + 2. It expects the process to be full when
  // called and fills it again before returning, so it can be run several times in a row.
  const auto refuse_all = [&] {
    test.Configure({});
    for (int i = 0; i < 44; ++i) {
      Loaded refused;
      EXPECT_EQ(refused.plugin.Load(U(test.Path())), 1);
    }
    // The process is still full here, yet these give the cannot-open message, so a file is opened
    // before the limit is applied. The two paths count as one kind, and only the first is expected
    // in the messages.
    for (const char* missing : {"/nonexistent/one.so", "/nonexistent/two.so"}) {
      Loaded refused;
      EXPECT_EQ(refused.plugin.Load(U(missing)), 1);
    }
    held.pop_back();  // a place for the next two, which the entry refuses
    TestPluginBehaviour null_effect;
    null_effect.returnNull = true;
    test.Configure(null_effect);
    for (int i = 0; i < 2; ++i) {
      Loaded refused;
      EXPECT_EQ(refused.plugin.Load(U(test.Path())), 1);
    }
    // Takes back the place given up above. The plain behaviour has to be configured before this
    // load, or the entry would still return a null effect.
    held.push_back(std::make_unique<Loaded>());
    test.Configure({});
    EXPECT_EQ(held.back()->plugin.Load(U(test.Path())), 0);
  };
  const std::vector<std::u16string> once = {
      u"Can't load VST Plugin(too many plug-ins loaded). (" + U(test.Path()) + u").",
      u"Can't load VST Plugin(/nonexistent/one.so: cannot open shared object file: No such file "
      u"or directory). (/nonexistent/one.so).",
      u"Can't open VST Plugin. (not a vst plugin). (" + U(test.Path()) + u")."};
  // The second round shows that the memory of what was already said ends with the scope: the same
  // three messages have to appear again.
  for (int load = 0; load < 2; ++load) {
    SCOPED_TRACE(load);
    wvtest::CaptureNotifier notifier;
    // The scope lasts as long as this variable. It needs a name, since an unnamed temporary would
    // end before the first load.
    const wv::MessageOncePerKindScope design_load;
    refuse_all();
    std::vector<std::u16string> texts;
    for (const auto& message : notifier.messages) texts.push_back(message.text);
    EXPECT_EQ(texts, once);
  }
  // Outside a design's load a kind is said at most once a second: the same three.
  wvtest::CaptureNotifier notifier;
  // The exact match needs each kind's repeats to come within a second of its first message, and
  // the messages shown inside the scopes above not to count against this batch.
  refuse_all();
  std::vector<std::u16string> texts;
  for (const auto& message : notifier.messages) texts.push_back(message.text);
  EXPECT_EQ(texts, once);
  held.clear();
}

TEST(VstHostedPlugin, LoadsTheTestPluginWithItsFactsAndCallbacks) {
  wvtest::TestVstPlugin test;
  TestPluginBehaviour b;
  // Makes the entry call the host before it has returned an effect, when there is no structure yet
  // by which the wrapper could be recognised.
  b.callsFromEntry = true;
  b.numPrograms = 4;
  b.initialProgram = 2;
  b.numParams = 3;
  b.numInputs = 1;
  b.numOutputs = 2;
  b.chunks = true;
  test.Configure(b);
  Loaded loaded;
  ASSERT_EQ(loaded.plugin.Load(U(test.Path())), 0);
  VstHostedPlugin& p = loaded.plugin;
  const auto& record = test.Record();
  // Callbacks from inside the entry reached the wrapper being loaded.
  EXPECT_EQ(record.entryVersion, 2200);
  EXPECT_EQ(record.entrySampleRate, 48000);
  // Compares addresses: the plug-in must have been given the owner's own transport structure, not
  // a copy.
  EXPECT_EQ(record.entryTimeWithEffect, reinterpret_cast<std::intptr_t>(&loaded.owner.time));
  EXPECT_EQ(p.Effect()->resvd1, reinterpret_cast<std::intptr_t>(&p));
  EXPECT_EQ(p.Path(), U(test.Path()));
  EXPECT_EQ(p.NumInputs(), 1);
  EXPECT_EQ(p.NumOutputs(), 2);
  EXPECT_EQ(p.NumPrograms(), 4);
  EXPECT_EQ(p.GetNumParams(), 3);
  EXPECT_TRUE(p.ProgramChunks());
  EXPECT_TRUE(p.CanReplacing());
  EXPECT_FALSE(p.HasEditor());
  EXPECT_EQ(p.UniqueId(), static_cast<int>(wv::FourCC("WvTp")));
  // Names read by index (VST 2), the plug-in's own program selected again.
  ASSERT_EQ(p.ProgramNames().size(), 4u);
  EXPECT_EQ(p.GetProgramNameCached(3), u"Program 3");
  // Valid indexes are 0 to 3 for four programs; one past the end gives an empty name instead of
  // reading outside the cache.
  EXPECT_EQ(p.GetProgramNameCached(4), u"");
  EXPECT_EQ(record.indexedNameCalls, 4);
  EXPECT_EQ(record.program, 2);
  EXPECT_EQ(p.GetEffectName(), u"Test Plugin");
  // SetProgramName replaces the current program's cached name and tells the plug-in (49 bytes).
  p.SetProgramName(u"Renamed " + std::u16string(60, u'x'));
  EXPECT_EQ(p.GetProgramNameCached(2).substr(0, 8), u"Renamed ");
  EXPECT_EQ(std::strlen(record.programNameSet), 49u);
  // The chunk is the plug-in's, and goes back.
  void* chunk = nullptr;
  // `chunk` points into the plug-in's own memory. That is why the 9 written by SetChunk can
  // afterwards be read through this older pointer.
  ASSERT_EQ(p.GetChunk(&chunk, false), 16);
  std::uint8_t changed[16] = {9};
  EXPECT_EQ(p.SetChunk(changed, 16, false), 1);
  EXPECT_EQ(static_cast<std::uint8_t*>(chunk)[0], 9);
  // CanDo goes to the plug-in, which answers 1 only for what it does.
  EXPECT_TRUE(p.CanDo(u"receiveVstMidiEvent"));
  EXPECT_FALSE(p.CanDo(u"sendVstMidiEvent"));
  p.Unload();
  // `record` belongs to the test fixture and not to the plug-in instance, so it can still be read
  // after the unload.
  EXPECT_EQ(record.instancesClosed, 1);
  EXPECT_FALSE(p.IsLoaded());
  EXPECT_GE(loaded.owner.idleStops, 1);
}

TEST(VstHostedPlugin, NameRulesAndExceptions) {
  wvtest::TestVstPlugin test;
  struct Case {
    const char* what;
    const char* name;
    const char* first_param;
    int vst_version;
    const char* unique_id;
    int params;
    std::u16string expected_name;
    std::u16string expected_param;
    int expected_params;
    bool sends_midi;
  };
  // The name expected when the plug-in gives none that is used, either because it is VST 1 or
  // because its name is empty: the library's file name without folder and extension.
  const std::u16string file = u"libwavoric_test_vst_plugin";
  // A parameter name ends before a 0xE9 in the sixth position, leaving "Cafe ", and is otherwise
  // cut to 20 characters, here a to t. The fixed parameter counts of 1000 and 0 go by the exact
  // effect name: the spelling in small letters keeps its own 2. The "RNBW" row is matched by its
  // unique id and claims to send MIDI.
  const Case cases[] = {
      {"0xE9 sixth", "Plain", "Cafe \xE9t\xE9", 2400, "WvTp", 2, u"Plain", u"Cafe ", 2, false},
      {"30 characters", "Plain", "abcdefghijklmnopqrstuvwxyz0123", 2400, "WvTp", 2, u"Plain",
       u"abcdefghijklmnopqrst", 2, false},
      {"VST 1", "Ignored", "p", 1, "WvTp", 2, file, u"p", 2, false},
      {"empty name", "", "p", 2400, "WvTp", 2, file, u"p", 2, false},
      {"GakStoar Delta", "GakStoar Delta", "p", 2400, "WvTp", 2, u"GakStoar Delta", u"p", 1000,
       false},
      {"SampleTank", "SampleTank", "p", 2400, "WvTp", 2, u"SampleTank", u"p", 0, false},
      {"sampletank", "sampletank", "p", 2400, "WvTp", 2, u"sampletank", u"p", 2, false},
      {"RNBW", "Plain", "p", 2400, "RNBW", 2, u"Plain", u"p", 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestPluginBehaviour b;
    // The whole buffer is cleared first so that nothing of the default name is left behind a
    // shorter one.
    std::memset(b.name, 0, sizeof b.name);
    std::strcpy(b.name, c.name);
    std::memset(b.firstParamName, 0, sizeof b.firstParamName);
    std::strcpy(b.firstParamName, c.first_param);
    b.vstVersion = c.vst_version;
    b.uniqueId = Code(c.unique_id);
    b.numParams = c.params;
    b.numPrograms = 3;
    b.initialProgram = 1;
    test.Configure(b);
    Loaded loaded;
    ASSERT_EQ(loaded.plugin.Load(U(test.Path())), 0);
    EXPECT_EQ(loaded.plugin.GetEffectName(), c.expected_name);
    EXPECT_EQ(loaded.plugin.GetParamName(0), c.expected_param);
    EXPECT_EQ(loaded.plugin.GetNumParams(), c.expected_params);
    EXPECT_EQ(loaded.plugin.CanDo(u"sendVstMidiEvent"), c.sends_midi);
    if (c.vst_version <= 1) {
      // Names read by selecting each program, then the plug-in's own selected again.
      EXPECT_EQ(test.Record().indexedNameCalls, 0);
      // Three selections to read the three names and a fourth to go back to program 1, the one the
      // plug-in started with.
      EXPECT_EQ(test.Record().programSelections, 4);
      EXPECT_EQ(test.Record().program, 1);
      EXPECT_EQ(loaded.plugin.GetProgramNameCached(2), u"Program 2");
    }
  }
}

TEST(VstHostedPlugin, AnswersTheHostCallbackTable) {
  wvtest::TestVstPlugin test;
  TestPluginBehaviour b;
  // With 0 as the answer to effIdle, a single idle call is enough to end the need-idle state
  // checked further down.
  b.idleAnswer = 0;
  test.Configure(b);
  Loaded loaded;
  ASSERT_EQ(loaded.plugin.Load(U(test.Path())), 0);
  AEffect* effect = loaded.plugin.Effect();
  // Called directly with the effect, just as a plug-in would call its host.
  const auto host = &VstHostedPlugin::AudioMasterCallback;
  struct Case {
    std::int32_t opcode;
    std::intptr_t answer;
  };
  // The tempo is 120 beats per minute times 10000 and does not come from the owner, whose
  // transport is all zero. Sample rate and block size are the owner's values. The opcode -5, which
  // is unknown, gets 0.
  const Case cases[] = {
      {audioMasterVersion, 2200},
      {audioMasterTempoAt, 1200000},
      {audioMasterSetTime, 1},
      {audioMasterIOChanged, 0},
      {audioMasterCanDo, 0},
      {audioMasterWantMidi, 1},
      {audioMasterGetSampleRate, 48000},
      {audioMasterGetBlockSize, 96},
      {audioMasterGetParameterQuantization, 1},
      {audioMasterGetLanguage, 1},
      {audioMasterCurrentId, 0},
      {audioMasterSizeWindow, 0},
      {audioMasterBeginEdit, 0},
      {-5, 0},
  };
  // A writable array, because the callback takes a plain void pointer and a string literal is
  // const.
  char can_do[] = "sendVstEvents";
  for (const Case& c : cases) {
    EXPECT_EQ(host(effect, c.opcode, 0, 0, c.opcode == audioMasterCanDo ? can_do : nullptr, 0),
              c.answer)
        << "opcode " << c.opcode;
  }
  // The same table for a stray effect, and from a wrapper's own effect even when resvd1 lies.
  effect->resvd1 = 0;
  // The owner's 96 still arrives with resvd1 cleared, so the wrapper is also found by the effect
  // itself. A stray effect belongs to no owner and gets 0 for the block size, while the version
  // needs no owner.
  EXPECT_EQ(host(effect, audioMasterGetBlockSize, 0, 0, nullptr, 0), 96);
  AEffect stray{};
  EXPECT_EQ(host(&stray, audioMasterVersion, 0, 0, nullptr, 0), 2200);
  EXPECT_EQ(host(&stray, audioMasterGetBlockSize, 0, 0, nullptr, 0), 0);

  char text[64];
  host(effect, audioMasterGetVendorString, 0, 0, text, 0);
  EXPECT_STREQ(text, "Lumivade");
  host(effect, audioMasterGetProductString, 0, 0, text, 0);
  EXPECT_STREQ(text, "Wavoric");
  host(effect, audioMasterAutomate, 2, 0, nullptr, 0.25f);
  EXPECT_EQ(loaded.owner.lastAutomated, 2);
  EXPECT_EQ(loaded.owner.lastValue, 0.25f);
  // The directory is the library's folder, in a buffer of each wrapper.
  const auto* folder =
      reinterpret_cast<const char*>(host(effect, audioMasterGetDirectory, 0, 0, nullptr, 0));
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(std::string(folder), std::filesystem::path(test.Path()).parent_path().string());
  Loaded other;
  ASSERT_EQ(other.plugin.Load(U(test.Path())), 0);
  // Both wrappers come from the same library and so have the same folder; only the pointers
  // differ. Unloading one therefore need not disturb the text another plug-in holds.
  EXPECT_NE(host(other.plugin.Effect(), audioMasterGetDirectory, 0, 0, nullptr, 0),
            reinterpret_cast<std::intptr_t>(folder));

  // Need-idle: idle calls until effIdle stops answering 1.
  const int requests = loaded.owner.idleRequests;
  EXPECT_EQ(host(effect, audioMasterNeedIdle, 0, 0, nullptr, 0), 0);
  EXPECT_TRUE(loaded.plugin.NeedIdle());
  EXPECT_EQ(loaded.owner.idleRequests, requests + 1);
  EXPECT_TRUE(loaded.plugin.Idle());
  EXPECT_EQ(test.Record().idleCalls, 1);
  EXPECT_FALSE(loaded.plugin.NeedIdle());
  // Idle still answers true when nothing is waiting, but the unchanged count shows that the
  // plug-in is no longer called.
  EXPECT_TRUE(loaded.plugin.Idle());
  EXPECT_EQ(test.Record().idleCalls, 1);

  // The file selector answers what the owner answered and writes only a chosen path, only into
  // the plug-in's return buffer, within its size.
  VstFileSelect select{};
  // One byte more than the size the host is told. "/tmp" and its terminator fill the five bytes
  // allowed, and the sixth must keep its '#' to show that nothing was written past the size.
  char small[6];
  std::memset(small, '#', sizeof small);
  select.returnPath = small;
  select.sizeReturnPath = 5;
  EXPECT_EQ(host(effect, audioMasterOpenFileSelector, 0, 0, &select, 0), 1);
  EXPECT_STREQ(small, "/tmp");
  EXPECT_EQ(small[5], '#');
  // Nothing chosen: 0, and the buffer as the plug-in left it.
  std::memset(small, '#', sizeof small);
  loaded.owner.chosen.clear();
  EXPECT_EQ(host(effect, audioMasterOpenFileSelector, 0, 0, &select, 0), 0);
  EXPECT_EQ(std::string(small, sizeof small), "######");
  // An owner that answers 0 is not overruled by a text it left behind.
  loaded.owner.chosen = u"/tmp/left.wav";
  loaded.owner.answer = 0;
  EXPECT_EQ(host(effect, audioMasterOpenFileSelector, 0, 0, &select, 0), 0);
  EXPECT_EQ(std::string(small, sizeof small), "######");
  select.returnPath = nullptr;
  EXPECT_EQ(host(effect, audioMasterOpenFileSelector, 0, 0, &select, 0), 0);
  EXPECT_EQ(host(effect, audioMasterOpenFileSelector, 0, 0, nullptr, 0), 0);
}

TEST(VstHostedPlugin, EditorCalls) {
  wvtest::TestVstPlugin test;
  TestPluginBehaviour b;
  b.hasEditor = true;
  test.Configure(b);
  Loaded loaded;
  ASSERT_EQ(loaded.plugin.Load(U(test.Path())), 0);
  // This plug-in has an editor but gives no rectangle, so a 20 by 20 default comes back with
  // `fromPlugin` false to tell it from a real size.
  const VstHostedPlugin::Rect none = loaded.plugin.EditGetRect();
  EXPECT_EQ(none.left, 0);
  EXPECT_EQ(none.top, 0);
  EXPECT_EQ(none.right, 20);
  EXPECT_EQ(none.bottom, 20);
  EXPECT_FALSE(none.fromPlugin);
  b.editorRect = true;
  // ERect begins with top, while the wrapper's Rect is read by left, top, right, bottom. Four
  // different numbers make any swapped pair show: 5, 7, 305, 407 must come back as left 7, top 5,
  // right 407, bottom 305.
  b.rect = ERect{5, 7, 305, 407};  // top, left, bottom, right
  test.Configure(b);
  Loaded with_rect;
  ASSERT_EQ(with_rect.plugin.Load(U(test.Path())), 0);
  const VstHostedPlugin::Rect rect = with_rect.plugin.EditGetRect();
  EXPECT_EQ(rect.left, 7);
  EXPECT_EQ(rect.top, 5);
  EXPECT_EQ(rect.right, 407);
  EXPECT_EQ(rect.bottom, 305);
  EXPECT_EQ(with_rect.plugin.EditOpen(1234), 1);
  EXPECT_TRUE(with_rect.plugin.EditorOpen());
  EXPECT_EQ(with_rect.owner.idleRequests, 1);
  // Idle reaches the editor only between EditOpen and EditClose: the count rises to 1 here and
  // stays there after the close below. Opening asks the owner for idle calls and closing stops
  // them.
  with_rect.plugin.Idle();
  EXPECT_EQ(test.Record().editIdleCalls, 1);
  with_rect.plugin.EditClose();
  EXPECT_EQ(with_rect.owner.idleStops, 1);
  with_rect.plugin.Idle();
  EXPECT_EQ(test.Record().editIdleCalls, 1);
}

TEST(VstHostedPlugin, APluginThatThrowsIsSilencedAndReportedOnce) {
  wvtest::TestVstPlugin test;
  struct Case {
    TestPluginBehaviour::Throw from;
    // Used only when the dispatcher throws, to choose the call that does; -1 fills the field for
    // the other two.
    std::int32_t opcode;
  };
  for (const Case& c : {Case{TestPluginBehaviour::kThrowDispatcher, effGetProgram},
                        Case{TestPluginBehaviour::kThrowProcess, -1},
                        Case{TestPluginBehaviour::kThrowSetParameter, -1}}) {
    TestPluginBehaviour b;
    b.throwFrom = c.from;
    b.throwOpcode = c.opcode;
    b.numParams = 2;
    b.numPrograms = 2;
    test.Configure(b);
    // In place before the load, so a message from inside Load would count towards the single one
    // allowed.
    wvtest::CaptureNotifier notifier;
    Loaded loaded;
    ASSERT_EQ(loaded.plugin.Load(U(test.Path())), 0);
    float in[2][8] = {}, out[2][8];
    float* ins[] = {in[0], in[1]};
    float* outs[] = {out[0], out[1]};
    // Each round makes all three kinds of call, so whichever one throws is reached in the first
    // round. The later rounds must add neither an exception nor a second message.
    for (int i = 0; i < 3; ++i) {
      loaded.plugin.ProcessReplacing(ins, outs, 8);
      loaded.plugin.SetParameter(0, 0.5f);
      loaded.plugin.GetProgram();
    }
    EXPECT_TRUE(loaded.plugin.HasFailed());
    EXPECT_FALSE(loaded.plugin.IsRunning());
    ASSERT_EQ(notifier.messages.size(), 1u);
    EXPECT_NE(notifier.messages[0].text.find(U(test.Path())), std::u16string::npos);
    // The two counters are added together because the function that threw differs from case to
    // case. After the failure neither may rise again.
    const int calls = test.Record().replacingCalls + test.Record().setParameterCalls;
    loaded.plugin.ProcessReplacing(ins, outs, 8);
    loaded.plugin.SetParameter(0, 0.5f);
    EXPECT_EQ(test.Record().replacingCalls + test.Record().setParameterCalls, calls);
  }
}

// The count includes the "." and ".." entries and, for the descriptor folder, the one opendir
// itself holds. These are the same on every call, so only differences between two counts mean
// anything. A folder that can't be opened counts as 0.
int CountEntries(const char* folder) {
  int count = 0;
  if (DIR* dir = opendir(folder)) {
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
  }
  return count;
}

TEST(VstHostedPlugin, RealPluginsLoadWithTheirFacts) {
  struct Case {
    const char* path;
    std::u16string name;
    // In `params` and `programs`, -1 means the number is not checked.
    int inputs, outputs, params, programs;
    const char* unique_id;  // null: not checked
    bool chunks;
    bool asks_time = false;
  };
  const Case cases[] = {
      {"/usr/lib/vst/Kars-vst.so", u"Kars", 0, 1, 3, 1, "DKrs", false},
      {"/usr/lib/vst/MaGigaverb-vst.so", u"MaGigaverb", 2, 2, 8, 1, nullptr, false},
      // Exports only "VSTPluginMain" and asks the time while loading.
      {"/usr/lib/vst/lsp-plugins/compressor-mono.so", u"Compressor Mono", 1, 1, -1, 0, nullptr,
       true, true},
      {"/usr/lib/vst/ZamComp-vst.so", u"ZamComp", 2, 1, -1, -1, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    if (!std::filesystem::exists(c.path)) {
      // GTEST_SKIP returns from the whole test, not just from this case, so the rows after a
      // plug-in that is not installed are not tried either.
      GTEST_SKIP() << c.path << " is not installed (scripts/setup installs it)";
    }
    Loaded loaded;
    ASSERT_EQ(loaded.plugin.Load(U(c.path)), 0);
    VstHostedPlugin& p = loaded.plugin;
    if (c.asks_time) {
      // lsp-plugins 1.2.5 asks the transport in its first processing call (not while loading):
      // the answer is the owner's.
      p.SetSampleRate(48000);
      // Rate and block size are set before Resume, while the plug-in is still suspended, and the
      // block size matches the 64 samples passed to ProcessReplacing.
      p.SetBlockSize(64);
      p.Resume();
      float in[64] = {}, out[64];
      float* ins[] = {in};
      float* outs[] = {out};
      p.ProcessReplacing(ins, outs, 64);
      EXPECT_GT(loaded.owner.timeAsked, 0);
      p.Suspend();
    }
    // Only the start is compared, so a plug-in may add something after the expected name.
    EXPECT_EQ(p.GetEffectName().substr(0, c.name.size()), c.name);
    EXPECT_EQ(p.NumInputs(), c.inputs);
    EXPECT_EQ(p.NumOutputs(), c.outputs);
    if (c.params >= 0) {
      EXPECT_EQ(p.GetNumParams(), c.params);
    }
    if (c.programs >= 0) {
      EXPECT_EQ(p.NumPrograms(), c.programs);
    }
    if (c.unique_id != nullptr) {
      EXPECT_EQ(p.UniqueId(), Code(c.unique_id));
    }
    EXPECT_EQ(p.ProgramChunks(), c.chunks);
    EXPECT_EQ(p.ProgramNames().size(), static_cast<std::size_t>(p.NumPrograms()));
    if (c.chunks) {
      void* chunk = nullptr;
      EXPECT_GT(p.GetChunk(&chunk, false), 0);
    }
  }
}

TEST(VstHostedPlugin, LoadUnloadCyclesLeaveNoThreadOrDescriptor) {
  const char* kars = "/usr/lib/vst/Kars-vst.so";
  if (!std::filesystem::exists(kars)) GTEST_SKIP() << "dpf-plugins-vst is not installed";
  // A first load and unload comes before the counting, so anything the library or the process sets
  // up once and keeps is already part of the baseline.
  Loaded warm;
  ASSERT_EQ(warm.plugin.Load(U(kars)), 0);
  warm.plugin.Unload();
  const int threads = CountEntries("/proc/self/task");
  const int descriptors = CountEntries("/proc/self/fd");
  for (int i = 0; i < 100; ++i) {
    // There is no call to Unload in the loop: the wrapper's destructor has to release everything
    // at the end of each round. Over 100 rounds even one thread or descriptor left behind each
    // time would show plainly.
    Loaded loaded;
    ASSERT_EQ(loaded.plugin.Load(U(kars)), 0);
    loaded.plugin.SetSampleRate(44100);
    loaded.plugin.SetBlockSize(64);
    loaded.plugin.Resume();
    loaded.plugin.Suspend();
  }
  EXPECT_EQ(CountEntries("/proc/self/task"), threads);
  EXPECT_EQ(CountEntries("/proc/self/fd"), descriptors);
}

}  // namespace
}  // namespace vst_hosted_plugin_test
