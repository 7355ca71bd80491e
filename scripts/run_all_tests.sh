#!/usr/bin/env bash
# The test command. Installs what the machine lacks first
# (scripts/install_dependencies.sh), then configures, builds and runs:
#   - the developer, release, address+undefined-behaviour sanitizer and
#     thread-sanitizer builds, each with its whole test suite (unit tests, the
#     self-check program, the concurrency tests); the developer and release
#     builds also check the two ways other projects use the libraries
#     (add_subdirectory, and an install found with find_package and pkg-config);
#   - the browser checks of the example's trace and memory map;
#   - every libFuzzer target for a bounded time (FUZZ_SECONDS each, default 20);
#   - clang-tidy over the whole tree.
# Ends with how long each step took.
set -euo pipefail
cd "$(dirname "$0")/.."

timings=()
step() {
  local name=$1
  shift
  echo "==> ${name}"
  local start=${SECONDS}
  "$@"
  timings+=("$(printf '%6ds  %s' $((SECONDS - start)) "${name}")")
}

step "dependencies" scripts/install_dependencies.sh
for preset in dev release asan tsan; do
  step "${preset}: configure, build, test" cmake --workflow --preset "${preset}"
done
step "browser checks" scripts/run_browser_checks.sh
step "fuzzers" scripts/run_fuzzers.sh "${FUZZ_SECONDS:-20}"
step "clang-tidy" scripts/run_clang_tidy.sh

echo "==> all tests passed; time per step:"
printf '%s\n' "${timings[@]}"
printf '%6ds  total\n' "${SECONDS}"
