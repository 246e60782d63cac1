// Bounded sources of bytes that readers of RIFF, WAVE, MIDI and SoundFont files walk: a regular
// file on disk or bytes held in memory (a file embedded in the design). Both answer the same
// offsets for the same bytes. The size is fixed when the source is made; no read reaches past it.
//
// Any thread; one source is not shared between threads. ReadAt never allocates, so a reader may
// stream from a source on the audio thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace wv {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The number of bytes the source holds.
  virtual std::uint64_t Size() const = 0;
  // Copies up to `count` bytes from `offset` into `out`; answers how many were copied (fewer at
  // the end, 0 past it or when the disk fails).
  virtual std::size_t ReadAt(std::uint64_t offset, void* out, std::size_t count) = 0;
};

// Bytes in memory. The source either shares bytes owned elsewhere (which must outlive it) or
// holds a reference to bytes it keeps alive.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  explicit MemorySource(std::shared_ptr<const std::vector<std::uint8_t>> bytes)
      : owner_(std::move(bytes)), bytes_(*owner_) {}

  std::uint64_t Size() const override { return bytes_.size(); }
  std::size_t ReadAt(std::uint64_t offset, void* out, std::size_t count) override;

 private:
  std::shared_ptr<const std::vector<std::uint8_t>> owner_;
  std::span<const std::uint8_t> bytes_;
};

// A regular file opened for reading; closed with the source.
class DiskSource final : public ByteSource {
 public:
  ~DiskSource() override;
  DiskSource(const DiskSource&) = delete;
  DiskSource& operator=(const DiskSource&) = delete;

  // Why Open gave no source.
  enum class Refusal { kNone, kCannotOpen, kNotRegularFile };

  // Opens `path` (UTF-8) when it is a regular file: the open does not block (a FIFO or a device
  // is seen and refused before anything waits on it), and the kind is checked on the open file
  // itself. Null when it cannot be opened or is not a regular file.
  static std::unique_ptr<DiskSource> Open(const std::string& path);
  // The same; on refusal `refusal` says why and `error_number` holds the system's error of a
  // failed open (0 otherwise).
  static std::unique_ptr<DiskSource> Open(const std::string& path, Refusal* refusal,
                                          int* error_number);

  std::uint64_t Size() const override { return size_; }
  std::size_t ReadAt(std::uint64_t offset, void* out, std::size_t count) override;

 private:
  DiskSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  int fd_;
  std::uint64_t size_;
};

// The whole source, when it holds at most `max_bytes`; nullopt when it is larger or a read
// comes up short.
std::optional<std::vector<std::uint8_t>> ReadWhole(ByteSource& source, std::uint64_t max_bytes);

}  // namespace wv
