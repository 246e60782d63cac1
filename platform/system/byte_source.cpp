/*
 * Serves byte ranges from memory or from an open file descriptor through one interface, cutting
 * each request to a size fixed at construction. Open checks the kind and size on the descriptor
 * before a disk source takes it over, and the destructor closes it. ReadWhole works on either
 * source through Size and ReadAt.
 */
#include "platform/system/byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace wv {

std::size_t MemorySource::ReadAt(std::uint64_t offset, void* out, std::size_t count) {
  // Without this check the subtraction below would wrap for an offset past the end. With 10 bytes
  // held, offset 8 and count 4 copy 2.
  if (offset >= bytes_.size()) return 0;
  const std::size_t n =
      static_cast<std::size_t>(std::min<std::uint64_t>(count, bytes_.size() - offset));
  if (n > 0) std::memcpy(out, bytes_.data() + offset, n);
  return n;
}

DiskSource::~DiskSource() { ::close(fd_); }

std::unique_ptr<DiskSource> DiskSource::Open(const std::string& path) {
  Refusal refusal = Refusal::kNone;
  int error_number = 0;
  return Open(path, &refusal, &error_number);
}

std::unique_ptr<DiskSource> DiskSource::Open(const std::string& path, Refusal* refusal,
                                             int* error_number) {
  *refusal = Refusal::kCannotOpen;
  *error_number = ENOENT;
  if (path.empty()) return nullptr;
  // O_NONBLOCK: opening a FIFO for reading must not wait for a writer. The kind is checked on
  // the descriptor, so a file swapped between a check and the open cannot slip through.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    *error_number = errno;
    return nullptr;
  }
  *error_number = 0;
  struct stat info {};
  // A failed fstat is reported as kNotRegularFile too, with error_number 0.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
    ::close(fd);
    *refusal = Refusal::kNotRegularFile;
    return nullptr;
  }
  *refusal = Refusal::kNone;
  return std::unique_ptr<DiskSource>(new DiskSource(fd, static_cast<std::uint64_t>(info.st_size)));
}

std::size_t DiskSource::ReadAt(std::uint64_t offset, void* out, std::size_t count) {
  if (offset >= size_) return 0;
  count = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - offset));
  std::size_t done = 0;
  // pread may return less than asked, so the loop goes on from offset + done until count is
  // reached.
  while (done < count) {
    const ssize_t n = ::pread(fd_, static_cast<char*>(out) + done, count - done,
                              static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the file shrank, or the disk failed: a short read
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::optional<std::vector<std::uint8_t>> ReadWhole(ByteSource& source, std::uint64_t max_bytes) {
  const std::uint64_t size = source.Size();
  // The limit is tested before the vector is allocated. An empty source gives an empty vector, not
  // nullopt.
  if (size > max_bytes) return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  if (source.ReadAt(0, bytes.data(), bytes.size()) != bytes.size()) return std::nullopt;
  return bytes;
}

}  // namespace wv
