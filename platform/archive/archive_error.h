// The archive error: what a reader or writer of the class-library archive throws, with the
// cause numbers that stored designs and chunks have always used.
#pragma once

#include <exception>
#include <string>

namespace wv {

enum ArchiveCause : int {
  kArchiveNone = 0,
  kArchiveGeneric = 1,    // malformed data that no other cause describes (nesting too deep)
  kArchiveReadOnly = 2,   // a write on an archive opened for loading
  kArchiveEndOfFile = 3,  // the data ends inside a read, or a stored length cannot fit
  kArchiveWriteOnly = 4,  // a read on an archive opened for storing (a loader asked to store)
  kArchiveBadIndex = 5,   // a reference to an index not yet read, or of the wrong kind
  kArchiveBadClass = 6,   // a class name not registered, or not the class asked for
  kArchiveBadSchema = 7,  // a non-versionable class stored with another schema
};

class ArchiveError : public std::exception {
 public:
  explicit ArchiveError(int cause, std::u16string file_name = {});

  int cause() const { return cause_; }
  const std::u16string& file_name() const { return file_name_; }
  const char* what() const noexcept override;

 private:
  int cause_;
  std::u16string file_name_;
};

// Short English name of a cause, for diagnostics ("end of file").
const char* ArchiveCauseName(int cause);

// One line describing the exception being handled (call it inside a catch block): "archive error
// 3 (end of file)", "out of memory", or the exception's own text. Never throws.
std::string DescribeLoadFailure() noexcept;

// Runs a load at the edge of a tool or the plug-in: whatever the load throws (a bad design, memory
// running out, anything else) ends as one line in `error` and false, never as an abort. The
// objects the load made are gone by then: they belong to the archive or to the caller's owners,
// which unwinding destroys.
template <typename Load>
bool GuardLoad(Load&& load, std::string* error) {
  try {
    load();
    return true;
  } catch (...) {
    if (error != nullptr) *error = DescribeLoadFailure();
    return false;
  }
}

}  // namespace wv
