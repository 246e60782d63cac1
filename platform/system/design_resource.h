// The design resource: the scrambled design archive a plug-in carries in its ELF section
// ".rsrc.WV1.165" (resource type WV1, id 165), or, failing that, in "<plug-in name>.dat" beside
// the plug-in file. The design packer (tools/pack) writes both forms.
//
// Scrambling: a walk from the first byte replaces each visited byte by itself XOR
// kDesignScrambleKey and steps 3 bytes on when the scrambled byte's lowest bit is 1, else 1;
// bytes stepped over stay as they are. Both directions take the step from the scrambled form, so
// unscrambling visits the same positions as scrambling did.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace wv {

inline constexpr std::string_view kDesignSectionName = ".rsrc.WV1.165";
inline constexpr std::uint8_t kDesignScrambleKey = 0x6B;

// In place; any thread; never allocates. Never touches a byte outside `bytes`.
void ScrambleDesign(std::span<std::uint8_t> bytes) noexcept;
void UnscrambleDesign(std::span<std::uint8_t> bytes) noexcept;

// The resolved path (realpath) of the shared object or executable holding this code, found with
// dladdr on one of its own functions; empty when it cannot be found. The plug-in links with
// -Wl,--exclude-libs,ALL so that no same-named symbol of the host can answer in its place.
std::string OwnLibraryPath();
// The folder of OwnLibraryPath with a trailing "/" (empty when the path is not known).
std::string OwnLibraryFolder();

// "<folder>/<name>.dat" for "<folder>/<name>.<ext>" (".dat" appended when the file name has no
// extension).
std::string DesignDatPath(std::string_view library_path);

// The largest design a .dat file may hold (the packer takes no larger design).
inline constexpr std::uint64_t kMaxDesignBytes = std::uint64_t{1} << 30;

enum class DesignSource { kNone, kSection, kDatFile };

// The bytes of a design's header a .dat file is judged by before the rest is read (the design
// archive's first int32, its file version), and the caller's judgement of them, unscrambled: true
// when they may start a design. Null judges nothing.
inline constexpr std::size_t kDesignHeaderBytes = 4;
using DesignHeaderCheck = bool (*)(std::span<const std::uint8_t> header);

// Reads the scrambled design of the plug-in file at `library_path`: the section when the file is
// an ELF file holding it, otherwise the .dat file beside it. Any thread; reads only the ELF headers
// and the section. A section of 0 bytes is found (and holds no design). The .dat file is read only
// when it is a regular file of at most kMaxDesignBytes, through DiskSource: a FIFO, folder or
// device named so is refused at once, never waited on; and only when `header_check` (when given)
// accepts its first kDesignHeaderBytes, unscrambled, so a file that is no design (zeros, another
// kind of file) is refused after reading those bytes, whatever its size. With kNone, `why_not`
// (when given) says why a .dat file that is there was refused ("not a regular file", its size,
// "not a design file", the system's error), and is empty when there is none.
DesignSource ReadDesignResource(const std::string& library_path, std::vector<std::uint8_t>& bytes,
                                std::string* why_not = nullptr,
                                DesignHeaderCheck header_check = nullptr);

// Finds and unscrambles the design of the plug-in file at `library_path`. When there is none,
// shows "<name>: Can't find plugin resource data. (<.dat path>)" with the warning icon and
// answers false; a .dat file that is there but refused adds the reason after its path
// ("(<.dat path>: not a regular file)").
bool LoadDesignResource(const std::string& library_path, std::vector<std::uint8_t>& design,
                        DesignHeaderCheck header_check = nullptr);

}  // namespace wv
