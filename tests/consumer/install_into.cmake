# Installs a build tree into a fresh prefix and checks what landed there:
# headers, libraries, the CMake package, korv.pc and a korv-MODULE.pc for
# each module, the korv command with its manual pages (every page the build
# wrote into MANUAL_DIR/man1: korv.1 and one per subcommand) and its bash
# completion when it was built, and no other program except korv_selfcheck
# when it was asked for.
#   cmake -DBUILD_DIR=... -DPREFIX=... [-DCONFIG=...] -DLIBDIR=... -DINCLUDEDIR=... -DBINDIR=...
#         -DMANDIR=... -DDATADIR=... -DSELFCHECK=ON|OFF -DCLI=ON|OFF [-DMANUAL_DIR=...]
#         -P install_into.cmake
# `cmake --install` rewrites the build tree's install_manifest.txt; the one
# from the user's own install is put back afterwards.
foreach(var BUILD_DIR PREFIX LIBDIR INCLUDEDIR BINDIR MANDIR DATADIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "install_into.cmake needs -D${var}=...")
  endif()
endforeach()

set(manifest ${BUILD_DIR}/install_manifest.txt)
if(EXISTS ${manifest})
  file(READ ${manifest} saved_manifest)
endif()

file(REMOVE_RECURSE ${PREFIX})
set(config_args "")
if(CONFIG)
  set(config_args --config ${CONFIG})
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} ${config_args}
  RESULT_VARIABLE status)

if(DEFINED saved_manifest)
  file(WRITE ${manifest} "${saved_manifest}")
else()
  file(REMOVE ${manifest})
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install ${BUILD_DIR} failed: ${status}")
endif()

set(allowed
  "^${INCLUDEDIR}/korv_(compiler|package|exchange|runtime|analysis|view|store)/([a-z0-9_]+/)?[a-z0-9_]+\\.hpp$"
  "^${LIBDIR}/libkorv_(package|exchange|runtime|analysis|view|store)\\.(a|so[.0-9]*)$"
  "^${LIBDIR}/cmake/korv/korv(Config|ConfigVersion|Targets|Targets-[a-z]+)\\.cmake$"
  "^${LIBDIR}/pkgconfig/korv(-(compiler|package|exchange|runtime|analysis|view|store))?\\.pc$")
set(required
  ${LIBDIR}/cmake/korv/korvConfig.cmake
  ${LIBDIR}/cmake/korv/korvConfigVersion.cmake
  ${LIBDIR}/pkgconfig/korv.pc)
foreach(module compiler package exchange runtime analysis view store)
  list(APPEND required ${LIBDIR}/pkgconfig/korv-${module}.pc)
endforeach()
if(CLI)
  list(APPEND allowed "^${BINDIR}/korv$" "^${MANDIR}/man1/korv(-[a-z-]+)?\\.1$"
    "^${DATADIR}/bash-completion/completions/korv$")
  list(APPEND required ${BINDIR}/korv ${MANDIR}/man1/korv.1 ${DATADIR}/bash-completion/completions/korv)
  file(GLOB pages RELATIVE ${MANUAL_DIR}/man1 ${MANUAL_DIR}/man1/korv-*.1)
  if(NOT pages)
    message(SEND_ERROR "the build wrote no subcommand's manual page into ${MANUAL_DIR}/man1")
  endif()
  foreach(page IN LISTS pages)
    list(APPEND required ${MANDIR}/man1/${page})
  endforeach()
endif()
if(SELFCHECK)
  list(APPEND allowed "^${BINDIR}/korv_selfcheck$")
  list(APPEND required ${BINDIR}/korv_selfcheck)
endif()

file(GLOB_RECURSE installed RELATIVE ${PREFIX} ${PREFIX}/*)
foreach(file IN LISTS installed)
  set(known FALSE)
  foreach(pattern IN LISTS allowed)
    if(file MATCHES "${pattern}")
      set(known TRUE)
      break()
    endif()
  endforeach()
  if(NOT known)
    message(SEND_ERROR "installed a file that is not part of the package: ${file}")
  endif()
endforeach()
foreach(file IN LISTS required)
  if(NOT EXISTS ${PREFIX}/${file})
    message(SEND_ERROR "${file} was not installed")
  endif()
endforeach()
