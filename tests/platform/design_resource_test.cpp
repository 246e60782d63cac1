#include "platform/system/design_resource.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "document/file_version.h"
#include "platform/system/elf_file.h"
#include "tests/support/capture_notifier.h"

namespace design_resource_test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

TEST(Scramble, PinsTheWalkAndTheKey) {
  // Visited: 0 (scrambled 0x6B is odd: step 3), 3 (0x68: step 1), 4.
  Bytes bytes = {0x00, 0x01, 0x02, 0x03, 0x04};
  wv::ScrambleDesign(bytes);
  EXPECT_EQ(bytes, (Bytes{0x6B, 0x01, 0x02, 0x68, 0x6F}));
  wv::UnscrambleDesign(bytes);
  EXPECT_EQ(bytes, (Bytes{0x00, 0x01, 0x02, 0x03, 0x04}));
}

TEST(Scramble, RoundTripsOnRandomBuffers) {
  std::mt19937 random(165);
  for (std::size_t size : {0u, 1u, 2u, 3u, 4u, 7u, 64u, 1000u, 65537u}) {
    for (int round = 0; round < 20; ++round) {
      Bytes plain(size);
      for (auto& b : plain) b = static_cast<std::uint8_t>(random());
      Bytes bytes = plain;
      wv::ScrambleDesign(bytes);
      if (size > 0) {
        EXPECT_NE(bytes[0], plain[0]);
      }
      wv::UnscrambleDesign(bytes);
      EXPECT_EQ(bytes, plain) << size;
    }
  }
}

// A last visited byte whose stored lowest bit is 1 ends the walk: the one or two bytes after it
// stay as stored (and nothing past the buffer is touched; AddressSanitizer watches).
TEST(Scramble, ALastVisitedByteWithItsLowBitSetEndsTheWalk) {
  for (std::size_t tail : {1u, 2u}) {
    Bytes stored = {0x10, 0x21};  // 0x10 steps 1, 0x21 steps 3: the last visited byte
    for (std::size_t i = 0; i < tail; ++i) stored.push_back(static_cast<std::uint8_t>(0xA0 + i));
    std::vector<std::uint8_t> heap(stored);  // exactly sized
    wv::UnscrambleDesign(heap);
    EXPECT_EQ(heap[0], 0x10 ^ wv::kDesignScrambleKey);
    EXPECT_EQ(heap[1], 0x21 ^ wv::kDesignScrambleKey);
    for (std::size_t i = 0; i < tail; ++i) EXPECT_EQ(heap[2 + i], stored[2 + i]);
    wv::ScrambleDesign(heap);
    EXPECT_EQ(heap, stored);
  }
}

// A small ELF file: a null section, the named sections given, and the name table last.
struct SectionSpec {
  std::string name;
  Bytes bytes;
  std::uint32_t type = wv::kElfSectionProgbits;
};

Bytes MakeElf(const std::vector<SectionSpec>& specs, std::string names_table_name = ".shstrtab") {
  Bytes names = {0};
  std::vector<std::uint32_t> name_offsets;
  for (const auto& spec : specs) {
    name_offsets.push_back(static_cast<std::uint32_t>(names.size()));
    names.insert(names.end(), spec.name.begin(), spec.name.end());
    names.push_back(0);
  }
  const auto names_name = static_cast<std::uint32_t>(names.size());
  names.insert(names.end(), names_table_name.begin(), names_table_name.end());
  names.push_back(0);

  Bytes file(wv::kElfHeaderSize);
  std::vector<wv::ElfSection> sections(1);
  for (std::size_t i = 0; i < specs.size(); ++i) {
    wv::ElfSection s;
    s.name_offset = name_offsets[i];
    s.type = specs[i].type;
    s.offset = file.size();
    s.size = specs[i].bytes.size();
    s.align = 1;
    if (specs[i].type != wv::kElfSectionNobits)
      file.insert(file.end(), specs[i].bytes.begin(), specs[i].bytes.end());
    sections.push_back(s);
  }
  wv::ElfSection table;
  table.name_offset = names_name;
  table.type = wv::kElfSectionStringTable;
  table.offset = file.size();
  table.size = names.size();
  file.insert(file.end(), names.begin(), names.end());
  sections.push_back(table);
  while (file.size() % 8 != 0) file.push_back(0);

  wv::ElfHeader header;
  const std::uint8_t ident[16] = {0x7F, 'E', 'L', 'F', 2, 1, 1};
  std::memcpy(header.ident, ident, sizeof ident);
  header.type = wv::kElfTypeSharedObject;
  header.machine = wv::kElfMachineX86_64;
  header.version = 1;
  header.header_size = wv::kElfHeaderSize;
  header.section_entry_size = wv::kElfSectionHeaderSize;
  header.section_count = static_cast<std::uint16_t>(sections.size());
  header.names_index = static_cast<std::uint16_t>(sections.size() - 1);
  header.sections_offset = file.size();
  for (const auto& s : sections) {
    std::uint8_t entry[wv::kElfSectionHeaderSize];
    wv::ElfFile::EncodeSection(s, entry);
    file.insert(file.end(), entry, entry + sizeof entry);
  }
  wv::ElfFile::EncodeHeader(header, std::span<std::uint8_t, wv::kElfHeaderSize>(file.data(), 64));
  return file;
}

void Put64(Bytes& file, std::size_t at, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) file[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The design section's bytes, or nullopt when the reader refuses the file or finds none.
std::optional<Bytes> FindDesign(const Bytes& file) {
  wv::ElfMemorySource source(file);
  wv::ElfFile elf;
  if (!elf.Read(source, nullptr)) return std::nullopt;
  const auto index = elf.FindSection(wv::kDesignSectionName);
  Bytes bytes;
  if (!index || !elf.ReadSection(source, *index, bytes)) return std::nullopt;
  return bytes;
}

TEST(ElfReader, FindsTheSectionAndRefusesWhatLiesOutsideTheFile) {
  const Bytes design = {1, 2, 3, 4, 5};
  const Bytes good = MakeElf({{".text", {9, 9}}, {".rsrc.WV1.165", design}});
  EXPECT_EQ(FindDesign(good), design);
  // Found, and empty, wherever an empty section claims to lie.
  Bytes empty = MakeElf({{".rsrc.WV1.165", {}}});
  EXPECT_EQ(FindDesign(empty), Bytes{});
  {
    wv::ElfMemorySource empty_source(empty);
    wv::ElfFile empty_elf;
    ASSERT_TRUE(empty_elf.Read(empty_source, nullptr));
    Put64(empty, empty_elf.Header().sections_offset + wv::kElfSectionHeaderSize + 24, 1u << 30);
    EXPECT_EQ(FindDesign(empty), Bytes{});
  }

  // The section header table starts at e_shoff (offset 40 of the header); section 2 is the design.
  wv::ElfMemorySource source(good);
  wv::ElfFile elf;
  ASSERT_TRUE(elf.Read(source, nullptr));
  const std::size_t table = elf.Header().sections_offset;
  const std::size_t design_entry = table + 2 * wv::kElfSectionHeaderSize;
  struct Case {
    const char* what;
    std::size_t at;
    std::uint64_t value;
  };
  const std::vector<Case> refused = {
      {"section offset past the end", design_entry + 24, good.size()},
      {"section size past the end", design_entry + 32, good.size()},
      {"offset plus size wraps", design_entry + 24, ~std::uint64_t{0} - 1},
      {"section table past the end", 40, good.size() - 10},
      {"section table offset wraps", 40, ~std::uint64_t{0} - 63},
  };
  for (const Case& c : refused) {
    Bytes bad = good;
    Put64(bad, c.at, c.value);
    EXPECT_EQ(FindDesign(bad), std::nullopt) << c.what;
  }
  // A section without file bytes, a name table named like the design, and a name offset past the
  // name table are never taken for the design.
  EXPECT_EQ(FindDesign(MakeElf({{".rsrc.WV1.165", design, wv::kElfSectionNobits}})), std::nullopt);
  EXPECT_EQ(FindDesign(MakeElf({{".data", design}}, ".rsrc.WV1.165")), std::nullopt);
  Bytes far_name = good;
  far_name[design_entry] = 0xFF;
  EXPECT_EQ(FindDesign(far_name), std::nullopt);
}

TEST(ElfReader, EveryCutIsRefusedOrReadInsideTheFile) {
  const Bytes good = MakeElf({{".text", {9, 9}}, {".rsrc.WV1.165", {1, 2, 3}}});
  for (std::size_t cut = 0; cut < good.size(); ++cut) {
    const Bytes prefix(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_EQ(FindDesign(prefix), std::nullopt) << cut;
  }
}

class DesignFiles : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("wavoric_design_resource_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Write(const std::string& name, const Bytes& bytes) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }
  fs::path dir_;
};

TEST_F(DesignFiles, TheSectionFirstThenTheDatFileThenAMessage) {
  const Bytes plain = {10, 20, 30, 40, 50, 60};
  Bytes scrambled = plain;
  wv::ScrambleDesign(scrambled);
  Bytes other = {7, 7, 7};
  wv::ScrambleDesign(other);
  const std::string with = Write("with.so", MakeElf({{".rsrc.WV1.165", scrambled}}));
  Write("with.dat", other);
  const std::string without = Write("without.so", MakeElf({{".data", {1}}}));
  Write("without.dat", scrambled);
  const std::string neither = Write("neither.so", {'n', 'o', 't', ' ', 'E', 'L', 'F'});

  Bytes bytes;
  EXPECT_EQ(wv::ReadDesignResource(with, bytes), wv::DesignSource::kSection);
  EXPECT_EQ(bytes, scrambled);
  EXPECT_EQ(wv::ReadDesignResource(without, bytes), wv::DesignSource::kDatFile);
  EXPECT_EQ(bytes, scrambled);

  wvtest::CaptureNotifier notifier;
  Bytes design;
  EXPECT_TRUE(wv::LoadDesignResource(without, design));
  EXPECT_EQ(design, plain);
  EXPECT_FALSE(wv::LoadDesignResource(neither, design));
  EXPECT_TRUE(design.empty());
  ASSERT_EQ(notifier.messages.size(), 1u);
  EXPECT_EQ(notifier.messages[0].text, u"neither: Can't find plugin resource data. (" +
                                           fs::path(dir_ / "neither.dat").u16string() + u")");
  EXPECT_EQ(notifier.messages[0].style, wv::kMbIconWarning);
}

// The bytes this process has read from files so far (the kernel's count).
std::uint64_t BytesReadByThisProcess() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return 0;
}

// A .dat file is judged by its header before the rest is read: 256 MiB of zeros (unscrambled, a
// first int32 that is the version of no release) are refused after their first bytes, at once and
// with one line, while a file whose header starts a design is read whole.
TEST_F(DesignFiles, ADatFileIsJudgedByItsHeaderFirst) {
  // The document's judgement: a first int32 that is the file version of some release.
  const wv::DesignHeaderCheck is_design = [](std::span<const std::uint8_t> header) {
    std::int32_t version = -1;
    if (header.size() >= 4) std::memcpy(&version, header.data(), 4);
    return version >= 0 && version <= kLargestPlausibleFileVersion;
  };
  const std::string zeros = Write("zeros.so", MakeElf({{".data", {1}}}));
  {
    std::ofstream{dir_ / "zeros.dat"};
    fs::resize_file(dir_ / "zeros.dat", std::uintmax_t{256} << 20);
  }
  wvtest::CaptureNotifier notifier;
  Bytes design;
  const std::uint64_t read_before = BytesReadByThisProcess();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(wv::LoadDesignResource(zeros, design, is_design));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(BytesReadByThisProcess() - read_before, std::uint64_t{1} << 20);
  EXPECT_LT(took, std::chrono::milliseconds(100));
  EXPECT_TRUE(design.empty());
  ASSERT_EQ(notifier.messages.size(), 1u);
  EXPECT_EQ(notifier.messages[0].text, u"zeros: Can't find plugin resource data. (" +
                                           fs::path(dir_ / "zeros.dat").u16string() +
                                           u": not a design file)");
  EXPECT_EQ(notifier.messages[0].text.find(u'\n'), std::u16string::npos);

  // A header of this release's designs, then 100 KiB: read whole and unscrambled.
  Bytes plain = {0x44, 0xBF, 0x01, 0x00};  // 114500
  plain.resize(100 * 1024, 0x5A);
  Bytes scrambled = plain;
  wv::ScrambleDesign(scrambled);
  const std::string real = Write("real.so", MakeElf({{".data", {1}}}));
  Write("real.dat", scrambled);
  EXPECT_TRUE(wv::LoadDesignResource(real, design, is_design));
  EXPECT_EQ(design, plain);
  EXPECT_EQ(notifier.messages.size(), 1u);
}

TEST(DesignDatPath, ReplacesOnlyTheFileNamesExtension) {
  EXPECT_EQ(wv::DesignDatPath("/p/synth.so"), "/p/synth.dat");
  EXPECT_EQ(wv::DesignDatPath("/p/synth.v2.so"), "/p/synth.v2.dat");
  EXPECT_EQ(wv::DesignDatPath("/p.d/synth"), "/p.d/synth.dat");
}

TEST(OwnLibraryPath, NamesTheFileHoldingThisCode) {
  EXPECT_EQ(wv::OwnLibraryPath(), fs::canonical("/proc/self/exe").string());
}

}  // namespace
}  // namespace design_resource_test
