# Builds and runs one program with nothing but the compiler and the flags
# pkg-config gives for the installed korv.pc, the way a Make or Meson project
# would use the package.
#   cmake -DPKG_CONFIG=... -DPREFIX=... -DLIBDIR=... -DCXX=... -DSOURCE=... -DOUTPUT=...
#         -P pkg_config.cmake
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

pkg_config(cflags --cflags "korv >= 0.1")
pkg_config(libs --libs korv)
pkg_config(standard --variable=cxx_std korv)

execute_process(COMMAND ${CXX} -std=${standard} -Wall -Wextra -Werror ${cflags} ${SOURCE} -o ${OUTPUT} ${libs}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  list(JOIN cflags " " cflags)
  list(JOIN libs " " libs)
  message(FATAL_ERROR "compiling ${SOURCE} with the flags of korv.pc failed "
    "(cflags: ${cflags}; libs: ${libs})")
endif()
# For a shared build: the program was linked without a run path.
set(ENV{LD_LIBRARY_PATH} ${PREFIX}/${LIBDIR})
execute_process(COMMAND ${OUTPUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OUTPUT} exited with ${status}")
endif()
