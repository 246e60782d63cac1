#include "document/file_version.h"

namespace {
thread_local int t_file_version = kCurrentFileVersion;
thread_local int t_load_depth = 0;
}  // namespace

int get_file_version() { return t_file_version; }

FileVersionScope::FileVersionScope(int version) : previous_(t_file_version) {
  t_file_version = version;
  ++t_load_depth;
}

FileVersionScope::~FileVersionScope() {
  t_file_version = previous_;
  --t_load_depth;
}

bool IsDesignLoading() { return t_load_depth > 0; }
