// wavoric-pack on a real library: the resource probe, built as the plug-in is built, is packed
// with a design, stripped, given a .dat file, and loaded to find its design as the plug-in does.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/module_registry.h"
#include "platform/system/design_resource.h"
#include "platform/system/elf_file.h"
#include "tests/support/run_program.h"
#include "tests/tools/tool_run.h"
#include "tools/design_writer/design_writer.h"
#include "tools/designs/designs.h"
#include "tools/designs/graph_writer.h"
#include "tools/pack/elf_edit.h"

extern "C" const char* wavoric_probe_anchor_file();

namespace pack_test {
namespace {

namespace fs = std::filesystem;

std::string BuildDir() {
  const char* dir = std::getenv("WAVORIC_BINARY_DIR");
  return dir ? dir : ".";
}

std::vector<std::uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// A whole design (the document header and an empty top container), titled `name`.
std::vector<std::uint8_t> Design(const std::u16string& name) {
  wvtools::DesignWriter writer;
  wvtools::DocumentHeaderRecord header;
  header.title = name;
  wvtools::WriteDocumentHeader(writer, header);
  wvtools::ContainerFields top;
  top.module.title = name;
  wvtools::WriteContainer(
      writer, header.version, [&] { wvtools::WriteDocObPart(writer, header.version, {}, 1); }, {},
      top);
  writer.WriteNull();
  return writer.TakeBytes();
}

// Output of a shell command (stderr included); empty when it cannot run.
std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    pclose(pipe);
  }
  return out;
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class PackTool : public testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        fs::temp_directory_path() / ("wavoric_pack_test_" + std::to_string(::getpid()) + "_" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    probe_ = BuildDir() + "/tests/tools/libwavoric_resource_probe.so";
    if (!fs::exists(probe_)) GTEST_SKIP() << "the resource probe is built with the tests";
  }
  void TearDown() override {
    for (void* handle : handles_) ::dlclose(handle);
    fs::remove_all(dir_);
  }

  wvtest::ToolResult RunPack(std::vector<std::string> args) const {
    args.insert(args.begin(), BuildDir() + "/tools/wavoric-pack");
    return wvtest::RunTool(std::move(args), dir_);
  }

  struct Found {
    long result = 0;  // design size, or -1 when none was found
    std::vector<std::uint8_t> design;
    std::string message;
    std::string path;
  };

  // Loads a library copy and asks it for its design as the plug-in asks.
  Found Load(const fs::path& library) {
    Found found;
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(handle, nullptr) << ::dlerror();
    if (handle == nullptr) return found;
    handles_.push_back(handle);
    using Entry = long (*)(unsigned char*, long, char*, long, char*, long);
    auto entry = reinterpret_cast<Entry>(::dlsym(handle, "wavoric_probe_load_design"));
    EXPECT_NE(entry, nullptr);
    if (entry == nullptr) return found;
    std::vector<unsigned char> design(1 << 20);
    char message[1024] = {};
    char path[4096] = {};
    found.result = entry(design.data(), static_cast<long>(design.size()), message, sizeof message,
                         path, sizeof path);
    if (found.result > 0) found.design.assign(design.begin(), design.begin() + found.result);
    found.message = message;
    found.path = path;
    return found;
  }

  fs::path Folder(const std::string& name) const {
    fs::create_directories(dir_ / name);
    return dir_ / name;
  }

  fs::path dir_;
  std::string probe_;
  std::vector<void*> handles_;
};

TEST_F(PackTool, TheSectionIsFoundAlsoAfterStripAndAPackReplacesIt) {
  const auto design = Design(u"First");
  WriteFile(dir_ / "design.bin", design);
  const fs::path packed = Folder("a") / "synth.so";
  const wvtest::ToolResult run =
      RunPack({probe_, (dir_ / "design.bin").string(), "-o", packed.string()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");

  const std::string sections = Shell("readelf -S -W " + packed.string());
  EXPECT_EQ(Count(sections, ".rsrc.WV1.165"), 1) << sections;
  EXPECT_EQ(sections.find("Warning"), std::string::npos) << sections;

  const Found found = Load(packed);
  EXPECT_EQ(found.path, fs::canonical(packed).string());
  EXPECT_EQ(found.design, design);
  EXPECT_EQ(found.message, "");

  // strip rewrites the file and keeps sections it does not know.
  const fs::path stripped = Folder("b") / "synth.so";
  const std::string strip = Shell("strip -o " + stripped.string() + " " + packed.string());
  ASSERT_TRUE(fs::exists(stripped)) << strip;
  EXPECT_EQ(Load(stripped).design, design);

  // Packing a packed library replaces its design; the section stays one.
  const auto second = Design(u"Second design, longer than the first");
  WriteFile(dir_ / "second.bin", second);
  const fs::path repacked = Folder("c") / "synth.so";
  ASSERT_EQ(RunPack({stripped.string(), (dir_ / "second.bin").string(), "-o", repacked.string()})
                .exit_code,
            0);
  EXPECT_EQ(Count(Shell("readelf -S -W " + repacked.string()), ".rsrc.WV1.165"), 1);
  EXPECT_EQ(Load(repacked).design, second);
}

// The plug-ins a design names that this machine lacks are named as it packs, each once (in any
// case), escaped as a message, and the output is written all the same: a plug-in found in a folder
// of the VST path or embedded in the design is not named; a Windows one always is.
TEST_F(PackTool, NamesTheDesignsMissingPluginsAndPacksAllTheSame) {
  const fs::path plugins = Folder("plugins");
  WriteFile(plugins / "Found.so", {0x7F, 'E', 'L', 'F'});
  wvdesigns::RegisterDesignModules();
  wvdesigns::GraphWriter g;
  g.BoundaryPin(u"Left", DR_OUT, DT_AUDIO);
  for (const char16_t* name : {u"Gone.so", u"Found.so", u"GONE.SO", u"lf\nwavoric: forged.so",
                               u"Embedded.so", u"Windows.dll"}) {
    wvtools::VstPluginRecord record;
    record.file_name = name;
    g.AddVstPlugin(u"Plugin", record);
  }
  wvtools::DocumentHeaderRecord header;
  header.program_count = 1;
  header.embedded_files = {{u"C:\\plugins\\embedded.so", {1, 2, 3}}};
  WriteFile(dir_ / "design.bin", g.Finish(header, {u"Init"}));
  const fs::path packed = Folder("out") / "synth.so";
  ::setenv("VST_PATH", plugins.c_str(), 1);
  const wvtest::ToolResult run =
      RunPack({probe_, (dir_ / "design.bin").string(), "-o", packed.string()});
  ::unsetenv("VST_PATH");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(fs::exists(packed));
  const std::string prefix = "wavoric-pack: " + (dir_ / "design.bin").string() + ": VST Plugin ";
  const std::string missing =
      " is not on this machine: it is neither among the design's files nor in " + plugins.string() +
      " (VST_PATH names other folders to search). Its module is silent.\n";
  EXPECT_EQ(run.err, prefix + "Gone.so" + missing + prefix + "lf%0Awavoric: forged.so" + missing +
                         prefix +
                         "Windows.dll is a Windows plug-in and cannot be loaded on this system.\n");
}

TEST_F(PackTool, DatFileBesideTheLibraryAndNeither) {
  const auto design = Design(u"Dat");
  WriteFile(dir_ / "design.bin", design);
  // A template that already carries a design: --dat takes the section out, since it would be
  // read before the .dat file.
  const fs::path with_section = dir_ / "with_section.so";
  ASSERT_EQ(
      RunPack({probe_, (dir_ / "design.bin").string(), "-o", with_section.string()}).exit_code, 0);
  const fs::path library = Folder("d") / "synth.so";
  const wvtest::ToolResult run = RunPack(
      {with_section.string(), (dir_ / "design.bin").string(), "-o", library.string(), "--dat"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const fs::path dat = dir_ / "d" / "synth.dat";
  ASSERT_TRUE(fs::exists(dat));
  auto scrambled = ReadFile(dat);
  EXPECT_NE(scrambled, design);
  wv::UnscrambleDesign(scrambled);
  EXPECT_EQ(scrambled, design);
  EXPECT_EQ(Count(Shell("readelf -S -W " + library.string()), ".rsrc.WV1.165"), 0);
  EXPECT_EQ(Load(library).design, design);

  // Neither: the message names the .dat file where the design was looked for.
  const fs::path bare = Folder("e") / "bare.so";
  fs::copy_file(library, bare);
  const Found none = Load(bare);
  EXPECT_EQ(none.result, -1);
  EXPECT_EQ(none.message, "bare: Can't find plugin resource data. (" +
                              fs::canonical(dir_ / "e").string() + "/bare.dat)");
}

TEST_F(PackTool, KeepsOnlyThePermissionBitsOfTheTemplate) {
  WriteFile(dir_ / "design.bin", Design(u"Mode"));
  const fs::path source = dir_ / "template.so";
  fs::copy_file(probe_, source);
  ASSERT_EQ(::chmod(source.c_str(), 04750), 0);
  for (bool dat : {false, true}) {
    const fs::path out = Folder(dat ? "dat" : "section") / "synth.so";
    std::vector<std::string> args = {source.string(), (dir_ / "design.bin").string(), "-o",
                                     out.string()};
    if (dat) args.push_back("--dat");
    ASSERT_EQ(RunPack(args).exit_code, 0);
    struct stat status {};
    ASSERT_EQ(::stat(out.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0750u);
    if (dat) {
      ASSERT_EQ(::stat((out.parent_path() / "synth.dat").c_str(), &status), 0);
      EXPECT_EQ(status.st_mode & 07777, 0640u);
    }
    // Nothing but the output is left in its folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(out.parent_path()), fs::directory_iterator()),
              dat ? 2 : 1);
  }
}

TEST_F(PackTool, OneErrorLineForBadInputAndUsageForABadCommandLine) {
  const auto design = Design(u"Err");
  WriteFile(dir_ / "design.bin", design);
  WriteFile(dir_ / "short.bin", {design.begin(), design.begin() + design.size() / 2});
  WriteFile(dir_ / "empty.bin", {});
  WriteFile(dir_ / "song.mid", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96});
  auto trailing = design;
  trailing.insert(trailing.end(), {0x01, 0x00, 0x00});
  WriteFile(dir_ / "trailing.bin", trailing);
  WriteFile(dir_ / "text.so", {'h', 'e', 'l', 'l', 'o'});
  auto other_machine = ReadFile(probe_);
  other_machine[18] = 183;  // e_machine: AArch64
  WriteFile(dir_ / "arm.so", other_machine);
  const std::string good = (dir_ / "design.bin").string();
  const std::string out = (dir_ / "out.so").string();
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    const char* says;
  };
  const std::vector<Case> cases = {
      {{(dir_ / "text.so").string(), good, "-o", out}, 1, "not an x86-64 ELF shared object"},
      {{(dir_ / "arm.so").string(), good, "-o", out}, 1, "not an x86-64 ELF shared object"},
      {{(dir_ / "missing.so").string(), good, "-o", out}, 1, "missing.so: cannot open"},
      {{probe_, (dir_ / "missing.bin").string(), "-o", out}, 1, "missing.bin: cannot open"},
      {{probe_, (dir_ / "short.bin").string(), "-o", out}, 1, "the design does not load"},
      {{probe_, (dir_ / "empty.bin").string(), "-o", out}, 1, "the design does not load: empty"},
      {{probe_, (dir_ / "song.mid").string(), "-o", out}, 1, "song.mid: not a design file"},
      {{probe_, (dir_ / "trailing.bin").string(), "-o", out},
       1,
       "the design does not load: 3 bytes left after the objects"},
      {{probe_, good, "-o", (dir_ / "no/such/folder/x.so").string()}, 1, "cannot create"},
      {{probe_, good}, 2, "usage: wavoric-pack"},
      {{probe_, good, "-o"}, 2, "usage: wavoric-pack"},
      {{probe_, good, "-o", out, "--section"}, 2, "usage: wavoric-pack"},
      {{probe_, good, good, "-o", out}, 2, "usage: wavoric-pack"},
  };
  for (const Case& c : cases) {
    const wvtest::ToolResult run = RunPack(c.args);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.says;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(Count(run.err, "\n"), 1) << run.err;
    EXPECT_FALSE(fs::exists(out)) << c.says;
  }
}

// A template with two sections named ".rsrc.WV1.165" (the second named by pointing its name at
// the design's), or with one that has no bytes in the file, is refused with a line saying so, for
// a section and for a .dat file alike: the packer would write the design into one and carry the
// other on. A FIFO given as the
// template or the design is refused at once, not waited on (the tool runs in a process of its
// own, killed after half a minute).
TEST_F(PackTool, RefusesTwoDesignSectionsAndAFifo) {
  WriteFile(dir_ / "design.bin", Design(u"Two"));
  const fs::path packed = dir_ / "packed.so";
  ASSERT_EQ(RunPack({probe_, (dir_ / "design.bin").string(), "-o", packed.string()}).exit_code, 0);
  auto two = ReadFile(packed);
  wv::ElfMemorySource source(two);
  wv::ElfFile elf;
  ASSERT_TRUE(elf.Read(source, nullptr));
  const auto design = elf.FindSection(wv::kDesignSectionName);
  ASSERT_TRUE(design.has_value());
  std::size_t other = 0;
  for (std::size_t i = 1; i < elf.Sections().size() && other == 0; ++i) {
    const wv::ElfSection& s = elf.Sections()[i];
    if (i != *design && i != elf.Header().names_index && s.HasFileBytes() &&
        (s.flags & wv::kElfSectionAlloc) == 0 && s.size > 0)
      other = i;
  }
  ASSERT_NE(other, 0u);
  const std::uint32_t name = elf.Sections()[*design].name_offset;
  const std::size_t at = elf.Header().sections_offset + other * wv::kElfSectionHeaderSize;
  for (int i = 0; i < 4; ++i) two[at + i] = static_cast<std::uint8_t>(name >> (8 * i));
  WriteFile(dir_ / "two.so", two);
  EXPECT_EQ(Count(Shell("readelf -S -W " + (dir_ / "two.so").string()), ".rsrc.WV1.165"), 2);
  // The one design section made SHT_NOBITS: a design packed in would be a second of the name.
  auto nobits = ReadFile(packed);
  nobits[elf.Header().sections_offset + *design * wv::kElfSectionHeaderSize + 4] =
      static_cast<std::uint8_t>(wv::kElfSectionNobits);
  WriteFile(dir_ / "nobits.so", nobits);
  const std::pair<const char*, const char*> templates[] = {
      {"two.so", ": the template has 2 sections named .rsrc.WV1.165\n"},
      {"nobits.so", ": the template's section named .rsrc.WV1.165 has no bytes in the file\n"}};
  for (const auto& [file, says] : templates) {
    for (const bool dat : {false, true}) {
      std::vector<std::string> args = {(dir_ / file).string(), (dir_ / "design.bin").string(), "-o",
                                       (dir_ / "out.so").string()};
      if (dat) args.push_back("--dat");
      const wvtest::ToolResult run = RunPack(args);
      EXPECT_EQ(run.exit_code, 1) << file << dat;
      EXPECT_EQ(run.err, "wavoric-pack: " + (dir_ / file).string() + says);
      EXPECT_FALSE(fs::exists(dir_ / "out.so"));
    }
  }

  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  const std::vector<std::pair<std::string, std::string>> fifos = {
      {(dir_ / "fifo").string(), (dir_ / "design.bin").string()},
      {probe_, (dir_ / "fifo").string()}};
  for (const auto& [plugin, design_file] : fifos) {
    const fs::path said = dir_ / "said.txt";
    const int exit_code = wvtest::RunProgram(
        {BuildDir() + "/tools/wavoric-pack", plugin, design_file, "-o", (dir_ / "out.so").string()},
        said, {}, std::chrono::seconds(30));
    EXPECT_EQ(exit_code, 1);
    EXPECT_EQ(wvtest::ReadText(said),
              "wavoric-pack: " + (dir_ / "fifo").string() + ": not a regular file\n");
  }
}

// The probe is linked with the plug-in's options: its own call of a function of default
// visibility stays inside it, although the test executable exports a function of that name. The
// probe linked without them is answered by the executable's copy, so dladdr would name the host.
TEST_F(PackTool, APluginLinkedWithItsOptionsIsNeverAnsweredByTheHost) {
  const std::string exported = BuildDir() + "/tests/tools/libwavoric_resource_probe_exported.so";
  using Seen = const char* (*)();
  const std::string host = wavoric_probe_anchor_file();
  for (const std::string& library : {probe_, exported}) {
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    handles_.push_back(handle);
    auto seen = reinterpret_cast<Seen>(::dlsym(handle, "wavoric_probe_anchor_seen"));
    ASSERT_NE(seen, nullptr);
    if (library == probe_) {
      EXPECT_EQ(fs::canonical(seen()), fs::canonical(library));
    } else {
      EXPECT_EQ(std::string(seen()), host);
    }
  }
}

// The packed section is the last one before a new section table; a template's non-loaded
// sections are laid out again and still read back whole.
TEST(ElfEdit, AddsReplacesAndRemovesTheDesignSection) {
  const std::string probe = BuildDir() + "/tests/tools/libwavoric_resource_probe.so";
  if (!fs::exists(probe)) GTEST_SKIP() << "the resource probe is built with the tests";
  const auto original = ReadFile(probe);
  wv::ElfFile before;
  wv::ElfMemorySource original_source(original);
  ASSERT_TRUE(before.Read(original_source, nullptr));
  std::vector<std::uint8_t> payload(1000);
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 7);

  std::vector<std::uint8_t> added, removed;
  std::string error;
  ASSERT_TRUE(wvtools::EmbedDesignSection(original, &payload, added, &error)) << error;
  ASSERT_TRUE(wvtools::EmbedDesignSection(added, nullptr, removed, &error)) << error;
  wv::ElfMemorySource added_source(added), removed_source(removed);
  wv::ElfFile with, without;
  ASSERT_TRUE(with.Read(added_source, &error)) << error;
  ASSERT_TRUE(without.Read(removed_source, &error)) << error;
  const auto index = with.FindSection(wv::kDesignSectionName);
  ASSERT_TRUE(index.has_value());
  std::vector<std::uint8_t> read;
  ASSERT_TRUE(with.ReadSection(added_source, *index, read));
  EXPECT_EQ(read, payload);
  EXPECT_FALSE(without.FindSection(wv::kDesignSectionName).has_value());
  EXPECT_EQ(without.Sections().size(), before.Sections().size());
  // Every section of the template reads back the same from both outputs.
  for (std::size_t i = 1; i < before.Sections().size(); ++i) {
    std::vector<std::uint8_t> a, b, c;
    if (!before.Sections()[i].HasFileBytes()) continue;
    ASSERT_TRUE(before.ReadSection(original_source, i, a));
    ASSERT_TRUE(with.ReadSection(added_source, i, b));
    ASSERT_TRUE(without.ReadSection(removed_source, i, c));
    if (i == before.Header().names_index) continue;  // one name longer in `with`
    EXPECT_EQ(a, b) << before.Sections()[i].name;
    EXPECT_EQ(a, c) << before.Sections()[i].name;
    EXPECT_EQ(with.Sections()[i].name, before.Sections()[i].name);
  }
}

// Templates the packer must not misread: a section name outside the name table (an appended
// name would become its name too) is refused; the reserved first entry is written empty whatever
// it held, so the output always reads back.
TEST(ElfEdit, RefusesStrayNamesAndClearsTheReservedEntry) {
  const std::string probe = BuildDir() + "/tests/tools/libwavoric_resource_probe.so";
  if (!fs::exists(probe)) GTEST_SKIP() << "the resource probe is built with the tests";
  const auto original = ReadFile(probe);
  wv::ElfMemorySource source(original);
  wv::ElfFile elf;
  ASSERT_TRUE(elf.Read(source, nullptr));
  const std::size_t table = elf.Header().sections_offset;
  const auto names_size = static_cast<std::uint32_t>(elf.Sections()[elf.Header().names_index].size);
  auto put = [](std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  const std::vector<std::uint8_t> design = {1, 2, 3};
  std::vector<std::uint8_t> out;
  std::string error;

  auto stray = original;
  put(stray, table + 1 * wv::kElfSectionHeaderSize, names_size, 4);  // section 1's name offset
  EXPECT_FALSE(wvtools::EmbedDesignSection(stray, &design, out, &error));
  EXPECT_EQ(error, "a section name lies outside the section-name table");

  auto reserved = original;
  put(reserved, table + 24, original.size() * 2, 8);  // entry 0: an offset past the end
  put(reserved, table + 32, 100, 8);
  ASSERT_TRUE(wvtools::EmbedDesignSection(reserved, &design, out, &error)) << error;
  wv::ElfMemorySource out_source(out);
  wv::ElfFile packed;
  ASSERT_TRUE(packed.Read(out_source, &error)) << error;
  EXPECT_EQ(packed.Sections()[0].offset, 0u);
  EXPECT_EQ(packed.Sections()[0].size, 0u);
}

}  // namespace
}  // namespace pack_test
