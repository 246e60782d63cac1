#include "tools/type_map/type_map.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string_view>
#include <tuple>
#include <typeinfo>
#include <utility>

#include "document/ug.h"
#include "engine/module_registry.h"
#include "engine/ug_base.h"
#include "panel/groups.h"
#include "panel/gui_modules.h"
#include "panel/visual_ob.h"
#include "platform/text/codepage.h"
#include "shell/register_plugin_types.h"

namespace wvtools {
namespace type_map_cpp {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ----- The source tree -----

struct SourceIndex {
  std::map<std::string, std::vector<std::string>> definitions;  // class -> defining files
  std::set<std::string> files;  // every file read, relative to the root
};

bool IsIdentifierChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::size_t SkipSpace(std::string_view text, std::size_t i) {
  while (i < text.size() && IsSpace(text[i])) ++i;
  return i;
}

// One pass over a C++ file outside its comments, character and string literals (raw ones too):
// `class Name` or `struct Name` followed by `final`, `:` (not `::`) or `{` is a definition of Name
// (`enum class` is not). Anything unterminated ends the pass.
void LexSource(std::string_view text, const std::string& file, SourceIndex& index) {
  std::string_view previous_word;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const char c = text[i];
    if (c == '/' && i + 1 < n && (text[i + 1] == '/' || text[i + 1] == '*')) {
      const bool line = text[i + 1] == '/';
      i = text.find(line ? "\n" : "*/", i + 2);
      if (i == std::string_view::npos) return;
      i += line ? 1 : 2;
    } else if (c == '\'') {
      for (++i; i < n && text[i] != '\'' && text[i] != '\n'; ++i)
        if (text[i] == '\\') ++i;
      ++i;
    } else if (c == '"' && i > 0 && text[i - 1] == 'R') {
      const std::size_t open = text.find('(', i + 1);
      if (open == std::string_view::npos) return;
      std::string close(1, ')');  // ")delimiter\""
      close.append(text.substr(i + 1, open - i - 1));
      close.push_back('"');
      const std::size_t end = text.find(close, open + 1);
      if (end == std::string_view::npos) return;
      i = end + close.size();
    } else if (c == '"') {
      std::size_t end = i + 1;
      for (; end < n && text[end] != '"' && text[end] != '\n'; ++end)
        if (text[end] == '\\') ++end;
      i = end + 1;
    } else if (IsIdentifierChar(c)) {
      std::size_t end = i;
      while (end < n && IsIdentifierChar(text[end])) ++end;
      const std::string_view word = text.substr(i, end - i);
      if ((word == "class" || word == "struct") && previous_word != "enum") {
        const std::size_t start = SkipSpace(text, end);
        std::size_t stop = start;
        while (stop < n && IsIdentifierChar(text[stop])) ++stop;
        std::size_t next = SkipSpace(text, stop);
        if (text.substr(next, 5) == "final") next = SkipSpace(text, next + 5);
        const bool defined =
            next < n &&
            (text[next] == '{' || (text[next] == ':' && (next + 1 == n || text[next + 1] != ':')));
        if (stop > start && defined) {
          auto& files = index.definitions[std::string(text.substr(start, stop - start))];
          if (files.empty() || files.back() != file) files.push_back(file);
        }
      }
      previous_word = word;
      i = end;
    } else {
      ++i;
    }
  }
}

bool IsHeader(const fs::path& path) {
  return path.extension() == ".h" || path.extension() == ".hpp";
}

// The C++ files under `root`, leaving out hidden folders, build folders (a CMakeCache.txt in
// them) and the tests' and benchmarks' code (tests/ and bench/ at the top).
SourceIndex IndexSources(const fs::path& root) {
  std::vector<fs::path> paths;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const fs::path& path = it->path();
    const std::string name = path.filename().string();
    if (it->is_directory()) {
      if (name.starts_with(".") || (it.depth() == 0 && (name == "tests" || name == "bench")) ||
          fs::exists(path / "CMakeCache.txt"))
        it.disable_recursion_pending();
    } else if (it->is_regular_file() &&
               (IsHeader(path) || path.extension() == ".cpp" || path.extension() == ".cc")) {
      paths.push_back(path);
    }
  }
  std::sort(paths.begin(), paths.end());
  SourceIndex index;
  for (const fs::path& path : paths) {
    const std::string relative = path.lexically_relative(root).generic_string();
    index.files.insert(relative);
    LexSource(ReadFile(path), relative, index);
  }
  return index;
}

// Where the tree defines the demangled class `demangled` ("kit::Holder<ug_x>" is looked up as
// Holder): the first defining header in path order, or the first of them that opens the class's
// innermost namespace when several do, given as its source file of the same stem where there is
// one; a class no header defines, by its first defining source file; empty when none defines it.
std::string DefiningFile(const SourceIndex& sources, const fs::path& root,
                         const std::string& demangled) {
  std::string name = demangled.substr(0, demangled.find('<'));
  std::string space;
  if (const std::size_t cut = name.rfind("::"); cut != std::string::npos) {
    space = name.substr(0, cut);
    name = name.substr(cut + 2);
    if (const std::size_t outer = space.rfind("::"); outer != std::string::npos)
      space = space.substr(outer + 2);
    if (space.find_first_of("( ") != std::string::npos) space.clear();  // (anonymous namespace)
  }
  const auto found = sources.definitions.find(name);
  if (found == sources.definitions.end()) return {};
  const std::vector<std::string>& files = found->second;
  std::string chosen;
  for (const std::string& file : files) {
    if (!IsHeader(file)) continue;
    if (chosen.empty()) chosen = file;
    if (!space.empty() && files.size() > 1 &&
        ReadFile(root / file).find("namespace " + space) != std::string::npos) {
      chosen = file;
      break;
    }
  }
  if (chosen.empty()) return files.front();
  const std::string source = fs::path(chosen).replace_extension(".cpp").generic_string();
  return sources.files.count(source) != 0 ? source : chosen;
}

// The C++ files under tests/ (leaving out hidden and build folders), relative path -> text;
// empty when the tree has no tests/.
std::map<std::string, std::string> ReadTests(const fs::path& root) {
  std::map<std::string, std::string> tests;
  if (!fs::is_directory(root / "tests")) return tests;
  for (auto it = fs::recursive_directory_iterator(root / "tests");
       it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& path = it->path();
    if (it->is_directory()) {
      if (path.filename().string().starts_with(".") || fs::exists(path / "CMakeCache.txt"))
        it.disable_recursion_pending();
    } else if (it->is_regular_file() &&
               (IsHeader(path) || path.extension() == ".cpp" || path.extension() == ".cc")) {
      tests[path.lexically_relative(root).generic_string()] = ReadFile(path);
    }
  }
  return tests;
}

// ----- The notes -----

struct NotesSection {
  std::string file;  // "modules-signal.md"
  std::string heading;
  std::string text;  // the heading line and the body up to the next ## heading
};

// The ## sections of docs/*.md in file-name order, each file's in its order; the code map
// (ARCHITECTURE.md) and the type map are not notes.
std::vector<NotesSection> ReadNotes(const fs::path& root) {
  std::vector<fs::path> paths;
  for (const auto& entry : fs::directory_iterator(root / "docs")) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && entry.path().extension() == ".md" && name != "ARCHITECTURE.md" &&
        name != "type-map.md")
      paths.push_back(entry.path());
  }
  std::sort(paths.begin(), paths.end());
  std::vector<NotesSection> sections;
  for (const fs::path& path : paths) {
    std::istringstream lines(ReadFile(path));
    std::string line;
    while (std::getline(lines, line)) {
      if (line.starts_with("## "))
        sections.push_back({path.filename().string(), line.substr(3), {}});
      if (!sections.empty() && sections.back().file == path.filename().string())
        sections.back().text += line + "\n";
    }
  }
  return sections;
}

// The code map's table "Where the notes are": folder -> its notes files and its "also" files.
struct FolderNotes {
  std::set<std::string> notes;
  std::set<std::string> also;
};

std::set<std::string> LinkedFiles(std::string_view cell) {
  std::set<std::string> files;
  for (std::size_t at = cell.find("]("); at != std::string_view::npos; at = cell.find("](", at)) {
    const std::size_t end = cell.find(')', at);
    if (end == std::string_view::npos) break;
    files.emplace(cell.substr(at + 2, end - at - 2));
    at = end;
  }
  return files;
}

std::map<std::string, FolderNotes> ReadFolderNotes(const fs::path& root) {
  std::map<std::string, FolderNotes> folders;
  std::istringstream lines(ReadFile(root / "docs" / "ARCHITECTURE.md"));
  std::string line;
  bool in_table_section = false;
  while (std::getline(lines, line)) {
    if (line.starts_with("## ")) in_table_section = line == "## Where the notes are";
    if (!in_table_section || !line.starts_with("|")) continue;
    std::vector<std::string> cells;
    std::istringstream split(line.substr(1));
    for (std::string cell; std::getline(split, cell, '|');) cells.push_back(cell);
    if (cells.size() < 3) continue;
    const FolderNotes notes{LinkedFiles(cells[1]), LinkedFiles(cells[2])};
    std::istringstream names(cells[0]);
    for (std::string name; std::getline(names, name, ',');) {
      name.erase(0, name.find_first_not_of(' '));
      name.erase(name.find_last_not_of(' ') + 1);
      if (!name.empty() && name.find(' ') == std::string::npos) folders[name] = notes;
    }
  }
  return folders;
}

// The innermost listed folder holding `file`: its name and notes; null when none holds it.
const std::pair<const std::string, FolderNotes>* InnermostFolder(
    const std::map<std::string, FolderNotes>& folders, const std::string& file) {
  const std::pair<const std::string, FolderNotes>* innermost = nullptr;
  for (const auto& entry : folders) {
    if (file.starts_with(entry.first + "/") &&
        (innermost == nullptr || entry.first.size() >= innermost->first.size()))
      innermost = &entry;
  }
  return innermost;
}

// 2 when `notes` are the notes of the innermost listed folder holding `file`, 1 when they are
// among its "also" files, 0 otherwise.
int NotesRank(const std::map<std::string, FolderNotes>& folders, const std::string& notes,
              const std::string& file) {
  const auto* innermost = InnermostFolder(folders, file);
  if (innermost == nullptr) return 0;
  const FolderNotes& listed = innermost->second;
  return listed.notes.count(notes) != 0 ? 2 : listed.also.count(notes) != 0 ? 1 : 0;
}

// Whether `pattern` matches all of `text`, a `*` in it standing for any run of characters.
bool GlobMatches(std::string_view pattern, std::string_view text) {
  const std::size_t star = pattern.find('*');
  if (star == std::string_view::npos) return pattern == text;
  if (!text.starts_with(pattern.substr(0, star))) return false;
  const std::string_view rest = pattern.substr(star + 1);
  for (std::size_t from = star; from <= text.size(); ++from)
    if (GlobMatches(rest, text.substr(from))) return true;
  return false;
}

// Whether `text` names `word` with no identifier character on either side.
bool NamesWord(std::string_view text, std::string_view word) {
  for (std::size_t at = text.find(word); at != std::string_view::npos;
       at = text.find(word, at + 1)) {
    const std::size_t end = at + word.size();
    if ((at == 0 || !IsIdentifierChar(text[at - 1])) &&
        (end == text.size() || !IsIdentifierChar(text[end])))
      return true;
  }
  return false;
}

// How a section of a folder's own notes names a file of that folder: 3 its heading names the
// file (a path or a name of the heading's list, "panel/gui_module_kit" or "gui_*_modules", whose
// last part is the file's stem), 2 its text names the stem, 1 its heading names the folder
// ("modules/logic" or "panel/"), 0 none of these.
int FileMentionScore(const NotesSection& section, const std::string& file,
                     const std::string& folder) {
  const std::string stem = fs::path(file).stem().string();
  int score = NamesWord(section.text, stem) ? 2 : 0;
  std::string_view heading = section.heading;
  while (!heading.empty()) {
    const std::size_t cut = heading.find_first_of(" ,;()`");
    std::string_view word = heading.substr(0, cut);
    heading = cut == std::string_view::npos ? std::string_view() : heading.substr(cut + 1);
    for (const std::string_view extension : {".cpp", ".h"})
      if (word.ends_with(extension)) word.remove_suffix(extension.size());
    while (word.ends_with('/')) word.remove_suffix(1);
    if (word.empty()) continue;
    const std::size_t slash = word.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? word : word.substr(slash + 1);
    if (GlobMatches(last, stem)) return 3;
    if (word == folder) score = std::max(score, 1);
  }
  return score;
}

// The folder's own notes for a row whose id no section of its folders' notes names: of the sections
// of the notes of the innermost listed folder holding `file`, the first that names the file best
// (FileMentionScore); the notes file alone where none names the file, and where several
// headings name the folder and none the file.
std::string FolderNotesFallback(const std::vector<NotesSection>& sections,
                                const std::map<std::string, FolderNotes>& folders,
                                const std::string& file) {
  const auto* innermost = InnermostFolder(folders, file);
  if (innermost == nullptr || innermost->second.notes.empty()) return {};
  const NotesSection* best = nullptr;
  int best_score = 0;
  bool tied = false;
  for (const NotesSection& section : sections) {
    if (innermost->second.notes.count(section.file) == 0) continue;
    const int score = FileMentionScore(section, file, innermost->first);
    tied = tied || (score == best_score && score > 0);
    if (score > best_score) {
      best_score = score;
      best = &section;
      tied = false;
    }
  }
  if (best == nullptr || (best_score == 1 && tied)) return *innermost->second.notes.begin();
  return best->file + ": " + best->heading;
}

// How often each section names each id in double quotes: a quote opens a candidate that runs to
// the next quote on its line; a candidate that is an id is counted and its closing quote used up,
// any other leaves its closing quote to open the next candidate.
using Mentions = std::vector<std::pair<const NotesSection*, int>>;  // a section, its count

std::map<std::string, Mentions> CountMentions(const std::vector<NotesSection>& sections,
                                              const std::set<std::string>& ids) {
  std::map<std::string, Mentions> mentions;
  for (const NotesSection& section : sections) {
    std::map<std::string, int> counts;
    const std::string& text = section.text;
    std::size_t open = text.find('"');
    while (open != std::string::npos) {
      const std::size_t close = text.find_first_of("\"\n", open + 1);
      if (close == std::string::npos) break;
      if (text[close] == '\n') {
        open = text.find('"', close);
        continue;
      }
      const std::string quoted = text.substr(open + 1, close - open - 1);
      if (ids.count(quoted) != 0) {
        ++counts[quoted];
        open = text.find('"', close + 1);
      } else {
        open = close;
      }
    }
    for (const auto& [id, count] : counts) mentions[id].emplace_back(&section, count);
  }
  return mentions;
}

// The notes cell of a row: every section that names `id` (`mentions`), best first: the highest
// notes rank over the row's own files, then a heading that names the id, then the most mentions,
// the first of equals first, one to a line. Where none is in the notes of a folder of the row's
// own files (its own or its "also"), the first own file's folder's own notes lead all the same
// (FolderNotesFallback).
std::string NotesCell(const std::string& id, const Mentions& mentions,
                      const std::vector<std::string>& own_files,
                      const std::vector<NotesSection>& sections,
                      const std::map<std::string, FolderNotes>& folders) {
  std::vector<std::pair<std::tuple<int, bool, int>, const NotesSection*>> ranked;
  for (const auto& [section, count] : mentions) {
    int rank = 0;
    for (const std::string& file : own_files)
      rank = std::max(rank, NotesRank(folders, section->file, file));
    ranked.push_back(
        {{rank, section->heading.find("\"" + id + "\"") != std::string::npos, count}, section});
  }
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::string cell;
  if ((ranked.empty() || std::get<0>(ranked.front().first) == 0) && !own_files.empty())
    cell = FolderNotesFallback(sections, folders, own_files.front());
  for (const auto& [score, section] : ranked)
    cell += (cell.empty() ? "" : "<br>") + section->file + ": " + section->heading;
  return cell;
}

// ----- The registered objects -----

std::string Demangle(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
  return status == 0 && name != nullptr ? std::string(name.get()) : std::string(type.name());
}

// The demangled class of what `make` makes (then deleted); empty, with a problem, when making
// it threw or gave nothing.
template <typename T, typename Make>
std::string ClassOf(Make make, const std::string& id, const char* what,
                    std::vector<std::string>& problems) {
  try {
    std::unique_ptr<T> object(make());
    if (object != nullptr) return Demangle(typeid(*object));
    problems.push_back("\"" + id + "\": the " + what + " factory made nothing");
  } catch (const std::exception& error) {
    problems.push_back("\"" + id + "\": the " + what + " could not be made: " + error.what());
  } catch (...) {
    problems.push_back("\"" + id + "\": the " + what + " could not be made");
  }
  return {};
}

// The classes of the panel objects under `object` that have no children (the controls, not
// the groups laying them out), in tree order, each once.
void CollectControls(CVisualOb& object, std::vector<std::string>& classes) {
  std::unique_ptr<it_visual_ob> children(object.NewChildIterator());
  bool any = false;
  for (children->First(); !children->IsDone(); children->Next()) {
    any = true;
    CollectControls(*children->CurrentItem(), classes);
  }
  if (any) return;
  std::string name = Demangle(typeid(object));
  if (std::find(classes.begin(), classes.end(), name) == classes.end())
    classes.push_back(std::move(name));
}

// The controls a type's design object puts on a detached panel group with its default plugs
// (the types whose design object makes its own panel objects).
std::vector<std::string> ControlsOfDesignObject(Module_Info& info, const std::string& id,
                                                std::vector<std::string>& problems) {
  std::vector<std::string> classes;
  try {
    std::unique_ptr<CUG> design(info.CreateDesignObject());
    if (design == nullptr) return classes;
    CGroupStack panel;
    design->CreatePanelGui(&panel, nullptr);
    std::unique_ptr<it_visual_ob> children(panel.NewChildIterator());
    for (children->First(); !children->IsDone(); children->Next())
      CollectControls(*children->CurrentItem(), classes);
    children.reset();
    panel.DeleteOwnedChildren();
  } catch (const std::exception& error) {
    problems.push_back("\"" + id + "\": the panel objects could not be made: " + error.what());
  } catch (...) {
    problems.push_back("\"" + id + "\": the panel objects could not be made");
  }
  return classes;
}

// ----- The map -----

struct Row {
  std::string id;
  std::string name;
  int name_string_id = 0;
  std::string run_time;
  std::string design;
  bool own_design = false;  // made by the type's own factory, not the registry's plain one
  std::vector<std::string> controls;
  std::string gui_side;
};

// Ids in ASCII order without case, then in byte order: "random" among the R's.
bool IdBefore(const std::string& a, const std::string& b) {
  const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
  const bool less = std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) { return lower(x) < lower(y); });
  const bool greater = std::lexicographical_compare(
      b.begin(), b.end(), a.begin(), a.end(), [&](char x, char y) { return lower(x) < lower(y); });
  return less || (!greater && a < b);
}

// A table cell: '|' and '*' escaped.
std::string Cell(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '|' || c == '*') out += '\\';
    out += c;
  }
  return out;
}

constexpr const char* kHead =
    "# Type map\n"
    "\n"
    "Every module type the plug-in registers (`RegisterPluginTypes`), one row each, sorted by id\n"
    "with capitals and small letters alike. Types of external module libraries are not listed.\n"
    "- name: the registry's name of the type; where the string table has no text for it, the\n"
    "  string id of its name (\"string 498\"); \"none\" where the type registers no name.\n"
    "- run-time module, design object, panel control: the classes the type's factories make, each\n"
    "  with the file that defines it (its source file, the header beside it with the same stem;\n"
    "  the header where there is no such source file). A type without a panel-control factory\n"
    "  lists the controls its design object puts on the panel with its default plugs. `CUG` and\n"
    "  `CUG2` are the design objects of the types without one of their own.\n"
    "- GUI-side module: the type's row in the design-side GUI modules' table\n"
    "  (`GuiSideModuleTypes`; panel.md, \"GUI-side modules, design side\").\n"
    "- notes: every section of docs/ that names the id in double quotes, best first: those in the\n"
    "  notes of the folders of the row's own files (ARCHITECTURE.md, \"Where the notes are\": the\n"
    "  folder's own notes, then its \"also\"), then a heading naming the id, then the most\n"
    "  mentions, then file-name order, one to a line. Where no section of those notes names the\n"
    "  id, the folder's own notes come first all the same: the section whose heading names the "
    "file\n"
    "  (its stem, or a pattern such as `gui_*_modules`), else the one whose text names its stem,\n"
    "  else the one whose heading names the folder (the notes file where several do).\n"
    "- tests: the files under tests/ that name the id in double quotes (a pin or a text spelt as\n"
    "  the id counts too), in path order.\n"
    "\n"
    "Made by `wavoric-type-map` (tools/type_map); do not edit it by hand. A test compares it with\n"
    "the tool's output: after adding, removing or moving a module type, one of its classes or a\n"
    "notes section, or a test's naming of an id, make it again in the source folder:\n"
    "\n"
    "    cmake --build build/test --target wavoric-type-map\n"
    "    build/test/tools/wavoric-type-map . > docs/type-map.md\n"
    "\n"
    "| id | name | run-time module | design object | panel control | GUI-side module | notes | "
    "tests |\n"
    "|---|---|---|---|---|---|---|---|\n";

}  // namespace
}  // namespace type_map_cpp

TypeMapResult BuildTypeMap(const std::filesystem::path& root) {
  const type_map_cpp::SourceIndex sources = type_map_cpp::IndexSources(root);
  const std::vector<type_map_cpp::NotesSection> sections = type_map_cpp::ReadNotes(root);
  const std::map<std::string, type_map_cpp::FolderNotes> folders =
      type_map_cpp::ReadFolderNotes(root);
  RegisterPluginTypes();
  ModuleDatabase& registry = GetModuleDatabase();
  TypeMapResult result;

  std::set<std::string> ids;
  for (const std::u16string& id : registry.ModuleIds()) ids.insert(wv::Utf16ToUtf8(id));

  std::map<std::string, std::string> gui_side;
  for (const kit::GuiModuleEntry& entry : GuiSideModuleTypes()) {
    if (entry.type == nullptr || entry.design_factory == nullptr) continue;
    Module_Info* info = registry.FindModule(wv::Utf8ToUtf16(entry.type->id));
    if (info == nullptr) continue;
    gui_side[entry.type->id] =
        type_map_cpp::ClassOf<CUG>([&] { return entry.design_factory(info); }, entry.type->id,
                                   "GUI-side module", result.problems);
  }

  std::vector<type_map_cpp::Row> rows;
  for (const std::string& id : ids) {
    Module_Info& info = *registry.FindModule(wv::Utf8ToUtf16(id));
    type_map_cpp::Row row;
    row.id = id;
    row.name = wv::Utf16ToUtf8(info.GetName());
    row.name_string_id = info.GetNameStringId();
    if (info.GetDspFactory() != nullptr)
      row.run_time = type_map_cpp::ClassOf<ug_base>([&] { return info.CreateDspObject(); }, id,
                                                    "run-time module", result.problems);
    row.design = type_map_cpp::ClassOf<CUG>([&] { return info.CreateDesignObject(); }, id,
                                            "design object", result.problems);
    row.own_design = info.GetDesignFactory() != nullptr;
    if (info.GetGuiFactory() != nullptr) {
      row.controls.push_back(type_map_cpp::ClassOf<CVisualOb>(
          [&] { return info.CreateGuiObject(); }, id, "panel control", result.problems));
    } else {
      row.controls = type_map_cpp::ControlsOfDesignObject(info, id, result.problems);
    }
    if (const auto found = gui_side.find(id); found != gui_side.end()) row.gui_side = found->second;
    rows.push_back(std::move(row));
  }
  std::sort(rows.begin(), rows.end(), [](const type_map_cpp::Row& a, const type_map_cpp::Row& b) {
    return type_map_cpp::IdBefore(a.id, b.id);
  });

  const auto mentions = type_map_cpp::CountMentions(sections, ids);
  const std::map<std::string, std::string> tests = type_map_cpp::ReadTests(root);
  std::string out = type_map_cpp::kHead;
  for (const type_map_cpp::Row& row : rows) {
    std::vector<std::string> own_files;
    const auto class_cell = [&](const std::string& demangled, bool own) {
      if (demangled.empty()) return std::string();
      const std::string file = type_map_cpp::DefiningFile(sources, root, demangled);
      if (own && !file.empty()) own_files.push_back(file);
      return type_map_cpp::Cell("`" + demangled + "`" + (file.empty() ? "" : ", " + file));
    };
    const std::string run_time = class_cell(row.run_time, true);
    const std::string design = class_cell(row.design, row.own_design);
    std::string controls;
    for (const std::string& control : row.controls)
      controls += (controls.empty() ? "" : "; ") + class_cell(control, true);
    const std::string gui = class_cell(row.gui_side, true);

    const auto found = mentions.find(row.id);
    const std::string notes = type_map_cpp::NotesCell(
        row.id, found != mentions.end() ? found->second : type_map_cpp::Mentions(), own_files,
        sections, folders);
    std::string test_files;
    for (const auto& [file, text] : tests)
      if (text.find("\"" + row.id + "\"") != std::string::npos)
        test_files += (test_files.empty() ? "" : ", ") + file;
    const std::string name = !row.name.empty() ? row.name
                             : row.name_string_id != 0
                                 ? "string " + std::to_string(row.name_string_id)
                                 : std::string("none");
    out += "| \"" + type_map_cpp::Cell(row.id) + "\" | " + type_map_cpp::Cell(name) + " | " +
           run_time + " | " + design + " | " + controls + " | " + gui + " | " +
           type_map_cpp::Cell(notes) + " | " + type_map_cpp::Cell(test_files) + " |\n";
  }
  result.markdown = std::move(out);
  result.rows = rows.size();
  return result;
}

}  // namespace wvtools
