// Where files named by a design are read and written (modules that play or record files).
//
// Reading: an empty name reads nothing. The default extension is added when the name's last
// component has none. A relative name ('\' and '/' both separate) resolves under the data
// folder and may not climb out of it with ".."; an absolute Linux path is read where it points
// (a file the user named or picked on this machine); a Windows path (a drive letter, or a name
// starting with '\') never reaches the disk. Whatever the disk does not give, the design's
// embedded file of the same last component (compared without case) may. Only a regular file is
// opened (see DiskSource).
//
// Writing: only into the data folder, or into the fallback folder when the data folder cannot
// be made or written. The name is cut to its last component ("", "." and ".." are refused) and
// the default extension added when it has none. The bytes go to a new temporary file in that
// folder, created exclusively (a link planted there is never followed), and replace the target
// only at Commit: a failed or unfinished recording leaves the previous file intact, and a link
// at the target is replaced, not written through.
//
// Set-up or the audio thread where a module opens its file; opening allocates. Not shared
// between threads while the embedded files are being set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/byte_source.h"

namespace wv {

struct EmbeddedFile {
  std::u16string name;  // as stored in the design; matched by its last component
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
};

// A file being written: a temporary file beside its target, renamed over it by Commit.
class ReplacingWriter {
 public:
  ~ReplacingWriter();  // without a successful Commit the temporary file is removed
  ReplacingWriter(const ReplacingWriter&) = delete;
  ReplacingWriter& operator=(const ReplacingWriter&) = delete;

  // Null when the temporary file cannot be created in the target's folder.
  static std::unique_ptr<ReplacingWriter> Create(const std::string& target_path);

  // Appends; false on a write error, after which every call fails and Commit discards.
  bool Write(const void* data, std::size_t count);
  // Writes at an offset (a header completed at the end); the append position stays.
  bool WriteAt(std::uint64_t offset, const void* data, std::size_t count);
  // Closes the file and renames it over the target; false (the target untouched) when a write
  // failed or the rename does.
  bool Commit();
  bool failed() const { return failed_; }
  const std::string& target_path() const { return target_; }

 private:
  ReplacingWriter(int fd, std::string temp, std::string target)
      : fd_(fd), temp_(std::move(temp)), target_(std::move(target)) {}
  int fd_;
  std::string temp_;
  std::string target_;
  std::uint64_t position_ = 0;
  bool failed_ = false;
};

class FileRule {
 public:
  // Native (UTF-8) folders: the data folder, and where writes go when it is not writable (empty:
  // nowhere else).
  explicit FileRule(std::string data_folder, std::string write_fallback = {});

  void SetEmbeddedFiles(std::vector<EmbeddedFile> files) { embedded_ = std::move(files); }
  const std::string& data_folder() const { return data_folder_; }

  // The disk path a name is read from; nullopt when the name may not reach the disk.
  std::optional<std::string> ReadPath(std::u16string_view name,
                                      std::u16string_view extension) const;
  // The file on disk by ReadPath, else the embedded file; null when neither.
  std::unique_ptr<ByteSource> OpenForReading(std::u16string_view name,
                                             std::u16string_view extension) const;
  // The file name a written name becomes (last component, extension added); nullopt when
  // refused.
  static std::optional<std::u16string> WriteName(std::u16string_view name,
                                                 std::u16string_view extension);
  // The folder writes go to (made when missing); empty when neither folder can be written.
  std::string WriteFolder() const;
  // A writer for the name; null when refused or not created. `path_tried` (when given) receives
  // the path it tried, or the name itself when refused, for the message.
  std::unique_ptr<ReplacingWriter> CreateForWriting(std::u16string_view name,
                                                    std::u16string_view extension,
                                                    std::u16string* path_tried) const;

 private:
  std::string data_folder_;
  std::string write_fallback_;
  std::vector<EmbeddedFile> embedded_;
};

// The name with "." and the extension added when its last component has no extension and the
// extension is not empty.
std::u16string WithDefaultExtension(std::u16string_view name, std::u16string_view extension);

}  // namespace wv
