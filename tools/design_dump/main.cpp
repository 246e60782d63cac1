// design-dump FILE: lists the objects of an unscrambled design archive.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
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
  std::vector<std::uint8_t> bytes;
  std::string error;
  wvtools::DumpResult result;
  // Reading the file and dumping it: whatever fails, memory included, ends in one line.
  if (!wv::GuardLoad(
          [&] {
            bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
            result = wvtools::DumpDesign(bytes);
          },
          &error)) {
    std::fprintf(stderr, "design-dump: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  std::fputs(result.listing.c_str(), stdout);
  if (!result.ok) {
    std::fprintf(stderr, "design-dump: %s: %s\n", argv[1], result.error.c_str());
    return 1;
  }
  return 0;
}
