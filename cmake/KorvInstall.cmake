# The installed package: the korv:: targets with korvConfig.cmake and its
# version file for find_package, and korv.pc for pkg-config. The modules
# install their libraries and headers themselves (korv_module).

include(CMakePackageConfigHelpers)

set(KORV_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/korv)

install(EXPORT korvTargets NAMESPACE korv:: DESTINATION ${KORV_INSTALL_CMAKEDIR})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/korvConfig.cmake.in
  ${PROJECT_BINARY_DIR}/korvConfig.cmake
  INSTALL_DESTINATION ${KORV_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/korvConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/korvConfig.cmake ${PROJECT_BINARY_DIR}/korvConfigVersion.cmake
  DESTINATION ${KORV_INSTALL_CMAKEDIR})

# pkg-config: a static library must come before the libraries it uses, so the
# compiled modules go in reverse order of definition (dependencies first).
get_property(korv_compiled_modules GLOBAL PROPERTY KORV_COMPILED_MODULES)
list(REVERSE korv_compiled_modules)
foreach(module IN LISTS korv_compiled_modules)
  list(FIND korv_compiled_modules ${module} position)
  get_target_property(deps ${module} INTERFACE_LINK_LIBRARIES)
  foreach(dep IN LISTS deps)
    if(TARGET ${dep})
      get_target_property(dep_name ${dep} ALIASED_TARGET)
      if(NOT dep_name)
        set(dep_name ${dep})
      endif()
      list(FIND korv_compiled_modules ${dep_name} dep_position)
      if(dep_position GREATER_EQUAL 0 AND dep_position LESS position)
        message(FATAL_ERROR "${module} uses ${dep_name}, defined after it: define modules dependencies first")
      endif()
    endif()
  endforeach()
endforeach()
list(TRANSFORM korv_compiled_modules REPLACE "^korv_" "-lkorv_" OUTPUT_VARIABLE korv_pc_libs)
list(JOIN korv_pc_libs " " KORV_PC_LIBS)

# Paths relative to the .pc file, so that the package can be installed with
# `cmake --install --prefix` anywhere and still be found.
foreach(dir IN ITEMS LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(KORV_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(KORV_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(KORV_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH pc_to_prefix /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
  set(KORV_PC_PREFIX "\${pcfiledir}/${pc_to_prefix}")
endif()
# korv_store links SQLite, korv_view zlib. A shared library carries those
# links itself; static archives do not, so there every user must link them too.
if(BUILD_SHARED_LIBS)
  set(KORV_PC_REQUIRES "Requires.private: sqlite3 zlib")
else()
  set(KORV_PC_REQUIRES "Requires: sqlite3 zlib")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/korv.pc.in ${PROJECT_BINARY_DIR}/korv.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/korv.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

if(TARGET korv)
  install(TARGETS korv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

if(KORV_INSTALL_SELFCHECK)
  if(NOT TARGET korv_selfcheck)
    message(FATAL_ERROR "KORV_INSTALL_SELFCHECK needs KORV_BUILD_TESTS, which builds korv_selfcheck")
  endif()
  install(TARGETS korv_selfcheck RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
