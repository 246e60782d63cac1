/*
 * Classifies a library file by its first 64 bytes without loading it: two bytes are enough to
 * recognise a Windows file, while an ELF file must also match on class, byte order, type and
 * machine.
 */
#include "platform/system/shared_object.h"

#include <cstdint>
#include <cstdio>
#include <memory>

namespace wv {
namespace shared_object_cpp {
namespace {

// ELF identification and header fields used here (offsets into the 64-bit header).
constexpr unsigned char kElfMagic[4] = {0x7F, 'E', 'L', 'F'};
constexpr int kClassOffset = 4;  // 2: 64-bit objects
constexpr int kDataOffset = 5;   // 1: little-endian
constexpr int kTypeOffset = 16;  // 3: shared object
constexpr int kMachineOffset = 18;
constexpr unsigned kSharedObject = 3;

#if defined(__x86_64__)
constexpr unsigned kThisMachine = 62;  // x86-64
#elif defined(__aarch64__)
constexpr unsigned kThisMachine = 183;
#else
// Machine number 0 stands for "no machine" in ELF, so on other architectures a library built for a
// real machine is reported as kElfOtherMachine.
constexpr unsigned kThisMachine = 0;
#endif

unsigned ReadLe16(const unsigned char* p) { return p[0] | (p[1] << 8); }

}  // namespace
}  // namespace shared_object_cpp

LibraryFormat InspectLibraryFile(const std::string& native_path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(native_path.c_str(), "rb"),
                                                       &std::fclose);
  if (!file) return LibraryFormat::kUnreadable;
  unsigned char header[64] = {};
  const std::size_t got = std::fread(header, 1, sizeof header, file.get());
  // Tested before the length check because two bytes settle it, even in a file too short for the
  // ELF fields.
  if (got >= 2 && header[0] == 'M' && header[1] == 'Z') return LibraryFormat::kWindows;
  // The machine field occupies bytes 18 and 19, so 20 bytes are the least that the checks below
  // need.
  if (got < 20) return LibraryFormat::kUnreadable;
  for (int i = 0; i < 4; ++i) {
    if (header[i] != shared_object_cpp::kElfMagic[i]) return LibraryFormat::kOther;
  }
  const bool fits = header[shared_object_cpp::kClassOffset] == 2 &&
                    header[shared_object_cpp::kDataOffset] == 1 &&
                    shared_object_cpp::ReadLe16(header + shared_object_cpp::kTypeOffset) ==
                        shared_object_cpp::kSharedObject &&
                    shared_object_cpp::ReadLe16(header + shared_object_cpp::kMachineOffset) ==
                        shared_object_cpp::kThisMachine;
  return fits ? LibraryFormat::kElfThisMachine : LibraryFormat::kElfOtherMachine;
}

}  // namespace wv
