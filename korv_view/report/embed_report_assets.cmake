# Writes the HTML report's style sheet and script into a C++ header, each as
# the exact text the page carries between its tags (wrapped in CDATA markers,
# which keep the page well-formed XML and are comments to CSS and JavaScript)
# and with its SHA-256, which the page's Content-Security-Policy names.
#
# cmake -DSTYLE=report.css -DSCRIPT=report.js -DOUTPUT=assets.hpp -P embed_report_assets.cmake

set(delimiter "korv_asset")
set(header "#pragma once\n\n// Generated from html_report.css and html_report.js by embed_report_assets.cmake.\n\n")
string(APPEND header "#include <string_view>\n\nnamespace korv_view::detail {\n")

function(embed name file open close)
  file(READ "${file}" content)
  set(wrapped "${open}\n${content}${close}")
  foreach(forbidden IN ITEMS ")${delimiter}\"" "</script" "</style" "]]>\n${close}")
    string(FIND "${content}" "${forbidden}" found)
    if(NOT found EQUAL -1)
      message(FATAL_ERROR "${file} must not hold \"${forbidden}\"")
    endif()
  endforeach()
  string(FIND "${content}" "]]>" found)
  if(NOT found EQUAL -1)
    message(FATAL_ERROR "${file} must not hold \"]]>\"")
  endif()
  string(SHA256 digest "${wrapped}")
  string(APPEND header "\ninline constexpr std::string_view report_${name} = R\"${delimiter}(${wrapped})${delimiter}\";\n")
  string(APPEND header "inline constexpr std::string_view report_${name}_sha256 = \"${digest}\";\n")
  set(header "${header}" PARENT_SCOPE)
endfunction()

embed(style "${STYLE}" "/*<![CDATA[*/" "/*]]>*/")
embed(script "${SCRIPT}" "//<![CDATA[" "//]]>")
string(APPEND header "\n}  // namespace korv_view::detail\n")

# Rewritten only when it changes, so that an unchanged header rebuilds nothing.
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL header)
  file(WRITE "${OUTPUT}" "${header}")
endif()
