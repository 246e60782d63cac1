#include "tools/pack/elf_edit.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/system/design_resource.h"
#include "platform/system/elf_file.h"

namespace wvtools {
namespace elf_edit_cpp {
namespace {

constexpr std::uint64_t kMaxSectionAlign = 1 << 16;
constexpr std::size_t kMaxSectionCount = 0xFF00;  // SHN_LORESERVE: indexes above are reserved

bool Fail(std::string* error, const std::string& why) {
  if (error != nullptr) *error = why;
  return false;
}

void AlignTo(std::vector<std::uint8_t>& out, std::uint64_t align) {
  if (align > 1) out.resize(static_cast<std::size_t>((out.size() + align - 1) / align * align), 0);
}

bool Movable(const wv::ElfSection& s) {
  return s.HasFileBytes() && (s.flags & wv::kElfSectionAlloc) == 0 && s.size > 0;
}

// A template with two sections named as the design's, or one without file bytes, is refused:
// the design would go into one, the other would stay and be carried on by every later packing.
bool OneDesignSectionAtMost(const wv::ElfFile& elf, std::string* error) {
  const std::vector<wv::ElfSection>& sections = elf.Sections();
  int named = 0;
  bool named_has_bytes = false;
  for (std::size_t i = 1; i < sections.size(); ++i) {
    if (i != elf.Header().names_index && sections[i].type != wv::kElfSectionInactive &&
        sections[i].name == wv::kDesignSectionName) {
      ++named;
      named_has_bytes = sections[i].HasFileBytes();
    }
  }
  const std::string name(wv::kDesignSectionName);
  if (named > 1)
    return Fail(error, "the template has " + std::to_string(named) + " sections named " + name);
  if (named == 1 && !named_has_bytes)
    return Fail(error, "the template's section named " + name + " has no bytes in the file");
  return true;
}

// The template read: an x86-64 ELF shared object with section headers and a section-name table.
bool ReadTemplate(const wv::ElfSource& source, wv::ElfFile& elf, std::string* error) {
  std::string why;
  if (!elf.Read(source, &why)) return Fail(error, "not an x86-64 ELF shared object (" + why + ")");
  if (!elf.IsX86_64SharedObject()) return Fail(error, "not an x86-64 ELF shared object");
  if (elf.Sections().empty() || elf.Header().names_index == 0)
    return Fail(error, "the ELF file has no section headers or no section-name table");
  return true;
}

// The template's section headers to write again, the reserved first entry emptied. Refused: a
// section-name table loaded into memory, and sections to lay out again that hold more bytes than
// the file (overlapping ones, which no linker writes, could otherwise multiply the file).
bool TakeSections(const wv::ElfFile& elf, std::size_t template_size,
                  std::vector<wv::ElfSection>& sections, std::string* error) {
  sections = elf.Sections();
  sections[0] = {};  // the reserved first entry names nothing
  if ((sections[elf.Header().names_index].flags & wv::kElfSectionAlloc) != 0)
    return Fail(error, "the section-name table is loaded into memory");
  std::uint64_t moved = 0;
  for (const wv::ElfSection& s : sections) {
    if (Movable(s)) moved += s.size;
  }
  if (moved > template_size) return Fail(error, "sections overlap");
  return true;
}

// The section-name table, ending in a NUL. A name appended to it must name only the design
// section: no other section's name may start past the table's end and run into it.
bool ReadSectionNames(const wv::ElfFile& elf, const wv::ElfSource& source,
                      const std::vector<wv::ElfSection>& sections, std::vector<std::uint8_t>& names,
                      std::string* error) {
  if (!elf.ReadSection(source, elf.Header().names_index, names))
    return Fail(error, "cannot read the section-name table");
  for (const wv::ElfSection& s : sections) {
    if (s.name_offset >= names.size() && s.name_offset != 0)
      return Fail(error, "a section name lies outside the section-name table");
  }
  if (names.empty() || names.back() != 0) names.push_back(0);  // offset 0 is the empty name
  return true;
}

// The end of the loaded part of the file: everything a segment or a loaded section covers, and
// the headers.
std::uint64_t LoadedPartEnd(const wv::ElfFile& elf, const std::vector<wv::ElfSection>& sections) {
  std::uint64_t keep = wv::kElfHeaderSize;
  if (!elf.Segments().empty()) {
    keep = std::max(
        keep, elf.Header().segments_offset + elf.Segments().size() * wv::kElfSegmentHeaderSize);
  }
  for (const wv::ElfSegment& segment : elf.Segments()) {
    if (segment.file_size > 0) keep = std::max(keep, segment.offset + segment.file_size);
  }
  for (const wv::ElfSection& s : sections) {
    if (s.HasFileBytes() && (s.flags & wv::kElfSectionAlloc) != 0 && s.size > 0)
      keep = std::max(keep, s.offset + s.size);
  }
  return keep;
}

// The design section's header: the one already there, or a new last one named in the name table
// (`design` its index); with `scrambled` null, the one there removed (`design` empty).
bool PlaceDesignSection(const wv::ElfFile& elf, const std::vector<std::uint8_t>* scrambled,
                        std::vector<wv::ElfSection>& sections, std::vector<std::uint8_t>& names,
                        std::optional<std::size_t>& design, std::string* error) {
  if (!OneDesignSectionAtMost(elf, error)) return false;
  design = elf.FindSection(wv::kDesignSectionName);
  if (scrambled == nullptr) {
    if (design && *design + 1 == sections.size() && *design != elf.Header().names_index) {
      sections.pop_back();
    } else if (design) {
      sections[*design] = {};  // an inactive entry keeps the indexes of the sections after it
    }
    design.reset();
  } else if (!design) {
    if (sections.size() >= kMaxSectionCount) return Fail(error, "too many sections");
    wv::ElfSection added;
    added.name_offset = static_cast<std::uint32_t>(names.size());
    names.insert(names.end(), wv::kDesignSectionName.begin(), wv::kDesignSectionName.end());
    names.push_back(0);
    sections.push_back(added);
    design = sections.size() - 1;
  }
  if (names.size() > 0xFFFFFFFFu) return Fail(error, "the section-name table is too large");
  if (design) {
    wv::ElfSection& s = sections[*design];
    s.type = wv::kElfSectionProgbits;
    s.flags = 0;
    s.addr = 0;
    s.size = scrambled->size();
    s.link = 0;
    s.info = 0;
    s.align = 1;
    s.entry_size = 0;
  }
  return true;
}

// Appends every section that is not loaded (but the design's, `design_index`) to `out` at its
// alignment, the name table from `names`, the others from the template, and sets its offset.
// Refused: an alignment that is no power of two or above kMaxSectionAlign, and gaps that make the
// file larger than room for the moved sections, the design and modest gaps.
bool LayOutUnloadedSections(std::span<const std::uint8_t> template_bytes,
                            const std::vector<std::uint8_t>& names, std::size_t names_index,
                            std::size_t design_index, std::vector<wv::ElfSection>& sections,
                            std::vector<std::uint8_t>& out, std::string* error) {
  const std::uint64_t limit = 2 * std::uint64_t{template_bytes.size()} + (1 << 20);
  for (std::size_t i = 1; i < sections.size(); ++i) {
    wv::ElfSection& s = sections[i];
    if (i == design_index) continue;
    if (i == names_index) s.size = names.size();
    if (!Movable(s)) continue;
    const std::uint64_t align = s.align == 0 ? 1 : s.align;
    if ((align & (align - 1)) != 0 || align > kMaxSectionAlign)
      return Fail(error, "section " + std::to_string(i) + " has an unusable alignment");
    AlignTo(out, align);
    if (out.size() > limit) return Fail(error, "section alignments make the file too large");
    const std::uint64_t from = s.offset;
    s.offset = out.size();
    if (i == names_index) {
      out.insert(out.end(), names.begin(), names.end());
    } else {
      // Read checked this range against the template when it read the section headers.
      const auto* begin = template_bytes.data() + from;
      out.insert(out.end(), begin, begin + s.size);
    }
  }
  return true;
}

// Appends the section header table to `out` (at an offset it has aligned) and writes the ELF
// header that points at it over the first bytes.
void WriteSectionTable(const wv::ElfHeader& template_header,
                       const std::vector<wv::ElfSection>& sections,
                       std::vector<std::uint8_t>& out) {
  wv::ElfHeader header = template_header;
  header.sections_offset = out.size();
  header.section_count = static_cast<std::uint16_t>(sections.size());
  const std::size_t table = out.size();
  out.resize(table + sections.size() * wv::kElfSectionHeaderSize);
  for (std::size_t i = 0; i < sections.size(); ++i) {
    wv::ElfFile::EncodeSection(sections[i], std::span<std::uint8_t, wv::kElfSectionHeaderSize>(
                                                out.data() + table + i * wv::kElfSectionHeaderSize,
                                                wv::kElfSectionHeaderSize));
  }
  wv::ElfFile::EncodeHeader(
      header, std::span<std::uint8_t, wv::kElfHeaderSize>(out.data(), wv::kElfHeaderSize));
}

}  // namespace
}  // namespace elf_edit_cpp

bool EmbedDesignSection(std::span<const std::uint8_t> template_bytes,
                        const std::vector<std::uint8_t>* scrambled, std::vector<std::uint8_t>& out,
                        std::string* error) {
  out.clear();
  wv::ElfMemorySource source(template_bytes);
  wv::ElfFile elf;
  if (!elf_edit_cpp::ReadTemplate(source, elf, error)) return false;
  std::vector<wv::ElfSection> sections;
  if (!elf_edit_cpp::TakeSections(elf, template_bytes.size(), sections, error)) return false;
  std::vector<std::uint8_t> names;
  if (!elf_edit_cpp::ReadSectionNames(elf, source, sections, names, error)) return false;
  const std::uint64_t keep = elf_edit_cpp::LoadedPartEnd(elf, sections);
  std::optional<std::size_t> design;
  if (!elf_edit_cpp::PlaceDesignSection(elf, scrambled, sections, names, design, error))
    return false;

  // The loaded part as it is, the other sections after it, the design's last (sections.size()
  // stands for none), then the section header table.
  out.assign(template_bytes.begin(), template_bytes.begin() + static_cast<std::ptrdiff_t>(keep));
  if (!elf_edit_cpp::LayOutUnloadedSections(template_bytes, names, elf.Header().names_index,
                                            design.value_or(sections.size()), sections, out, error))
    return false;
  if (design) {
    sections[*design].offset = out.size();
    out.insert(out.end(), scrambled->begin(), scrambled->end());
  }
  elf_edit_cpp::AlignTo(out, 8);
  elf_edit_cpp::WriteSectionTable(elf.Header(), sections, out);
  return true;
}

}  // namespace wvtools
