// libFuzzer target for the archive reader (built by scripts/fuzz, not by CMake). The first byte
// picks what reads the rest: the registry's design-record list, a run of any objects, or a run
// of primitives, strings and counts. Every input must end in success or an ArchiveError.
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/module_registry.h"
#include "platform/archive/archive.h"

namespace {

const wv::ClassRegistry& Classes() {
  static wv::ClassRegistry classes;
  static const bool once = (RegisterEngineClasses(classes), true);
  (void)once;
  return classes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  wv::Archive archive(bytes, Classes());
  try {
    switch (data[0] % 3) {
      case 0: {
        ModuleDatabase database;
        database.LoadFromArchive(archive);
        database.DeleteDuplicates();
        break;
      }
      case 1:
        while (archive.Remaining() > 0) archive.ReadObject(nullptr);
        break;
      default:
        while (archive.Remaining() > 0) {
          switch (archive.ReadByte() % 4) {
            case 0:
              archive.ReadString();
              break;
            case 1:
              archive.CheckCount(archive.ReadCount(), 1);
              break;
            case 2:
              archive.ReadDouble();
              break;
            default:
              archive.ReadInt();
              break;
          }
        }
        break;
    }
  } catch (const wv::ArchiveError&) {
  }
  return 0;
}
