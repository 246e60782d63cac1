#include "tools/pack/pack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "document/file_version.h"
#include "platform/system/design_resource.h"
#include "tools/pack/design_check.h"
#include "tools/pack/elf_edit.h"

namespace wvtools {
namespace pack_cpp {
namespace {

// Larger inputs are refused before they are read whole: the largest design the plug-in reads
// from a .dat file, and a template far larger than any plug-in.
constexpr std::uint64_t kMaxInputBytes = wv::kMaxDesignBytes;

std::string SystemError() { return std::strerror(errno); }

bool ReadInput(const std::string& path, std::vector<std::uint8_t>& bytes, mode_t* mode,
               std::string* error) {
  // O_NONBLOCK: a FIFO given by mistake is refused below, not waited on.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    *error = path + ": cannot open: " + SystemError();
    return false;
  }
  struct stat status {};
  bool ok = ::fstat(fd, &status) == 0;
  if (!ok) {
    *error = path + ": cannot read: " + SystemError();
  } else if (!S_ISREG(status.st_mode)) {
    *error = path + ": not a regular file";
    ok = false;
  } else if (static_cast<std::uint64_t>(status.st_size) > kMaxInputBytes) {
    *error = path + ": larger than 1 GiB";
    ok = false;
  }
  if (ok) {
    if (mode != nullptr) *mode = status.st_mode;
    bytes.resize(static_cast<std::size_t>(status.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        *error = path + ": cannot read: " + (got < 0 ? SystemError() : "the file shrank");
        ok = false;
        break;
      }
      done += static_cast<std::size_t>(got);
    }
  }
  ::close(fd);
  return ok;
}

// A file written whole beside its destination, not yet renamed into place.
class PendingFile {
 public:
  PendingFile() = default;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile() {
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
  }

  bool Write(const std::string& path, const std::vector<std::uint8_t>& bytes, mode_t permissions,
             std::string* error) {
    path_ = path;
    std::string name = path + ".XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
      *error = path + ": cannot create a temporary file beside it: " + SystemError();
      return false;
    }
    temporary_ = name;
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
      const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (wrote < 0 && errno == EINTR) continue;
      ok = wrote > 0;
      if (ok) done += static_cast<std::size_t>(wrote);
    }
    ok = ok && ::fchmod(fd, permissions) == 0 && ::fsync(fd) == 0;
    if (!ok) *error = path + ": cannot write: " + SystemError();
    if (::close(fd) != 0 && ok) {
      *error = path + ": cannot write: " + SystemError();
      ok = false;
    }
    return ok;
  }

  bool Commit(std::string* error) {
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
      *error = path_ + ": cannot rename the temporary file into place: " + SystemError();
      return false;
    }
    temporary_.clear();
    // The rename itself lasts once the folder is synced; a folder that cannot be opened or synced
    // leaves the file written all the same.
    const std::size_t slash = path_.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : path_.substr(0, slash + 1);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      ::fsync(fd);
      ::close(fd);
    }
    return true;
  }

 private:
  std::string path_;
  std::string temporary_;
};

}  // namespace
}  // namespace pack_cpp

bool Pack(const PackRequest& request, std::string* error, std::vector<std::string>* warnings) {
  std::string ignored;
  if (error == nullptr) error = &ignored;
  std::vector<std::uint8_t> plugin;
  mode_t mode = 0;
  if (!pack_cpp::ReadInput(request.template_path, plugin, &mode, error)) return false;
  std::vector<std::uint8_t> design;
  if (!pack_cpp::ReadInput(request.design_path, design, nullptr, error)) return false;
  // A file that is no design at all (a MIDI file given by mistake) is named as such, not read
  // as the design of a newer release.
  if (!design.empty() && ReadDesignTag(design) == DesignTag::kNotADesign) {
    *error = request.design_path + ": not a design file";
    return false;
  }
  std::string why;
  std::vector<std::string> missing;
  if (!CheckDesignLoads(design, &why, &missing)) {
    *error = request.design_path + ": the design does not load: " + why;
    return false;
  }
  if (warnings != nullptr) {
    for (const std::string& line : missing) warnings->push_back(request.design_path + ": " + line);
  }
  wv::ScrambleDesign(design);

  std::vector<std::uint8_t> output;
  if (!EmbedDesignSection(plugin, request.dat ? nullptr : &design, output, &why)) {
    *error = request.template_path + ": " + why;
    return false;
  }
  const mode_t permissions = mode & 0777;
  pack_cpp::PendingFile library;
  pack_cpp::PendingFile dat;
  if (!library.Write(request.output_path, output, permissions, error)) return false;
  if (request.dat) {
    if (!dat.Write(wv::DesignDatPath(request.output_path), design, permissions & 0666, error))
      return false;
    if (!dat.Commit(error)) return false;
  }
  return library.Commit(error);
}

}  // namespace wvtools
