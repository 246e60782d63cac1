#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "document/file_version.h"
#include "engine/module_registry.h"
#include "platform/archive/archive.h"
#include "platform/system/design_resource.h"
#include "tools/design_dump/design_dump.h"
#include "tools/design_writer/design_writer.h"

namespace design_tools_test {
namespace {

InterfaceObject Pin(int id, const char16_t* name) {
  return InterfaceObject(id, PinDescriptionEntry{name, DR_IN, DT_FLOAT, u"0", u"", 0, nullptr});
}

// Records as a design's trailing list holds them: new classes, a second object of a class, a long
// wide string, back-references, and a big-form reference, ended by a null reference.
std::vector<std::uint8_t> Fixture() {
  wvtools::DesignWriter writer;
  wvtools::ModuleInfoRecord delay;
  delay.id = u"Delay";
  delay.dsp_pins = {Pin(0, u"In"), Pin(1, std::u16string(300, u'x').c_str())};
  delay.parameters = {{0, DT_FLOAT, 0}};
  const auto first = wvtools::WriteModuleInfo(writer, delay);
  wvtools::ModuleInfoRecord adsr;
  adsr.id = u"ADSR";
  adsr.gui_pins = {Pin(0, u"Gate")};
  wvtools::WriteModuleInfo(writer, adsr);
  writer.WriteReference(first);
  writer.set_always_big_tags(true);
  writer.WriteReference(first);
  writer.WriteNull();
  return writer.TakeBytes();
}

const wv::ClassRegistry& Classes() {
  static wv::ClassRegistry classes;
  static const bool once = (RegisterEngineClasses(classes), true);
  (void)once;
  return classes;
}

TEST(DesignDump, ListsObjectsInReadingOrderIndentedByLevel) {
  const auto result = wvtools::DumpDesign(Fixture());
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.listing,
            "Module_Info id=\"Delay\"\n"
            "  InterfaceObject\n"
            "  InterfaceObject\n"
            "Module_Info id=\"ADSR\"\n"
            "  InterfaceObject\n");
}

// A patch manager as the design stores it: its fields, then its parameters, one of them owned by
// a module met first inside the manager.
TEST(DesignDump, ListsAPatchManagerWithItsParameters) {
  wvtools::DesignWriter writer;
  const int version = 114500;
  wvtools::PatchManagerRecord manager;
  manager.current_patch = 2;
  manager.names = {{0, u"Init"}};
  wvtools::PatchParameterRecord cutoff;
  cutoff.type_id = 6;
  cutoff.handle = 500;
  cutoff.name = u"Cutoff";
  cutoff.owner = [&writer] {
    wvtools::WriteModule(writer, version,
                         [&writer] { wvtools::WriteDocObPart(writer, version, nullptr, 900); }, {},
                         {u"Osc"});
  };
  cutoff.values = {{0, 0, 0xC0, 0x3F}};  // 1.5
  wvtools::PatchParameterRecord program;
  program.type_id = 25;
  program.handle = 501;
  program.name = u"Program";
  program.host_control = u"Program";
  program.voice_count = 0;
  manager.parameters = {cutoff, program};
  wvtools::WritePatchManager(writer, version, manager);
  const auto result = wvtools::DumpDesign(writer.TakeBytes());
  EXPECT_TRUE(result.ok) << result.cause;
  EXPECT_EQ(result.listing,
            "CPatchManager patch=2 channel=-1 mode=768 names=1 parameters=2\n"
            "  parameter type=6 handle=500 name=\"Cutoff\" owner=\"Osc\" id=0 voices=1 "
            "programs=1\n"
            "  parameter type=-1 handle=501 name=\"Program\" host=\"Program\" id=0 voices=1 "
            "programs=1\n"
            "  CUG title=\"Osc\" plugs=0\n");
}

// Older-interface modules: the module id older designs store in the object, and CPlugin2's panel
// rectangle; read without loading any library.
TEST(DesignDump, ListsOlderInterfaceModules) {
  struct Case {
    int version;
    bool panel;
    const char* line;
  };
  const Case cases[] = {
      {110000, false, "CPlugin title=\"Gain\" plugs=0 module=\"WvTest Gain\"\n"},
      {110000, true, "CPlugin2 title=\"Gain\" plugs=0 module=\"WvTest Gain\" panel=1,2,3,4\n"},
      {111000, true, "CPlugin2 title=\"Gain\" plugs=0 module=\"\" panel=1,2,3,4\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    wvtools::DesignWriter writer;
    wvtools::PluginRecord record;
    record.module.title = u"Gain";
    record.module_id = u"WvTest Gain";
    record.panel = c.panel;
    const std::int32_t rect[4] = {1, 2, 3, 4};
    std::copy(rect, rect + 4, record.module.panel_rect);
    wvtools::WritePlugin(
        writer, c.version, [&] { wvtools::WriteDocObPart(writer, c.version, nullptr, 3); }, {},
        record);
    writer.WriteNull();
    FileVersionScope scope(c.version);
    const auto result = wvtools::DumpDesign(writer.TakeBytes());
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.listing, c.line);
  }
}

// A "VST Plugin" at every stored version: its stored name, id, counts and rectangle, read
// without loading any plug-in (the name is that of a real one, which is not loaded).
TEST(DesignDump, ListsAVstPluginAtEveryVersion) {
  struct Case {
    int version;
    const char* line;
  };
  const Case cases[] = {
      {38,
       "Ctl_VST_Plugin title=\"\" plugs=0 plugin=\"Kars-vst.so\" id=0x000000 chunks "
       "parameters=3 programs=2 program=1 panel=0,0,0,0\n"},
      {55,
       "Ctl_VST_Plugin title=\"Kars\" plugs=0 plugin=\"Kars-vst.so\" id=0x444B7273 chunks "
       "parameters=3 programs=2 program=1 panel=0,0,0,0\n"},
      {111000,
       "Ctl_VST_Plugin title=\"Kars\" plugs=0 plugin=\"Kars-vst.so\" id=0x444B7273 "
       "chunks parameters=3 programs=2 program=1 panel=1,2,3,4\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    wvtools::DesignWriter writer;
    wvtools::VstPluginRecord record;
    record.module.title = u"Kars";
    record.file_name = u"Kars-vst.so";
    record.unique_id = 0x444B7273;
    record.uses_chunks = true;
    record.parameter_count = 3;
    record.program_count = 2;
    record.current_program = 1;
    record.bank_chunk = {1, 2, 3};
    record.programs = {{u"a", {}, {4}}, {u"b", {}, {}}};
    record.controller_ids = {-1, 0x02000001};
    const std::int32_t rect[4] = {1, 2, 3, 4};
    std::copy(rect, rect + 4, record.panel_rect);
    wvtools::WriteVstPlugin(
        writer, c.version, [&] { wvtools::WriteDocObPart(writer, c.version, nullptr, 3); }, {},
        record);
    writer.WriteNull();
    FileVersionScope scope(c.version);  // a lone run of objects reads at the version in force
    const auto result = wvtools::DumpDesign(writer.TakeBytes());
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.listing, c.line);
  }
}

// A whole design: the header line first, then the tree; the same design scrambled reads the same.
TEST(DesignDump, PrintsTheDocumentHeaderOfPlainAndScrambledDesigns) {
  wvtools::DesignWriter writer;
  wvtools::DocumentHeaderRecord header;
  header.title = u"Dumped";
  header.embedded_files = {{u"C:\\kick.wav", {1, 2, 3}}};
  wvtools::WriteDocumentHeader(writer, header);
  wvtools::ContainerFields top;
  top.module.title = u"Top";
  wvtools::WriteContainer(
      writer, header.version, [&] { wvtools::WriteDocObPart(writer, header.version, {}, 1); }, {},
      top);
  writer.WriteNull();
  auto bytes = writer.TakeBytes();
  const wvtools::DumpResult plain = wvtools::DumpDesign(bytes);
  ASSERT_TRUE(plain.ok) << plain.error;
  EXPECT_EQ(plain.listing.rfind("document version=114500 title=\"Dumped\" id=\"WvTs\" programs=16 "
                                "panel=400x300 flags=0x1 mono=1 vendor=\"Wavoric\" "
                                "product=\"Test Synth\" embedded=1 skins=0\n"
                                "imbedded_file name=\"C:\\kick.wav\" bytes=3\n"
                                "CContainer",
                                0),
            0u)
      << plain.listing;
  wv::ScrambleDesign(bytes);
  const wvtools::DumpResult scrambled = wvtools::DumpDesign(bytes);
  ASSERT_TRUE(scrambled.ok) << scrambled.error;
  EXPECT_EQ(scrambled.listing, "scrambled\n" + plain.listing);
}

// A design's texts are listed escaped as messages are: escape sequences and bells in its title,
// vendor, product, an embedded file's name and a container's title, and a line feed that would
// write a line of its own, never reach the terminal (a design once put 15 ESC and 5 BEL bytes on
// it).
TEST(DesignDump, ListsTheDesignsTextsEscaped) {
  wvtools::DesignWriter writer;
  wvtools::DocumentHeaderRecord header;
  header.title =
      u"\x1b]0;owned\x07"
      u"Dumped";
  header.vendor = u"\x1b[2J\x1b[31mVendor\x07";
  header.product = u"Product\nCContainer forged\u2028";
  header.embedded_files = {{u"C:\\kick\r\x1b[2K.wav", {1, 2, 3}}};
  wvtools::WriteDocumentHeader(writer, header);
  wvtools::ContainerFields top;
  top.module.title = u"Top\x07\x07\x07\nimbedded_file";
  wvtools::WriteContainer(
      writer, header.version, [&] { wvtools::WriteDocObPart(writer, header.version, {}, 1); }, {},
      top);
  writer.WriteNull();
  const wvtools::DumpResult dumped = wvtools::DumpDesign(writer.TakeBytes());
  ASSERT_TRUE(dumped.ok) << dumped.error;
  EXPECT_EQ(dumped.listing.rfind(
                "document version=114500 title=\"%1B]0;owned%07Dumped\" id=\"WvTs\" programs=16 "
                "panel=400x300 flags=0x1 mono=1 vendor=\"%1B[2J%1B[31mVendor%07\" "
                "product=\"Product%0ACContainer forged%E2%80%A8\" embedded=1 skins=0\n"
                "imbedded_file name=\"C:\\kick%0D%1B[2K.wav\" bytes=3\n"
                "CContainer title=\"Top%07%07%07%0Aimbedded_file\"",
                0),
            0u)
      << dumped.listing;
  for (const char c : dumped.listing) {
    const auto byte = static_cast<unsigned char>(c);
    ASSERT_TRUE(c == '\n' || (byte >= 0x20 && byte != 0x7F)) << "a control byte in the listing";
  }
}

TEST(DesignFixture, EveryCutFailsWithAnArchiveError) {
  const auto bytes = Fixture();
  {
    ModuleDatabase db;
    wv::Archive ar(bytes, Classes());
    db.LoadFromArchive(ar);
    EXPECT_EQ(db.ModuleCount(), 2u);
  }
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    const std::span<const std::uint8_t> prefix(bytes.data(), cut);
    ModuleDatabase db;
    wv::Archive ar(prefix, Classes());
    try {
      db.LoadFromArchive(ar);
      ADD_FAILURE() << "no error at cut " << cut;
    } catch (const wv::ArchiveError& e) {
      EXPECT_EQ(e.cause(), wv::kArchiveEndOfFile) << "cut " << cut;
    }
    const auto dumped = wvtools::DumpDesign(prefix);
    // The dump stops quietly only where a whole object ended; inside one it reports the error.
    if (dumped.ok) {
      EXPECT_EQ(dumped.offset, cut);
    }
  }
}

TEST(DesignDumpTool, PrintsTheListingAndFailsOnBadFiles) {
  const char* binary_dir = std::getenv("WAVORIC_BINARY_DIR");
  if (binary_dir == nullptr) GTEST_SKIP() << "WAVORIC_BINARY_DIR is set only under CTest";
  const std::string tool = std::string(binary_dir) + "/tools/design-dump";
  // Named per process: other test runs on the machine use the same folder.
  const std::string file =
      ::testing::TempDir() + "design_dump_fixture_" + std::to_string(::getpid()) + ".bin";
  const auto whole = Fixture();
  auto run = [&](const std::vector<std::uint8_t>& bytes, std::string* out) {
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    FILE* pipe = popen((tool + " " + file + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return -1;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) *out += buffer;
    return pclose(pipe);
  };
  std::string out;
  EXPECT_EQ(run(whole, &out), 0) << out;
  EXPECT_NE(out.find("Module_Info id=\"ADSR\""), std::string::npos);

  auto trailing = whole;
  trailing.insert(trailing.end(), {0x01, 0x00, 0x00});
  // A Standard MIDI File's first bytes ("MThd", then a header length of 6) and a document of a
  // file version newer than this reads.
  const std::vector<std::uint8_t> midi = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96};
  const std::vector<std::uint8_t> newer = {0x40, 0x0D, 0x03, 0x00, 0, 0, 0, 0};  // 200000
  struct Case {
    std::vector<std::uint8_t> bytes;
    const char* says;
  };
  const std::vector<Case> cases = {
      {{}, "empty file"},
      {std::vector<std::uint8_t>(whole.begin(), whole.begin() + whole.size() / 2),
       "archive error 3 (end of file)"},
      {trailing, "3 bytes left after the objects"},
      {midi, ": not a design file\n"},
      {newer, ": a design of a newer release (file version 200000)\n"},
  };
  for (const Case& c : cases) {
    std::string text;
    EXPECT_NE(run(c.bytes, &text), 0) << c.says;
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
  }
  // A --version that is not a number is refused, not read as 0.
  std::string refused;
  FILE* pipe = popen((tool + " --skins --version abc " + file + " 2>&1").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) refused += buffer;
  EXPECT_NE(pclose(pipe), 0);
  EXPECT_EQ(refused, "design-dump: bad --version abc (a file version, 0 or more)\n");
  std::remove(file.c_str());
}

}  // namespace

}  // namespace design_tools_test
