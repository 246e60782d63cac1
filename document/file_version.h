// The file version of the design being read. Readers of the stored design gate their fields on
// it. Two plug-in instances may load designs at once on different threads, so the version is
// published per thread for the duration of one load, not process-wide.
#pragma once

#include <cstdint>
#include <span>

// The newest file version this system reads; also the version in force outside a load.
constexpr int kCurrentFileVersion = 114500;

// A design starts with its file version: the number of the release that wrote it times 100
// (114500 for 1145.00). A first int32 that is negative or above this is the version of no release:
// the bytes are not a design (a MIDI file's "MThd" reads as 1684558925).
constexpr int kLargestPlausibleFileVersion = 999999;

// What the first four bytes say of a document (a design with its header): a design this system
// reads, a design of a newer release, or no design at all (fewer than four bytes, or a version no
// release has).
enum class DesignTag { kDesign, kNewerDesign, kNotADesign };
DesignTag ReadDesignTag(std::span<const std::uint8_t> bytes);

// The version published for the load running on this thread (kCurrentFileVersion outside one).
int get_file_version();

// Publishes a version for the lifetime of the scope, then restores the previous one.
class FileVersionScope {
 public:
  explicit FileVersionScope(int version);
  ~FileVersionScope();
  FileVersionScope(const FileVersionScope&) = delete;
  FileVersionScope& operator=(const FileVersionScope&) = delete;

 private:
  int previous_;
};

// True while a FileVersionScope is open on this thread (a design is being read).
bool IsDesignLoading();
