// design-dump FILE: lists the objects of an unscrambled design archive.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/archive/archive_error.h"
#include "tools/design_dump/design_dump.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: design-dump FILE\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "design-dump: cannot open %s\n", argv[1]);
    return 2;
  }
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                        std::istreambuf_iterator<char>());
  const wvtools::DumpResult result = wvtools::DumpDesign(bytes);
  std::fputs(result.listing.c_str(), stdout);
  if (!result.ok) {
    std::fprintf(stderr, "design-dump: archive error %d (%s) at byte %zu\n", result.cause,
                 wv::ArchiveCauseName(result.cause), result.offset);
    return 1;
  }
  return 0;
}
