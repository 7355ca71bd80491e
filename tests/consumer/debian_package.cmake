# Makes the Debian package of a build tree with `cpack -G DEB`, unpacks it
# into a scratch root with dpkg -x, checks that it holds the command, its
# manual pages and completion, the libraries, headers and pkg-config files,
# then runs `korv --version` and `korv info` from there on a small board's
# profile written by the example.
#   cmake -DBUILD_DIR=... -DSCRATCH=... -DCPACK=... -DDPKG=... -DBOARD_EXAMPLE=... -DVERSION=...
#         -DMANUAL_DIR=... -P debian_package.cmake
# cpack installs the tree as `cmake --install` does and so rewrites its
# install_manifest.txt; the one from the user's own install is put back.
cmake_minimum_required(VERSION 3.25)
foreach(var BUILD_DIR SCRATCH CPACK DPKG BOARD_EXAMPLE VERSION MANUAL_DIR)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "debian_package.cmake needs -D${var}=...")
  endif()
endforeach()
if(NOT DPKG)
  message(FATAL_ERROR "dpkg was not found when the build was configured")
endif()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command} failed (${status}):\n${out}${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

set(manifest ${BUILD_DIR}/install_manifest.txt)
if(EXISTS ${manifest})
  file(READ ${manifest} saved_manifest)
endif()
file(REMOVE_RECURSE ${SCRATCH})
execute_process(COMMAND ${CPACK} -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${SCRATCH}/package
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(DEFINED saved_manifest)
  file(WRITE ${manifest} "${saved_manifest}")
else()
  file(REMOVE ${manifest})
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cpack -G DEB failed (${status}):\n${out}${err}")
endif()

file(GLOB packages ${SCRATCH}/package/*.deb)
list(LENGTH packages count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "cpack made ${count} packages, not one: ${packages}")
endif()
set(root ${SCRATCH}/root)
run(${DPKG} -x ${packages} ${root})
run(${DPKG} --field ${packages} Package Version Depends)
if(NOT run_output MATCHES "Package: korv\nVersion: ${VERSION}\n" OR NOT run_output MATCHES "libsqlite3-0")
  message(FATAL_ERROR "the package's control fields are not korv ${VERSION}'s:\n${run_output}")
endif()

set(required
  usr/bin/korv
  usr/share/bash-completion/completions/korv
  usr/include/korv_store/saved_profile.hpp
  usr/include/korv_view/html_report.hpp
  usr/lib/cmake/korv/korvConfig.cmake
  usr/lib/pkgconfig/korv.pc
  usr/lib/pkgconfig/korv-store.pc)
file(GLOB pages RELATIVE ${MANUAL_DIR}/man1 ${MANUAL_DIR}/man1/*.1)
foreach(page IN LISTS pages)
  list(APPEND required usr/share/man/man1/${page})
endforeach()
foreach(file IN LISTS required)
  if(NOT EXISTS ${root}/${file})
    message(SEND_ERROR "the package holds no ${file}")
  endif()
endforeach()
file(GLOB libraries ${root}/usr/lib/libkorv_store.*)
if(NOT libraries)
  message(SEND_ERROR "the package holds no korv_store library")
endif()

# The command as unpacked, on a small board's profile.
run(${root}/usr/bin/korv --version)
if(NOT run_output STREQUAL "korv ${VERSION}\n")
  message(FATAL_ERROR "korv --version from the package printed '${run_output}'")
endif()
run(${BOARD_EXAMPLE} ${SCRATCH}/board.json --tiles 16 --phases 4)
run(${root}/usr/bin/korv info ${SCRATCH}/board.korvprof)
if(NOT run_output MATCHES "\ntiles +16, 16 with samples\n")
  message(FATAL_ERROR "korv info from the package printed:\n${run_output}")
endif()
