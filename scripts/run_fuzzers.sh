#!/usr/bin/env bash
# Builds the libFuzzer targets (preset `fuzz`, clang 19) and runs each for a
# bounded time, starting from the seed corpus in fuzz/corpus/<target>.
# Usage: scripts/run_fuzzers.sh [seconds per target, default 20]
# New inputs go to a scratch corpus; the seed corpus in the repository is
# only read. A crash leaves its reproducer in build/fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-20}"
targets=(decode_fuzzer memory_profile_fuzzer profile_steps_fuzzer view_fuzzer saved_profile_fuzzer)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

artifacts=build/fuzz/artifacts
mkdir -p "${artifacts}"
for target in "${targets[@]}"; do
  scratch=$(mktemp -d)
  log="build/fuzz/${target}.log"
  echo "==> ${target}: ${seconds}s"
  status=0
  build/fuzz/bin/"${target}" -max_total_time="${seconds}" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="${artifacts}/${target}-" -print_final_stats=1 \
    "${scratch}" "fuzz/corpus/${target}" >"${log}" 2>&1 || status=$?
  rm -rf "${scratch}"
  grep -E '^(stat::number_of_executed_units|stat::new_units_added|Done )' "${log}" || true
  if ((status != 0)); then
    tail -n 60 "${log}" >&2
    echo "${target} failed (exit ${status}); reproducer in ${artifacts}/" >&2
    exit "${status}"
  fi
done
