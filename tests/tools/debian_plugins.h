// The Debian VST 2 plug-ins that the host and render tests load (scripts/setup installs them).
#pragma once

inline constexpr const char* kKars = "/usr/lib/vst/Kars-vst.so";
inline constexpr const char* kGigaverb = "/usr/lib/vst/MaGigaverb-vst.so";
