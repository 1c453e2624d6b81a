#!/usr/bin/python3
"""The layers check itself: each edge planted in a scratch CMake tree that
has every library folder of the check's table as a target must fail, naming
the file or folder that holds it; the scratch tree without a plant, and the
source tree given (configured with BUILD_DIR's options), must pass.

  check_layers_test.py SOURCE_ROOT [BUILD_DIR]

The cases run a few at a time, each worker in a tree and scratch build
folder of its own that it keeps from case to case, so that CMake looks for
the compilers once per worker.
"""
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import check_layers  # noqa: E402

CHECK = os.path.join(HERE, "check_layers.py")

# What a clean scratch tree holds besides one header per library folder:
# the outside libraries used where they are wrapped, and shipped data.
CLEAN = {
    "include/QHStringFunctions.h": "#pragma once\n",
    "KVPdf/graphics/Canvas.cpp": '#include <zlib.h>\n#include <vector>\n#include <sys/stat.h>\n'
                                 '#include "model/KVPdf.h"\n#include "raster/Raster.h"\n',
    "KVPdf/pptx/Archive.cpp": "#include <zlib.h>\n#include \"QHStringFunctions.h\"\n",
    "app/gtk/Window.cpp": "#include <gtk/gtk.h>\n#include \"app/logic/Logic.h\"\n",
    "engine/document/internal/Private.h": "#pragma once\n",
    "KVPdf/pptx/pptRes.bundle/ppt/theme/theme1.xml": "<a/>\n",
    "app/gtk/icons/lumo2pptx.svg": "<svg/>\n",
    "tests/text/Text_test.cpp": '#include "TextDevTestKit.h"\n#include "text/TextPage.h"\n#include <gtest/gtest.h>\n',
    # A cache as the compiler launcher hands the compiler its command line
    # as it is.
    "engine/fonts/CMakeLists.txt": "target_link_libraries(engine_fonts PUBLIC engine::document)\n"
                                   "set_target_properties(engine_fonts PROPERTIES CXX_COMPILER_LAUNCHER ccache)\n",
    "KVPdf/graphics/CMakeLists.txt": "target_link_libraries(kvpdf_graphics PUBLIC engine::model PRIVATE ZLIB::ZLIB)\n",
    # Each link form, pointing down.
    "KVPdf/CMakeLists.txt": 'target_link_options(kvpdf INTERFACE "LINKER:--as-needed,$<TARGET_FILE:engine_text>")\n'
                            "set_property(TARGET kvpdf APPEND PROPERTY INTERFACE_LINK_LIBRARIES\n"
                            '             "$<IF:$<BOOL:$<TARGET_PROPERTY:LEAN>>,kvpdf::pptx,kvpdf::tables>")\n'
                            "link_libraries(Threads::Threads engine::model)\n",
    "tests/support/PageKit.h": '#pragma once\n#include "model/KVPdf.h"\n',
    "tests/tables/Tables_test.cpp": '#include "PageKit.h"\n',
    "tests/CMakeLists.txt": "engine_test_folder(tables kvpdf::tables)\nengine_test_folder(kvpdf kvpdf::kvpdf rtf::rtf)\n"
                            "add_executable(ps-export devices/ps_export.cpp)\n"
                            "target_link_libraries(ps-export PRIVATE engine::devices)\n",
    "tests/devices/ps_export.cpp": "int main() { return 0; }\n",
}

# The outside libraries the scratch tree's CMake files name, as stand-ins.
STAND_INS = ("ZLIB::ZLIB", "PkgConfig::LIBZIP", "PkgConfig::GTK3", "PkgConfig::CAIRO", "Threads::Threads")

# The scratch tree's top-level CMakeLists.txt: one library per folder of
# the table, named and aliased as the project names it, made from the
# folder's sources; then each folder's own CMake file, which holds links
# only. A plant of "CMakeLists.txt" is added to its end.
TOP = """cmake_minimum_required(VERSION 3.16)
project(scratch LANGUAGES C CXX)
foreach(_name %(stand_ins)s)
  add_library(${_name} INTERFACE IMPORTED)
endforeach()
function(engine_test_folder folder)
  file(GLOB _srcs ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*_test.cpp)
  if(NOT _srcs)
    return()
  endif()
  add_executable(${folder}_tests ${_srcs})
  target_link_libraries(${folder}_tests PRIVATE ${ARGN})
endfunction()
foreach(_entry %(libraries)s)
  string(REPLACE "=" ";" _pair ${_entry})
  list(GET _pair 0 _folder)
  list(GET _pair 1 _target)
  file(GLOB _srcs ${_folder}/*.c ${_folder}/*.cc ${_folder}/*.cpp ${_folder}/internal/*.cpp)
  add_library(${_target} STATIC ${_srcs})
endforeach()
foreach(_entry %(aliases)s)
  string(REPLACE "=" ";" _pair ${_entry})
  list(GET _pair 0 _alias)
  list(GET _pair 1 _target)
  add_library(${_alias} ALIAS ${_target})
endforeach()
foreach(_folder %(folders)s tests)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_folder}/CMakeLists.txt)
    add_subdirectory(${_folder})
  endif()
endforeach()
"""

# The project's name of each folder's library target.
LIBRARY_TARGETS = {
    "include": "qh_include", "engine/document": "engine_document", "engine/model": "engine_model",
    "engine/fonts": "engine_fonts", "engine/interpreter": "engine_interpreter", "engine/raster": "engine_raster",
    "engine/text": "engine_text", "engine/devices": "engine_devices", "engine/devices/raster": "engine_rasterdevice",
    "engine/devices/viewer": "engine_viewer", "KVPdf/tables": "kvpdf_tables", "KVPdf/graphics": "kvpdf_graphics",
    "KVPdf/pptx": "kvpdf_pptx", "KVPdf": "kvpdf", "rtf": "rtf", "app/logic": "lumo_logic", "app": "lumo_app",
    "app/gtk": "lumo_gtk",
}

# (name, files planted, words the failure must name)
PLANTED = [
    ("include runs up", {"engine/document/Up.cpp": '#include "text/TextPage.h"\n'},
     ["engine/document/Up.cpp", "engine/text"]),
    ("include runs sideways", {"KVPdf/tables/Side.cpp": '#include "KVPdf/pptx/PptxXml.h"\n'},
     ["KVPdf/tables/Side.cpp", "KVPdf/pptx"]),
    ("link runs up", {"engine/raster/CMakeLists.txt": "target_link_libraries(engine_raster PUBLIC engine::devices)\n"},
     ["engine/raster/CMakeLists.txt", "engine::devices"]),
    ("library folder missing from the table", {"engine/newlib/New.cpp": "int x;\n"}, ["engine/newlib"]),
    ("library folder without sources yet", {"rtf2/CMakeLists.txt": ""}, []),
    ("unknown subfolder of a library", {"KVPdf/graphics/extra/Extra.h": "#pragma once\n"}, ["KVPdf/graphics/extra"]),
    ("folder under internal", {"engine/document/internal/deep/Deep.h": "#pragma once\n"},
     ["engine/document/internal/deep"]),
    ("own header in angle brackets", {"rtf/Angle.cpp": "#include <model/KVPdf.h>\n"}, ["rtf/Angle.cpp", "<model/KVPdf.h>"]),
    ("utility header in angle brackets", {"engine/fonts/Angle.cpp": "#include <QHStringFunctions.h>\n"},
     ["engine/fonts/Angle.cpp", "<QHStringFunctions.h>"]),
    ("own header in angle brackets in a test", {"tests/text/Angle_test.cpp": "#include <text/TextPage.h>\n"},
     ["tests/text/Angle_test.cpp"]),
    # An include is judged by the file it opens, through the include
    # directories CMake gives the target, not by its words alone.
    ("include directory reaches another folder's headers",
     {"rtf/CMakeLists.txt": "target_include_directories(rtf PRIVATE ${CMAKE_SOURCE_DIR}/KVPdf/pptx)\n",
      "rtf/Writer.cpp": '#include "PptxXml.h"\n'},
     ["rtf/Writer.cpp", "KVPdf/pptx/PptxXml.h", "KVPdf/pptx above"]),
    ("header reaches another folder's headers through its library's include directories",
     {"rtf/CMakeLists.txt": "target_include_directories(rtf PUBLIC ${CMAKE_SOURCE_DIR}/KVPdf/pptx)\n",
      "rtf/Writer.h": '#pragma once\n#include "PptxXml.h"\n'},
     ["rtf/Writer.h", "KVPdf/pptx/PptxXml.h", "KVPdf/pptx"]),
    # Include directories given as compile flags count as well: the check
    # reads each file's flags as the compiler gets them.
    ("-I in a library's compile options",
     {"rtf/CMakeLists.txt": "target_compile_options(rtf PRIVATE -I${CMAKE_SOURCE_DIR}/KVPdf/pptx)\n",
      "rtf/Writer.cpp": '#include "PptxXml.h"\n'},
     ["rtf/Writer.cpp", "KVPdf/pptx/PptxXml.h", "KVPdf/pptx above"]),
    ("-I in CMAKE_CXX_FLAGS",
     {"CMakeLists.txt": 'set(CMAKE_CXX_FLAGS "${CMAKE_CXX_FLAGS} -I ${CMAKE_SOURCE_DIR}/KVPdf/pptx")\n',
      "rtf/Writer.cpp": '#include "PptxXml.h"\n'},
     ["rtf/Writer.cpp", "KVPdf/pptx/PptxXml.h", "KVPdf/pptx above"]),
    ("-iquote in one source's compile options",
     {"rtf/CMakeLists.txt": "set_property(SOURCE Writer.cpp TARGET_DIRECTORY rtf APPEND PROPERTY COMPILE_OPTIONS\n"
                            "             -iquote ${CMAKE_SOURCE_DIR}/KVPdf/pptx)\n",
      "rtf/Writer.cpp": '#include "PptxXml.h"\n'},
     ["rtf/Writer.cpp", "KVPdf/pptx/PptxXml.h", "KVPdf/pptx above"]),
    ("header reaches another folder's headers through one source's compile options",
     {"rtf/CMakeLists.txt": "set_property(SOURCE Writer.cpp TARGET_DIRECTORY rtf APPEND PROPERTY COMPILE_OPTIONS\n"
                            "             -iquote${CMAKE_SOURCE_DIR}/KVPdf/pptx)\n",
      "rtf/Writer.cpp": '#include "Writer.h"\n', "rtf/Writer.h": '#pragma once\n#include "PptxXml.h"\n'},
     ["rtf/Writer.h", "KVPdf/pptx/PptxXml.h", "KVPdf/pptx"]),
    # Flags that hand words on to the preprocessor carry include folders
    # as well, a comma list of -Wp, included.
    ("-Wp,-I in a library's compile options",
     {"rtf/CMakeLists.txt": "target_compile_options(rtf PRIVATE -Wp,-I${CMAKE_SOURCE_DIR}/KVPdf/pptx)\n",
      "rtf/Writer.cpp": '#include "PptxXml.h"\n'},
     ["rtf/Writer.cpp", "KVPdf/pptx/PptxXml.h", "KVPdf/pptx above"]),
    ("-Wp, list carries -isystem and its folder",
     {"rtf/CMakeLists.txt": "target_compile_options(rtf PRIVATE\n"
                            "                       -Wp,-DPLANTED,-isystem,${CMAKE_SOURCE_DIR}/KVPdf/pptx)\n",
      "rtf/Writer.cpp": '#include "PptxXml.h"\n'},
     ["rtf/Writer.cpp", "KVPdf/pptx/PptxXml.h", "KVPdf/pptx above"]),
    ("-Xclang -I in CMAKE_CXX_FLAGS",
     {"CMakeLists.txt": 'set(CMAKE_CXX_FLAGS "${CMAKE_CXX_FLAGS} -Xclang -I${CMAKE_SOURCE_DIR}/KVPdf/pptx")\n',
      "rtf/Writer.cpp": '#include "PptxXml.h"\n'},
     ["rtf/Writer.cpp", "KVPdf/pptx/PptxXml.h", "KVPdf/pptx above"]),
    ("-Xclang -iquote with its folder passed apart",
     {"rtf/CMakeLists.txt": 'target_compile_options(rtf PRIVATE "SHELL:-Xclang -iquote -Xclang '
                            '${CMAKE_SOURCE_DIR}/KVPdf/pptx")\n',
      "rtf/Writer.cpp": '#include "PptxXml.h"\n'},
     ["rtf/Writer.cpp", "KVPdf/pptx/PptxXml.h", "KVPdf/pptx above"]),
    ("-Xpreprocessor -idirafter",
     {"rtf/CMakeLists.txt": 'target_compile_options(rtf PRIVATE "SHELL:-Xpreprocessor -idirafter -Xpreprocessor '
                            '${CMAKE_SOURCE_DIR}/KVPdf/pptx")\n',
      "rtf/Writer.cpp": '#include "PptxXml.h"\n'},
     ["rtf/Writer.cpp", "KVPdf/pptx/PptxXml.h", "KVPdf/pptx above"]),
    ("-isystem-after",
     {"rtf/CMakeLists.txt": 'target_compile_options(rtf PRIVATE "SHELL:-isystem-after '
                            '${CMAKE_SOURCE_DIR}/KVPdf/pptx")\n',
      "rtf/Writer.cpp": '#include "PptxXml.h"\n'},
     ["rtf/Writer.cpp", "KVPdf/pptx/PptxXml.h", "KVPdf/pptx above"]),
    ("include folder under the system root",
     {"engine/text/CMakeLists.txt": "target_compile_options(engine_text PRIVATE -I=/KVPdf/pptx)\n"},
     ["engine_text", "-I=/KVPdf/pptx"]),
    ("-I- splits the search", {"engine/text/CMakeLists.txt": "target_compile_options(engine_text PRIVATE -I-)\n"},
     ["engine_text", "-I-"]),
    ("-I in the compile options of a test program",
     {"tests/CMakeLists.txt": CLEAN["tests/CMakeLists.txt"] +
                              "target_compile_options(tables_tests PRIVATE --include-directory=${CMAKE_SOURCE_DIR}/KVPdf/pptx)\n",
      "tests/tables/Bare_test.cpp": '#include "PptxXml.h"\n'},
     ["tests/tables/Bare_test.cpp", "KVPdf/pptx/PptxXml.h", "tests/tables"]),
    ("header of another folder included first by a compile flag",
     {"rtf/CMakeLists.txt": "target_compile_options(rtf PRIVATE -include ${CMAKE_SOURCE_DIR}/KVPdf/pptx/PptxXml.h)\n"},
     ["rtf/Stub.cpp", "KVPdf/pptx/PptxXml.h", "KVPdf/pptx above"]),
    # A compiler launcher may give the compiler include folders in its
    # environment or arguments: one the check cannot read fails by name,
    # given to a target or to every target.
    ("include folder given through a compiler launcher",
     {"rtf/CMakeLists.txt": 'set_target_properties(rtf PROPERTIES CXX_COMPILER_LAUNCHER\n'
                            '                      "env;CPATH=${CMAKE_SOURCE_DIR}/KVPdf/pptx")\n'},
     ["rtf is compiled through", "env CPATH=", "CXX_COMPILER_LAUNCHER"]),
    ("compiler launcher of every target",
     {"CMakeLists.txt": 'set_property(GLOBAL PROPERTY RULE_LAUNCH_COMPILE\n'
                        '             "env CPATH=${CMAKE_SOURCE_DIR}/KVPdf/pptx")\n'},
     ["engine_text", "rtf", "env CPATH=", "RULE_LAUNCH_COMPILE"]),
    ("include search moved by a flag the check cannot follow",
     {"engine/text/CMakeLists.txt": "target_compile_options(engine_text PRIVATE -iprefix ${CMAKE_SOURCE_DIR}/\n"
                                    "                       -iwithprefix KVPdf/pptx)\n"},
     ["engine_text", "-iwithprefix"]),
    ("climbing include", {"KVPdf/tables/Climb.cpp": '#include "../pptx/PptxXml.h"\n'},
     ["KVPdf/tables/Climb.cpp", "../pptx/PptxXml.h"]),
    ("climbing include in a test", {"tests/text/Climb_test.cpp": '#include "../interpreter/InterpTestKit.h"\n'},
     ["tests/text/Climb_test.cpp"]),
    ("libzip outside the package writer", {"rtf/Zip.cpp": "#include <zip.h>\n"}, ["rtf/Zip.cpp", "zip.h"]),
    ("libzip in the package writer, which writes its archives itself",
     {"KVPdf/pptx/Zip.cpp": "#include <zip.h>\n"}, ["KVPdf/pptx/Zip.cpp", "zip.h"]),
    ("cairo in the viewer", {"engine/devices/viewer/Tile.cpp": "#include <cairo.h>\n"},
     ["engine/devices/viewer/Tile.cpp", "cairo.h"]),
    # cairo and FreeImage are the tests' references: not even the pictures
    # may use them.
    ("cairo in the pictures", {"KVPdf/graphics/Canvas.cpp": "#include <cairo.h>\n"},
     ["KVPdf/graphics/Canvas.cpp", "cairo.h"]),
    ("FreeImage in the pictures", {"KVPdf/graphics/Png.cpp": "#include <FreeImage.h>\n"},
     ["KVPdf/graphics/Png.cpp", "FreeImage.h"]),
    ("outside header the table does not list", {"KVPdf/graphics/Png.cpp": "#include <png.h>\n"},
     ["KVPdf/graphics/Png.cpp", "<png.h>"]),
    ("outside header in a folder the table does not list", {"engine/raster/Pix.cpp": "#include <pixman-1/pixman.h>\n"},
     ["engine/raster/Pix.cpp", "pixman-1/pixman.h"]),
    # Every link form the project uses is read.
    ("link option names a target file above",
     {"engine/raster/CMakeLists.txt":
          'target_link_options(engine_raster INTERFACE "LINKER:--whole-archive,$<TARGET_FILE:engine_text>,'
          '--no-whole-archive")\n'},
     ["engine/raster/CMakeLists.txt", "engine_text"]),
    ("link option names an outside library",
     {"engine/text/CMakeLists.txt": "target_link_options(engine_text PRIVATE -lfreeimage)\n"},
     ["engine/text/CMakeLists.txt", "freeimage"]),
    ("interface links set as a property run up",
     {"KVPdf/tables/CMakeLists.txt":
          "set_property(TARGET kvpdf_tables APPEND PROPERTY INTERFACE_LINK_LIBRARIES\n"
          '             "$<IF:$<BOOL:$<TARGET_PROPERTY:LEAN>>,kvpdf::pptx,engine::model>")\n'},
     ["KVPdf/tables/CMakeLists.txt", "kvpdf::pptx"]),
    ("folder-wide link of an outside library",
     {"engine/fonts/CMakeLists.txt": "link_libraries(PkgConfig::CAIRO)\n"},
     ["engine/fonts/CMakeLists.txt", "PkgConfig::CAIRO"]),
    ("GTK outside the window", {"app/logic/Dialog.cpp": "#include <gtk/gtk.h>\n"}, ["app/logic/Dialog.cpp", "gtk/gtk.h"]),
    ("FreeImage in the raster core", {"engine/raster/Save.cpp": "#include <FreeImage.h>\n"},
     ["engine/raster/Save.cpp", "FreeImage.h"]),
    ("zlib in the reader", {"engine/document/Inflate.cpp": "#include <zlib.h>\n"},
     ["engine/document/Inflate.cpp", "zlib.h"]),
    ("outside header in quotes", {"engine/text/Quoted.cpp": '#include "zip.h"\n'}, ["engine/text/Quoted.cpp", "zip.h"]),
    ("test includes a library above its own", {"tests/tables/Up_test.cpp": '#include "KVPdf/pptx/PptxXml.h"\n'},
     ["tests/tables/Up_test.cpp", "KVPdf/pptx"]),
    ("test includes a library above through a shared helper",
     {"tests/support/TextKit.h": '#pragma once\n#include "text/TextPage.h"\n',
      "tests/tables/Kit_test.cpp": '#include "TextKit.h"\n'},
     ["tests/tables/Kit_test.cpp", "TextKit.h", "engine/text"]),
    ("test program links a library above its own",
     {"tests/CMakeLists.txt": "engine_test_folder(tables kvpdf::tables kvpdf::kvpdf)\n"},
     ["tests/CMakeLists.txt", "kvpdf::kvpdf", "tables"]),
    ("tool of a test folder links a library above",
     {"tests/CMakeLists.txt": "add_executable(rtf-tool rtf/tool.cpp)\n"
                              "target_link_libraries(rtf-tool PRIVATE rtf::rtf kvpdf::kvpdf)\n",
      "tests/rtf/tool.cpp": "int main() { return 0; }\n"},
     ["tests/CMakeLists.txt", "kvpdf::kvpdf", "rtf-tool"]),
    ("test folder named as no library", {"tests/psdevice/Device_test.cpp": "int x;\n"}, ["tests/psdevice"]),
    ("outside library linked elsewhere",
     {"engine/text/CMakeLists.txt": "target_link_libraries(engine_text PUBLIC engine::interpreter PRIVATE ${LIBZIP_LIBRARY})\n"},
     ["engine/text/CMakeLists.txt", "${LIBZIP_LIBRARY}"]),
    # Links are charged to the target CMake links, wherever the line is.
    ("link written in another folder's CMakeLists.txt",
     {"app/CMakeLists.txt": "target_link_libraries(engine_model PUBLIC kvpdf::kvpdf)\n"},
     ["app/CMakeLists.txt", "kvpdf::kvpdf", "engine_model"]),
    ("interface links set by set_target_properties",
     {"KVPdf/tables/CMakeLists.txt": "set_target_properties(kvpdf_tables PROPERTIES INTERFACE_LINK_LIBRARIES kvpdf::pptx)\n"},
     ["KVPdf/tables/CMakeLists.txt", "kvpdf_tables", "KVPdf/pptx"]),
    ("link in the top-level CMakeLists.txt",
     {"CMakeLists.txt": "target_link_libraries(engine_document PRIVATE engine_text)\n"},
     ["CMakeLists.txt", "engine_document", "engine_text"]),
    ("link in an include()d CMake file",
     {"cmake/Links.cmake": "target_link_libraries(engine_fonts PUBLIC engine::raster)\n",
      "CMakeLists.txt": "include(cmake/Links.cmake)\n"},
     ["cmake/Links.cmake", "engine_fonts", "engine/raster"]),
    ("link made inside a macro, seen only by CMake",
     {"engine/text/CMakeLists.txt": "macro(link_up t)\n  target_link_libraries(${t} PRIVATE kvpdf::pptx)\nendmacro()\n"
                                    "link_up(engine_text)\n"},
     ["CMake links engine_text", "KVPdf/pptx"]),
    ("target_sources adds another folder's file",
     {"KVPdf/pptx/Packed.cpp": "int packed;\n",
      "engine/document/CMakeLists.txt": "target_sources(engine_document PRIVATE ${CMAKE_SOURCE_DIR}/KVPdf/pptx/Packed.cpp)\n"},
     ["engine_document", "KVPdf/pptx/Packed.cpp"]),
    # Includes of every kind of file count.
    ("upward include in a .inc file", {"engine/document/Tables.inc": '#include "text/TextPage.h"\n'},
     ["engine/document/Tables.inc", "engine/text"]),
    ("upward include in a .hpp file", {"engine/fonts/Glyphs.hpp": '#include "KVPdf/pptx/PptxXml.h"\n'},
     ["engine/fonts/Glyphs.hpp", "KVPdf/pptx"]),
]


# The compile-flag cases again in a one-unit build (scripts/test.sh builds
# so), where CMake compiles most files through a unity source of its own:
# each file must still be read with the flags its unit gets.
FLAG_CASES = ("-I in a library's compile options", "-I in CMAKE_CXX_FLAGS", "-iquote in one source's compile options",
              "header of another folder included first by a compile flag", "-Wp,-I in a library's compile options")
ONE_UNIT_CACHE = "CMAKE_UNITY_BUILD:BOOL=ON\nCMAKE_UNITY_BUILD_BATCH_SIZE:STRING=0\n"

# A launcher that the build folder given to the check compiles through is
# held as one set in the tree.
LAUNCHER_CACHE_CASE = ("compiler launcher of the build folder", {},
                       ["engine_text", "env CPATH=/elsewhere", "CXX_COMPILER_LAUNCHER"])
LAUNCHER_CACHE = "CMAKE_CXX_COMPILER_LAUNCHER:STRING=env;CPATH=/elsewhere\n"


def write(root, files):
    """Writes files into root; a plant of the top-level CMakeLists.txt is
    added to its end."""
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "a" if rel == "CMakeLists.txt" else "w", encoding="utf-8") as f:
            f.write(text)


def scratch_tree(root):
    aliases = ["%s=%s" % (name, LIBRARY_TARGETS[folder]) for name, folder in sorted(check_layers.TARGETS.items())
               if "::" in name and folder in LIBRARY_TARGETS]
    write(root, {"CMakeLists.txt": TOP % {
        "stand_ins": " ".join(STAND_INS),
        "libraries": " ".join("%s=%s" % pair for pair in sorted(LIBRARY_TARGETS.items())),
        "aliases": " ".join(aliases),
        "folders": " ".join(sorted(LIBRARY_TARGETS))}})
    for folder in check_layers.USES:
        # A library needs a source to be one.
        write(root, {folder + "/Header.h": "#pragma once\n", folder + "/Stub.cpp": ""})
    write(root, {"engine/text/TextPage.h": "#pragma once\n", "engine/model/KVPdf.h": "#pragma once\n",
                 "engine/raster/Raster.h": "#pragma once\n", "KVPdf/pptx/PptxXml.h": "#pragma once\n",
                 "app/logic/Logic.h": "#pragma once\n"})
    write(root, CLEAN)


def run(root, build_dir=None, scratch=None):
    command = [sys.executable, CHECK, root] + ([build_dir] if build_dir else []) + (
        ["--scratch", scratch] if scratch else [])
    r = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return r.returncode, r.stdout


def check_case(clean, work, case, one_unit):
    """The failures of one planted case, run in work (a folder of the
    worker's own: its tree is made afresh, its scratch builds kept, one per
    build folder), with the options of the build folder one_unit when
    given."""
    name, files, words = case
    root = os.path.join(work, "tree")
    shutil.rmtree(root, ignore_errors=True)
    shutil.copytree(clean, root)
    write(root, files)
    if one_unit and os.path.basename(one_unit) == "one-unit":
        name += " (one-unit build)"
    scratch = "build-" + os.path.basename(one_unit) if one_unit else "build"
    code, out = run(root, one_unit, scratch=os.path.join(work, scratch))
    if code == 0:
        return ["%s: passes\n%s" % (name, out)]
    failures = []
    # The failure names the planted edge and nothing else.
    for word in words or [os.path.dirname(next(iter(files)))]:
        if word not in out:
            failures.append("%s: the failure does not name %s:\n%s" % (name, word, out))
    lines = [l for l in out.splitlines() if l.startswith("layers: ")]
    if len(lines) != 1:
        failures.append("%s: expected one problem, got:\n%s" % (name, out))
    return failures


def main():
    source = sys.argv[1]
    build_dir = sys.argv[2] if len(sys.argv) > 2 else None
    failures = []
    workers = 3
    with tempfile.TemporaryDirectory() as tmp:
        clean = os.path.join(tmp, "clean")
        scratch_tree(clean)
        code, out = run(clean, scratch=os.path.join(tmp, "clean-build"))
        if code != 0:
            failures.append("the clean scratch tree fails:\n" + out)
        missing = set(FLAG_CASES) - {case[0] for case in PLANTED}
        if missing:
            failures.append("no planted case is named %s" % ", ".join(sorted(missing)))
        one_unit = os.path.join(tmp, "one-unit")
        write(one_unit, {"CMakeCache.txt": ONE_UNIT_CACHE})
        launcher = os.path.join(tmp, "launcher")
        write(launcher, {"CMakeCache.txt": LAUNCHER_CACHE})
        cases = [(case, None) for case in PLANTED] + [(case, one_unit) for case in PLANTED if case[0] in FLAG_CASES]
        cases.append((LAUNCHER_CACHE_CASE, launcher))
        queues = [cases[k::workers] for k in range(workers)]

        def work(k):
            found = []
            for case, options in queues[k]:
                found.extend(check_case(clean, os.path.join(tmp, "worker%d" % k), case, options))
            return found

        with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
            for found in pool.map(work, range(workers)):
                failures.extend(found)
    code, out = run(source, build_dir)
    if code != 0:
        failures.append("the source tree fails:\n" + out)
    for f in failures:
        print("FAIL " + f)
    if failures:
        return 1
    print("check_layers: %d planted edges fail by name; the clean and the source tree pass" % len(cases))
    return 0


if __name__ == "__main__":
    sys.exit(main())
