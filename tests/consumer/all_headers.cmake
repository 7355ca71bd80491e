# korv_all_headers_source(<korv source tree> <variable>)
# Writes a source file that includes every public header of the korv modules
# by its installed name (<korv_runtime/error.hpp>), and sets <variable> to it.
# The source tree only lists the headers; the consumer's include path decides
# where they are found.
function(korv_all_headers_source root variable)
  file(GLOB_RECURSE headers RELATIVE ${root} ${root}/korv_*/include/korv_*/*.hpp)
  if(NOT headers)
    message(FATAL_ERROR "no public headers under '${root}' (set KORV_ROOT to korv's source tree)")
  endif()
  set(includes "")
  foreach(header IN LISTS headers)
    string(REGEX REPLACE "^korv_[a-z]+/include/" "" header ${header})
    string(APPEND includes "#include <${header}>\n")
  endforeach()
  set(source ${CMAKE_CURRENT_BINARY_DIR}/all_headers.cpp)
  file(WRITE ${source} "${includes}")
  set(${variable} ${source} PARENT_SCOPE)
endfunction()
