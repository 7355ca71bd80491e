#!/usr/bin/env bash
# Installs what the machine lacks (scripts/install_dependencies.sh), then
# configures, builds and runs every test:
#   - the developer, release, address+undefined-behaviour sanitizer and
#     thread-sanitizer builds, each with its whole test suite (unit tests, the
#     self-check program, the concurrency tests);
#   - the browser checks of the example's trace and memory map;
#   - every libFuzzer target for a bounded time (FUZZ_SECONDS each, default 20);
#   - clang-tidy over the whole tree.
set -euo pipefail
cd "$(dirname "$0")/.."

echo "==> dependencies"
scripts/install_dependencies.sh

for preset in dev release asan tsan; do
  echo "==> ${preset}: configure, build, test"
  cmake --workflow --preset "${preset}"
done

echo "==> browser checks"
scripts/run_browser_checks.sh

echo "==> fuzzers"
scripts/run_fuzzers.sh "${FUZZ_SECONDS:-20}"

echo "==> clang-tidy"
scripts/run_clang_tidy.sh
