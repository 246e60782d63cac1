// The type map (docs/type-map.md): one row per module type the plug-in registers, with the
// classes its factories make, the files that define them and the notes section about it.
//
// The rows come from the registry RegisterPluginTypes fills (`ModuleDatabase::ModuleIds`) and
// from the objects its factories make (their dynamic classes, demangled). The source tree is
// read for what the registry cannot tell:
// - where a class is defined: `class Name` or `struct Name` followed by `final`, `:` or `{`;
//   a header's row names its source file of the same stem where there is one;
// - the notes: the docs/*.md sections that name an id in double quotes, and the sections of a
//   folder's own notes that name its files or the folder itself;
// - the tests: the files under tests/ that name an id in double quotes.
// No path is written into the tool: a file that moves moves in the map when it is made again.
//
// Deterministic: no addresses, no locale; rows sorted by id, paths relative to the source folder.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace wvtools {

struct TypeMapResult {
  std::string markdown;
  std::size_t rows = 0;
  // One line each: a type whose objects could not be made, a registered id with no row.
  std::vector<std::string> problems;
};

// Registers the plug-in's types as the shell does and maps every registered type of the source
// tree at `root` (the folder holding docs/). Throws std::filesystem::filesystem_error when the
// tree cannot be walked.
TypeMapResult BuildTypeMap(const std::filesystem::path& root);

}  // namespace wvtools
