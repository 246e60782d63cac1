#include "platform/system/design_resource.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/system/byte_source.h"
#include "platform/system/elf_file.h"
#include "platform/system/message_box.h"
#include "platform/text/codepage.h"

namespace wv {
namespace design_resource_cpp {
namespace {

// The walk of both directions; `step_from_output` says whether the step comes from the byte as
// written (scrambling) or as found (unscrambling), so that both take it from the scrambled form.
void Walk(std::span<std::uint8_t> bytes, bool step_from_output) noexcept {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    const std::uint8_t stored = bytes[i];
    const auto written = static_cast<std::uint8_t>(stored ^ kDesignScrambleKey);
    bytes[i] = written;
    const std::size_t step = ((step_from_output ? written : stored) & 1) != 0 ? 3 : 1;
    if (n - i <= step) break;
    i += step;
  }
}

std::size_t FileNameStart(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

// The position of the extension's dot in the file name, or npos.
std::size_t ExtensionDot(std::string_view path) {
  const std::size_t dot = path.find_last_of('.');
  if (dot == std::string_view::npos || dot < FileNameStart(path)) return std::string_view::npos;
  return dot;
}

// The .dat file beside a plug-in, read whole through the bounded source the program files use: a
// FIFO, folder or device is refused without waiting on it, a file larger than any design is
// refused before anything is read. False with the reason in `why_not` (empty when there is no
// such file at all).
bool ReadDatFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string* why_not,
                 DesignHeaderCheck header_check) {
  why_not->clear();
  DiskSource::Refusal refusal = DiskSource::Refusal::kNone;
  int error_number = 0;
  const std::unique_ptr<DiskSource> source = DiskSource::Open(path, &refusal, &error_number);
  if (source == nullptr) {
    if (refusal == DiskSource::Refusal::kNotRegularFile) {
      *why_not = "not a regular file";
    } else if (error_number != ENOENT) {
      *why_not = std::strerror(error_number);
    }
    return false;
  }
  if (source->Size() > kMaxDesignBytes) {
    *why_not = std::to_string(source->Size()) + " bytes, larger than 1 GiB: not a design file";
    return false;
  }
  if (header_check != nullptr) {
    // The header first: a file whose first bytes start no design is not read any further.
    std::uint8_t header[kDesignHeaderBytes] = {};
    const std::size_t got = source->ReadAt(0, header, sizeof header);
    UnscrambleDesign(std::span<std::uint8_t>(header, got));
    if (!header_check(std::span<const std::uint8_t>(header, got))) {
      *why_not = "not a design file";
      return false;
    }
  }
  std::optional<std::vector<std::uint8_t>> whole = ReadWhole(*source, kMaxDesignBytes);
  if (!whole) {
    *why_not = "the file could not be read whole";
    return false;
  }
  bytes = std::move(*whole);
  return true;
}

}  // namespace
}  // namespace design_resource_cpp

void ScrambleDesign(std::span<std::uint8_t> bytes) noexcept {
  design_resource_cpp::Walk(bytes, true);
}

void UnscrambleDesign(std::span<std::uint8_t> bytes) noexcept {
  design_resource_cpp::Walk(bytes, false);
}

std::string OwnLibraryPath() {
  Dl_info info{};
  // This function's own address: it lies in the file that holds this code.
  if (::dladdr(reinterpret_cast<void*>(&OwnLibraryPath), &info) == 0 || info.dli_fname == nullptr)
    return {};
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(info.dli_fname, nullptr),
                                                       &std::free);
  return resolved ? std::string(resolved.get()) : std::string(info.dli_fname);
}

std::string OwnLibraryFolder() {
  const std::string path = OwnLibraryPath();
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string DesignDatPath(std::string_view library_path) {
  const std::size_t dot = design_resource_cpp::ExtensionDot(library_path);
  std::string path(library_path.substr(0, dot));
  return path + ".dat";
}

DesignSource ReadDesignResource(const std::string& library_path, std::vector<std::uint8_t>& bytes,
                                std::string* why_not, DesignHeaderCheck header_check) {
  std::string ignored;
  if (why_not == nullptr) why_not = &ignored;
  why_not->clear();
  bytes.clear();
  {
    ElfFileSource source(library_path);
    ElfFile elf;
    if (source.IsOpen() && elf.Read(source, nullptr)) {
      if (auto index = elf.FindSection(kDesignSectionName)) {
        if (elf.ReadSection(source, *index, bytes)) return DesignSource::kSection;
        bytes.clear();
      }
    }
  }
  if (design_resource_cpp::ReadDatFile(DesignDatPath(library_path), bytes, why_not, header_check)) {
    return DesignSource::kDatFile;
  }
  bytes.clear();
  return DesignSource::kNone;
}

bool LoadDesignResource(const std::string& library_path, std::vector<std::uint8_t>& design,
                        DesignHeaderCheck header_check) {
  std::string why_not;
  if (ReadDesignResource(library_path, design, &why_not, header_check) == DesignSource::kNone) {
    const std::string_view path = library_path;
    const std::size_t start = design_resource_cpp::FileNameStart(path);
    const std::size_t dot = design_resource_cpp::ExtensionDot(path);
    const std::string_view name =
        path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    ShowMessage(Utf8ToUtf16(std::string(name) + ": Can't find plugin resource data. (" +
                            DesignDatPath(path) + (why_not.empty() ? "" : ": " + why_not) + ")"),
                kMbIconWarning);
    return false;
  }
  UnscrambleDesign(design);
  return true;
}

}  // namespace wv
