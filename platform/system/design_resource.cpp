#include "platform/system/design_resource.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/system/elf_file.h"
#include "platform/system/message_box.h"
#include "platform/text/codepage.h"

namespace wv {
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

// A whole regular file; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat status {};
  bool ok = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  bytes.clear();
  if (ok) {
    // The size only reserves: the file is read to its end as it is now.
    bytes.reserve(static_cast<std::size_t>(status.st_size));
    std::uint8_t chunk[65536];
    for (;;) {
      const ssize_t got = ::read(fd, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) ok = false;
      if (got <= 0) break;
      bytes.insert(bytes.end(), chunk, chunk + got);
    }
  }
  ::close(fd);
  return ok;
}

}  // namespace

void ScrambleDesign(std::span<std::uint8_t> bytes) noexcept { Walk(bytes, true); }

void UnscrambleDesign(std::span<std::uint8_t> bytes) noexcept { Walk(bytes, false); }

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
  const std::size_t dot = ExtensionDot(library_path);
  std::string path(library_path.substr(0, dot));
  return path + ".dat";
}

DesignSource ReadDesignResource(const std::string& library_path, std::vector<std::uint8_t>& bytes) {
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
  if (ReadWholeFile(DesignDatPath(library_path), bytes)) return DesignSource::kDatFile;
  bytes.clear();
  return DesignSource::kNone;
}

bool LoadDesignResource(const std::string& library_path, std::vector<std::uint8_t>& design) {
  if (ReadDesignResource(library_path, design) == DesignSource::kNone) {
    const std::string_view path = library_path;
    const std::size_t start = FileNameStart(path);
    const std::size_t dot = ExtensionDot(path);
    const std::string_view name =
        path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    ShowMessage(Utf8ToUtf16(std::string(name) + ": Can't find plugin resource data. (" +
                            DesignDatPath(path) + ")"),
                kMbIconWarning);
    return false;
  }
  UnscrambleDesign(design);
  return true;
}

}  // namespace wv
