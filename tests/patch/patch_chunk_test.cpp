// The patch-memory chunk: one hand-written fixture per accepted layout (values, names and the
// failure message when a stored parameter is gone), versions outside the list, presets moved
// between programs, banks of one program, save -> load -> save, every fixture cut at every byte,
// and hostile counts that must not size anything beyond the bytes present.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "patch/patch_parameter_typed.h"
#include "platform/archive/archive.h"
#include "tests/patch/counting_allocator.h"
#include "tests/patch/patch_panel_fixture.h"
#include "tests/support/capture_notifier.h"

namespace patch_chunk_test {
namespace {

using wvtest::PanelFixture;

constexpr std::int32_t kCc = 0x02000007;

// Hex byte pairs; anything else is ignored.
std::vector<std::uint8_t> Hex(const char* text) {
  std::vector<std::uint8_t> bytes;
  int high = -1;
  for (const char* p = text; *p != 0; ++p) {
    if (!std::isxdigit(static_cast<unsigned char>(*p))) continue;
    const int digit = std::isdigit(static_cast<unsigned char>(*p))
                          ? *p - '0'
                          : std::tolower(static_cast<unsigned char>(*p)) - 'a' + 10;
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(static_cast<std::uint8_t>(high * 16 + digit));
      high = -1;
    }
  }
  return bytes;
}

// The patch names of every fixture: "Lead" and "Pad".
#define NAMES                                \
  "ff fe ff 04 4c 00 65 00 61 00 64 00" /**/ \
  "ff fe ff 03 50 00 61 00 64 00"
#define TEXT_0_25 "ff fe ff 04 30 00 2e 00 32 00 35 00"
#define TEXT_0_75 "ff fe ff 04 30 00 2e 00 37 00 35 00"
#define TEXT_7 "ff fe ff 01 37 00"
#define TEXT_9 "ff fe ff 01 39 00"
#define TEXT_X "ff fe ff 01 78 00"

// The design's parameters, all of module "Osc":
//   Cutoff  float 0..10, default 5   handle 0x100  old id 7  legacy kind 1
//   Mode    enum Sine/Saw/Square     handle 0x200  old id 8  legacy kind 0
//   File    text, default "a.wav"    handle 0x300  old id 9  legacy kind 0
//   Depth   int 0..10, default 3     handle 0x400  old id 5  legacy kind 1
struct ChunkSetup {
  ChunkSetup() {
    CUG* osc = f.AddModule(u"Osc");
    cutoff = f.Create<PatchParameterFloat>(osc, wvtest::Describe(0, DT_FLOAT, u"Cutoff", u"5"));
    mode = f.Create<PatchParameterEnum>(
        osc, wvtest::Describe(2, DT_ENUM, u"Mode", u"0", u"Sine=0,Saw=1,Square=2"));
    file =
        f.Create<PatchParameterText>(osc, wvtest::Describe(1, DT_TEXT, u"File", u"a.wav", u"wav"));
    depth = f.Create<PatchParameterInt>(osc, wvtest::Describe(4, DT_INT, u"Depth", u"3"));
    Identify(cutoff, 0x100, 7, 1);
    Identify(mode, 0x200, 8, 0);
    Identify(file, 0x300, 9, 0);
    Identify(depth, 0x400, 5, 1);
    f.host.reports.clear();
    f.host.displays = 0;
  }
  void Identify(PatchParameter_base* p, int handle, int old_id, int kind) {
    f.document.registry.Unregister(p);
    p->SetHandle(handle);
    f.document.registry.Register(p);
    p->SetLegacyId(old_id);
    p->SetLegacyKind(kind);
  }
  // Loads `bytes` as a bank; answers the bytes left unread.
  std::size_t Load(const std::vector<std::uint8_t>& bytes, bool preset = false) {
    wv::Archive archive(bytes);
    f.manager.LoadPatchMemory(archive, preset);
    return archive.Remaining();
  }

  PanelFixture f;
  PatchParameterFloat* cutoff;
  PatchParameterEnum* mode;
  PatchParameterText* file;
  PatchParameterInt* depth;
};

struct Fixture {
  int version;
  const char* hex;
  float cutoff0, cutoff1, cutoff127;
  int mode0, mode1;
  std::u16string file0;
  int depth0, depth1;
  int cutoff_automation;
  std::u16string mode_sysex;
  std::u16string message;
};

// clang-format off
const std::vector<Fixture>& Fixtures() {
  static const std::vector<Fixture> fixtures = {
      {852154,
       "ba 00 0d 00"                               // version
       "02 00 00 00"                               // two old entries
       "00 00 00 00 00 00 00 00"                   // their ids (matched by position: unused)
       "02 00 00 00" NAMES                         // two programs
       TEXT_0_25 TEXT_0_75                         // Cutoff, the first by name
       TEXT_7 TEXT_9,                              // Depth
       0.25f, 0.75f, 5.0f, 0, 0, u"a.wav", 7, 9, -1, u"", u""},
      {852170,
       "ca 00 0d 00"
       "02 00 00 00"
       "05 00 00 00 63 00 00 00"                   // Depth's old id, and one no parameter has
       "02 00 00 00" NAMES
       TEXT_7 TEXT_9                               // Depth
       TEXT_X TEXT_X,                              // read and dropped
       5.0f, 5.0f, 5.0f, 0, 0, u"a.wav", 7, 9, -1, u"",
       u"Some parameters could not be loaded. (1 of 2)"},
      {852171,
       "cb 00 0d 00"
       "01 00 00 00 01 00 00 00"                   // one old entry, one new
       "05 00 00 00 09 00 00 00"                   // Depth (old id), File (new id)
       "02 00 00 00" NAMES
       TEXT_7 TEXT_9                               // Depth
       "01 00 00 00" TEXT_X,                       // File: one value
       5.0f, 5.0f, 5.0f, 0, 0, u"x", 7, 9, -1, u"", u""},
      {852172,
       "cc 00 0d 00"
       "01 00 00 00 02 00 00 00"
       "07 00 00 00 08 00 00 00 63 00 00 00"       // Cutoff (old), Mode (new), gone (new)
       "02 00 00 00" NAMES
       TEXT_0_25 TEXT_0_75                         // Cutoff
       "00 00 00 00 02 00 00 00 02 00 01 00"       // Mode: type 0, two 16-bit values
       "06 00 00 00 01 00 00 00 00 00 80 3f",      // gone: type 6, one float
       0.25f, 0.75f, 5.0f, 2, 1, u"a.wav", 3, 3, -1, u"",
       u"Some parameters could not be loaded. (1 of 3)"},
      {852173,
       "cd 00 0d 00"
       "03 00 00 00"
       "00 01 00 00 00 05 00 00 00 03 00 00"       // Cutoff, gone, File
       "02 00 00 00" NAMES
       "06 00 00 00 01 00 00 00 00 00 c0 3f"       // Cutoff: one value, 1.5
       "04 00 00 00 02 00 00 00 01 00"             // gone: bool, two values
       "01 00 00 00 01 00 00 00" TEXT_X,           // File
       1.5f, 1.5f, 1.5f, 0, 0, u"x", 3, 3, -1, u"",
       u"Some parameters could not be loaded. (1 of 3)"},
      {852174,
       "ce 00 0d 00"
       "03 00 00 00"
       "00 01 00 00 00 05 00 00 00 02 00 00"       // Cutoff, gone, Mode
       "02 00 00 00" NAMES
       "06 00 00 00 01 00 00 00 00 00 c0 3f"       // Cutoff: one value, 1.5
       "07 00 00 02 ff fe ff 00"                   //   CC 7, no SysEx text
       "0a 00 00 00 01 00 00 00 02 00 00 00 aa bb" // gone: a blob
       "ff ff ff ff ff fe ff 00"
       "00 00 00 00 02 00 00 00 02 00 00 00 01 00 00 00"  // Mode: 2, 1
       "ff ff ff ff ff fe ff 02 46 00 30 00",      //   no binding, "F0"
       1.5f, 1.5f, 1.5f, 2, 2, u"a.wav", 3, 3, 0x02000007, u"F0",
       u"Some parameters could not be loaded. (1 of 3)"},
      {852218,
       "fa 00 0d 00"
       "02 00 00 00"
       "ff fe ff 05 44 00 65 00 70 00 74 00 68 00" // "Depth"
       "ff fe ff 04 47 00 6f 00 6e 00 65 00"       // "Gone"
       "02 00 00 00" NAMES
       TEXT_7 TEXT_9                               // Depth
       TEXT_X TEXT_X,                              // read and dropped
       5.0f, 5.0f, 5.0f, 0, 0, u"a.wav", 7, 9, -1, u"",
       u"Some parameters could not be loaded. (1 of 2)"},
  };
  return fixtures;
}
// clang-format on

TEST(PatchChunkTest, OneFixturePerAcceptedLayout) {
  for (const Fixture& fx : Fixtures()) {
    SCOPED_TRACE(fx.version);
    ChunkSetup s;
    wvtest::CaptureNotifier boxes;
    EXPECT_EQ(s.Load(Hex(fx.hex)), 0u) << "the whole fixture is read";
    EXPECT_EQ(s.cutoff->GetValue(0), fx.cutoff0);
    EXPECT_EQ(s.cutoff->GetValue(1), fx.cutoff1);
    EXPECT_EQ(s.cutoff->GetValue(127), fx.cutoff127);
    EXPECT_EQ(s.mode->GetValue(0), fx.mode0);
    EXPECT_EQ(s.mode->GetValue(1), fx.mode1);
    EXPECT_EQ(s.file->GetValue(0), fx.file0);
    EXPECT_EQ(s.depth->GetValue(0), fx.depth0);
    EXPECT_EQ(s.depth->GetValue(1), fx.depth1);
    EXPECT_EQ(s.cutoff->GetAutomationId(), fx.cutoff_automation);
    EXPECT_EQ(s.mode->GetSysex(), fx.mode_sysex);
    EXPECT_EQ(s.f.manager.GetPatchName(0), u"Lead");
    EXPECT_EQ(s.f.manager.GetPatchName(1), u"Pad");
    EXPECT_EQ(s.f.manager.GetPatchName(2), u"Patch   3");
    if (fx.message.empty()) {
      EXPECT_TRUE(boxes.messages.empty());
    } else {
      ASSERT_EQ(boxes.messages.size(), 1u) << "one message for all failures";
      EXPECT_EQ(boxes.messages[0].text, fx.message);
    }
    EXPECT_GE(s.f.host.displays, 1) << "the host reads the programs again";
    EXPECT_EQ(s.f.host.Audible(), 0) << "a chunk load is not automation";
  }
}

TEST(PatchChunkTest, AnOldEntryThatCannotBeFollowedEndsTheLoad) {
  ChunkSetup s;
  wvtest::CaptureNotifier boxes;
  s.Load(
      Hex("cb 00 0d 00"
          "01 00 00 00 01 00 00 00"
          "05 00 00 00 63 00 00 00"  // the new entry names no parameter and has no type id
          "02 00 00 00" NAMES TEXT_7 TEXT_9 "01 00 00 00" TEXT_X));
  ASSERT_EQ(boxes.messages.size(), 1u);
  EXPECT_EQ(boxes.messages[0].text, u"Parameters could not be loaded (old file version)");
  EXPECT_EQ(s.depth->GetValue(1), 9) << "what was read before stays";
  EXPECT_EQ(s.f.manager.GetPatchName(1), u"Pad");
  EXPECT_EQ(s.f.host.displays, 1) << "only the current program's name asked for one";
}

TEST(PatchChunkTest, AnUnknownTypeIdEndsTheLoadWithItsMessage) {
  ChunkSetup s;
  wvtest::CaptureNotifier boxes;
  s.Load(
      Hex("ce 00 0d 00"
          "02 00 00 00"
          "00 05 00 00 00 01 00 00"  // gone, Cutoff
          "01 00 00 00 ff fe ff 00"
          "63 00 00 00 01 00 00 00 00 00 00 00"  // type 99: nothing after it can be read
          "06 00 00 00 01 00 00 00 00 00 c0 3f 07 00 00 02 ff fe ff 00"));
  ASSERT_EQ(boxes.messages.size(), 1u);
  EXPECT_EQ(boxes.messages[0].text, u"Some parameters could not be loaded. (1 of 2)");
  EXPECT_EQ(s.cutoff->GetValue(0), 5.0f);

  // A parameter that changed its type is skipped the same way as a missing one.
  ChunkSetup t;
  wvtest::CaptureNotifier more;
  EXPECT_EQ(t.Load(Hex("ce 00 0d 00 01 00 00 00 00 01 00 00 01 00 00 00 ff fe ff 00"
                       "08 00 00 00 01 00 00 00 09 00 00 00 ff ff ff ff ff fe ff 00")),
            0u);
  EXPECT_EQ(t.cutoff->GetValue(0), 5.0f);
  ASSERT_EQ(more.messages.size(), 1u);
  EXPECT_EQ(more.messages[0].text, u"Some parameters could not be loaded. (1 of 1)");
}

TEST(PatchChunkTest, VersionsOutsideTheListChangeNothingAndShowNothing) {
  for (const char* version : {"cf 00 0d 00", "c9 00 0d 00"}) {  // 852175, 852169
    ChunkSetup s;
    wvtest::CaptureNotifier boxes;
    std::vector<std::uint8_t> bytes = Hex(Fixtures()[5].hex);
    const auto head = Hex(version);
    std::copy(head.begin(), head.end(), bytes.begin());
    s.Load(bytes);
    EXPECT_EQ(s.cutoff->GetValue(0), 5.0f);
    EXPECT_EQ(s.mode->GetValue(0), 0);
    EXPECT_EQ(s.f.manager.GetPatchName(0), u"Patch   1");
    EXPECT_TRUE(boxes.messages.empty());
    EXPECT_EQ(s.f.host.displays, 0);
  }
}

// A preset saved from program 3 and loaded into program 9; a bank chunk holding a single program
// loads into program 0 only; a block holding one value fills every program of a bank.
TEST(PatchChunkTest, PresetsAndSingleProgramBanks) {
  ChunkSetup from;
  from.f.manager.SetPatch(3);
  from.cutoff->SetValue(-1, 8.0f);
  from.mode->SetValue(-1, 2);
  from.file->SetValue(-1, u"b.wav");
  from.f.manager.SetPatchName(-1, u"Three");
  const std::vector<std::uint8_t> preset = from.f.manager.GetChunk(true);

  ChunkSetup to;
  to.f.manager.SetPatch(9);
  to.f.client.updates.clear();
  EXPECT_EQ(to.Load(preset, true), 0u);
  EXPECT_EQ(to.cutoff->GetValue(9), 8.0f);
  EXPECT_EQ(to.mode->GetValue(9), 2);
  EXPECT_EQ(to.file->GetValue(9), u"b.wav");
  EXPECT_EQ(to.f.manager.GetPatchName(9), u"Three");
  EXPECT_EQ(to.cutoff->GetValue(3), 5.0f);
  EXPECT_EQ(to.cutoff->GetValue(10), 5.0f);
  EXPECT_EQ(to.f.manager.GetPatchName(3), u"Patch   4");
  EXPECT_FALSE(to.f.client.Of(to.cutoff->GetHandle(), FT_VALUE).empty())
      << "the current program's fields are broadcast";

  ChunkSetup bank;
  bank.cutoff->SetValue(7, 1.0f);
  EXPECT_EQ(bank.Load(preset, false), 0u);
  EXPECT_EQ(bank.cutoff->GetValue(0), 8.0f) << "one program goes into program 0";
  EXPECT_EQ(bank.cutoff->GetValue(7), 1.0f) << "the others keep theirs";
  EXPECT_EQ(bank.f.manager.GetPatchName(0), u"Three");

  // A parameter that ignored program changes when the bank was saved stored one value: a
  // parameter with 128 programs now takes it in every program.
  ChunkSetup single;
  single.cutoff->SetIgnorePatchChange(true);
  single.cutoff->SetValue(-1, 6.5f);
  const std::vector<std::uint8_t> one_value_bank = single.f.manager.GetChunk(false);
  ChunkSetup all;
  EXPECT_EQ(all.Load(one_value_bank), 0u);
  for (const int program : {0, 1, 64, 127}) EXPECT_EQ(all.cutoff->GetValue(program), 6.5f);
}

TEST(PatchChunkTest, SaveLoadSaveIsByteIdentical) {
  auto fill = [](ChunkSetup& s) {
    for (int p = 0; p < 128; ++p) {
      s.cutoff->SetValue(p, 0.5f * static_cast<float>(p));
      s.mode->SetValue(p, p % 3);
      s.file->SetValue(p, std::u16string(static_cast<std::size_t>(p % 5), u'\u00e9'));
      s.depth->SetValue(p, p % 11);
    }
    s.f.manager.SetPatchName(4, u"Four");
    s.f.manager.SetPatchName(127, std::u16string(300, u'n'));  // a long name's length form
    s.cutoff->SetFieldRaw(FT_AUTOMATION, &kCc, 4, 0, -1);
  };
  ChunkSetup a;
  fill(a);
  const std::vector<std::uint8_t> first = a.f.manager.GetChunk(false);
  ChunkSetup b;
  EXPECT_EQ(b.Load(first), 0u);
  EXPECT_EQ(b.f.manager.GetChunk(false), first);
  EXPECT_EQ(b.cutoff->GetValue(101), 50.5f);
  EXPECT_EQ(b.file->GetValue(4), std::u16string(4, u'\u00e9'));
  EXPECT_EQ(b.f.manager.GetPatchName(127), std::u16string(300, u'n'));
  EXPECT_EQ(b.cutoff->GetAutomationId(), kCc);

  // The header: version, the persistent parameters' handles in the manager's order, 128 names.
  const auto head =
      Hex("ce 00 0d 00 04 00 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 80 00 00 00");
  EXPECT_TRUE(std::equal(head.begin(), head.end(), first.begin()));
}

// What a module reports for display ("Level", bound to an output pin, as a meter's reading) is
// not state: the chunk leaves it out, so it stays the same bytes however the reading moves. A
// chunk written while readings were kept still loads whole and silently, its reading not applied.
TEST(PatchChunkTest, AModulesReadingIsNoState) {
  ChunkSetup s;
  auto* level = s.f.Create<PatchParameterFloat>(s.f.AddModule(u"Meter"),
                                                wvtest::Describe(3, DT_FLOAT, u"Level", u"0"));
  ASSERT_NE(level, nullptr);
  s.Identify(level, 0x500, 3, 0);
  EXPECT_TRUE(level->IsModuleReading());
  EXPECT_FALSE(s.cutoff->IsModuleReading());
  const std::vector<std::uint8_t> bank = s.f.manager.GetChunk(false);
  const std::vector<std::uint8_t> program = s.f.manager.GetChunk(true);
  level->SetValue(-1, 7.5f);
  EXPECT_EQ(s.f.manager.GetChunk(false), bank);
  EXPECT_EQ(s.f.manager.GetChunk(true), program);

  const std::vector<std::uint8_t> kept =
      Hex("ce 00 0d 00"
          "02 00 00 00 00 01 00 00 00 05 00 00"  // Cutoff, Level
          "02 00 00 00" NAMES
          "06 00 00 00 01 00 00 00 00 00 c0 3f"  // Cutoff: one value, 1.5
          "ff ff ff ff ff fe ff 00"
          "06 00 00 00 01 00 00 00 00 00 5a 43"  // Level: 218
          "ff ff ff ff ff fe ff 00");
  wvtest::CaptureNotifier boxes;
  EXPECT_EQ(s.f.manager.CheckChunk(kept, false).verdict, CPatchManager::ChunkVerdict::kLoads);
  EXPECT_EQ(s.Load(kept), 0u);
  EXPECT_TRUE(boxes.messages.empty());
  EXPECT_EQ(s.cutoff->GetValue(0), 1.5f);
  EXPECT_EQ(level->GetValue(0), 7.5f);
}

// Loading with a running engine: every stored program goes to the DSP twin as a "ppc" from a
// load (origin 1), a changed automation id as "CCID"; the host hears nothing.
TEST(PatchChunkTest, ALoadReachesTheDspSide) {
  ChunkSetup s;
  wvtest::CaptureNotifier boxes;
  s.f.root.running = true;
  EXPECT_EQ(s.Load(Hex(Fixtures()[5].hex)), 0u);
  const auto ppc = s.f.root.Sent("ppc");
  int cutoff_values = 0;
  for (const auto& m : ppc) {
    if (m.handle != 0x100) continue;
    ++cutoff_values;
    ASSERT_EQ(m.payload.size(), 9u);
    EXPECT_EQ(m.payload[0], 1) << "origin: loaded from a chunk";
  }
  EXPECT_EQ(cutoff_values, 1 + 128) << "the value read, then the copy into every program";
  ASSERT_EQ(s.f.root.Sent("CCID").size(), 1u);
  EXPECT_EQ(s.f.root.Sent("CCID")[0].handle, 0x100);
  EXPECT_EQ(s.f.host.Audible(), 0);
  EXPECT_FALSE(s.cutoff->IsNoHostReport());
}

// Every fixture cut at every byte ends in the end-of-file error (SetChunk answers false and lets
// nothing out), and nothing is allocated beyond what the bytes present can hold.
TEST(PatchChunkTest, EveryCutEndsInACleanArchiveError) {
  std::vector<std::vector<std::uint8_t>> chunks;
  for (const Fixture& fx : Fixtures()) chunks.push_back(Hex(fx.hex));
  {
    ChunkSetup saved;
    saved.f.manager.SetPatch(3);
    chunks.push_back(saved.f.manager.GetChunk(true));
  }
  wvtest::CaptureNotifier boxes;
  for (const auto& chunk : chunks) {
    for (std::size_t cut = 0; cut < chunk.size(); ++cut) {
      SCOPED_TRACE(cut);
      const std::vector<std::uint8_t> part(chunk.begin(), chunk.begin() + static_cast<long>(cut));
      ChunkSetup s;
      wvtest::LargestAllocationScope largest;
      try {
        s.Load(part);
        ADD_FAILURE() << "no error";
      } catch (const wv::ArchiveError& e) {
        EXPECT_EQ(e.cause(), wv::kArchiveEndOfFile);
      }
      EXPECT_LE(largest.Largest(), 8192u);
      EXPECT_FALSE(s.f.manager.SetChunk(part, false));
    }
  }
}

TEST(PatchChunkTest, HostileCountsSizeNothing) {
  const char* hostile[] = {
      "ce 00 0d 00 ff ff ff 7f 00 01 00 00",                                   // 2^31-1 handles
      "ce 00 0d 00 00 00 00 00 ff ff ff 7f ff fe ff 00",                       // 2^31-1 names
      "ce 00 0d 00 00 00 00 00 01 00 00 00 ff fe ff ff fe ff ff ff ff 7f 00",  // a huge name
      "ce 00 0d 00 01 00 00 00 00 01 00 00 00 00 00 00"
      "06 00 00 00 ff ff ff 7f 00 00 00 00",  // 2^31-1 values
      "ce 00 0d 00 01 00 00 00 00 03 00 00 00 00 00 00"
      "01 00 00 00 01 00 00 00 ff fe ff ff fe ff ff ff ff 7f",  // a huge text value
      "ce 00 0d 00 01 00 00 00 00 05 00 00 00 00 00 00"
      "0a 00 00 00 01 00 00 00 ff ff ff 7f aa",  // a huge blob in a gone entry
      "ba 00 0d 00 ff ff ff 7f",                 // 2^31-1 old ids
      "fa 00 0d 00 ff ff ff 7f ff fe ff 00",     // 2^31-1 old names
      "cc 00 0d 00 00 00 00 00 01 00 00 00 08 00 00 00 00 00 00 00"
      "00 00 00 00 ff ff ff 7f 01 00",  // 2^31-1 16-bit values
  };
  for (const char* hex : hostile) {
    SCOPED_TRACE(hex);
    ChunkSetup s;
    wvtest::CaptureNotifier boxes;
    wvtest::LargestAllocationScope largest;
    try {
      s.Load(Hex(hex));
      ADD_FAILURE() << "no error";
    } catch (const wv::ArchiveError& e) {
      EXPECT_EQ(e.cause(), wv::kArchiveEndOfFile);
    }
    EXPECT_LE(largest.Largest(), 8192u);
  }

  // Negative counts read nothing.
  ChunkSetup s;
  EXPECT_EQ(s.Load(Hex("ce 00 0d 00 ff ff ff ff ff ff ff ff")), 0u);
  EXPECT_EQ(s.Load(Hex("ce 00 0d 00 01 00 00 00 00 01 00 00 00 00 00 00"
                       "06 00 00 00 f0 ff ff ff 07 00 00 00 ff fe ff 00")),
            0u);
  EXPECT_EQ(s.cutoff->GetAutomationId(), 7);
  EXPECT_EQ(s.cutoff->GetValue(0), 5.0f);
}

// SetChunk reads a chunk whole before it loads anything: a chunk it refuses leaves every name
// and value exactly as it was (nothing reaches the DSP side or the host) and says why in one
// message; the chunks this design wrote load as they are.
// A chunk the host loads, bank or preset, first tells the root's observers that the program is
// about to change (code 29: the panel ends a drag or a typing in the program it began in), then
// loads; a refused chunk tells nobody.
TEST(PatchChunkTest, ALoadEndsThePanelsGesturesFirstAndARefusalTellsNothing) {
  ChunkSetup from;
  from.cutoff->SetValue(-1, 8.0f);
  const std::vector<std::uint8_t> bank = from.f.manager.GetChunk(false);
  const std::vector<std::uint8_t> preset = from.f.manager.GetChunk(true);
  const std::vector<std::uint8_t> cut(bank.begin(), bank.end() - 3);
  for (const bool as_preset : {false, true}) {
    SCOPED_TRACE(as_preset ? "preset" : "bank");
    ChunkSetup to;
    to.f.log.clear();
    ASSERT_TRUE(to.f.manager.SetChunk(as_preset ? preset : bank, as_preset));
    ASSERT_GE(to.f.log.size(), 2u);
    EXPECT_EQ(to.f.log.front(), "notify 29") << "before anything the load changes";
    EXPECT_EQ(to.cutoff->GetValue(-1), 8.0f);
  }
  ChunkSetup to;
  to.f.log.clear();
  wvtest::CaptureNotifier boxes;
  EXPECT_FALSE(to.f.manager.SetChunk(cut, false));
  EXPECT_EQ(std::count(to.f.log.begin(), to.f.log.end(), "notify 29"), 0);
}

TEST(PatchChunkTest, ARefusedChunkChangesNothingAndSaysWhy) {
  ChunkSetup from;
  from.f.manager.SetPatch(3);
  from.cutoff->SetValue(-1, 8.0f);
  from.f.manager.SetPatchName(-1, u"Three");
  const std::vector<std::uint8_t> preset = from.f.manager.GetChunk(true);
  const std::vector<std::uint8_t> bank = from.f.manager.GetChunk(false);
  // Another design's chunks: its parameters have handles this design does not know; and a design
  // without parameters.
  ChunkSetup other;
  other.Identify(other.cutoff, 0x900, 7, 1);
  other.Identify(other.mode, 0x901, 8, 0);
  other.Identify(other.file, 0x902, 9, 0);
  other.Identify(other.depth, 0x903, 5, 1);
  const std::vector<std::uint8_t> other_bank = other.f.manager.GetChunk(false);
  PanelFixture empty;
  const std::vector<std::uint8_t> empty_bank = empty.manager.GetChunk(false);
  std::vector<std::uint8_t> unknown = bank;
  unknown[0] = 0xcf;  // 852175
  const std::vector<std::uint8_t> cut(bank.begin(), bank.end() - 3);
  const std::u16string refused = u"The saved state was not loaded: ";
  struct Case {
    const char* what;
    const std::vector<std::uint8_t>* bytes;
    bool preset;
    std::u16string message;
  };
  const Case cases[] = {
      {"an unknown version", &unknown, false,
       refused + u"its format (version 852175) is not known."},
      {"a preset as a bank", &preset, false,
       refused + u"it holds one program where a bank was asked for."},
      {"a bank as a preset", &bank, true,
       refused + u"it holds a bank where one program was asked for."},
      {"another design's bank", &other_bank, false, refused + u"it belongs to another design."},
      {"a bank without parameters", &empty_bank, false, refused + u"it belongs to another design."},
      {"a cut bank", &cut, false, refused + u"it is damaged (archive error 3 (end of file))."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChunkSetup to;
    to.f.manager.SetPatch(5);
    to.cutoff->SetValue(0, 2.0f);
    to.f.manager.SetPatchName(0, u"Kept");
    to.f.manager.SetPatchName(5, u"Current");
    const std::vector<std::uint8_t> before = to.f.manager.GetChunk(false);
    to.f.root.running = true;
    to.f.host.displays = 0;
    wvtest::CaptureNotifier boxes;
    EXPECT_FALSE(to.f.manager.SetChunk(*c.bytes, c.preset));
    ASSERT_EQ(boxes.messages.size(), 1u);
    EXPECT_EQ(boxes.messages[0].text, c.message);
    EXPECT_EQ(to.f.manager.GetChunk(false), before) << "every name and value as it was";
    EXPECT_TRUE(to.f.root.Sent("ppc").empty());
    EXPECT_EQ(to.f.host.displays, 0);
  }
  for (const bool as_preset : {true, false}) {
    ChunkSetup to;
    to.f.manager.SetPatch(3);
    wvtest::CaptureNotifier boxes;
    EXPECT_TRUE(to.f.manager.SetChunk(as_preset ? preset : bank, as_preset));
    EXPECT_TRUE(boxes.messages.empty());
    EXPECT_EQ(to.cutoff->GetValue(3), 8.0f);
    EXPECT_EQ(to.f.manager.GetPatchName(3), u"Three");
  }
}

}  // namespace

}  // namespace patch_chunk_test

#undef NAMES
#undef TEXT_0_25
#undef TEXT_0_75
#undef TEXT_7
#undef TEXT_9
#undef TEXT_X
