// wavoric-designs: writes the default design and the reference patch as design files.
//   wavoric-designs default OUT.wvd
//   wavoric-designs reference VOICES OUT.wvd
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "tools/designs/designs.h"

namespace {

// Exit code 2 marks a bad command line; main returns 1 when the work itself fails.
int Usage() {
  std::fprintf(stderr,
               "usage: wavoric-designs default OUT\n"
               "       wavoric-designs reference VOICES OUT   (VOICES 1..128)\n");
  return 2;
}

// An open or write that fails leaves the stream's error state set, so one test at the end covers
// each step.
bool WriteFile(const char* path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffered bytes; the result must be read after it, or a full disk could
  // pass as success.
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string kind = argv[1];
  try {
    std::vector<std::uint8_t> bytes;
    const char* path = nullptr;
    if (kind == "default" && argc == 3) {
      bytes = wvdesigns::DefaultDesign();
      path = argv[2];
    } else if (kind == "reference" && argc == 4) {
      char* end = nullptr;
      const long voices = std::strtol(argv[2], &end, 10);
      // "12x" stops at the x and "" converts nothing, so both are refused. An overflowing number
      // is clamped to a long's limit and fails the range test, which also keeps the cast to int
      // lossless.
      if (end == argv[2] || *end != '\0' || voices < 1 || voices > 128) return Usage();
      bytes = wvdesigns::ReferencePatch(static_cast<int>(voices));
      path = argv[3];
    } else {
      return Usage();
    }
    if (!WriteFile(path, bytes)) {
      std::fprintf(stderr, "wavoric-designs: cannot write %s\n", path);
      return 1;
    }
    std::printf("%s: %zu bytes\n", path, bytes.size());
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "wavoric-designs: %s\n", error.what());
    return 1;
  }
}
