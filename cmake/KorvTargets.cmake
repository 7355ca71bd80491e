# Helpers shared by every module's CMakeLists.txt.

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
# is header-only.
function(korv_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  string(REPLACE "korv_" "" suffix ${name})
  if(ARG_SOURCES)
    add_library(${name} ${ARG_SOURCES})
    set(scope PUBLIC)
    target_link_libraries(${name} PRIVATE $<BUILD_INTERFACE:korv_warnings>)
  else()
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  add_library(korv::${suffix} ALIAS ${name})
  target_include_directories(${name} ${scope}
    $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>)
  target_compile_features(${name} ${scope} cxx_std_23)
  target_link_libraries(${name} ${scope} ${ARG_DEPS})
endfunction()

# korv_test(<name> SOURCES ... DEPS ...)
# One GoogleTest executable per module, registered test by test with CTest.
function(korv_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} korv_testing GTest::gmock GTest::gtest_main korv_warnings)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endfunction()
