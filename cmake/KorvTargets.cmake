# Helpers shared by every module's CMakeLists.txt.

include(GNUInstallDirs)

# Warnings for our own targets only; a parent project's flags stay its own.
add_library(korv_warnings INTERFACE)
target_compile_options(korv_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow
  -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual
  -Wnull-dereference -Wimplicit-fallthrough -Werror
  # g++ 12 reports std::string internals as maybe-uninitialized or overlapping
  # once inlined at -O2/-O3 (false positives fixed in later releases).
  $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-maybe-uninitialized -Wno-restrict>
  # clang in C++23 mode flags libstdc++ 12's own use of get_temporary_buffer
  # inside std::stable_sort.
  $<$<CXX_COMPILER_ID:Clang>:-Wno-deprecated-declarations>)

# korv_module(<name> [SOURCES ...] [DEPS ...])
# Defines library <name> with alias korv::<suffix>, public headers under
# <name>/include and C++23 as a usage requirement. Without sources the module
# is header-only. With KORV_INSTALL the module installs its library and headers
# and joins the korvTargets export set under the same korv::<suffix> name.
# Modules are defined dependencies first; the pkg-config files rely on that
# order (see cmake/KorvInstall.cmake).
function(korv_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  string(REPLACE "korv_" "" suffix ${name})
  if(ARG_SOURCES)
    add_library(${name} ${ARG_SOURCES})
    set(scope PUBLIC)
    # Build-only: the warning flags never reach the exported targets.
    target_link_libraries(${name} PRIVATE $<BUILD_INTERFACE:korv_warnings>)
    set_property(GLOBAL APPEND PROPERTY KORV_COMPILED_MODULES ${name})
    # Shared builds (BUILD_SHARED_LIBS): an installed library finds the
    # modules it uses beside itself, wherever the prefix lies.
    set_target_properties(${name} PROPERTIES
      VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR} INSTALL_RPATH $ORIGIN)
  else()
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  set_property(GLOBAL APPEND PROPERTY KORV_MODULES ${name})
  add_library(korv::${suffix} ALIAS ${name})
  set_target_properties(${name} PROPERTIES EXPORT_NAME ${suffix})
  target_include_directories(${name} ${scope}
    $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_compile_features(${name} ${scope} cxx_std_23)
  target_link_libraries(${name} ${scope} ${ARG_DEPS})

  if(KORV_INSTALL)
    install(TARGETS ${name} EXPORT korvTargets
      ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
      LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
      RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(DIRECTORY include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
      FILES_MATCHING PATTERN "*.hpp")
  endif()
endfunction()

# Precompiled headers (korv_test_headers, the korv command's, the benchmarks')
# serve the unoptimised builds only. Once g++ 12 inlines code from a
# precompiled header it no longer sees that the code came from a system header,
# and reports the standard library's known false positives (-Warray-bounds in
# std::string's operator+) as our errors.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT CMAKE_BUILD_TYPE MATCHES "^(Debug)?$")
  set(CMAKE_DISABLE_PRECOMPILE_HEADERS ON)
endif()

# korv_test_headers(<target>)
# GoogleTest and GoogleMock's headers take longer to compile than most of our
# test sources. The first target that asks (korv_testing) precompiles them and
# every later one reuses that header, so they are compiled once per build tree;
# the flags match because every such target links GTest and korv_warnings and
# differs only in include paths and definitions that these headers never read
# (with -Winvalid-pch and -Werror a mismatch fails the build). The tidy preset
# turns precompiled headers off, so each source still has to include what it
# uses.
function(korv_test_headers target)
  get_property(owner GLOBAL PROPERTY KORV_TEST_HEADERS_OWNER)
  if(owner)
    target_precompile_headers(${target} REUSE_FROM ${owner})
  else()
    target_precompile_headers(${target} PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
    set_property(GLOBAL PROPERTY KORV_TEST_HEADERS_OWNER ${target})
  endif()
endfunction()

# The thread sanitizer finds races only where threads run. With
# KORV_THREADED_TESTS_ONLY (the tsan preset) the build and CTest keep just the
# test programs marked STARTS_THREADS: those whose code, or a program they run,
# starts a thread (std::thread, std::jthread, std::async, pthread_create).
# A test program that comes to start threads must be marked.
option(KORV_THREADED_TESTS_ONLY "Build and run only the tests that start threads (thread-sanitizer build)" OFF)

# korv_test(<name> SOURCES ... DEPS ... [STARTS_THREADS])
# One GoogleTest executable per module, registered test by test with CTest.
# The presets compile in unity batches (CMAKE_UNITY_BUILD), where the sources
# of a batch share one anonymous namespace: a test source whose file-local
# helpers share names with another test source's keeps them in a namespace
# named after the file (korv_view::html_report_test).
function(korv_test name)
  cmake_parse_arguments(ARG "STARTS_THREADS" "" "SOURCES;DEPS" ${ARGN})
  set(registered ON)
  set(in_all "")
  if(KORV_THREADED_TESTS_ONLY AND NOT ARG_STARTS_THREADS)
    # Still defined, so that the module's own settings for it apply.
    set(registered OFF)
    set(in_all EXCLUDE_FROM_ALL)
  endif()
  add_executable(${name} ${in_all} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} korv_testing GTest::gmock GTest::gtest_main korv_warnings)
  korv_test_headers(${name})
  if(registered)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
