#!/usr/bin/env bash
# The test command. Installs what the machine lacks first
# (scripts/install_dependencies.sh), then configures, builds and runs:
#   - the developer, release and address+undefined-behaviour sanitizer builds,
#     each with its whole test suite (unit tests, the self-check program, the
#     concurrency tests); the developer and release builds also check an
#     install found with find_package and pkg-config, the release build the
#     add_subdirectory consumer;
#   - the thread-sanitizer build with the tests that start threads and the
#     self-check program;
#   - the browser checks of the example's trace and memory map;
#   - docs/many-runs.md: eight runs' summary and memory documents queried in
#     DuckDB, its answers checked against the korv commands;
#   - every example block of README.md and docs/*.md, run and compared with
#     what it shows (scripts/run_doc_checks.sh);
#   - every libFuzzer target for a bounded time (FUZZ_SECONDS each, default 20);
#   - clang-tidy over the whole tree.
# clang-tidy needs no build and takes the longest: it starts right after the
# dependencies and runs beside the other steps at the lowest CPU priority, so
# it takes a core whenever a step leaves one idle (configuring, linking,
# waiting tests, the browser) and yields it at once otherwise; the command
# waits for it at the end. Ends with how long each step took.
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

mkdir -p build
tidy_log=build/clang-tidy-step.log
tidy_start=${SECONDS}
# Its own session, so that a failing step stops all of it. Where the kernel
# groups processes by session for scheduling (autogroup), a new session
# competes with the steps as an equal whatever its processes' nice value, so
# the group itself is set to the lowest priority first.
setsid bash -c 'echo 19 >/proc/self/autogroup 2>/dev/null || true; exec nice -n 19 scripts/run_clang_tidy.sh' \
  >"${tidy_log}" 2>&1 &
tidy_pid=$!
trap 'kill -- "-${tidy_pid}" 2>/dev/null || true' EXIT
finish_tidy() {
  local status=0
  wait "${tidy_pid}" || status=$?
  trap - EXIT
  cat "${tidy_log}"
  echo "(clang-tidy ran $((SECONDS - tidy_start))s in all, beside the steps above)"
  return "${status}"
}

for preset in dev release asan tsan; do
  step "${preset}: configure, build, test" cmake --workflow --preset "${preset}"
done
step "browser checks" scripts/run_browser_checks.sh
step "many runs in DuckDB" scripts/run_many_runs_check.sh
step "documentation examples" scripts/run_doc_checks.sh
step "fuzzers" scripts/run_fuzzers.sh "${FUZZ_SECONDS:-20}"
step "clang-tidy (what was left of it)" finish_tidy

echo "==> all tests passed; time per step:"
printf '%s\n' "${timings[@]}"
printf '%6ds  total\n' "${SECONDS}"
