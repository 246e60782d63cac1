"""What the source checks (scripts/check-layers, check-file-locals, check-format) share: their
arguments, the one set of file endings they read, the files they read (the tree's C and C++ files
and every file the build compiles, whatever its ending), comments and literals as the compiler
reads them, directives as the preprocessor reads them, and the build's programs and unity
batches, taken from CMake's file API.

Not a program: the checks import it (without writing byte code into the tree).
"""
import bisect
import functools
import glob
import json
import os
import re
import subprocess
import sys

# The C and C++ files of the tree, for all three checks: compiled sources and what they include.
SOURCE_ENDINGS = (".c", ".cc", ".cpp", ".cxx")
HEADER_ENDINGS = (".h", ".hh", ".hpp", ".hxx", ".inc", ".inl", ".ipp", ".tcc")
ENDINGS = SOURCE_ENDINGS + HEADER_ENDINGS


def git_files(root):
    """Every file of the tree at `root` that git tracks, or would add (new and not ignored), that
    exists, relative to `root`, sorted."""
    listed = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                            cwd=root, check=True, capture_output=True, text=True).stdout
    return sorted({f for f in listed.split("\0") if f and os.path.isfile(os.path.join(root, f))})


def tree_files(root):
    """The C and C++ files of the tree (git_files with one of ENDINGS)."""
    return [f for f in git_files(root) if f.endswith(ENDINGS)]


def arguments(argv, flags=()):
    """A check's command line: FLAG... [--build DIR]... [ROOT]. Answers (the flags given, the
    build folders as absolute paths, the tree's root); the root defaults to this script's tree."""
    given = set()
    builds = []
    rest = list(argv)
    while rest and (rest[0] in flags or (rest[0] == "--build" and len(rest) >= 2)):
        if rest[0] == "--build":
            builds.append(os.path.abspath(rest[1]))
            rest = rest[2:]
        else:
            given.add(rest.pop(0))
    root = os.path.abspath(rest[0] if rest else os.path.join(os.path.dirname(__file__), ".."))
    return given, builds, root


class CheckedFiles:
    """What every check reads: `files`, the tree's C and C++ files (tree_files) and every file
    the build compiles, whatever its ending, sorted; `programs`, the build's (programs());
    `refused`, a finding for each compiled file of an ending no check reads as a source (CMake
    compiles `.c++`, `.C` and `.CPP` as C++, and batches them with the rest)."""

    def __init__(self, root, builds):
        self.programs = programs(root, builds)
        compiled = set().union(*(p.sources for p in self.programs.values()))
        self.files = sorted(set(tree_files(root)) | {f for f in compiled
                                                     if os.path.isfile(os.path.join(root, f))})
        self.compiled_as_c = set().union(*(p.compiled_as_c for p in self.programs.values()))
        self.refused = [f"{f}: the build compiles it, but no source check takes a file of its "
                        f"ending for a source (one of {' '.join(SOURCE_ENDINGS)}): give it one"
                        for f in sorted(compiled) if not f.endswith(SOURCE_ENDINGS)]


def read_for_check(check, root, builds):
    """CheckedFiles for `check` (its name, for messages); on a build that cannot be read, prints
    why and exits 2."""
    try:
        return CheckedFiles(root, builds)
    except BuildError as error:
        print(f"scripts/{check}: cannot read the build's programs: {error}", file=sys.stderr)
        sys.exit(2)


@functools.lru_cache(maxsize=None)
def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


@functools.lru_cache(maxsize=None)
def file_includes(path):
    """includes() of the file at `path`, read once."""
    return tuple(includes(read(path)))


# ----- Comments, literals and directives as the compiler reads them

# A comment or a literal, whichever starts first: a raw string, a comment, a string, a digit
# separator, or a character literal. A quote that follows a letter or a digit is a number's digit
# separator (1'000, 0x1'F), unless the letters are a character literal's prefix (u8'a', L'a'):
# read as a literal's opening, 1'0 and a quote later on the line would hide what lies between
# from every check. Group 1 is a raw string's delimiter.
COMMENT_OR_LITERAL = re.compile(r'R"([^(\s]*)\(.*?\)\1"'  # raw strings
                                r"|//[^\n]*|/\*.*?\*/"
                                r'|"(?:\\.|[^"\\\n])*"'
                                r"|'(?<=\w')(?<!\bu8')(?<!\b[uUL]')"  # a digit separator
                                r"|'(?:\\.|[^'\\\n])*'", re.S)
# A directive's introducer, `#` or its digraph `%:`, first on its line.
DIRECTIVE_START = r"^[ \t]*(?:#|%:)"
_DIRECTIVE = re.compile(DIRECTIVE_START + r"[ \t]*(\w*)[ \t]*(.*)$", re.M)


def directives(text):
    """(line, name, rest) of each preprocessor directive of `text`, read as the preprocessor reads
    it: a backslash at a line's end joins the next line, and a comment counts as white space, so
    `/* note */ #include "x.h"`, `%:include "x.h"` and `#include \\` with its name on the next line
    are includes.
    `line` is the line the directive starts on, `rest` its text after the name, comments
    removed."""
    # Backslash-newlines removed, with where each joined piece starts in the joined text.
    pieces = re.split(r"\\\r?\n", text)
    starts, lines_before, at, line = [], [], 0, 0
    for piece in pieces:
        starts.append(at)
        lines_before.append(line)
        at += len(piece)
        line += piece.count("\n") + 1
    joined = "".join(pieces)

    def physical_line(position):
        index = bisect.bisect_right(starts, position) - 1
        return lines_before[index] + joined.count("\n", starts[index], position) + 1

    # Comments become spaces (their line ends kept); literals stay as written.
    def blank(match):
        found = match.group(0)
        if found.startswith("//"):
            return " " * len(found)
        if found.startswith("/*"):
            return "\n".join(" " * len(part) for part in found.split("\n"))
        return found
    cleaned = COMMENT_OR_LITERAL.sub(blank, joined)
    return [(physical_line(m.start()), m.group(1), m.group(2).strip())
            for m in _DIRECTIVE.finditer(cleaned)]


_INCLUDE_NAME = re.compile(r'^(?:"([^"]*)"|<([^>]*)>)')


def includes(text):
    """(line, form, target) of each include of `text` (`#include`, `#include_next`, `#import`):
    form '"' or '<' with the header's name, or 'macro' with the directive's text (a computed
    include)."""
    found = []
    for line, name, rest in directives(text):
        if name not in ("include", "include_next", "import"):
            continue
        match = _INCLUDE_NAME.match(rest)
        if match:
            quoted, angled = match.groups()
            found.append((line, '"', quoted) if quoted is not None else (line, "<", angled))
        else:
            found.append((line, "macro", rest))
    return found


def header_definitions(text):
    """name -> [(form, target)] of the object-like macros of `text` defined as a header name
    ("x.h" or <x.h>) or as another macro's name."""
    found = {}
    for _, name, rest in directives(text):
        if name != "define":
            continue
        match = re.match(r'^([A-Za-z_]\w*)(?!\()\s+(.*)$', rest)
        if not match:
            continue
        macro, value = match.groups()
        header = _INCLUDE_NAME.match(value)
        if header and header.group(0) == value.strip():
            quoted, angled = header.groups()
            found.setdefault(macro, []).append(('"', quoted) if quoted is not None
                                               else ("<", angled))
        elif re.fullmatch(r"[A-Za-z_]\w*", value.strip()):
            found.setdefault(macro, []).append(("macro", value.strip()))
    return found


def resolve(root, including, form, target):
    """The tree file (relative to root) an include names, or None for a file outside the tree.
    A quoted name is looked for beside the including file first, then from the root (an include
    path of every target); an angled one from the root. A name that climbs out of the tree gives
    its path with the leading "..". A name of no existing file gives the path it would have from
    the root (the tree's own layout then tells where it would be)."""
    return _resolve(root, os.path.dirname(including), form, target)


@functools.lru_cache(maxsize=None)
def _resolve(root, folder, form, target):
    if form == '"':
        beside = os.path.normpath(os.path.join(folder, target))
        if target.startswith(".") or os.path.isfile(os.path.join(root, beside)):
            return beside
    path = os.path.normpath(target)
    if path.startswith(".."):
        return path
    return path if os.path.isfile(os.path.join(root, path)) or "/" in path else None


# ----- The build's programs

# The configuration the checks make for themselves when given no build: one that defines every
# program of the two builds scripts/test makes (the sanitizer build's tests, ThreadSanitizer tests
# and fuzz targets; the Release build's bench). Configured only, never built.
CHECK_BUILD = "build/check"
CHECK_CONFIGURATION = ["-G", "Ninja", "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DWAVORIC_SANITIZE=ON",
                       "-DWAVORIC_FUZZ_TARGETS=ON", "-DWAVORIC_BENCH=ON",
                       "-DCMAKE_C_COMPILER=clang", "-DCMAKE_CXX_COMPILER=clang++"]
_QUERY = os.path.join(".cmake", "api", "v1", "query", "codemodel-v2")


class BuildError(Exception):
    pass


class Program:
    """A target of the build that compiles C or C++: its tree sources (relative paths), the unity
    batches among them (each compiled as one translation unit), those compiled alone, and those
    compiled as C."""

    def __init__(self, name):
        self.name = name
        self.batches = set()  # tuples of sources
        self.alone = set()
        self.compiled_as_c = set()

    @property
    def sources(self):
        return self.alone.union(*self.batches)

    @property
    def batched(self):
        """The sources compiled in the program's unity batches: any two may share a batch (the
        batches shift as files come and go)."""
        return set().union(*self.batches)


def _run(command, what):
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        raise BuildError(f"{what} failed ({' '.join(command)}):\n{result.stdout}{result.stderr}")


def _refresh(root, build, configure):
    """Makes sure `build` is configured, with the file API's code model asked for and current."""
    query = os.path.join(build, _QUERY)
    cache = os.path.join(build, "CMakeCache.txt")
    if not os.path.isfile(cache):
        if not configure:
            raise BuildError(f"{build} is not a configured build")
        os.makedirs(os.path.dirname(query), exist_ok=True)
        open(query, "a").close()
        _run(["cmake", "-S", root, "-B", build] + CHECK_CONFIGURATION, "configuring " + build)
        return
    replies = glob.glob(os.path.join(build, ".cmake", "api", "v1", "reply", "index-*.json"))
    if not os.path.isfile(query) or not replies:
        os.makedirs(os.path.dirname(query), exist_ok=True)
        open(query, "a").close()
        _run(["cmake", build], "configuring " + build)
    elif os.path.isfile(os.path.join(build, "build.ninja")):
        # Ninja configures again when a list or a folder a glob reads has changed.
        _run(["ninja", "-C", build, "build.ninja"], "refreshing " + build)
    else:
        _run(["cmake", build], "configuring " + build)


def _unity_includes(path):
    return re.findall(r'^#include "([^"]+)"', read(path), re.M)


def programs(root, builds=None):
    """name -> Program of every target that compiles C or C++ in the given build folders (their
    union, by target name), each configured if needed; given none, the checks' own configuration
    (CHECK_BUILD), configured on first use. Raises BuildError when a build cannot be read."""
    root = os.path.abspath(root)
    configure = not builds
    builds = [os.path.abspath(os.path.join(root, b)) for b in (builds or [CHECK_BUILD])]
    found = {}
    for build in builds:
        _refresh(root, build, configure)
        reply = os.path.join(build, ".cmake", "api", "v1", "reply")
        index = json.load(open(sorted(glob.glob(os.path.join(reply, "index-*.json")))[-1]))
        codemodel = None
        for response in index.get("objects", []):
            if response.get("kind") == "codemodel":
                codemodel = json.load(open(os.path.join(reply, response["jsonFile"])))
        if codemodel is None:
            raise BuildError(f"{build}: CMake wrote no code model (file API)")
        source_root = codemodel["paths"]["source"]
        if os.path.realpath(source_root) != os.path.realpath(root):
            raise BuildError(f"{build} is a build of {source_root}, not of {root}")
        for target in codemodel["configurations"][0]["targets"]:
            model = json.load(open(os.path.join(reply, target["jsonFile"])))
            program = found.setdefault(model["name"], Program(model["name"]))
            groups = model.get("compileGroups", [])
            for source in model.get("sources", []):
                if "compileGroupIndex" not in source:
                    continue  # a header listed, or a file a unity batch includes
                as_c = groups[source["compileGroupIndex"]].get("language") == "C"
                path = source["path"]
                if not os.path.isabs(path):
                    path = os.path.join(source_root, path)
                if re.search(r"/Unity/unity_\w+\.(?:c|cxx)$", path):
                    batch = tuple(p for p in (_relative(root, build, p)
                                              for p in _unity_includes(path)) if p is not None)
                    if batch:
                        program.batches.add(batch)
                        if as_c:
                            program.compiled_as_c.update(batch)
                elif _relative(root, build, path) is not None:
                    program.alone.add(_relative(root, build, path))
                    if as_c:
                        program.compiled_as_c.add(_relative(root, build, path))
    return {name: program for name, program in found.items() if program.sources}


def _relative(root, build, path):
    """`path` relative to `root`, or None for a file outside the tree or one the build made."""
    path = os.path.normpath(path)
    if not path.startswith(root + os.sep) or path.startswith(build + os.sep):
        return None
    return os.path.relpath(path, root)
