// A bounded reader of 64-bit little-endian ELF files: the file header, the program headers, the
// section headers and the section names. Every offset, size and count read from the file is
// checked against the file's size before anything is read or sized from it, so a truncated or
// hostile file gives an error, never a read past its end. The plug-in reads its own design section
// through it; the design packer reads its template through it.
//
// Any thread; an ElfFile is not shared between threads while it reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace wv {

// Where the bytes of an ELF file come from: memory, or an open file read at offsets.
class ElfSource {
 public:
  virtual ~ElfSource() = default;
  virtual std::uint64_t Size() const = 0;
  // Fills `out` from `offset`; false when the range is not wholly inside the file or reading fails.
  virtual bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const = 0;
};

class ElfMemorySource final : public ElfSource {
 public:
  explicit ElfMemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const override;

 private:
  std::span<const std::uint8_t> bytes_;
};

// Reads a file through pread, so only the headers and the sections asked for are read.
class ElfFileSource final : public ElfSource {
 public:
  explicit ElfFileSource(const std::string& native_path);
  ~ElfFileSource() override;
  ElfFileSource(const ElfFileSource&) = delete;
  ElfFileSource& operator=(const ElfFileSource&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  std::uint64_t Size() const override { return size_; }
  bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const override;

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

inline constexpr std::uint16_t kElfTypeSharedObject = 3;    // ET_DYN
inline constexpr std::uint16_t kElfMachineX86_64 = 62;      // EM_X86_64
inline constexpr std::uint32_t kElfSectionInactive = 0;     // SHT_NULL
inline constexpr std::uint32_t kElfSectionProgbits = 1;     // SHT_PROGBITS
inline constexpr std::uint32_t kElfSectionStringTable = 3;  // SHT_STRTAB
inline constexpr std::uint32_t kElfSectionNobits = 8;       // SHT_NOBITS
inline constexpr std::uint64_t kElfSectionAlloc = 0x2;      // SHF_ALLOC
inline constexpr std::size_t kElfHeaderSize = 64;
inline constexpr std::size_t kElfSegmentHeaderSize = 56;
inline constexpr std::size_t kElfSectionHeaderSize = 64;

struct ElfHeader {
  std::uint8_t ident[16] = {};
  std::uint16_t type = 0;
  std::uint16_t machine = 0;
  std::uint32_t version = 0;
  std::uint64_t entry = 0;
  std::uint64_t segments_offset = 0;  // e_phoff
  std::uint64_t sections_offset = 0;  // e_shoff
  std::uint32_t flags = 0;
  std::uint16_t header_size = 0;
  std::uint16_t segment_entry_size = 0;
  std::uint16_t segment_count = 0;
  std::uint16_t section_entry_size = 0;
  std::uint16_t section_count = 0;
  std::uint16_t names_index = 0;  // e_shstrndx
};

struct ElfSegment {
  std::uint32_t type = 0;
  std::uint32_t flags = 0;
  std::uint64_t offset = 0;
  std::uint64_t vaddr = 0;
  std::uint64_t paddr = 0;
  std::uint64_t file_size = 0;
  std::uint64_t memory_size = 0;
  std::uint64_t align = 0;
};

struct ElfSection {
  std::uint32_t name_offset = 0;
  std::uint32_t type = 0;
  std::uint64_t flags = 0;
  std::uint64_t addr = 0;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint32_t link = 0;
  std::uint32_t info = 0;
  std::uint64_t align = 0;
  std::uint64_t entry_size = 0;
  std::string name;  // empty when the name table does not hold it
  // True when the section occupies `size` bytes of the file at `offset` (not SHT_NOBITS).
  bool HasFileBytes() const { return type != kElfSectionNobits; }
};

class ElfFile {
 public:
  // Reads the headers and section names. False with one line in `error` for a file that is not a
  // 64-bit little-endian ELF file, uses extended section numbering, or whose header tables or
  // section contents lie outside the file.
  bool Read(const ElfSource& source, std::string* error);

  const ElfHeader& Header() const { return header_; }
  const std::vector<ElfSegment>& Segments() const { return segments_; }
  const std::vector<ElfSection>& Sections() const { return sections_; }
  std::uint64_t FileSize() const { return file_size_; }

  bool IsX86_64SharedObject() const {
    return header_.type == kElfTypeSharedObject && header_.machine == kElfMachineX86_64;
  }

  // The index of the first active section of that name that has bytes in the file; the
  // section-name table itself is never answered, whatever it is called.
  std::optional<std::size_t> FindSection(std::string_view name) const;

  // The bytes of a section that has file bytes (checked to lie inside the file by Read).
  bool ReadSection(const ElfSource& source, std::size_t index,
                   std::vector<std::uint8_t>& bytes) const;

  // Writes the header, a segment header or a section header in the file's form (little-endian).
  static void EncodeHeader(const ElfHeader& header, std::span<std::uint8_t, kElfHeaderSize> out);
  static void EncodeSection(const ElfSection& section,
                            std::span<std::uint8_t, kElfSectionHeaderSize> out);

 private:
  ElfHeader header_;
  std::vector<ElfSegment> segments_;
  std::vector<ElfSection> sections_;
  std::uint64_t file_size_ = 0;
};

}  // namespace wv
