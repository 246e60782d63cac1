/*
 * Maps names to disk paths or embedded files for reading, and to a file in a writable folder for
 * recording. OpenForReading tries the path from ReadPath first and then searches the embedded
 * files by last component. CreateForWriting joins WriteName and WriteFolder and hands the target
 * to ReplacingWriter, which collects the bytes in a temporary file. The target changes only when
 * Commit renames that file over it, so a writer destroyed before Commit leaves it alone.
 */
#include "platform/system/file_rule.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/text/codepage.h"
#include "platform/text/paths.h"

namespace wv {
namespace file_rule_cpp {
namespace {

// Only A to Z are folded, so accented letters that differ in case stay different.
char16_t LowerAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? c + (u'a' - u'A') : c; }

bool SameNameIgnoringCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

std::u16string_view LastComponent(std::u16string_view name) {
  const std::size_t sep = FindLastSeparator(name);
  return sep == std::u16string_view::npos ? name : name.substr(sep + 1);
}

// Makes the folder and its parents; true when it exists as a folder afterwards.
bool MakeFolders(const std::string& folder) {
  if (folder.empty()) return false;
  // Each prefix that ends at a slash or at the end is made in turn: "/a/b" gives "/a", then
  // "/a/b". Starting at 1 skips the leading slash. EEXIST also covers a plain file, hence the stat
  // afterwards.
  for (std::size_t i = 1; i <= folder.size(); ++i) {
    if (i == folder.size() || folder[i] == '/') {
      const std::string part = folder.substr(0, i);
      if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
  }
  struct stat info {};
  return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool WritableFolder(const std::string& folder) {
  return MakeFolders(folder) && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

}  // namespace
}  // namespace file_rule_cpp

std::u16string WithDefaultExtension(std::u16string_view name, std::u16string_view extension) {
  std::u16string result(name);
  // Only the last component is searched for a dot: with "wav", "v1.2/kick" becomes
  // "v1.2/kick.wav", while "kick.aif" stays.
  if (!extension.empty() &&
      file_rule_cpp::LastComponent(name).find(u'.') == std::u16string_view::npos) {
    result += u'.';
    result += extension;
  }
  return result;
}

FileRule::FileRule(std::string data_folder, std::string write_fallback)
    : data_folder_(std::move(data_folder)), write_fallback_(std::move(write_fallback)) {}

std::optional<std::string> FileRule::ReadPath(std::u16string_view name,
                                              std::u16string_view extension) const {
  if (name.empty()) return std::nullopt;
  const std::u16string full = WithDefaultExtension(name, extension);
  if (HasDriveLetter(full) || full[0] == u'\\') return std::nullopt;  // another machine's path
  if (full[0] == u'/') return Utf16ToUtf8(full);
  if (data_folder_.empty()) return std::nullopt;
  std::string path = data_folder_;
  std::size_t start = 0;
  // Rebuilds the path part by part, dropping empty and "." parts: under "/d", "drums/./kick.wav"
  // gives "/d/drums/kick.wav". After the last part, start is size + 1, which ends the loop.
  while (start <= full.size()) {
    std::size_t end = start;
    while (end < full.size() && !IsPathSeparator(full[end])) ++end;
    const std::u16string_view part = std::u16string_view(full).substr(start, end - start);
    if (part == u"..") return std::nullopt;  // no climbing out of the data folder
    if (!part.empty() && part != u".") {
      path += '/';
      path += Utf16ToUtf8(part);
    }
    start = end + 1;
  }
  return path;
}

std::unique_ptr<ByteSource> FileRule::OpenForReading(std::u16string_view name,
                                                     std::u16string_view extension) const {
  if (name.empty()) return nullptr;
  // A name refused by ReadPath and a file that will not open both fall through to the embedded
  // files.
  if (const std::optional<std::string> path = ReadPath(name, extension)) {
    if (std::unique_ptr<DiskSource> disk = DiskSource::Open(*path)) return disk;
  }
  const std::u16string full = WithDefaultExtension(name, extension);
  const std::u16string_view wanted = file_rule_cpp::LastComponent(full);
  for (const EmbeddedFile& file : embedded_) {
    if (file.bytes &&
        file_rule_cpp::SameNameIgnoringCase(file_rule_cpp::LastComponent(file.name), wanted)) {
      return std::make_unique<MemorySource>(file.bytes);
    }
  }
  return nullptr;
}

std::optional<std::u16string> FileRule::WriteName(std::u16string_view name,
                                                  std::u16string_view extension) {
  const std::u16string_view last = file_rule_cpp::LastComponent(name);
  // Tested before the extension is added, since an empty name would otherwise become ".wav" and
  // pass.
  if (last.empty() || last == u"." || last == u"..") return std::nullopt;
  return WithDefaultExtension(last, extension);
}

std::string FileRule::WriteFolder() const {
  if (file_rule_cpp::WritableFolder(data_folder_)) return data_folder_;
  if (file_rule_cpp::WritableFolder(write_fallback_)) return write_fallback_;
  return {};
}

std::unique_ptr<ReplacingWriter> FileRule::CreateForWriting(std::u16string_view name,
                                                            std::u16string_view extension,
                                                            std::u16string* path_tried) const {
  if (path_tried) *path_tried = std::u16string(name);
  const std::optional<std::u16string> file_name = WriteName(name, extension);
  if (!file_name) return nullptr;
  std::string folder = WriteFolder();
  // Falls back to the data folder so that path_tried names the place the user expects.
  if (folder.empty()) folder = data_folder_;
  const std::string target = folder + "/" + Utf16ToUtf8(*file_name);
  if (path_tried) *path_tried = Utf8ToUtf16(target);
  if (folder.empty()) return nullptr;
  return ReplacingWriter::Create(target);
}

std::unique_ptr<ReplacingWriter> ReplacingWriter::Create(const std::string& target_path) {
  // The temporary file shares the target's folder because rename cannot cross file systems.
  const std::size_t slash = target_path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : target_path.substr(0, slash);
  // mkostemp creates the file exclusively (O_CREAT | O_EXCL): a name already there, link or
  // not, is never opened. The temporary name is short, so it fits wherever the target's fits.
  std::string temp = folder + "/.wavoric-XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return nullptr;
  ::fchmod(fd, 0644);
  return std::unique_ptr<ReplacingWriter>(new ReplacingWriter(fd, std::move(temp), target_path));
}

ReplacingWriter::~ReplacingWriter() {
  // Commit sets fd_ to -1, so an open descriptor here means the file was never committed.
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(temp_.c_str());
  }
}

bool ReplacingWriter::WriteAt(std::uint64_t offset, const void* data, std::size_t count) {
  if (failed_ || fd_ < 0) return false;
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pwrite(fd_, static_cast<const char*>(data) + done, count - done,
                               static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as failure too; otherwise the loop could repeat without progress.
    if (n <= 0) {
      failed_ = true;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The position moves only after a full write. After 44 bytes, a WriteAt at offset 4 leaves the
// next append at 44.
bool ReplacingWriter::Write(const void* data, std::size_t count) {
  if (!WriteAt(position_, data, count)) return false;
  position_ += count;
  return true;
}

bool ReplacingWriter::Commit() {
  if (fd_ < 0) return false;
  // Closing comes before the rename because close can still report a write error. The descriptor
  // is given up either way, so a second Commit returns false.
  const bool closed = ::close(fd_) == 0;
  fd_ = -1;
  // rename replaces a link at the target itself; it never writes through it.
  if (failed_ || !closed || ::rename(temp_.c_str(), target_.c_str()) != 0) {
    failed_ = true;
    ::unlink(temp_.c_str());
    return false;
  }
  return true;
}

}  // namespace wv
