// wavoric-type-map SOURCE_FOLDER: writes the type map (docs/type-map.md) of the source tree at
// SOURCE_FOLDER to standard output: one row per module type the plug-in registers, with its
// classes, their files and its notes section. Exits 1, after writing the map, when a type's
// objects could not be made or a registered id has no row; 2 when the folder cannot be read.
#include <cstdio>
#include <exception>
#include <filesystem>

#include "tools/type_map/type_map.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr,
                 "usage: wavoric-type-map SOURCE_FOLDER > SOURCE_FOLDER/docs/type-map.md\n");
    return 2;
  }
  const std::filesystem::path root(argv[1]);
  std::error_code error;
  if (!std::filesystem::is_directory(root / "docs", error)) {
    std::fprintf(stderr, "wavoric-type-map: %s is not a source folder (no docs/ in it)\n", argv[1]);
    return 2;
  }
  wvtools::TypeMapResult result;
  try {
    result = wvtools::BuildTypeMap(root);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "wavoric-type-map: %s\n", failure.what());
    return 2;
  }
  std::fputs(result.markdown.c_str(), stdout);
  for (const auto& problem : result.problems)
    std::fprintf(stderr, "wavoric-type-map: %s\n", problem.c_str());
  return result.problems.empty() ? 0 : 1;
}
