# The installed package: the korv:: targets with korvConfig.cmake and its
# version file for find_package; korv.pc for pkg-config, which brings every
# module, and korv-MODULE.pc for each module, which brings that module and
# what it uses (korv-store.pc: neither korv_view nor zlib); the korv command
# with its manual pages and bash completion. The modules install their
# libraries and headers themselves (korv_module).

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

# korv-MODULE.pc: the module's library, the korv-*.pc of the modules it uses
# (pkg-config orders the libraries), and the system packages it links itself,
# which a static archive leaves to its users as korv.pc does.
set(korv_pc_descriptions
  compiler "the compiler's records of a lowered program, header-only"
  package "profile records: steps, samples, the profile report and the memory profile"
  exchange "the exchange topology and its errors"
  runtime "the profile-building layer: steps, layout, memory profile, errors"
  analysis "figures worked out from a run's records: summary, comparison, memory use, timeline"
  view "what people look at: timelines, text and JSON reports, the memory map, the HTML report"
  store "saved profiles: one SQLite file per profiled run")
set(korv_pc_system_packages SQLite::SQLite3 sqlite3 ZLIB::ZLIB zlib)
get_property(korv_modules GLOBAL PROPERTY KORV_MODULES)
foreach(module IN LISTS korv_modules)
  string(REPLACE "korv_" "" KORV_PC_MODULE ${module})
  list(FIND korv_pc_descriptions ${KORV_PC_MODULE} position)
  if(position LESS 0)
    message(FATAL_ERROR "${module} has no description for korv-${KORV_PC_MODULE}.pc in cmake/KorvInstall.cmake")
  endif()
  math(EXPR position "${position} + 1")
  list(GET korv_pc_descriptions ${position} description)
  set(KORV_PC_DESCRIPTION "korv's ${module}: ${description}")
  set(uses "")
  set(links "")
  get_target_property(public_deps ${module} INTERFACE_LINK_LIBRARIES)
  get_target_property(all_deps ${module} LINK_LIBRARIES)
  foreach(dep IN LISTS public_deps all_deps)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" dep "${dep}")
    if(dep MATCHES "^korv::(.+)$")
      list(APPEND uses korv-${CMAKE_MATCH_1})
    elseif(dep MATCHES "^\\$<BUILD_INTERFACE:" OR NOT dep)
      continue()  # korv_warnings: never installed
    else()
      list(FIND korv_pc_system_packages "${dep}" position)
      if(position LESS 0)
        message(FATAL_ERROR "${module} links ${dep}, which has no pkg-config name in cmake/KorvInstall.cmake")
      endif()
      math(EXPR position "${position} + 1")
      list(GET korv_pc_system_packages ${position} package)
      list(APPEND links ${package})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES uses)
  list(REMOVE_DUPLICATES links)
  if(NOT BUILD_SHARED_LIBS)
    list(APPEND uses ${links})
    set(links "")
  endif()
  list(JOIN uses " " uses)
  list(JOIN links " " links)
  set(KORV_PC_MODULE_REQUIRES "Requires: ${uses}")
  if(links)
    string(APPEND KORV_PC_MODULE_REQUIRES "\nRequires.private: ${links}")
  endif()
  if(module IN_LIST korv_compiled_modules)
    set(KORV_PC_MODULE_LIBS "-L\${libdir} -l${module}")
  else()
    set(KORV_PC_MODULE_LIBS "")
  endif()
  configure_file(${CMAKE_CURRENT_LIST_DIR}/korv-module.pc.in ${PROJECT_BINARY_DIR}/korv-${KORV_PC_MODULE}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/korv-${KORV_PC_MODULE}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

if(TARGET korv)
  install(TARGETS korv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Written at build time from the command line's definitions (korv_cli).
  get_property(korv_manual_dir GLOBAL PROPERTY KORV_MANUAL_DIR)
  install(DIRECTORY ${korv_manual_dir}/man1 DESTINATION ${CMAKE_INSTALL_MANDIR})
  install(FILES ${korv_manual_dir}/completion/korv DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
endif()

if(KORV_INSTALL_SELFCHECK)
  if(NOT TARGET korv_selfcheck)
    message(FATAL_ERROR "KORV_INSTALL_SELFCHECK needs KORV_BUILD_TESTS, which builds korv_selfcheck")
  endif()
  install(TARGETS korv_selfcheck RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
