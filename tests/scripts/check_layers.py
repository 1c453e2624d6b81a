#!/usr/bin/python3
"""Holds the direction of the tree's dependencies: each library folder may
include the headers of, and link, only the folders below it.

  check_layers.py SOURCE_ROOT

Reads every '#include' line of the library folders and every
target_link_libraries() of their CMakeLists.txt, maps each to the folder it
names, and fails naming every edge that the table below does not allow
(directly or through the folders it allows). Outside libraries, their links
and their headers alike, are allowed only in the folders that wrap them, so
that, for instance, no program that links the viewer core also links the
package writer's archive library.

It also fails on what would let an edge pass unseen: a folder of the source
trees that the tables below do not know (a new library must be given its
place), the project's own headers included with angle brackets, and
include paths that climb with "..", which name no folder the table can
place. The last two hold for the tests' own files as well.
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
OUTSIDE = {"LIBZIP": "KVPdf/pptx", "ZLIB": "KVPdf/pptx KVPdf/graphics", "CAIRO": "KVPdf/graphics", "FREEIMAGE": "KVPdf/graphics",
           "GTK": "app/gtk"}
# Linked anywhere.
ANYWHERE = ("Threads::Threads",)

# The headers of those outside libraries, as included.
OUTSIDE_HEADERS = (
    (re.compile(r"^zip(conf)?\.h$"), "LIBZIP"),
    (re.compile(r"^zlib\.h$"), "ZLIB"),
    (re.compile(r"^cairo(/|\.h$|-)"), "CAIRO"),
    (re.compile(r"^FreeImage\.h$"), "FREEIMAGE"),
    (re.compile(r"^(gtk|gdk|gdk-pixbuf|glib|gio|gobject|atk|pango)(/|\.h$|-)"), "GTK"),
)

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

TARGETS = {
    "qh::include": "include", "qh_include": "include",
    "engine::document": "engine/document", "engine::model": "engine/model", "engine::fonts": "engine/fonts",
    "engine::interpreter": "engine/interpreter", "engine::raster": "engine/raster", "engine::text": "engine/text",
    "engine::devices": "engine/devices", "engine::rasterdevice": "engine/devices/raster",
    "engine::viewer": "engine/devices/viewer", "kvpdf::tables": "KVPdf/tables", "kvpdf::graphics": "KVPdf/graphics",
    "kvpdf::pptx": "KVPdf/pptx", "kvpdf::kvpdf": "KVPdf", "rtf::rtf": "rtf", "lumo::logic": "app/logic",
    "lumo::app": "app", "lumo::gtk": "app/gtk", "lumo_app": "app", "lumo_gtk": "app/gtk",
}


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
                                        % (rel, inc, owner, OUTSIDE[owner]))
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
        for m in re.finditer(r"target_link_libraries\(\s*(\S+)(.*?)\)", text, re.S):
            for word in m.group(2).split():
                if word in ("PUBLIC", "PRIVATE", "INTERFACE") or word in ANYWHERE:
                    continue
                if word in TARGETS:
                    if TARGETS[word] not in allowed:
                        problems.append("%s links %s (%s above or beside it)"
                                        % (os.path.relpath(cmake, root), word, TARGETS[word]))
                    continue
                owner = [f for key, f in OUTSIDE.items() if key in word.upper()]
                if len(owner) != 1 or folder not in owner[0].split():
                    problems.append("%s links the outside library %s, which only %s may link"
                                    % (os.path.relpath(cmake, root), word, owner[0] if owner else "no folder"))
    for path in test_files(root):
        text = open(path, encoding="utf-8", errors="replace").read()
        problems.extend(include_path_problems(root, path, text))
    for p in problems:
        print("layers: " + p)
    if problems:
        return 1
    print("layers: %d folders, every include and link points down" % len(USES))
    return 0


if __name__ == "__main__":
    sys.exit(main())
