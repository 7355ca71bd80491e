# Builds and runs one program with nothing but the compiler and the flags
# pkg-config gives for the installed korv.pc, the way a Make or Meson project
# would use the package.
# With STORE_SOURCE, builds that program (store_only.cpp) through korv-store.pc
# as well and checks that it brings neither korv_view nor zlib.
#   cmake -DPKG_CONFIG=... -DPREFIX=... -DLIBDIR=... -DCXX=... -DSOURCE=... -DOUTPUT=...
#         [-DSTORE_SOURCE=...] -P pkg_config.cmake
cmake_minimum_required(VERSION 3.25)  # IN_LIST
foreach(var PREFIX LIBDIR CXX SOURCE OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "pkg_config.cmake needs -D${var}=...")
  endif()
endforeach()
if(NOT PKG_CONFIG)
  message(FATAL_ERROR "pkg-config was not found when the build was configured "
    "(scripts/install_dependencies.sh installs it)")
endif()

set(ENV{PKG_CONFIG_PATH} ${PREFIX}/${LIBDIR}/pkgconfig)

function(pkg_config out)
  execute_process(COMMAND ${PKG_CONFIG} ${ARGN}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE error OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "pkg-config ${ARGN} failed: ${error}")
  endif()
  separate_arguments(output UNIX_COMMAND "${output}")
  set(${out} ${output} PARENT_SCOPE)
endfunction()

# Compiles and runs `source` with the flags of the package `pc`.
function(build_and_run pc source output)
  pkg_config(cflags --cflags "${pc} >= 0.1")
  pkg_config(libs --libs ${pc})
  pkg_config(standard --variable=cxx_std ${pc})
  execute_process(COMMAND ${CXX} -std=${standard} -Wall -Wextra -Werror ${cflags} ${source} -o ${output} ${libs}
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    list(JOIN cflags " " cflags)
    list(JOIN libs " " libs)
    message(FATAL_ERROR "compiling ${source} with the flags of ${pc}.pc failed "
      "(cflags: ${cflags}; libs: ${libs})")
  endif()
  # For a shared build: the program was linked without a run path.
  set(ENV{LD_LIBRARY_PATH} ${PREFIX}/${LIBDIR})
  execute_process(COMMAND ${output} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${output} exited with ${status}")
  endif()
endfunction()

build_and_run(korv ${SOURCE} ${OUTPUT})

# A program that only reads and summarises saved profiles, through
# korv-store.pc: its flags name neither korv_view nor zlib, and the program,
# static or shared build alike, links and runs with no code of either (zlib
# can only come in as SQLite's own, in a static link of SQLite).
if(STORE_SOURCE)
  pkg_config(store_libs --libs korv-store)
  pkg_config(store_static_libs --libs --static korv-store)
  foreach(flag IN LISTS store_libs store_static_libs)
    if(flag MATCHES "korv_view")
      list(JOIN store_static_libs " " store_static_libs)
      message(FATAL_ERROR "korv-store.pc brings ${flag}: it must bring nothing that draws "
        "(libs: ${store_static_libs})")
    endif()
  endforeach()
  if("-lz" IN_LIST store_libs OR NOT "-lkorv_analysis" IN_LIST store_libs OR NOT "-lsqlite3" IN_LIST store_static_libs)
    list(JOIN store_libs " " store_libs)
    message(FATAL_ERROR "korv-store.pc must bring korv_analysis and SQLite, and no zlib (libs: ${store_libs})")
  endif()
  set(store_only ${OUTPUT}_store_only)
  build_and_run(korv-store ${STORE_SOURCE} ${store_only})
  execute_process(COMMAND nm -C ${store_only} RESULT_VARIABLE status OUTPUT_VARIABLE symbols ERROR_VARIABLE error)
  execute_process(COMMAND readelf -d ${store_only} RESULT_VARIABLE readelf_status OUTPUT_VARIABLE needed)
  if(NOT status EQUAL 0 OR NOT readelf_status EQUAL 0)
    message(FATAL_ERROR "cannot read the symbols of ${store_only}: ${error}")
  endif()
  if(symbols MATCHES "korv_view::| (deflate|inflate)(Init)?[_A-Za-z0-9]*\n" OR needed MATCHES "libz\\.so|libkorv_view")
    message(FATAL_ERROR "${store_only}, linked through korv-store.pc, holds or needs korv_view or zlib")
  endif()
endif()
