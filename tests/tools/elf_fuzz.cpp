// libFuzzer target for the ELF reader and the packer's ELF editing (built by scripts/fuzz, not by
// CMake). Every input is read as a plug-in file; when it is one the packer accepts, the design
// section is added and then removed again, and each output must read back with its design intact
// (or without one).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "platform/system/design_resource.h"
#include "platform/system/elf_file.h"
#include "tools/pack/elf_edit.h"

namespace {

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "elf_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  wv::ElfMemorySource source(bytes);
  wv::ElfFile elf;
  if (!elf.Read(source, nullptr)) return 0;
  std::vector<std::uint8_t> section;
  if (auto index = elf.FindSection(wv::kDesignSectionName)) {
    Check(elf.ReadSection(source, *index, section), "the found section reads");
    wv::UnscrambleDesign(section);
  }

  const std::vector<std::uint8_t> design = {1, 2, 3, 4, 5, 6, 7};
  std::vector<std::uint8_t> added;
  if (!wvtools::EmbedDesignSection(bytes, &design, added, nullptr)) return 0;
  wv::ElfMemorySource added_source(added);
  wv::ElfFile with;
  std::string why;
  Check(with.Read(added_source, &why), ("the packed file reads: " + why).c_str());
  const auto index = with.FindSection(wv::kDesignSectionName);
  Check(index.has_value(), "the packed file holds the design");
  Check(with.ReadSection(added_source, *index, section) && section == design,
        "the packed design reads back");

  std::vector<std::uint8_t> removed;
  Check(wvtools::EmbedDesignSection(added, nullptr, removed, &why),
        ("the packed file repacks: " + why).c_str());
  wv::ElfMemorySource removed_source(removed);
  wv::ElfFile without;
  Check(without.Read(removed_source, &why), ("the unpacked file reads: " + why).c_str());
  Check(!without.FindSection(wv::kDesignSectionName).has_value(), "the design is gone");
  return 0;
}
