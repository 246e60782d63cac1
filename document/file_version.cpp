/*
 * Keeps a file version and a load depth for each thread, both driven by FileVersionScope, and
 * classifies a document by its first four bytes.
 */
#include "document/file_version.h"

namespace file_version_cpp {
namespace {
thread_local int t_file_version = kCurrentFileVersion;
thread_local int t_load_depth = 0;
}  // namespace
}  // namespace file_version_cpp

int get_file_version() { return file_version_cpp::t_file_version; }

FileVersionScope::FileVersionScope(int version) : previous_(file_version_cpp::t_file_version) {
  file_version_cpp::t_file_version = version;
  // A count, not a flag, so closing a nested scope leaves the outer load still marked as running.
  ++file_version_cpp::t_load_depth;
}

FileVersionScope::~FileVersionScope() {
  file_version_cpp::t_file_version = previous_;
  --file_version_cpp::t_load_depth;
}

bool IsDesignLoading() { return file_version_cpp::t_load_depth > 0; }

DesignTag ReadDesignTag(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 4) return DesignTag::kNotADesign;
  const auto version =
      static_cast<std::int32_t>(std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) |
                                (std::uint32_t{bytes[2]} << 16) | (std::uint32_t{bytes[3]} << 24));
  // Bytes 44 BF 01 00 read as 114500, a design; 114501 is a newer one, 1000000 none.
  if (version < 0 || version > kLargestPlausibleFileVersion) return DesignTag::kNotADesign;
  return version > kCurrentFileVersion ? DesignTag::kNewerDesign : DesignTag::kDesign;
}
