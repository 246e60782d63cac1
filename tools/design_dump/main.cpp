// design-dump FILE: lists the document header and the objects of a design archive, plain or
// scrambled. design-dump --skins [--version V] FILE: lists the skins of a skins block.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "document/file_version.h"
#include "platform/archive/archive_error.h"
#include "platform/system/message_box.h"
#include "platform/text/codepage.h"
#include "platform/text/numbers.h"
#include "tools/design_dump/design_dump.h"

namespace {

// A line of ours that may carry a text of the design (a failure's reason): escaped as a message.
std::string Escaped(const std::string& text) {
  return wv::Utf16ToUtf8(wv::EscapeMessageLine(wv::Utf8ToUtf16(text)));
}

}  // namespace

int main(int argc, char** argv) {
  bool skins = false;
  int version = kCurrentFileVersion;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--skins") {
      skins = true;
    } else if (argument == "--version" && i + 1 < argc) {
      const std::string_view text(argv[++i]);
      const auto parsed = wv::ParseInt(text);
      if (parsed.used == 0 || parsed.used != text.size() || parsed.value < 0) {
        std::fprintf(stderr, "design-dump: bad --version %s (a file version, 0 or more)\n",
                     argv[i]);
        return 2;
      }
      version = parsed.value;
    } else if (path == nullptr) {
      path = argv[i];
    } else {
      path = nullptr;
      break;
    }
  }
  if (path == nullptr) {
    std::fprintf(stderr,
                 "usage: design-dump FILE\n       design-dump --skins [--version V] FILE\n");
    return 2;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "design-dump: cannot open %s\n", path);
    return 2;
  }
  std::vector<std::uint8_t> bytes;
  std::string error;
  wvtools::DumpResult result;
  // Reading the file and dumping it: whatever fails, memory included, ends in one line.
  if (!wv::GuardLoad(
          [&] {
            bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
            result = skins ? wvtools::DumpSkins(bytes, version) : wvtools::DumpDesign(bytes);
          },
          &error)) {
    std::fprintf(stderr, "design-dump: %s: %s\n", path, Escaped(error).c_str());
    return 1;
  }
  std::fputs(result.listing.c_str(), stdout);
  if (!result.ok) {
    std::fprintf(stderr, "design-dump: %s: %s\n", path, Escaped(result.error).c_str());
    return 1;
  }
  return 0;
}
