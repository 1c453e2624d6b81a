#!/usr/bin/python3
"""Holds the direction of the tree's dependencies: each library folder may
include the headers of, and link, only the folders below it.

  check_layers.py SOURCE_ROOT

Reads every '#include "..."' line of the library folders and every
target_link_libraries() of their CMakeLists.txt, maps each to the folder it
names, and fails naming every edge that the table below does not allow
(directly or through the folders it allows). Outside libraries are allowed
only in the folders that wrap them, so that, for instance, no program that
links the viewer core also links the package writer's archive library.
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
    for folder in USES:
        allowed = closure(folder) | {folder}
        for path in library_files(root, folder):
            text = open(path, encoding="utf-8", errors="replace").read()
            for m in re.finditer(r'^\s*#\s*include\s+"([^"]+)"', text, re.M):
                used = header_folder(root, m.group(1))
                if used and used not in allowed:
                    problems.append("%s includes \"%s\" (%s above or beside it)"
                                    % (os.path.relpath(path, root), m.group(1), used))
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
    for p in problems:
        print("layers: " + p)
    if problems:
        return 1
    print("layers: %d folders, every include and link points down" % len(USES))
    return 0


if __name__ == "__main__":
    sys.exit(main())
