# Installs the build tree into the scratch folder DESTDIR (as packagers do)
# and checks what the desktop needs of it: the program, a valid desktop
# entry naming it and its icon, the icon in the hicolor theme, and the row
# icons in the data folder.
#   cmake -DBUILD_DIR=... -DDESTDIR=... -DVALIDATE=desktop-file-validate -P check_install.cmake
file(REMOVE_RECURSE ${DESTDIR})
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${DESTDIR} ${CMAKE_COMMAND} --install ${BUILD_DIR}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${output}")
endif()

load_cache(${BUILD_DIR} READ_WITH_PREFIX build_ CMAKE_INSTALL_PREFIX)
set(root ${DESTDIR}${build_CMAKE_INSTALL_PREFIX})
set(entry ${root}/share/applications/lumo2pptx.desktop)
foreach(path bin/lumo2pptx share/applications/lumo2pptx.desktop share/icons/hicolor/scalable/apps/lumo2pptx.svg
             share/lumo2pptx/lock.ico share/lumo2pptx/unlock.ico share/lumo2pptx/normal.ico share/lumo2pptx/set.ico)
  if(NOT EXISTS ${root}/${path})
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
if(NOT IS_DIRECTORY ${root}/share/lumo2pptx/textencode.bundle OR NOT IS_DIRECTORY ${root}/share/lumo2pptx/pptRes.bundle)
  message(FATAL_ERROR "the program's data folder is incomplete")
endif()

file(STRINGS ${entry} lines)
foreach(want "Exec=lumo2pptx" "Icon=lumo2pptx" "Name=lumo2pptx" "Type=Application")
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
file(REMOVE_RECURSE ${DESTDIR})
