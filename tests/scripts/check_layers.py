#!/usr/bin/python3
"""Holds the direction of the tree's dependencies: each library folder may
include the headers of, and link, only the folders below it.

  check_layers.py SOURCE_ROOT [BUILD_DIR] [--scratch DIR]

What is built comes from CMake itself: the tree is configured in a scratch
build folder (DIR, else a temporary one; with BUILD_DIR, with that build's
compilers, flags, configuration, one-unit setting and ENGINE_* options, so
the same targets exist and compile with the same flags) with
`--graphviz` for every target's links, its interface links included, and
the file API's code model for the files each target compiles. A link is
charged to the target that CMake links, wherever the line that makes it
stands (another folder's CMakeLists.txt, the top-level one, an include()d
.cmake file, set_target_properties or set_property of INTERFACE_LINK_LIBRARIES).
The CMake files are read as well, each link form charged to the target the
call names, so that a link a generator expression takes only in another
configuration, and a target's link options, are held too.

Every '#include' line of the source trees, in every kind of source and
header file (.h .hpp .hh .inc .inl .ipp .c .cc .cpp .cxx .in ...), is held
to what the target that compiles the file may use (a file that no target
compiles, a header, to its folder's library); a library that compiles
another folder's file fails by name. An include is judged by the file the
compiler opens with the flags CMake gives the file (the code model's
compile groups): the include directories, then the folders and the files
included first that compile flags name (CMAKE_<LANG>_FLAGS, the compile
options of the target, its folder and the source); in a one-unit build a
file takes the flags of the unity source that includes it, and a header
any of its library's. A flag that moves the search in a way the check does
not follow (-iprefix, --sysroot, a response file) fails by name, and so does
a compiler launcher (the targets' C_ and CXX_COMPILER_LAUNCHER and
RULE_LAUNCH_COMPILE), which may set the compiler's environment or
arguments ("env;CPATH=..."), unless it is a cache alone. Outside libraries, their links and
their headers alike, are allowed only in the folders that wrap them, so
that, for instance, no program that links the viewer core also links the
package writer's archive library.

It also fails on what would let an edge pass unseen: a folder of the source
trees that the tables below do not know (a new library must be given its
place), a library target the table does not place, a header in angle
brackets that is neither the system's nor one of the outside libraries the
table lists, the project's own headers included with angle brackets, and
include paths that climb with "..", which name no folder the table can
place. The last two hold for the tests' own files as well.

The test folders of tests/ are held the same way: each is named as the
library it tests (TEST_FOLDERS), and its files, through the shared helpers
of tests/support they include, and its programs' links may reach only that
library and what lies below it.
"""
import glob
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

# folder: the folders it uses directly. Everything they use is allowed too.
# include < document, model < fonts < interpreter < raster core, text,
# devices < page analysis < writers < the conversion driver < hosts.
USES = {
    "include": [],
    "engine/document": ["include"],
    "engine/model": ["include"],
    "engine/fonts": ["engine/document"],
    "engine/interpreter": ["engine/fonts", "engine/model"],
    "engine/raster": ["engine/document"],
    "engine/text": ["engine/interpreter"],
    "engine/devices": ["engine/interpreter"],
    "engine/devices/raster": ["engine/interpreter", "engine/raster"],
    "engine/devices/viewer": ["engine/devices/raster", "engine/text"],
    "KVPdf/tables": ["engine/model", "engine/fonts"],
    "KVPdf/graphics": ["engine/model", "engine/raster", "engine/fonts"],
    "KVPdf/pptx": ["engine/model", "engine/document"],
    "rtf": ["engine/model", "include"],
    "KVPdf": ["KVPdf/pptx", "KVPdf/graphics", "KVPdf/tables", "engine/text", "engine/devices/raster"],
    "app/logic": ["KVPdf"],
    "app": ["app/logic", "KVPdf"],
    "app/gtk": ["app/logic"],
}

# Outside libraries (link names matched by substring) and the folders that
# may link each: zlib deflates the package's parts and the pictures' PNG data.
# libzip, cairo and FreeImage are references of the tests and benchmarks
# only: no library folder may link them or include their headers.
OUTSIDE = {"LIBZIP": "", "ZLIB": "KVPdf/pptx KVPdf/graphics", "CAIRO": "", "FREEIMAGE": "",
           "GTK": "app/gtk"}
# Linked anywhere (the system's dynamic loader too).
ANYWHERE = ("Threads::Threads", "${CMAKE_DL_LIBS}", "dl")

# The headers of those outside libraries, as included.
OUTSIDE_HEADERS = (
    (re.compile(r"^zip(conf)?\.h$"), "LIBZIP"),
    (re.compile(r"^zlib\.h$"), "ZLIB"),
    (re.compile(r"^cairo(/|\.h$|-)"), "CAIRO"),
    (re.compile(r"^FreeImage\.h$"), "FREEIMAGE"),
    (re.compile(r"^(gtk|gdk|gdk-pixbuf|glib|gio|gobject|atk|pango)(/|\.h$|-)"), "GTK"),
)

# The system's headers: the C++ library's (a bare name), and the C and
# POSIX ones the sources use. Any other header in angle brackets is an
# outside library's, which OUTSIDE_HEADERS must place.
CXX_HEADER = re.compile(r"^[a-z_]+$")
SYSTEM_HEADERS = {
    "assert.h", "ctype.h", "dirent.h", "dlfcn.h", "errno.h", "fcntl.h", "inttypes.h", "limits.h", "locale.h",
    "math.h", "poll.h", "pthread.h", "pwd.h", "sched.h", "signal.h", "spawn.h", "stdarg.h", "stddef.h",
    "stdint.h", "stdio.h", "stdlib.h", "string.h", "strings.h", "termios.h", "time.h", "unistd.h", "wchar.h",
}
SYSTEM_FOLDERS = ("sys/",)

# The trees that hold the library folders, and the folders in them that are
# not libraries: a folder that only gathers others, and data a library
# ships. Any other folder there must be a library of USES or its internal/.
SOURCE_TREES = ("include", "engine", "KVPdf", "rtf", "app")
GATHERING = ("engine",)
DATA = ("KVPdf/pptx/pptRes.bundle", "app/gtk/icons")
# Top-level folders that hold no library; any other one with a
# CMakeLists.txt or sources is a library the table must place.
NOT_LIBRARIES = ("tests", "fuzz", "bench", "resources", "samples", "scripts")

# Folders whose include lines are held to the include-path rules too.
TEST_TREES = ("tests",)

# The test folders of tests/, each named as the library it tests: what its
# files include (through the shared helpers too) and what its programs link
# may be only that library and what lies below it. The driver's folder
# takes the RTF writer too: the writers lie below the driver, and its tests
# write one page model with both.
TEST_FOLDERS = {
    "include": ("include",), "document": ("engine/document",), "model": ("engine/model",),
    "fonts": ("engine/fonts",), "interpreter": ("engine/interpreter",), "raster": ("engine/raster",),
    "text": ("engine/text",), "devices": ("engine/devices",), "rasterdevice": ("engine/devices/raster",),
    "viewer": ("engine/devices/viewer",), "tables": ("KVPdf/tables",), "graphics": ("KVPdf/graphics",),
    "pptx": ("KVPdf/pptx",), "rtf": ("rtf",), "kvpdf": ("KVPdf", "rtf"), "app": ("app",),
    "app_logic": ("app/logic",), "app_gtk": ("app/gtk",),
    # The RTF tool is a host of the driver beside pdf2pptx: it stops on the
    # same signals and says what happened in the same words.
    "kvpdf/tool": ("KVPdf", "rtf", "app/logic"),
}
# Folders of tests/ that hold no test program: the helpers several folders
# share, the scripts, the fixtures and the browser renderer's lock file.
TEST_HELPERS = ("support", "scripts", "data", "preview")

TARGETS = {
    "qh::include": "include", "qh_include": "include",
    "engine::document": "engine/document", "engine::model": "engine/model", "engine::fonts": "engine/fonts",
    "engine::interpreter": "engine/interpreter", "engine::raster": "engine/raster", "engine::text": "engine/text",
    "engine::devices": "engine/devices", "engine::rasterdevice": "engine/devices/raster",
    "engine::viewer": "engine/devices/viewer", "kvpdf::tables": "KVPdf/tables", "kvpdf::graphics": "KVPdf/graphics",
    "kvpdf::pptx": "KVPdf/pptx", "kvpdf::kvpdf": "KVPdf", "rtf::rtf": "rtf", "rtf": "rtf", "lumo::logic": "app/logic",
    "lumo::app": "app", "lumo::gtk": "app/gtk", "lumo_app": "app", "lumo_gtk": "app/gtk",
    "kvpdf_graphics": "KVPdf/graphics", "kvpdf_tables": "KVPdf/tables",
    "kvpdf_graphics_libraries": "KVPdf/graphics",
    # The targets themselves, as a link option names their files.
    "engine_document": "engine/document", "engine_model": "engine/model", "engine_fonts": "engine/fonts",
    "engine_interpreter": "engine/interpreter", "engine_raster": "engine/raster", "engine_text": "engine/text",
    "engine_devices": "engine/devices", "engine_rasterdevice": "engine/devices/raster",
    "engine_viewer": "engine/devices/viewer", "kvpdf_pptx": "KVPdf/pptx", "kvpdf": "KVPdf", "lumo_logic": "app/logic",
}

# Words of the link forms that name no library: the property calls' own
# (set_property(TARGET x [APPEND] PROPERTY INTERFACE_LINK_LIBRARIES ...)),
# the generator expressions' conditions and the linker's option prefixes.
LINK_KEYWORDS = {"TARGET", "PROPERTY", "APPEND", "APPEND_STRING", "BEFORE", "IF", "BOOL", "NOT", "AND", "OR",
                 "CONFIG", "TARGET_PROPERTY", "LINKER", "SHELL", "Release", "Debug", "ON", "OFF", "PUBLIC",
                 "PRIVATE", "INTERFACE", "LINK_PUBLIC", "LINK_PRIVATE", "LINK_INTERFACE_LIBRARIES", "general",
                 "optimized", "debug"}

# A link word that names a target's file ("$<TARGET_FILE:kvpdf_tables>")
# links that target.
TARGET_FILE = re.compile(r"^\$<TARGET_FILE:([^>]+)>$")


def link_target(word):
    m = TARGET_FILE.match(word)
    return m.group(1) if m else word


# Every kind of file that holds include lines: sources, headers, fragments
# included by others, and the templates configure_file() fills.
SOURCE_KINDS = (".h", ".hh", ".hpp", ".hxx", ".h++", ".inc", ".inl", ".ipp", ".tcc", ".tpp", ".c", ".cc", ".cpp",
                ".cxx", ".c++", ".in", ".ixx")

# Folders never read: version control, browser packages, and build trees
# (any folder that holds a CMakeCache.txt).
SKIPPED_FOLDERS = (".git", "node_modules")


def link_target(word):
    m = TARGET_FILE.match(word)
    return m.group(1) if m else word


def closure(folder):
    seen, stack = set(), list(USES[folder])
    while stack:
        f = stack.pop()
        if f not in seen:
            seen.add(f)
            stack.extend(USES[f])
    return seen


def header_folder(root, include):
    """The library folder an include names, or None for a header of the
    including folder itself (its own or an internal one) or the system."""
    parts = include.split("/")
    if len(parts) == 1:
        return "include" if os.path.exists(os.path.join(root, "include", include)) else None
    first = parts[0]
    if first in ("document", "fonts", "interpreter", "model", "raster", "text"):
        return "engine/" + first
    if first == "devices":
        return "engine/devices/" + parts[1] if len(parts) > 2 else "engine/devices"
    if first in ("KVPdf", "app"):
        return first + "/" + parts[1] if len(parts) > 2 else first
    if first == "rtf":
        return "rtf"
    return "unknown:" + include


def outside_owner(include):
    """The key in OUTSIDE of the outside library a header belongs to."""
    for pattern, key in OUTSIDE_HEADERS:
        if pattern.search(include):
            return key
    return None


def is_system_header(include):
    return bool(CXX_HEADER.match(include)) or include in SYSTEM_HEADERS or include.startswith(SYSTEM_FOLDERS)


def is_source_file(name):
    return name.endswith(SOURCE_KINDS)


def walk(top):
    """os.walk without the skipped folders and build trees."""
    for d, subdirs, names in os.walk(top):
        subdirs[:] = sorted(s for s in subdirs if s not in SKIPPED_FOLDERS and
                            not os.path.exists(os.path.join(d, s, "CMakeCache.txt")))
        yield d, subdirs, sorted(names)


# ---------------------------------------------------------------------------
# What CMake builds.


def cmake_calls(text, command):
    """The argument text of every call of a CMake command."""
    text = re.sub(r"(?m)#.*$", "", text)
    for m in re.finditer(r"(?<![\w$])%s\s*\(((?:[^()]|\([^()]*\))*)\)" % command, text, re.I):
        yield m.group(1)


def generator_words(args):
    """The names in link arguments, out of quotes, LINKER: lists and
    generator expressions: "$<IF:c,a,b>" gives a and b, "-lfoo" foo."""
    words = []
    for m in re.finditer(r"\$<TARGET_FILE:([^>]+)>", args):
        words.append(m.group(1))
    args = re.sub(r"\$<TARGET_FILE:[^>]+>", " ", args)
    # Conditions name properties and settings, not libraries.
    args = re.sub(r"\b(TARGET_PROPERTY|CONFIG|PLATFORM_ID|COMPILE_LANGUAGE|LINK_LANGUAGE):[^>,]*", " ", args)
    for raw in re.split(r"[\s\"',;<>]+", args):
        if not raw:
            continue
        word = raw.split(":")[-1] if re.match(r"^(\$?[A-Z_]+:)+", raw) else raw
        if word.startswith("-l") and len(word) > 2:
            word = word[2:]
        elif word.startswith("-") or (word.startswith("$") and not word.startswith("${")) or not word:
            continue
        words.append(word)
    return words


def plain_words(args):
    """The words of a call, a variable reference kept whole."""
    return [w.strip('"') for w in re.findall(r'"[^"]*"|\S+', args)]


LINK_PROPERTIES = ("INTERFACE_LINK_LIBRARIES", "LINK_LIBRARIES")


def link_calls(text):
    """(targets the call names or None for the folder's targets, link words)
    of every link a CMake file makes: target_link_libraries(),
    target_link_options(), set_property(TARGET ... PROPERTY
    [INTERFACE_]LINK_LIBRARIES ...), set_target_properties(... PROPERTIES
    [INTERFACE_]LINK_LIBRARIES ...), engine_test_folder(NAME libraries...)
    (the program NAME_tests) and the folder-wide link_libraries()."""
    for args in cmake_calls(text, "target_link_libraries"):
        words = plain_words(args)
        if words:
            yield [words[0]], [w for w in words[1:] if not w.startswith("$<")] + \
                generator_words(" ".join(w for w in words[1:] if w.startswith("$<")))
    for args in cmake_calls(text, "target_link_options"):
        target, _, rest = args.strip().partition(" ")
        yield [target], generator_words(rest)
    for args in cmake_calls(text, "set_property"):
        m = re.match(r"\s*TARGET\s+(.*?)\s+(?:APPEND\s+|APPEND_STRING\s+)?PROPERTY\s+(\w+)(.*)", args, re.S)
        if m and m.group(2) in LINK_PROPERTIES:
            yield m.group(1).split(), generator_words(m.group(3))
    for args in cmake_calls(text, "set_target_properties"):
        words = plain_words(args)
        if "PROPERTIES" not in words:
            continue
        at = words.index("PROPERTIES")
        pairs = words[at + 1:]
        for k in range(0, len(pairs) - 1, 2):
            if pairs[k] in LINK_PROPERTIES:
                yield words[:at], generator_words(pairs[k + 1])
    for args in cmake_calls(text, "engine_test_folder"):
        words = plain_words(args)
        if words:
            yield [words[0] + "_tests"], words[1:]
    for args in cmake_calls(text, "link_libraries"):
        yield None, generator_words(args)


def aliases(root):
    """Alias name -> target name, from every add_library(X ALIAS Y)."""
    found = {}
    for path in cmake_files(root):
        for args in cmake_calls(open(path, encoding="utf-8", errors="replace").read(), "add_library"):
            words = args.split()
            if len(words) == 3 and words[1] == "ALIAS":
                found[words[0]] = words[2]
    return found


def cmake_files(root):
    for d, _, names in walk(root):
        for name in names:
            if name == "CMakeLists.txt" or name.endswith(".cmake"):
                yield os.path.join(d, name)


def build_options(build_dir):
    """The -D options of BUILD_DIR's cache that decide which targets exist
    and what their files are compiled with: the compilers and their
    launchers, the flags, the configuration and the one-unit build."""
    options = []
    cache = os.path.join(build_dir, "CMakeCache.txt") if build_dir else ""
    if not cache or not os.path.isfile(cache):
        return ["-DENGINE_BUILD_TESTS=ON"]
    for line in open(cache, encoding="utf-8", errors="replace"):
        m = re.match(r"^(ENGINE_\w+|CMAKE_C_COMPILER|CMAKE_CXX_COMPILER|CMAKE_C_COMPILER_LAUNCHER|"
                     r"CMAKE_CXX_COMPILER_LAUNCHER|CMAKE_MAKE_PROGRAM|CMAKE_BUILD_TYPE|"
                     r"CMAKE_C_FLAGS\w*|CMAKE_CXX_FLAGS\w*|CMAKE_UNITY_BUILD\w*):(\w+)=(.*)$", line.rstrip("\n"))
        if m:
            options.append("-D%s:%s=%s" % m.groups())
    return options


class BuildModel:
    """What CMake builds: targets {name: {type, sources, folder}}, the link
    edges [(from, to label)] of the graph, and the project's own targets'
    names. problem is set when the tree does not configure."""

    def __init__(self):
        self.targets = {}
        self.edges = []
        self.problem = None
        # {target: [(property, launcher words joined by spaces)]}, None
        # when CMake did not list them.
        self.launchers = None


def parse_graph(path):
    labels, edges = {}, []
    for line in open(path, encoding="utf-8", errors="replace"):
        m = re.match(r'\s*"(node\d+)"\s*\[\s*label\s*=\s*"((?:[^"\\]|\\.)*)"', line)
        if m:
            # "name\n(alias)": the name is the first line.
            labels[m.group(1)] = m.group(2).split("\\n")[0]
            continue
        m = re.match(r'\s*"(node\d+)"\s*->\s*"(node\d+)"', line)
        if m:
            edges.append((m.group(1), m.group(2)))
    return [(labels[a], labels[b]) for a, b in edges if a in labels and b in labels]


class SearchPath:
    """Where the compiler looks for the files one compile group includes,
    in its order: for a quoted include the including file's folder, then
    quote, for both kinds then dirs; forced are the files included before
    the first line (-include, -imacros). unread names the flags that would
    move the search in ways the check does not follow."""

    def __init__(self):
        self.quote, self.dirs, self.forced, self.unread = [], [], [], []

    def key(self):
        return tuple(self.quote), tuple(self.dirs)


# Compile flags that add a folder to the search, and the list each feeds
# (the -isystem and -idirafter folders come after every -I one), or name a
# file included before the first line. A flag is followed by its value,
# joined ("-Idir") or as the next word; longer flags come first.
SEARCH_FLAGS = (("--include-directory-after=", "after"), ("--include-directory-after", "after"),
                ("--include-directory=", "dirs"), ("--include-directory", "dirs"), ("--include=", "forced"),
                ("--include", "forced"), ("-iquote", "quote"), ("-isystem-after", "after"), ("-isystem", "system"),
                ("-idirafter", "after"), ("-imacros", "forced"), ("-include", "forced"), ("-I", "dirs"))
# Flags that move the search in ways the check does not follow: folders
# named through a prefix or a root, frameworks, the split of the search
# (-I- alone), and response files. A folder that starts with "=" or
# "$SYSROOT" lies under the root too.
UNREAD_FLAGS = ("-iprefix", "-iwithprefix", "-iwithsysroot", "-isysroot", "--sysroot", "-cxx-isystem",
                "-iframework", "-F", "--include-", "--prefix", "-B", "@")
UNREAD_WORDS = ("-I-",)
UNDER_ROOT = ("=", "$SYSROOT")
# Flags that hand what follows them to the preprocessor or the compiler
# proper as words of its own command line: the next word (-Xclang,
# -Xpreprocessor, -Xarch_<arch>), the rest of the word (-Xclang=), or the
# rest split at its commas (-Wp,). An include folder can come through
# them as through any other flag ("-Wp,-I,dir", "-Xclang -I -Xclang dir").
PASS_NEXT = ("-Xclang", "-Xpreprocessor")
PASS_NEXT_PREFIX = "-Xarch_"
PASS_REST = "-Xclang="
PASS_LIST = "-Wp,"


def passed_words(words):
    """The words of a command line as the preprocessor gets them: each
    word a pass-through flag carries in its place, the flag dropped."""
    out = []
    k = 0
    while k < len(words):
        word = words[k]
        k += 1
        if (word in PASS_NEXT or word.startswith(PASS_NEXT_PREFIX)) and k < len(words):
            out.extend(passed_words([words[k]]))
            k += 1
        elif word.startswith(PASS_REST):
            out.extend(passed_words([word[len(PASS_REST):]]))
        elif word.startswith(PASS_LIST):
            out.extend(passed_words([w for w in word[len(PASS_LIST):].split(",") if w]))
        else:
            out.append(word)
    return out


def search_path(group, workdir):
    """The SearchPath of a code-model compile group: its include
    directories, then the folders and forced includes its compile flags
    (CMAKE_<LANG>_FLAGS, the compile options of the target, its folder and
    the source) add, in the command line's order, relative folders taken
    from workdir, the folder the compiler runs in."""
    found = {"quote": [], "dirs": [], "system": [], "after": [], "forced": []}
    unread = []
    for inc in group.get("includes", []):
        found["system" if inc.get("isSystem") else "dirs"].append(inc["path"])
    words = []
    for fragment in group.get("compileCommandFragments", []):
        try:
            words += shlex.split(fragment["fragment"])
        except ValueError:
            words += fragment["fragment"].split()
    words = passed_words(words)
    k = 0
    while k < len(words):
        word = words[k]
        k += 1
        if word in UNREAD_WORDS:
            unread.append(word)
            continue
        for flag, kind in SEARCH_FLAGS:
            if word == flag or (word.startswith(flag) and (flag.endswith("=") or not flag.startswith("--"))):
                value = word[len(flag):]
                if not value and k < len(words):
                    value = words[k]
                    k += 1
                if kind == "forced":
                    found[kind].append((workdir, value))
                elif value.startswith(UNDER_ROOT):
                    unread.append(flag + value if word == flag else word)
                elif value:
                    found[kind].append(os.path.normpath(os.path.join(workdir, value)))
                break
        else:
            if word.startswith(UNREAD_FLAGS):
                unread.append(word)
    path = SearchPath()
    path.quote = found["quote"]
    path.dirs = found["dirs"] + found["system"] + found["after"]
    path.forced = found["forced"]
    path.unread = unread
    return path


def unity_members(unit):
    """The files a unity source of CMake's includes, as absolute paths."""
    try:
        text = open(unit, encoding="utf-8", errors="replace").read()
    except OSError:
        return []
    return [os.path.normpath(inc) for _, inc in include_lines(text) if os.path.isabs(inc)]


def read_code_model(scratch, root):
    reply = os.path.join(scratch, ".cmake", "api", "v1", "reply")
    indexes = sorted(glob.glob(os.path.join(reply, "index-*.json")))
    if not indexes:
        return None
    index = json.load(open(indexes[-1]))
    entry = index.get("reply", {}).get("codemodel-v2")
    if not entry:
        return None
    # Ninja runs each compiler in the top build folder, the makefiles in
    # the target's own.
    per_target_dir = "Ninja" not in index.get("cmake", {}).get("generator", {}).get("name", "Ninja")
    model = json.load(open(os.path.join(reply, entry["jsonFile"])))
    targets = {}
    for t in model["configurations"][0]["targets"]:
        data = json.load(open(os.path.join(reply, t["jsonFile"])))
        workdir = os.path.join(scratch, data.get("paths", {}).get("build", ".")) if per_target_dir else scratch
        groups = [search_path(g, workdir) for g in data.get("compileGroups", [])]
        all_sources = data.get("sources", [])
        # A unity build compiles most files through a unity source that
        # includes them: they take that source's flags.
        through_unit = {}
        for s in all_sources:
            if os.path.isabs(s["path"]) and "compileGroupIndex" in s:
                for member in unity_members(s["path"]):
                    through_unit[os.path.realpath(member)] = s["compileGroupIndex"]
        sources, search = [], {}
        for s in all_sources:
            if os.path.isabs(s["path"]):
                continue
            sources.append(s["path"])
            at = s.get("compileGroupIndex", through_unit.get(os.path.realpath(os.path.join(root, s["path"]))))
            # A header listed among the sources is read with any of the
            # target's flags.
            search[s["path"]] = [groups[at]] if at is not None else list(groups)
        targets[data["name"]] = {"type": data["type"], "sources": sources, "groups": groups, "search": search,
                                 "folder": data.get("paths", {}).get("source", ".")}
    return targets


# Read by the first project() call of the tree being configured: once the
# top folder and with it every subfolder is read, it lists the compiler
# launchers every target is compiled through (RULE_LAUNCH_COMPILE as the
# target inherits it from its folder or the global property), one per line:
# target, property, the launcher's words. The code model does not give them.
LAUNCHER_LISTER = """cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _layers_list_launchers)
function(_layers_list_launchers)
  set(_out "%(out)s")
  file(WRITE "${_out}" "")
  set(_dirs "${CMAKE_SOURCE_DIR}")
  while(_dirs)
    list(POP_FRONT _dirs _dir)
    get_property(_sub DIRECTORY "${_dir}" PROPERTY SUBDIRECTORIES)
    list(APPEND _dirs ${_sub})
    get_property(_targets DIRECTORY "${_dir}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(_t IN LISTS _targets)
      foreach(_p C_COMPILER_LAUNCHER CXX_COMPILER_LAUNCHER RULE_LAUNCH_COMPILE)
        get_property(_v TARGET "${_t}" PROPERTY ${_p})
        if(NOT "${_v}" STREQUAL "")
          string(REPLACE ";" " " _v "${_v}")
          string(REPLACE "\\n" " " _v "${_v}")
          file(APPEND "${_out}" "${_t}\\t${_p}\\t${_v}\\n")
        endif()
      endforeach()
    endforeach()
  endwhile()
endfunction()
"""

# Launchers that hand the compiler its command line and environment as
# they are: a cache.
READ_LAUNCHERS = ("ccache", "sccache")


def read_launchers(path):
    """The launchers LAUNCHER_LISTER wrote, or None without its list."""
    if not os.path.isfile(path):
        return None
    found = {}
    for line in open(path, encoding="utf-8", errors="replace"):
        parts = line.rstrip("\n").split("\t", 2)
        if len(parts) == 3:
            found.setdefault(parts[0], []).append((parts[1], parts[2]))
    return found


def configure(root, build_dir, scratch):
    """The BuildModel of root, configured in scratch (made when missing)."""
    build = BuildModel()
    os.makedirs(os.path.join(scratch, ".cmake", "api", "v1", "query"), exist_ok=True)
    open(os.path.join(scratch, ".cmake", "api", "v1", "query", "codemodel-v2"), "w").close()
    with open(os.path.join(scratch, "CMakeGraphVizOptions.cmake"), "w") as f:
        f.write("set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)\nset(GRAPHVIZ_GENERATE_DEPENDERS FALSE)\n")
    shutil.rmtree(os.path.join(scratch, ".cmake", "api", "v1", "reply"), ignore_errors=True)
    graph = os.path.join(scratch, "layers.dot")
    if os.path.exists(graph):
        os.remove(graph)
    listed = os.path.abspath(os.path.join(scratch, "layers-launchers.txt"))
    if os.path.exists(listed):
        os.remove(listed)
    lister = os.path.abspath(os.path.join(scratch, "layers-launchers.cmake"))
    with open(lister, "w") as f:
        f.write(LAUNCHER_LISTER % {"out": listed})
    command = ["cmake", "-S", root, "-B", scratch, "--graphviz=" + graph,
               "-DCMAKE_PROJECT_TOP_LEVEL_INCLUDES=" + lister] + build_options(build_dir)
    if not os.path.exists(os.path.join(scratch, "CMakeCache.txt")) and shutil.which("ninja"):
        command += ["-G", "Ninja"]
    r = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    targets = read_code_model(scratch, root) if r.returncode == 0 else None
    if r.returncode != 0 or targets is None or not os.path.isfile(graph):
        build.problem = "CMake does not configure the tree, so what it builds is unknown:\n" + r.stdout[-3000:]
        return build
    build.targets = targets
    build.edges = parse_graph(graph)
    build.launchers = read_launchers(listed)
    return build


# ---------------------------------------------------------------------------
# Where each file and target stands.

LIBRARY_TYPES = ("STATIC_LIBRARY", "SHARED_LIBRARY", "OBJECT_LIBRARY", "INTERFACE_LIBRARY", "MODULE_LIBRARY")


def file_library_folder(rel):
    """The library folder of USES that holds a file (its internal/ folder
    included), or None."""
    d = os.path.dirname(rel)
    if d.endswith("/internal") or d == "internal":
        d = os.path.dirname(d)
    return d if d in USES else None


def file_test_key(rel):
    """The TEST_FOLDERS key of a file under tests/ (the longest that holds
    it), or None."""
    parts = rel.split("/")
    if len(parts) < 3 or parts[0] != "tests":
        return None
    for n in range(len(parts) - 1, 1, -1):
        key = "/".join(parts[1:n])
        if key in TEST_FOLDERS:
            return key
    return None


class Layer:
    """What a target or file may use: a library folder's place (kind
    "library"), a program in a library folder ("program"), or a test
    folder's ("test")."""

    def __init__(self, kind, key):
        self.kind, self.key = kind, key
        self.allowed = test_folder_allowed(key) if kind == "test" else closure(key) | {key}

    def says(self):
        return "what tests/%s tests" % self.key if self.kind == "test" else self.key


def target_layer(name, target):
    """The Layer of a target, or None for one that is not held (benchmarks,
    fuzzers, custom targets)."""
    if name in TARGETS and TARGETS[name] in USES:
        return Layer("library", TARGETS[name])
    if target["type"] not in LIBRARY_TYPES + ("EXECUTABLE",):
        return None
    keys = {file_test_key(s) for s in target["sources"]}
    if keys and None not in keys and len(keys) == 1:
        return Layer("test", keys.pop())
    folders = {file_library_folder(s) for s in target["sources"]}
    if folders and None not in folders and len(folders) == 1:
        return Layer("program", folders.pop())
    return None


def outside_key(word):
    owners = [key for key in OUTSIDE if key in word.upper()]
    return owners[0] if len(owners) == 1 else None


def edge_problem(layer, source_name, word, real, is_project, said):
    """(key, message) when a link from a target of layer to word is not
    allowed, else None. real: the target word names (aliases resolved);
    said: the link in words ("app/CMakeLists.txt links x into y")."""
    if word in ANYWHERE or real in ANYWHERE or word in LINK_KEYWORDS:
        return None
    folder = TARGETS.get(real) or TARGETS.get(word)
    if folder:
        if folder in layer.allowed:
            return None
        return (source_name, folder), "%s (%s above or beside %s)" % (said, folder, layer.says())
    if is_project:
        if layer.kind == "test":
            return None
        return (source_name, real), "%s, a target the layer table does not place" % said
    if layer.kind == "test":
        return None
    owner = outside_key(word)
    if owner and layer.key in OUTSIDE[owner].split():
        return None
    return (source_name, owner or word), "%s, an outside library which only %s may link" % (
        said, (OUTSIDE[owner] or "no folder") if owner else "no folder")


def link_problems(root, build):
    """Links that point up or sideways: CMake's own graph, and every link
    form of the CMake files charged to the target it names."""
    alias = aliases(root)
    layers = {name: target_layer(name, t) for name, t in build.targets.items()}
    found = {}
    # The CMake files as written: each call charged to the target it names.
    by_folder = {}
    for name, t in build.targets.items():
        by_folder.setdefault(t["folder"], []).append(name)
    for path in cmake_files(root):
        rel = os.path.relpath(path, root)
        folder = os.path.dirname(rel) or "."
        for named, words in link_calls(open(path, encoding="utf-8", errors="replace").read()):
            if named is None:
                # Folder-wide: the targets made in the folder, and the
                # folder's own library.
                named = list(by_folder.get(folder, []))
                named += [n for n, f in TARGETS.items() if f == folder and n in build.targets]
            for target in set(alias.get(n, n) for n in named):
                layer = layers.get(target)
                if not layer:
                    continue
                for word in words:
                    word = link_target(word)
                    if not word or word in LINK_KEYWORDS:
                        continue
                    real = alias.get(word, word)
                    p = edge_problem(layer, target, word, real, real in build.targets,
                                     "%s links %s into %s" % (rel, word, target))
                    if p and p[0] not in found:
                        found[p[0]] = p[1]
    # What CMake links, wherever the line stands.
    for source, dest in build.edges:
        layer = layers.get(source)
        if not layer:
            continue
        p = edge_problem(layer, source, dest, alias.get(dest, dest), dest in build.targets,
                         "CMake links %s to %s" % (source, dest))
        if p and p[0] not in found:
            found[p[0]] = p[1]
    return list(found.values())


def search_flag_problems(build):
    """Held targets compiled with flags, or through a compiler launcher,
    that move the include search in a way the check does not follow, so
    that an include could reach a folder unseen."""
    for name, t in sorted(build.targets.items()):
        if not target_layer(name, t):
            continue
        unread = []
        for g in t.get("groups", []):
            unread += [w for w in g.unread if w not in unread]
        if unread:
            yield "%s is compiled with %s, which the check cannot follow to the files its includes open" % (
                name, " ".join(unread))
    # A launcher runs the compiler with what it likes (an environment that
    # names include folders, arguments of its own); one that several
    # targets share is said once.
    if build.launchers is None:
        if build.problem:
            return
        yield ("CMake did not list the targets' compiler launchers (CMAKE_PROJECT_TOP_LEVEL_INCLUDES needs "
               "CMake 3.24), so what the compiler is run with is unknown")
        return
    users = {}
    for name, launchers in sorted(build.launchers.items()):
        if name not in build.targets or not target_layer(name, build.targets[name]):
            continue
        for prop, words in launchers:
            parts = words.split()
            if len(parts) == 1 and os.path.basename(parts[0]) in READ_LAUNCHERS:
                continue
            users.setdefault((prop, words), []).append(name)
    for (prop, words), names in sorted(users.items()):
        one = len(names) == 1
        yield ("%s %s compiled through the launcher '%s' (%s), which the check cannot follow to the files %s "
               "includes open" % (", ".join(names), "is" if one else "are", words, prop, "its" if one else "their"))


def compile_problems(root, build):
    """A library that compiles a file of another folder."""
    for name, t in sorted(build.targets.items()):
        if name not in TARGETS or TARGETS[name] not in USES:
            continue
        for rel in t["sources"]:
            folder = file_library_folder(rel)
            if folder != TARGETS[name] and os.path.isfile(os.path.join(root, rel)):
                yield "%s compiles %s, a file of %s (a library compiles its own folder's files)" % (
                    name, rel, folder or os.path.dirname(rel))


def library_target_problems(build):
    """Project libraries whose files lie in the source trees but that the
    table does not place."""
    for name, t in sorted(build.targets.items()):
        if t["type"] not in LIBRARY_TYPES or name in TARGETS:
            continue
        if any(s.split("/")[0] in SOURCE_TREES for s in t["sources"]):
            yield "library target %s is not in the layer table (TARGETS)" % name


# ---------------------------------------------------------------------------
# Include lines.


def is_project_header(root, include):
    """Whether an include names one of the project's own headers."""
    if "/" not in include:
        return os.path.exists(os.path.join(root, "include", include))
    return any(os.path.exists(os.path.join(root, base, include)) for base in ("engine", "."))


def unknown_folders(root):
    """Folders of the source trees that are neither a library of USES, its
    internal/ folder, a gathering folder nor shipped data."""
    known = set(USES) | set(GATHERING) | {f + "/internal" for f in USES}
    found = []
    for name in sorted(os.listdir(root)):
        d = os.path.join(root, name)
        if name.startswith(".") or name in SOURCE_TREES or name in NOT_LIBRARIES or not os.path.isdir(d):
            continue
        if os.path.exists(os.path.join(d, "CMakeCache.txt")):
            continue
        if any(f == "CMakeLists.txt" or is_source_file(f) for f in os.listdir(d)):
            found.append(name)
    for tree in SOURCE_TREES:
        for d, subdirs, _ in walk(os.path.join(root, tree)):
            rel = os.path.relpath(d, root)
            if any(rel == x or rel.startswith(x + "/") for x in DATA):
                subdirs[:] = []
                continue
            if rel not in known:
                found.append(rel)
                subdirs[:] = []
    return sorted(found)


def include_lines(text):
    """(quoted or angle, path) of every include line."""
    for m in re.finditer(r'^\s*#\s*include\s+([<"])([^>"]+)[>"]', text, re.M):
        yield m.group(1), m.group(2)


def include_path_problems(root, path, text):
    rel = os.path.relpath(path, root)
    for quote, inc in include_lines(text):
        if ".." in inc.split("/"):
            yield "%s includes \"%s\" (a path climbing with \"..\"; include by folder)" % (rel, inc)
        elif quote == "<" and is_project_header(root, inc):
            yield "%s includes <%s> (the project's own header in angle brackets; use quotes)" % (rel, inc)


def test_files(root):
    for tree in TEST_TREES:
        for d, subdirs, names in walk(os.path.join(root, tree)):
            subdirs[:] = [s for s in subdirs if s != "data"]
            for name in names:
                if is_source_file(name):
                    yield os.path.join(d, name)


def test_folder_allowed(folder):
    allowed = set()
    for lib in TEST_FOLDERS[folder]:
        allowed |= closure(lib) | {lib}
    return allowed


def test_include_problems(root, folder, path, allowed, searches):
    """Includes of a test file, followed through the headers of tests/ they
    open, that reach a library the folder may not use. Each include is
    judged by the file it opens with each of the SearchPaths the file is
    compiled or read with; what those find nowhere is looked for beside
    the test file and in tests/support, else placed by its words."""
    rel = os.path.relpath(path, root)
    tests = os.path.join(root, "tests")
    nearby = [os.path.dirname(path), os.path.join(tests, "support")]
    found = set()
    for search in searches or [SearchPath()]:
        looked = SearchPath()
        looked.quote, looked.dirs = search.quote, search.dirs + nearby
        seen, stack = set(), [(path, "")]
        forced = [(q, inc) for q, inc in forced_includes(search)] if searches else []
        while stack:
            current, via = stack.pop()
            if current in seen:
                continue
            seen.add(current)
            text = open(current, encoding="utf-8", errors="replace").read()
            lines = list(include_lines(text)) + (forced if current == path else [])
            for quote, inc in lines:
                if quote != '"' or (".." in inc.split("/") and not os.path.isabs(inc)):
                    continue
                opened = opened_path(current, inc, quote, looked)
                opened_rel = os.path.relpath(opened, root) if opened else ".."
                if opened_rel.startswith("tests/"):
                    stack.append((opened, via or opened_rel[len("tests/"):]))
                    continue
                used = None
                if not opened_rel.startswith(".."):
                    used = file_library_folder(opened_rel)
                elif is_project_header(root, inc):
                    used = header_folder(root, inc)
                    opened_rel = None
                if used and not used.startswith("unknown:") and used not in allowed:
                    problem = "%s includes \"%s\"%s%s (%s above or beside what tests/%s tests)" % (
                        rel, inc, " through " + via if via else "",
                        ", which opens " + opened_rel if opened_rel and opened_rel != inc else "", used, folder)
                    if problem not in found:
                        found.add(problem)
                        yield problem


def test_searches(build):
    """Each file of tests/ -> the SearchPaths it is compiled or read with:
    a source, its own; a header, any of those of the programs made of its
    folder's files."""
    files, folders = {}, {}
    for t in build.targets.values():
        for rel, searches in t.get("search", {}).items():
            if not rel.startswith("tests/"):
                continue
            files.setdefault(rel, []).extend(searches)
            keyed = folders.setdefault(os.path.dirname(rel), [])
            keyed.extend(g for g in t["groups"] if g.key() not in {h.key() for h in keyed})
    return files, folders


def test_folder_problems(root, build):
    tests = os.path.join(root, "tests")
    if not os.path.isdir(tests):
        return
    files, folders = test_searches(build)
    for name in sorted(os.listdir(tests)):
        d = os.path.join(tests, name)
        if name.startswith(".") or not os.path.isdir(d) or name in TEST_HELPERS:
            continue
        if name not in TEST_FOLDERS:
            yield ("test folder tests/%s is not in the test-folder table (a folder of tests is named as the "
                   "library it tests)" % name)
            continue
        for sub, _, names in walk(d):
            for file_name in names:
                if is_source_file(file_name):
                    path = os.path.join(sub, file_name)
                    rel = os.path.relpath(path, root)
                    key = file_test_key(rel) or name
                    searches = files.get(rel) or folders.get(os.path.dirname(rel), [])
                    yield from test_include_problems(root, key, path, test_folder_allowed(key), searches)


def library_files(root, folder):
    base = os.path.join(root, folder)
    for sub in ("", "internal"):
        d = os.path.join(base, sub)
        if not os.path.isdir(d):
            continue
        for name in sorted(os.listdir(d)):
            if is_source_file(name) and os.path.isfile(os.path.join(d, name)):
                yield os.path.join(d, name)


def compiled_by(root, build):
    """Each file the held targets compile -> the names of those targets."""
    owners = {}
    for name, t in build.targets.items():
        for rel in t["sources"]:
            owners.setdefault(rel, []).append(name)
    return owners


def opened_path(path, inc, quote, search):
    """The file the compiler opens for an include of path (None for one it
    finds in none of the search's folders, a system header): for a quoted
    one the file beside the including file first, then the quote folders;
    for both kinds then the search's folders, in its order. path None: a
    forced include, looked for in the folder the compiler runs in first."""
    if os.path.isabs(inc):
        return inc if os.path.isfile(inc) else None
    first = [os.path.dirname(path)] if quote == '"' and path else []
    for d in first + (search.quote if quote == '"' else []) + search.dirs:
        candidate = os.path.normpath(os.path.join(d, inc))
        if os.path.isfile(candidate):
            return candidate
    return None


def opened_file(root, path, inc, quote, search):
    """The source trees' file an include opens (relative to root), or None
    when it opens none of theirs."""
    opened = opened_path(path, inc, quote, search)
    if opened is None:
        return None
    rel = os.path.relpath(opened, root)
    return rel if not rel.startswith("..") and rel.split("/")[0] in SOURCE_TREES else None


def forced_includes(search):
    """(quote, words) of the files a compile group's flags include before
    the first line, each as the absolute file the compiler opens when it
    finds one in the folder it runs in."""
    for workdir, value in search.forced:
        here = os.path.normpath(os.path.join(workdir, value))
        yield '"', here if os.path.isfile(here) else value


def include_problems(root, path, text, layers):
    """The include lines of a library file against each (Layer, name of the
    target that compiles it or None, the SearchPaths it is compiled or
    read with, whether it is a source those flags compile) in layers. An
    include is judged by the file it opens through each of them, whatever
    its words name; a source also by the files its flags include first."""
    rel = os.path.relpath(path, root)
    lines = [(quote, inc, None) for quote, inc in include_lines(text)]
    for layer, compiler, searches, compiled in layers:
        by = "" if compiler is None else ", which %s compiles" % compiler
        forced = [(q, inc, s) for s in searches if compiled for q, inc in forced_includes(s)]
        for quote, inc, only in lines + forced:
            flag = " (a file its compile flags include first)" if only else ""
            owner = outside_owner(inc)
            if owner:
                if layer.key not in OUTSIDE[owner].split():
                    yield "%s includes %s, a header of the outside library %s, which only %s may use%s" % (
                        rel, inc, owner, OUTSIDE[owner] or "no folder", by)
                continue
            if ".." in inc.split("/") and not os.path.isabs(inc):
                continue
            opened_all = {opened_file(root, path if only is None else None, inc, quote, s)
                          for s in ([only] if only else searches)} if searches else set()
            opened_all |= {opened_file(root, path, inc, quote, SearchPath())} if not searches else set()
            for opened in sorted(opened_all, key=lambda o: o or ""):
                used = file_library_folder(opened) if opened else None
                if used is None and quote == "<":
                    if not is_system_header(inc) and not is_project_header(root, inc):
                        yield "%s includes <%s>, a header of an outside library the layer table does not list" % (
                            rel, inc)
                    continue
                if used is None:
                    opened = None
                    used = header_folder(root, inc)
                if used and used not in layer.allowed:
                    yield "%s includes \"%s\"%s%s (%s above or beside %s%s)" % (
                        rel, inc, flag, ", which opens " + opened if opened and opened != inc else "", used,
                        "it" if compiler is None else layer.says(), by)


def main():
    args = sys.argv[1:]
    scratch = None
    if "--scratch" in args:
        at = args.index("--scratch")
        scratch = args[at + 1]
        del args[at:at + 2]
    root = os.path.abspath(args[0])
    build_dir = args[1] if len(args) > 1 else None
    problems = []
    made = scratch is None
    if made:
        scratch = tempfile.mkdtemp(prefix="layers-")
    try:
        build = configure(root, build_dir, scratch)
    finally:
        if made:
            shutil.rmtree(scratch, ignore_errors=True)
    if build.problem:
        problems.append(build.problem)
    for rel in unknown_folders(root):
        problems.append("folder %s is not in the layer table (a new library takes its place in USES; "
                        "a subfolder of one is internal/ or listed as data)" % rel)
    problems.extend(library_target_problems(build))
    problems.extend(compile_problems(root, build))
    problems.extend(search_flag_problems(build))
    owners = compiled_by(root, build)
    for folder in USES:
        for path in library_files(root, folder):
            text = open(path, encoding="utf-8", errors="replace").read()
            rel = os.path.relpath(path, root)
            problems.extend(include_path_problems(root, path, text))
            layers = []
            for name in sorted(owners.get(rel, [])):
                layer = target_layer(name, build.targets[name])
                if layer and layer.kind != "test":
                    layers.append((layer, None if layer.key == folder else name,
                                   build.targets[name]["search"][rel], True))
            if not layers:
                # A header: included by its folder's files, with any of the
                # flags its library's files are compiled with.
                searches = []
                for name, f in sorted(TARGETS.items()):
                    if f == folder and name in build.targets:
                        searches += [g for g in build.targets[name]["groups"]
                                     if g.key() not in {h.key() for h in searches}]
                layers = [(Layer("library", folder), None, searches, False)]
            seen = set()
            for p in include_problems(root, path, text, layers):
                if p not in seen:
                    seen.add(p)
                    problems.append(p)
    problems.extend(link_problems(root, build))
    for path in test_files(root):
        text = open(path, encoding="utf-8", errors="replace").read()
        problems.extend(include_path_problems(root, path, text))
    problems.extend(test_folder_problems(root, build))
    for p in problems:
        print("layers: " + p)
    if problems:
        return 1
    print("layers: %d folders and %d targets, every include and link points down" % (len(USES), len(build.targets)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
