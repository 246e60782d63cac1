// wavoric-type-map: docs/type-map.md is what the tool makes of this source tree, and the tool
// finds a moved file where it now is.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/tools/tool_run.h"

namespace type_map_test {
namespace {

namespace fs = std::filesystem;

struct Paths {
  fs::path source;
  std::string tool;
};

bool FindPaths(Paths* paths) {
  const char* source = std::getenv("WAVORIC_SOURCE_DIR");
  const char* binary = std::getenv("WAVORIC_BINARY_DIR");
  if (source == nullptr || binary == nullptr) return false;
  *paths = {source, std::string(binary) + "/tools/wavoric-type-map"};
  return true;
}

// A scratch folder of this process's own (other test runs on the machine share the temp folder).
fs::path Scratch(const std::string& name) {
  const fs::path folder =
      fs::path(::testing::TempDir()) / (name + "_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

// The first line where `a` and `b` differ, numbered from 1, with both versions.
std::string FirstDifference(const std::string& a, const std::string& b) {
  std::size_t line = 1, start = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()) && a[i] == b[i]; ++i) {
    if (a[i] == '\n') {
      ++line;
      start = i + 1;
    }
  }
  const auto line_of = [&](const std::string& text) {
    return start < text.size() ? text.substr(start, text.find('\n', start) - start) : "(end)";
  };
  return "line " + std::to_string(line) + ":\n  made:   " + line_of(a) +
         "\n  stored: " + line_of(b);
}

TEST(TypeMapTool, TheStoredMapIsCurrent) {
  Paths paths;
  if (!FindPaths(&paths)) GTEST_SKIP() << "WAVORIC_SOURCE_DIR is set only under CTest";
  const fs::path scratch = Scratch("type_map_current");
  const wvtest::ToolResult made = wvtest::RunTool({paths.tool, paths.source.string()}, scratch);
  ASSERT_EQ(made.exit_code, 0) << made.err;
  EXPECT_EQ(made.err, "");
  const std::string stored = wvtest::ReadToolText(paths.source / "docs" / "type-map.md");
  EXPECT_TRUE(made.out == stored)
      << "docs/type-map.md is not what the tool makes of this tree; in the source folder run\n"
      << "  cmake --build build/test --target wavoric-type-map\n"
      << "  build/test/tools/wavoric-type-map . > docs/type-map.md\n"
      << "First difference at " << FirstDifference(made.out, stored);
  fs::remove_all(scratch);
}

// A copy of the tree with "Slider"'s run-time module moved to a folder of its own: its row names
// the new place. A folder that is no source tree is refused.
TEST(TypeMapTool, FindsMovedFilesAndRefusesAFolderWithoutNotes) {
  Paths paths;
  if (!FindPaths(&paths)) GTEST_SKIP() << "WAVORIC_SOURCE_DIR is set only under CTest";
  const fs::path scratch = Scratch("type_map_moved");
  const fs::path tree = scratch / "tree";
  fs::create_directories(tree);
  for (const auto& entry : fs::directory_iterator(paths.source)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".") || name.starts_with("build") || name == "tests" || name == "bench")
      continue;
    fs::copy(entry.path(), tree / name, fs::copy_options::recursive);
  }
  const fs::path from = tree / "modules" / "controls", to = from / "slider";
  fs::create_directories(to);
  for (const char* file : {"ug_slider.h", "ug_slider.cpp"}) fs::rename(from / file, to / file);

  const wvtest::ToolResult moved = wvtest::RunTool({paths.tool, tree.string()}, scratch);
  ASSERT_EQ(moved.exit_code, 0) << moved.err;
  const std::size_t row = moved.out.find("\n| \"Slider\" |");
  ASSERT_NE(row, std::string::npos);
  const std::string slider = moved.out.substr(row + 1, moved.out.find('\n', row + 1) - row - 1);
  EXPECT_NE(slider.find("| `ug_slider`, modules/controls/slider/ug_slider.cpp |"),
            std::string::npos)
      << slider;

  const wvtest::ToolResult refused = wvtest::RunTool({paths.tool, scratch.string()}, scratch);
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.err.find("is not a source folder"), std::string::npos) << refused.err;
  fs::remove_all(scratch);
}

}  // namespace
}  // namespace type_map_test
