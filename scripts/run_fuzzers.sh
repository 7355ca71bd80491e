#!/usr/bin/env bash
# Builds the libFuzzer targets (preset `fuzz`, clang 19) and runs each for a
# bounded time, starting from the seed corpus in fuzz/corpus/<target>.
# Usage: scripts/run_fuzzers.sh [seconds per target, default 20]
# New inputs go to a scratch corpus; the seed corpus in the repository is
# only read. A crash leaves its reproducer in build/fuzz/artifacts/.
# Each target is one process on one core, so as many run side by side as the
# machine has cores (FUZZ_JOBS overrides); each still gets its full time.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-20}"
targets=(decode_fuzzer memory_profile_fuzzer profile_steps_fuzzer view_fuzzer saved_profile_fuzzer)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

artifacts=build/fuzz/artifacts
mkdir -p "${artifacts}"
jobs="${FUZZ_JOBS:-$(nproc)}"

# fuzz <target>: runs one target for its time; its output goes to its log.
fuzz() {
  local target=$1 scratch
  scratch=$(mktemp -d)
  local status=0
  build/fuzz/bin/"${target}" -max_total_time="${seconds}" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="${artifacts}/${target}-" -print_final_stats=1 \
    "${scratch}" "fuzz/corpus/${target}" >"build/fuzz/${target}.log" 2>&1 || status=$?
  rm -rf "${scratch}"
  return "${status}"
}

# report <target> <status>: the target's figures, and its log's end on failure.
report() {
  local target=$1 status=$2 log="build/fuzz/$1.log"
  echo "==> ${target}: ${seconds}s"
  grep -E '^(stat::number_of_executed_units|stat::new_units_added|Done )' "${log}" || true
  if ((status != 0)); then
    tail -n 60 "${log}" >&2
    echo "${target} failed (exit ${status}); reproducer in ${artifacts}/" >&2
  fi
}

failed=0
for ((first = 0; first < ${#targets[@]}; first += jobs)); do
  batch=("${targets[@]:first:jobs}")
  pids=()
  for target in "${batch[@]}"; do
    fuzz "${target}" &
    pids+=($!)
  done
  for i in "${!batch[@]}"; do
    status=0
    wait "${pids[i]}" || status=$?
    report "${batch[i]}" "${status}"
    ((status == 0)) || failed=${status}
  done
  if ((failed != 0)); then
    exit "${failed}"
  fi
done
