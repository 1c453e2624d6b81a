# Installs the build tree into the scratch folder PREFIX with
# "cmake --install --prefix", as a user installing anywhere does, and checks
# that everything went under it and nothing elsewhere (the file system's
# /usr/local is listed before and after), then what the desktop needs of
# it: the program, a valid desktop entry named by the application's id that
# opens PDF files, the icon in the hicolor theme, the row icons and the
# data folder, whose text-encoding bundle names its own installed place.
# With SAMPLE (a PDF file), the installed pdf2pptx converts it with graphics.
#   cmake -DBUILD_DIR=... -DPREFIX=... -DVALIDATE=desktop-file-validate [-DSAMPLE=...] -P check_install.cmake
# The listing names symbolic links without following them.
cmake_policy(SET CMP0009 NEW)
function(list_tree root out)
  set(found)
  if(IS_DIRECTORY ${root})
    file(GLOB_RECURSE found LIST_DIRECTORIES true ${root}/*)
    list(SORT found)
  endif()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${PREFIX})
list_tree(/usr/local before)
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DESTDIR ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${output}")
endif()
list_tree(/usr/local after)
if(NOT before STREQUAL after)
  set(added ${after})
  if(before)
    list(REMOVE_ITEM added ${before})
  endif()
  message(FATAL_ERROR "the install wrote outside ${PREFIX}: ${added}")
endif()
# Every path the install reported lies under the prefix.
string(REGEX MATCHALL "(Installing|Up-to-date): [^\n]*" reported "${output}")
foreach(line ${reported})
  string(REGEX REPLACE "^[^:]*: " "" path "${line}")
  string(FIND "${path}" "${PREFIX}/" at)
  if(NOT at EQUAL 0)
    message(FATAL_ERROR "installed outside ${PREFIX}: ${path}")
  endif()
endforeach()

set(root ${PREFIX})
set(entry ${root}/share/applications/org.lumo2pptx.Lumo2pptx.desktop)
foreach(path bin/lumo2pptx bin/pdf2pptx share/applications/org.lumo2pptx.Lumo2pptx.desktop
             share/icons/hicolor/scalable/apps/lumo2pptx.svg share/lumo2pptx/lock.ico share/lumo2pptx/unlock.ico
             share/lumo2pptx/normal.ico share/lumo2pptx/set.ico share/lumo2pptx/textencode.bundle/charset.config)
  if(NOT EXISTS ${root}/${path})
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
if(NOT IS_DIRECTORY ${root}/share/lumo2pptx/pptRes.bundle)
  message(FATAL_ERROR "the program's data folder is incomplete")
endif()
# The installed program converts with graphics.
if(SAMPLE)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env XDG_CACHE_HOME=${PREFIX}/cache LUMO2PPTX_DATA_DIR=
                          ${root}/bin/pdf2pptx ${SAMPLE} -o ${PREFIX}/converted/sample.pptx
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0 OR NOT EXISTS ${PREFIX}/converted/sample.pptx)
    message(FATAL_ERROR "the installed pdf2pptx does not convert with graphics (${status}):\n${output}")
  endif()
endif()
# The bundle's CMap folders are named by where they were installed.
file(STRINGS ${root}/share/lumo2pptx/textencode.bundle/charset.config folders REGEX "^cMapDir ")
if(NOT folders)
  message(FATAL_ERROR "the installed text-encoding bundle names no CMap folder")
endif()
foreach(line ${folders})
  string(FIND "${line}" "\"${PREFIX}/share/lumo2pptx/textencode.bundle/CMap/" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the installed bundle points elsewhere: ${line}")
  endif()
endforeach()

file(STRINGS ${entry} lines)
foreach(want "Exec=lumo2pptx %F" "Icon=lumo2pptx" "Name=lumo2pptx" "Type=Application" "MimeType=application/pdf;")
  list(FIND lines "${want}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the desktop entry lacks ${want}")
  endif()
endforeach()
if(NOT VALIDATE)
  message(FATAL_ERROR "desktop-file-validate is missing (scripts/install-deps.sh --test installs it)")
endif()
execute_process(COMMAND ${VALIDATE} ${entry} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0 OR NOT output STREQUAL "")
  message(FATAL_ERROR "desktop-file-validate: ${output}")
endif()
file(REMOVE_RECURSE ${PREFIX})
