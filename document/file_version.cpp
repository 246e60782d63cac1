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

DesignTag ReadDesignTag(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 4) return DesignTag::kNotADesign;
  const auto version =
      static_cast<std::int32_t>(std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) |
                                (std::uint32_t{bytes[2]} << 16) | (std::uint32_t{bytes[3]} << 24));
  if (version < 0 || version > kLargestPlausibleFileVersion) return DesignTag::kNotADesign;
  return version > kCurrentFileVersion ? DesignTag::kNewerDesign : DesignTag::kDesign;
}
