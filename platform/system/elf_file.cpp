/*
 * Turns the headers of a 64-bit little-endian ELF file into plain structs and back, one byte at a
 * time, so the host's byte order and struct padding play no part. ElfFile::Read must succeed
 * first: it pulls bytes from an ElfSource and fills the tables that FindSection and ReadSection
 * work from. An index from FindSection goes to ReadSection together with a source, because ElfFile
 * keeps no reference to the one it read. Both sources apply the same range test, Inside, before
 * they copy.
 */
#include "platform/system/elf_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace wv {
namespace elf_file_cpp {
namespace {

// An escape value, not a count: the real number is then held in section header 0, which Read does
// not follow, so it refuses the file.
constexpr std::uint16_t kExtendedSegmentCount = 0xFFFF;  // PN_XNUM
constexpr std::uint16_t kExtendedNamesIndex = 0xFFFF;    // SHN_XINDEX

// True when [offset, offset + length) lies inside a file of `size` bytes; no overflow.
bool Inside(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
  // The order matters: size - offset would wrap if offset were larger, and offset + length could
  // overflow. With size 100, offset 90 and length 20, the second test compares 20 with the 10
  // bytes left and fails.
  return offset <= size && length <= size - offset;
}

std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t Le32(const std::uint8_t* p) {
  // Each byte is widened before its shift, since p[3] would otherwise become a signed int and
  // could be shifted into the sign bit. Bytes 04 03 02 01 give 0x01020304.
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint64_t Le64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(Le32(p)) | static_cast<std::uint64_t>(Le32(p + 4)) << 32;
}
void Put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Put64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

bool Fail(std::string* error, const std::string& why) {
  if (error != nullptr) *error = why;
  return false;
}

}  // namespace
}  // namespace elf_file_cpp

bool ElfMemorySource::ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const {
  if (!elf_file_cpp::Inside(offset, out.size(), bytes_.size())) return false;
  // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!out.empty()) std::memcpy(out.data(), bytes_.data() + offset, out.size());
  return true;
}

ElfFileSource::ElfFileSource(const std::string& native_path) {
  fd_ = ::open(native_path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat status {};
  // Type and size come from the open descriptor, not the path, so they describe the very file
  // ReadAt will use. Anything but a regular file ends as not open, with size 0.
  if (fd_ >= 0 && (::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode))) {
    ::close(fd_);
    fd_ = -1;
  }
  if (fd_ >= 0) size_ = static_cast<std::uint64_t>(status.st_size);
}

ElfFileSource::~ElfFileSource() {
  if (fd_ >= 0) ::close(fd_);
}

// Loops because pread may return less than asked: a request for 100 bytes may give 60, then 40.
// The descriptor's own position is neither used nor moved. On false, part of `out` may already be
// overwritten.
bool ElfFileSource::ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const {
  if (fd_ < 0 || !elf_file_cpp::Inside(offset, out.size(), size_)) return false;
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t got =
        ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;  // an error, or the file shrank under us
    done += static_cast<std::size_t>(got);
  }
  return true;
}

// Goes from file header to segments, sections and names, each stage using values the earlier ones
// accepted. A false return can leave the members partly filled, so use them only after true.
bool ElfFile::Read(const ElfSource& source, std::string* error) {
  header_ = {};
  segments_.clear();
  sections_.clear();
  file_size_ = source.Size();
  std::uint8_t h[kElfHeaderSize];
  if (!source.ReadAt(0, h)) return elf_file_cpp::Fail(error, "shorter than an ELF header");
  if (std::memcmp(h,
                  "\x7F"
                  "ELF",
                  4) != 0)
    return elf_file_cpp::Fail(error, "not an ELF file");
  // Byte 4 is the class and byte 5 the byte order. Both are settled before any field is decoded,
  // because the offsets below fit the 64-bit layout alone.
  if (h[4] != 2 || h[5] != 1)
    return elf_file_cpp::Fail(error, "not a 64-bit little-endian ELF file");
  std::memcpy(header_.ident, h, sizeof header_.ident);
  header_.type = elf_file_cpp::Le16(h + 16);
  header_.machine = elf_file_cpp::Le16(h + 18);
  header_.version = elf_file_cpp::Le32(h + 20);
  header_.entry = elf_file_cpp::Le64(h + 24);
  header_.segments_offset = elf_file_cpp::Le64(h + 32);
  header_.sections_offset = elf_file_cpp::Le64(h + 40);
  header_.flags = elf_file_cpp::Le32(h + 48);
  header_.header_size = elf_file_cpp::Le16(h + 52);
  header_.segment_entry_size = elf_file_cpp::Le16(h + 54);
  header_.segment_count = elf_file_cpp::Le16(h + 56);
  header_.section_entry_size = elf_file_cpp::Le16(h + 58);
  header_.section_count = elf_file_cpp::Le16(h + 60);
  header_.names_index = elf_file_cpp::Le16(h + 62);
  if (header_.header_size != kElfHeaderSize)
    return elf_file_cpp::Fail(error, "unexpected ELF header size");

  if (header_.segment_count == elf_file_cpp::kExtendedSegmentCount)
    return elf_file_cpp::Fail(error, "extended segment numbering is not supported");
  if (header_.segment_count > 0) {
    if (header_.segment_entry_size != kElfSegmentHeaderSize)
      return elf_file_cpp::Fail(error, "unexpected segment header size");
    // Three segments take 3 * 56 = 168 bytes, so a table at offset 64 needs a file of at least
    // 232. This is checked before the vector is sized.
    const std::uint64_t table = std::uint64_t{header_.segment_count} * kElfSegmentHeaderSize;
    if (!elf_file_cpp::Inside(header_.segments_offset, table, file_size_))
      return elf_file_cpp::Fail(error, "segment headers lie outside the file");
    segments_.resize(header_.segment_count);
    for (std::size_t i = 0; i < segments_.size(); ++i) {
      std::uint8_t p[kElfSegmentHeaderSize];
      if (!source.ReadAt(header_.segments_offset + i * kElfSegmentHeaderSize, p))
        return elf_file_cpp::Fail(error, "cannot read the segment headers");
      ElfSegment& s = segments_[i];
      s = {elf_file_cpp::Le32(p),      elf_file_cpp::Le32(p + 4),  elf_file_cpp::Le64(p + 8),
           elf_file_cpp::Le64(p + 16), elf_file_cpp::Le64(p + 24), elf_file_cpp::Le64(p + 32),
           elf_file_cpp::Le64(p + 40), elf_file_cpp::Le64(p + 48)};
      // A segment without file bytes, such as pure zero-filled memory, may carry any offset, so
      // its range is not tested.
      if (s.file_size > 0 && !elf_file_cpp::Inside(s.offset, s.file_size, file_size_))
        return elf_file_cpp::Fail(error, "segment " + std::to_string(i) + " lies outside the file");
    }
  }

  if (header_.section_count == 0) {
    // A count of 0 with a table means the real count is stored elsewhere (extended numbering).
    if (header_.sections_offset != 0)
      return elf_file_cpp::Fail(error, "extended section numbering is not supported");
    return true;
  }
  if (header_.section_entry_size != kElfSectionHeaderSize)
    return elf_file_cpp::Fail(error, "unexpected section header size");
  if (header_.names_index == elf_file_cpp::kExtendedNamesIndex)
    return elf_file_cpp::Fail(error, "extended section numbering is not supported");
  // Keeps sections_[names_index] in range when the names are read below. Index 0 passes and means
  // there is no name table.
  if (header_.names_index >= header_.section_count)
    return elf_file_cpp::Fail(error, "the section-name table index is out of range");
  const std::uint64_t table = std::uint64_t{header_.section_count} * kElfSectionHeaderSize;
  if (!elf_file_cpp::Inside(header_.sections_offset, table, file_size_))
    return elf_file_cpp::Fail(error, "section headers lie outside the file");
  std::vector<std::uint8_t> raw(static_cast<std::size_t>(table));
  if (!source.ReadAt(header_.sections_offset, raw))
    return elf_file_cpp::Fail(error, "cannot read the sections");
  sections_.resize(header_.section_count);
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    const std::uint8_t* p = raw.data() + i * kElfSectionHeaderSize;
    ElfSection& s = sections_[i];
    s.name_offset = elf_file_cpp::Le32(p);
    s.type = elf_file_cpp::Le32(p + 4);
    s.flags = elf_file_cpp::Le64(p + 8);
    s.addr = elf_file_cpp::Le64(p + 16);
    s.offset = elf_file_cpp::Le64(p + 24);
    s.size = elf_file_cpp::Le64(p + 32);
    s.link = elf_file_cpp::Le32(p + 40);
    s.info = elf_file_cpp::Le32(p + 44);
    s.align = elf_file_cpp::Le64(p + 48);
    s.entry_size = elf_file_cpp::Le64(p + 56);
    // Entry 0 is reserved (its fields matter only for extended numbering, refused above).
    if (i > 0 && s.HasFileBytes() && s.size > 0 &&
        !elf_file_cpp::Inside(s.offset, s.size, file_size_))
      return elf_file_cpp::Fail(error, "section " + std::to_string(i) + " lies outside the file");
  }

  // Section names: offsets into the name table, each ended by a zero byte inside the table.
  if (header_.names_index != 0) {
    std::vector<std::uint8_t> names;
    if (!sections_[header_.names_index].HasFileBytes() ||
        !ReadSection(source, header_.names_index, names))
      return elf_file_cpp::Fail(error, "cannot read the section-name table");
    for (ElfSection& s : sections_) {
      // A bad name offset is no error; the name just stays empty. In a 7-byte table of a zero,
      // ".text" and a zero, offset 1 gives ".text", 2 gives "text" and 7 is skipped.
      if (s.name_offset >= names.size()) continue;
      const auto* begin = names.data() + s.name_offset;
      const auto* end =
          static_cast<const std::uint8_t*>(std::memchr(begin, 0, names.size() - s.name_offset));
      if (end != nullptr) s.name.assign(reinterpret_cast<const char*>(begin), end - begin);
    }
  }
  return true;
}

std::optional<std::size_t> ElfFile::FindSection(std::string_view name) const {
  // Entry 0 is reserved, so the search starts at 1 and a result is never 0.
  for (std::size_t i = 1; i < sections_.size(); ++i) {
    if (i == header_.names_index) continue;
    const ElfSection& s = sections_[i];
    if (s.type != kElfSectionInactive && s.HasFileBytes() && s.name == name) return i;
  }
  return std::nullopt;
}

bool ElfFile::ReadSection(const ElfSource& source, std::size_t index,
                          std::vector<std::uint8_t>& bytes) const {
  // A refused index leaves the caller's vector as it was; past this point the old content is lost
  // even if the read fails.
  if (index >= sections_.size() || !sections_[index].HasFileBytes()) return false;
  const ElfSection& s = sections_[index];
  bytes.clear();
  if (s.size == 0) return true;  // its offset means nothing
  // The source is passed in anew and need not be the one Read checked, so the range is tested
  // against its own size before allocating.
  if (!elf_file_cpp::Inside(s.offset, s.size, source.Size())) return false;
  bytes.resize(static_cast<std::size_t>(s.size));
  return source.ReadAt(s.offset, bytes);
}

// The field offsets mirror those decoded in Read and must change together with them. Values are
// written as given, without checks.
void ElfFile::EncodeHeader(const ElfHeader& header, std::span<std::uint8_t, kElfHeaderSize> out) {
  std::uint8_t* p = out.data();
  std::memcpy(p, header.ident, sizeof header.ident);
  elf_file_cpp::Put16(p + 16, header.type);
  elf_file_cpp::Put16(p + 18, header.machine);
  elf_file_cpp::Put32(p + 20, header.version);
  elf_file_cpp::Put64(p + 24, header.entry);
  elf_file_cpp::Put64(p + 32, header.segments_offset);
  elf_file_cpp::Put64(p + 40, header.sections_offset);
  elf_file_cpp::Put32(p + 48, header.flags);
  elf_file_cpp::Put16(p + 52, header.header_size);
  elf_file_cpp::Put16(p + 54, header.segment_entry_size);
  elf_file_cpp::Put16(p + 56, header.segment_count);
  elf_file_cpp::Put16(p + 58, header.section_entry_size);
  elf_file_cpp::Put16(p + 60, header.section_count);
  elf_file_cpp::Put16(p + 62, header.names_index);
}

// Only name_offset is stored, not the name, so a caller that renames a section must also put the
// text in the name table.
void ElfFile::EncodeSection(const ElfSection& section,
                            std::span<std::uint8_t, kElfSectionHeaderSize> out) {
  std::uint8_t* p = out.data();
  elf_file_cpp::Put32(p, section.name_offset);
  elf_file_cpp::Put32(p + 4, section.type);
  elf_file_cpp::Put64(p + 8, section.flags);
  elf_file_cpp::Put64(p + 16, section.addr);
  elf_file_cpp::Put64(p + 24, section.offset);
  elf_file_cpp::Put64(p + 32, section.size);
  elf_file_cpp::Put32(p + 40, section.link);
  elf_file_cpp::Put32(p + 44, section.info);
  elf_file_cpp::Put64(p + 48, section.align);
  elf_file_cpp::Put64(p + 56, section.entry_size);
}

}  // namespace wv
