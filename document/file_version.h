// The file version of the design being read. Readers of the stored design gate their fields on
// it. Two plug-in instances may load designs at once on different threads, so the version is
// published per thread for the duration of one load, not process-wide.
#pragma once

// The newest file version this system reads; also the version in force outside a load.
constexpr int kCurrentFileVersion = 114500;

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
