#!/usr/bin/python3
"""Holds the direction of the tree's dependencies: each library folder may
include the headers of, and link, only the folders below it.

  check_layers.py SOURCE_ROOT

Reads every '#include' line of the library folders and every link of
their CMakeLists.txt (target_link_libraries(), target_link_options(),
set_property(... INTERFACE_LINK_LIBRARIES ...) and the folder-wide
link_libraries()), maps each to the folder it names, and fails naming every edge that the table below does not allow
(directly or through the folders it allows). Outside libraries, their links
and their headers alike, are allowed only in the folders that wrap them, so
that, for instance, no program that links the viewer core also links the
package writer's archive library.

It also fails on what would let an edge pass unseen: a folder of the source
trees that the tables below do not know (a new library must be given its
place), a header in angle brackets that is neither the system's nor one of
the outside libraries the table lists, the project's own headers included with angle brackets, and
include paths that climb with "..", which name no folder the table can
place. The last two hold for the tests' own files as well.

The test folders of tests/ are held the same way: each is named as the
library it tests (TEST_FOLDERS), and its files, through the shared helpers
of tests/support they include, and its programs' links may reach only that
library and what lies below it.
"""
import os
import re
import sys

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
ANYWHERE = ("Threads::Threads", "${CMAKE_DL_LIBS}")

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
    "kvpdf::pptx": "KVPdf/pptx", "kvpdf::kvpdf": "KVPdf", "rtf::rtf": "rtf", "lumo::logic": "app/logic",
    "lumo::app": "app", "lumo::gtk": "app/gtk", "lumo_app": "app", "lumo_gtk": "app/gtk",
    "kvpdf_graphics": "KVPdf/graphics", "kvpdf_tables": "KVPdf/tables",
    "kvpdf_graphics_libraries": "KVPdf/graphics",
    # The targets themselves, as a link option names their files.
    "engine_document": "engine/document", "engine_model": "engine/model", "engine_fonts": "engine/fonts",
    "engine_interpreter": "engine/interpreter", "engine_raster": "engine/raster", "engine_text": "engine/text",
    "engine_devices": "engine/devices", "engine_rasterdevice": "engine/devices/raster",
    "engine_viewer": "engine/devices/viewer", "kvpdf_pptx": "KVPdf/pptx", "kvpdf": "KVPdf", "lumo_logic": "app/logic",
}

# Words of the link forms that name no library: the property call's own
# (set_property(TARGET x [APPEND] PROPERTY INTERFACE_LINK_LIBRARIES ...)),
# the generator expressions' conditions and the linker's option prefixes.
LINK_KEYWORDS = {"TARGET", "PROPERTY", "APPEND", "APPEND_STRING", "BEFORE", "IF", "BOOL", "NOT", "AND", "OR",
                 "CONFIG", "TARGET_PROPERTY", "LINKER", "SHELL", "Release", "Debug", "ON", "OFF"}

# A link word that names a target's file ("$<TARGET_FILE:kvpdf_tables>")
# links that target.
TARGET_FILE = re.compile(r"^\$<TARGET_FILE:([^>]+)>$")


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


def cmake_calls(text, command):
    """The argument text of every call of a CMake command."""
    for m in re.finditer(r"(?<![\w$])%s\(((?:[^()]|\([^()]*\))*)\)" % command, text, re.I):
        yield m.group(1)


def link_words(text):
    """(first word of the call or None, link words) of every link the
    CMakeLists.txt text makes, in each form the project uses: a target's
    links and its interface links set as a property name targets and
    libraries; a target's link options, and a folder's link_libraries,
    name libraries as -lNAME, a file ($<TARGET_FILE:x> or a path) or a
    target."""
    for args in cmake_calls(text, "target_link_libraries"):
        words = args.split()
        yield words[0], words[1:]
    for args in cmake_calls(text, "set_property"):
        m = re.search(r"\bINTERFACE_LINK_LIBRARIES\b(.*)", args, re.S)
        if m:
            yield None, generator_words(m.group(1))
    for args in cmake_calls(text, "target_link_options"):
        target, _, rest = args.strip().partition(" ")
        yield target, generator_words(rest)
    for args in cmake_calls(text, "link_libraries"):
        yield None, generator_words(args)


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
        elif word.startswith("-") or word.startswith("$") or not word:
            continue
        words.append(word)
    return words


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
        if any(f == "CMakeLists.txt" or f.endswith((".cpp", ".h")) for f in os.listdir(d)):
            found.append(name)
    for tree in SOURCE_TREES:
        for d, subdirs, _ in os.walk(os.path.join(root, tree)):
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
        for d, subdirs, names in os.walk(os.path.join(root, tree)):
            subdirs[:] = [s for s in subdirs if s not in ("data", "node_modules")]
            for name in sorted(names):
                if name.endswith((".cpp", ".h")):
                    yield os.path.join(d, name)


def test_folder_allowed(folder):
    allowed = set()
    for lib in TEST_FOLDERS[folder]:
        allowed |= closure(lib) | {lib}
    return allowed


def test_include_problems(root, folder, path, allowed):
    """Includes of a test file, followed through the headers of its own
    folder and of tests/support, that name a library the folder may not use."""
    rel = os.path.relpath(path, root)
    support = os.path.join(root, "tests", "support")
    seen, stack = set(), [(path, "")]
    while stack:
        current, via = stack.pop()
        if current in seen:
            continue
        seen.add(current)
        text = open(current, encoding="utf-8", errors="replace").read()
        for quote, inc in include_lines(text):
            if quote != '"' or ".." in inc.split("/"):
                continue
            local = [os.path.join(d, inc) for d in (os.path.dirname(current), os.path.dirname(path), support)]
            local = [c for c in local if os.path.isfile(c)]
            if local and "/" not in inc:
                stack.append((local[0], via or os.path.basename(local[0])))
                continue
            if not is_project_header(root, inc):
                continue
            used = header_folder(root, inc)
            if used and not used.startswith("unknown:") and used not in allowed:
                yield "%s includes \"%s\"%s (%s above or beside what tests/%s tests)" % (
                    rel, inc, " through " + via if via else "", used, folder)


def test_link_problems(root, folder_of_cmake):
    """Links of the test programs that name a library above or beside the
    folder the program belongs to."""
    for cmake, home in folder_of_cmake:
        text = open(cmake, encoding="utf-8").read()
        rel = os.path.relpath(cmake, root)
        owner = {}
        for m in re.finditer(r"engine_test_folder\(\s*(\w+)([^)]*)\)", text):
            owner[m.group(1) + "_tests"] = m.group(1)
            yield from link_words_problems(rel, m.group(1), m.group(1), m.group(2).split())
        for m in re.finditer(r"add_executable\(\s*(\S+)\s+([^)\s]+)", text):
            source = m.group(2)
            owner[m.group(1)] = home or (source.split("/")[0] if "/" in source else None)
        for m in re.finditer(r"target_link_libraries\(\s*(\S+)(.*?)\)", text, re.S):
            folder = owner.get(m.group(1))
            if folder:
                yield from link_words_problems(rel, m.group(1), folder, m.group(2).split())


def link_words_problems(rel, target, folder, words):
    if folder not in TEST_FOLDERS:
        yield "%s builds %s in tests/%s, a folder the test-folder table does not know" % (rel, target, folder)
        return
    allowed = test_folder_allowed(folder)
    for word in words:
        if word in TARGETS and TARGETS[word] not in allowed:
            yield "%s links %s into %s (%s above or beside what tests/%s tests)" % (
                rel, word, target, TARGETS[word], folder)


def test_folder_problems(root):
    tests = os.path.join(root, "tests")
    if not os.path.isdir(tests):
        return
    for name in sorted(os.listdir(tests)):
        d = os.path.join(tests, name)
        if name.startswith(".") or not os.path.isdir(d) or name in TEST_HELPERS:
            continue
        if name not in TEST_FOLDERS:
            yield ("test folder tests/%s is not in the test-folder table (a folder of tests is named as the "
                   "library it tests)" % name)
            continue
        allowed = test_folder_allowed(name)
        for sub, subdirs, names in os.walk(d):
            subdirs[:] = sorted(s for s in subdirs if s != "node_modules")
            for file_name in sorted(names):
                if file_name.endswith((".cpp", ".h")):
                    yield from test_include_problems(root, name, os.path.join(sub, file_name), allowed)
    cmakes = [(os.path.join(tests, "CMakeLists.txt"), None)]
    cmakes += [(os.path.join(tests, n, "CMakeLists.txt"), n) for n in sorted(os.listdir(tests))
               if os.path.isfile(os.path.join(tests, n, "CMakeLists.txt"))]
    yield from test_link_problems(root, [c for c in cmakes if os.path.isfile(c[0])])


def library_files(root, folder):
    base = os.path.join(root, folder)
    for sub in ("", "internal"):
        d = os.path.join(base, sub)
        if not os.path.isdir(d):
            continue
        for name in sorted(os.listdir(d)):
            if name.endswith((".cpp", ".h", ".in")):
                yield os.path.join(d, name)


def main():
    root = sys.argv[1]
    problems = []
    for rel in unknown_folders(root):
        problems.append("folder %s is not in the layer table (a new library takes its place in USES; "
                        "a subfolder of one is internal/ or listed as data)" % rel)
    for folder in USES:
        allowed = closure(folder) | {folder}
        for path in library_files(root, folder):
            text = open(path, encoding="utf-8", errors="replace").read()
            rel = os.path.relpath(path, root)
            problems.extend(include_path_problems(root, path, text))
            for quote, inc in include_lines(text):
                owner = outside_owner(inc)
                if owner:
                    if folder not in OUTSIDE[owner].split():
                        problems.append("%s includes %s, a header of the outside library %s, which only %s may use"
                                        % (rel, inc, owner, OUTSIDE[owner] or "no folder"))
                    continue
                if quote == "<" and not is_system_header(inc) and not is_project_header(root, inc):
                    problems.append("%s includes <%s>, a header of an outside library the layer table does "
                                    "not list" % (rel, inc))
                    continue
                if quote != '"' or ".." in inc.split("/"):
                    continue
                used = header_folder(root, inc)
                if used and used not in allowed:
                    problems.append("%s includes \"%s\" (%s above or beside it)" % (rel, inc, used))
        cmake = os.path.join(root, folder, "CMakeLists.txt")
        if not os.path.exists(cmake):
            continue
        text = open(cmake, encoding="utf-8").read()
        for _, words in link_words(text):
            for word in words:
                if word in ("PUBLIC", "PRIVATE", "INTERFACE") or word in ANYWHERE or word in LINK_KEYWORDS:
                    continue
                word = link_target(word)
                if word in TARGETS:
                    if TARGETS[word] not in allowed:
                        problems.append("%s links %s (%s above or beside it)"
                                        % (os.path.relpath(cmake, root), word, TARGETS[word]))
                    continue
                owner = [f for key, f in OUTSIDE.items() if key in word.upper()]
                if len(owner) != 1 or folder not in owner[0].split():
                    problems.append("%s links the outside library %s, which only %s may link"
                                    % (os.path.relpath(cmake, root), word, owner[0] or "no folder"
                                       if owner else "no folder"))
    for path in test_files(root):
        text = open(path, encoding="utf-8", errors="replace").read()
        problems.extend(include_path_problems(root, path, text))
    problems.extend(test_folder_problems(root))
    for p in problems:
        print("layers: " + p)
    if problems:
        return 1
    print("layers: %d folders, every include and link points down" % len(USES))
    return 0


if __name__ == "__main__":
    sys.exit(main())
