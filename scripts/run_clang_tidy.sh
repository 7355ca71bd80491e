#!/usr/bin/env bash
# Runs clang-tidy 19 with the checked-in .clang-tidy over every source file of
# the tree (libraries, tests, the self-check program, benchmarks, fuzzers).
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset tidy >/dev/null
# The sources that include files the build generates need them first.
cmake --build build/tidy --target korv_view/generated/html_report_assets.hpp >/dev/null
mapfile -t files < <(git ls-files '*.cpp')

# Longest first, so that no long source starts last while the other cores sit
# idle: a source that includes GoogleTest/GoogleMock, CLI11 or nlohmann json
# takes several times as long as one that includes only the standard library
# and our headers. Larger sources first within the same weight.
weight() {
  local heavy
  heavy=$(grep -c -E '^#include (<(gtest|gmock|CLI|nlohmann|benchmark)/|"(command|command_support|store_test_support|text_report_reader)\.hpp")' "$1" || true)
  printf '%d %d %s\n' "${heavy}" "$(stat -c %s "$1")" "$1"
}
mapfile -t ordered < <(for file in "${files[@]}"; do weight "${file}"; done | sort -k1,1nr -k2,2nr | cut -d' ' -f3-)

logs=build/tidy/logs
rm -rf "${logs}"
mkdir -p "${logs}"
# One clang-tidy per source, as many at a time as there are cores; each
# source's findings go to its own log, a failing source's name to `failed`.
# The static analyzer (clang-analyzer-*) reads the library, the programs, the
# examples, the benchmarks and the fuzz targets; on tests it would spend most
# of its time walking GoogleTest's macro expansions, so tests and their
# support get every other check.
printf '%s\0' "${ordered[@]}" | xargs -0 -P "$(nproc)" -I{} sh -c '
  case "$1" in
    *_test.cpp | *_test_support.cpp | testing/* | tests/*) checks=--checks=-clang-analyzer-* ;;
    *) checks= ;;
  esac
  clang-tidy-19 -p build/tidy --quiet ${checks:+"$checks"} "$1" >"$2/$(printf %s "$1" | tr / _).log" 2>&1 || echo "$1" >>"$2/failed"' \
  sh {} "${logs}"

log=build/tidy/clang-tidy.log
cat "${logs}"/*.log >"${log}"
grep -v -E '^([0-9]+ warnings?( and [0-9]+ errors?)? generated\.|Suppressed [0-9]+ warnings|Use -header-filter|Error while processing|$)' "${log}" || true
if [[ -s "${logs}/failed" ]]; then
  echo "clang-tidy found problems in: $(sort "${logs}/failed" | tr '\n' ' ')" >&2
  exit 1
fi
echo "clang-tidy: clean (${#files[@]} files)"
