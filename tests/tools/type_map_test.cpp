// wavoric-type-map: docs/type-map.md is what the tool makes of this source tree, and the tool
// finds a moved file where it now is.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/tools/tool_run.h"

namespace type_map_test {
namespace {

namespace fs = std::filesystem;

struct Paths {
  fs::path source;
  std::string tool;
};

// The source folder and the tool, from the two variables CTest sets for every test; empty, with
// the reason in `why`, when either is missing (the test binary run by hand).
bool FindPaths(Paths* paths, std::string* why) {
  const char* source = std::getenv("WAVORIC_SOURCE_DIR");
  const char* binary = std::getenv("WAVORIC_BINARY_DIR");
  if (source != nullptr && binary != nullptr) {
    *paths = {source, std::string(binary) + "/tools/wavoric-type-map"};
    return true;
  }
  *why = std::string("the type-map tests run the built tool on the source tree: they need ") +
         "WAVORIC_SOURCE_DIR (the source folder) and WAVORIC_BINARY_DIR (the build folder), " +
         "which CTest sets; missing here:" + (source == nullptr ? " WAVORIC_SOURCE_DIR" : "") +
         (binary == nullptr ? " WAVORIC_BINARY_DIR" : "") +
         ". Run them with ctest (ctest --test-dir build/test -R test_design_tools) or set both.";
  return false;
}

// The row of `id` in a made map, without its line end; empty when there is none.
std::string RowOf(const std::string& map, const std::string& id) {
  const std::size_t row = map.find("\n| \"" + id + "\" |");
  if (row == std::string::npos) return {};
  return map.substr(row + 1, map.find('\n', row + 1) - row - 1);
}

// The cells of a row ("| a | b |" gives a and b), an escaped '|' kept in its cell.
std::vector<std::string> CellsOf(const std::string& row) {
  std::vector<std::string> cells;
  std::string cell;
  for (std::size_t i = 1; i < row.size(); ++i) {
    if (row[i] == '|' && row[i - 1] != '\\') {
      const std::size_t first = cell.find_first_not_of(' ');
      cells.push_back(first == std::string::npos
                          ? std::string()
                          : cell.substr(first, cell.find_last_not_of(' ') - first + 1));
      cell.clear();
    } else {
      cell += row[i];
    }
  }
  return cells;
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
  if (std::string why; !FindPaths(&paths, &why)) GTEST_SKIP() << why;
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

// Every row names the type, its notes and its tests. A type no section quotes leads with its own
// folder's notes: the one section there ("AND Gate"), the section whose heading names its file by
// a pattern ("UiFloatScaler", gui_*_modules); a folder's own section comes before a section that
// quotes the id elsewhere ("Moog Filter"), and every quoting section is listed.
TEST(TypeMapTool, EveryRowNamesItsNotesAndItsTests) {
  Paths paths;
  if (std::string why; !FindPaths(&paths, &why)) GTEST_SKIP() << why;
  const fs::path scratch = Scratch("type_map_rows");
  const wvtest::ToolResult made = wvtest::RunTool({paths.tool, paths.source.string()}, scratch);
  ASSERT_EQ(made.exit_code, 0) << made.err;
  std::size_t rows = 0;
  for (std::size_t at = made.out.find("\n| \""); at != std::string::npos;
       at = made.out.find("\n| \"", at + 1)) {
    const std::string row = made.out.substr(at + 1, made.out.find('\n', at + 1) - at - 1);
    const std::vector<std::string> cells = CellsOf(row);
    ASSERT_EQ(cells.size(), 8u) << row;
    EXPECT_NE(cells[1], "") << "no name: " << row;
    EXPECT_NE(cells[6], "") << "no notes: " << row;
    EXPECT_NE(cells[7], "") << "no tests: " << row;
    ++rows;
  }
  EXPECT_GE(rows, 127u);

  const auto cell = [&](const std::string& id, std::size_t column) {
    const std::vector<std::string> cells = CellsOf(RowOf(made.out, id));
    return cells.size() == 8 ? cells[column] : "(no row " + id + ")";
  };
  EXPECT_EQ(cell("Comparator", 1), "string 498");
  EXPECT_EQ(cell("Bool Splitter", 1), "Bool Splitter");
  EXPECT_TRUE(cell("AND Gate", 6).starts_with("modules-logic.md: Logic gates"))
      << cell("AND Gate", 6);
  EXPECT_TRUE(cell("UiFloatScaler", 6).starts_with("panel.md: GUI-side modules, design side"))
      << cell("UiFloatScaler", 6);
  const std::string moog = cell("Moog Filter", 6);
  EXPECT_TRUE(moog.starts_with("modules-signal.md: Filters")) << moog;
  EXPECT_NE(moog.find("<br>tools.md: The default design"), std::string::npos) << moog;
  EXPECT_NE(cell("Subtract", 7).find("tests/modules/maths/math_test.cpp"), std::string::npos)
      << cell("Subtract", 7);
  fs::remove_all(scratch);
}

// A copy of the tree with "Slider"'s run-time module moved to a folder of its own: its row names
// the new place. Where the folder's notes stop quoting "Moog Filter", they still lead before the
// section that quotes it elsewhere: the section naming its file, or, where none does, the notes
// file (every heading there names the folder). A folder that is no source tree is refused.
TEST(TypeMapTool, FindsMovedFilesAndNotesAndRefusesAFolderWithoutNotes) {
  Paths paths;
  if (std::string why; !FindPaths(&paths, &why)) GTEST_SKIP() << why;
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
  // Edits the copy's signal notes: every `from` becomes `to`.
  const fs::path signal_notes = tree / "docs" / "modules-signal.md";
  const auto replace_in_notes = [&](const std::string& from, const std::string& to) {
    std::string notes = wvtest::ReadToolText(signal_notes);
    for (std::size_t at = notes.find(from); at != std::string::npos; at = notes.find(from, at))
      notes.replace(at, from.size(), to);
    std::ofstream(signal_notes, std::ios::binary | std::ios::trunc) << notes;
  };
  replace_in_notes("\"Moog Filter\"", "The ladder");

  const wvtest::ToolResult moved = wvtest::RunTool({paths.tool, tree.string()}, scratch);
  ASSERT_EQ(moved.exit_code, 0) << moved.err;
  const std::size_t row = moved.out.find("\n| \"Slider\" |");
  ASSERT_NE(row, std::string::npos);
  const std::string slider = moved.out.substr(row + 1, moved.out.find('\n', row + 1) - row - 1);
  EXPECT_NE(slider.find("| `ug_slider`, modules/controls/slider/ug_slider.cpp |"),
            std::string::npos)
      << slider;
  // No section of the folder's notes quotes "Moog Filter": the one naming its file leads.
  EXPECT_TRUE(
      CellsOf(RowOf(moved.out, "Moog Filter"))
          .at(6)
          .starts_with(
              "modules-signal.md: Filters (modules/signal)<br>tools.md: The default design"))
      << RowOf(moved.out, "Moog Filter");
  // Nor names its file: every heading there names the folder, so the notes file leads.
  replace_in_notes("ug_filter_biquad", "the ladder's class");
  const wvtest::ToolResult unnamed = wvtest::RunTool({paths.tool, tree.string()}, scratch);
  ASSERT_EQ(unnamed.exit_code, 0) << unnamed.err;
  EXPECT_TRUE(CellsOf(RowOf(unnamed.out, "Moog Filter"))
                  .at(6)
                  .starts_with("modules-signal.md<br>tools.md: The default design"))
      << RowOf(unnamed.out, "Moog Filter");

  const wvtest::ToolResult refused = wvtest::RunTool({paths.tool, scratch.string()}, scratch);
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.err.find("is not a source folder"), std::string::npos) << refused.err;
  fs::remove_all(scratch);
}

}  // namespace
}  // namespace type_map_test
