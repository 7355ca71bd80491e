#!/usr/bin/env bash
# Configures, builds and runs every test:
#   - the developer, release, address+undefined-behaviour sanitizer and
#     thread-sanitizer builds, each with its whole test suite (unit tests, the
#     self-check program, the concurrency tests);
#   - every libFuzzer target for a bounded time (FUZZ_SECONDS each, default 20);
#   - clang-tidy over the whole tree.
set -euo pipefail
cd "$(dirname "$0")/.."

for preset in dev release asan tsan; do
  echo "==> ${preset}: configure, build, test"
  cmake --workflow --preset "${preset}"
done

echo "==> fuzzers"
scripts/run_fuzzers.sh "${FUZZ_SECONDS:-20}"

echo "==> clang-tidy"
scripts/run_clang_tidy.sh
