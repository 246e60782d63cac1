// wavoric-pack TEMPLATE.so DESIGN -o OUT.so [--dat]: writes a copy of a built plug-in carrying
// DESIGN (see tools/pack/pack.h). Errors print one line and exit 1; a bad command line exits 2.
// Each plug-in the design names that this machine lacks is named on a line of its own
// ("wavoric-pack: DESIGN: VST Plugin ... is not on this machine: ..."); the output is written
// and the exit code is 0 all the same.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/archive/archive_error.h"
#include "tools/pack/pack.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: wavoric-pack TEMPLATE.so DESIGN -o OUT.so [--dat]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  wvtools::PackRequest request;
  int positional = 0;
  bool have_output = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "-o") {
      if (have_output || i + 1 >= argc) return Usage();
      request.output_path = argv[++i];
      have_output = true;
    } else if (argument == "--dat") {
      request.dat = true;
    } else if (argument.size() > 1 && argument[0] == '-') {
      return Usage();
    } else if (positional == 0) {
      request.template_path = argument;
      ++positional;
    } else if (positional == 1) {
      request.design_path = argument;
      ++positional;
    } else {
      return Usage();
    }
  }
  if (positional != 2 || !have_output || request.output_path.empty()) return Usage();
  std::string error;
  std::vector<std::string> warnings;
  bool packed = false;
  // Whatever fails, memory included, ends in one line.
  if (!wv::GuardLoad([&] { packed = wvtools::Pack(request, &error, &warnings); }, &error) ||
      !packed) {
    std::fprintf(stderr, "wavoric-pack: %s\n", error.c_str());
    return 1;
  }
  for (const std::string& line : warnings) std::fprintf(stderr, "wavoric-pack: %s\n", line.c_str());
  return 0;
}
