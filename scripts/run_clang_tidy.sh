#!/usr/bin/env bash
# Runs clang-tidy 19 with the checked-in .clang-tidy over every source file of
# the tree (libraries, tests, the self-check program, benchmarks, fuzzers).
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset tidy >/dev/null
mapfile -t files < <(git ls-files '*.cpp')
log=build/tidy/clang-tidy.log
status=0
run-clang-tidy-19 -p build/tidy -quiet -j "$(nproc)" "${files[@]}" >"${log}" 2>&1 || status=$?
grep -v -E '^(\[ *[0-9]+/[0-9]+]|clang-tidy-19 |[0-9]+ warnings?( and [0-9]+ errors?)? generated\.|Suppressed [0-9]+ warnings|Use -header-filter|Running clang-tidy|Error while processing|$)' "${log}" || true
if ((status != 0)); then
  echo "clang-tidy found problems (see above)" >&2
  exit "${status}"
fi
echo "clang-tidy: clean (${#files[@]} files)"
