#!/usr/bin/env bash
# Builds the libFuzzer targets (preset `fuzz`, clang 19) and runs each for a
# bounded time, starting from its corpus in fuzz/corpus/<target> (and, for
# the readers of saved profiles, from seed files that make_saved_seeds writes
# with this build's library), with the dictionary of its input's format.
# Usage: scripts/run_fuzzers.sh [--merge] [seconds per target, default 20]
# New inputs go to a scratch corpus. With --merge (or FUZZ_MERGE=1) each
# target's finds that add coverage are then merged into fuzz/corpus/<target>
# (libFuzzer's -merge=1), to be committed; never under CI (CI=true), whose
# runs leave the repository as it was. A crash leaves its reproducer in
# build/fuzz/artifacts/.
# Each target is one process on one core, so as many run side by side as the
# machine has cores (FUZZ_JOBS overrides); each still gets its full time.
set -euo pipefail
cd "$(dirname "$0")/.."

merge="${FUZZ_MERGE:-0}"
if [[ "${1:-}" == "--merge" ]]; then
  merge=1
  shift
fi
seconds="${1:-20}"
if [[ "${merge}" == 1 && "${CI:-}" == true ]]; then
  echo "run_fuzzers.sh: not merging into fuzz/corpus under CI" >&2
  merge=0
fi

# target:dictionary (none: -)
targets=(
  decode_fuzzer:- memory_profile_fuzzer:- profile_steps_fuzzer:-
  trace_event_fuzzer:views speedscope_fuzzer:views summary_fuzzer:views comparison_fuzzer:views
  memory_map_fuzzer:views html_report_fuzzer:views
  saved_load_fuzzer:saved_profile saved_info_fuzzer:saved_profile saved_summary_fuzzer:saved_profile
  saved_memory_fuzzer:saved_profile saved_memory_summary_fuzzer:saved_profile saved_timeline_fuzzer:saved_profile
  saved_writer_fuzzer:views
)
# The targets that read saved files start from the generated seeds as well.
saved_readers=" saved_load_fuzzer saved_info_fuzzer saved_summary_fuzzer saved_memory_fuzzer saved_memory_summary_fuzzer saved_timeline_fuzzer "

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

artifacts=build/fuzz/artifacts
seeds=build/fuzz/seeds/saved_profiles
mkdir -p "${artifacts}"
rm -rf "${seeds}"
build/fuzz/bin/make_saved_seeds "${seeds}"
jobs="${FUZZ_JOBS:-$(nproc)}"

# The saved-profile targets write their scratch files into TMPDIR: memory
# when there is some to write to, and this run's own directory either way.
scratch_root=$(mktemp -d -p "$( [[ -w /dev/shm ]] && echo /dev/shm || echo "${TMPDIR:-/tmp}")" korv_fuzz.XXXXXX)
trap 'rm -rf "${scratch_root}"' EXIT
export TMPDIR="${scratch_root}"

# fuzz <target> <dictionary>: runs one target for its time, then merges what
# it found when asked; its output goes to its log (the merge's to its own).
fuzz() {
  local target=$1 dictionary=$2 status=0
  local scratch="${scratch_root}/${target}.corpus" corpus="fuzz/corpus/${target}" log="build/fuzz/${target}.log"
  local options=(-max_total_time="${seconds}" -timeout=10 -rss_limit_mb=2048
    -artifact_prefix="${artifacts}/${target}-" -print_final_stats=1)
  local inputs=("${scratch}" "${corpus}")
  mkdir -p "${scratch}" "${corpus}"
  if [[ "${dictionary}" != - ]]; then
    options+=(-dict="fuzz/dictionaries/${dictionary}.dict")
  fi
  if [[ "${saved_readers}" == *" ${target} "* ]]; then
    inputs+=("${seeds}")
  fi
  build/fuzz/bin/"${target}" "${options[@]}" "${inputs[@]}" >"${log}" 2>&1 || status=$?
  if ((status == 0)) && [[ "${merge}" == 1 ]]; then
    build/fuzz/bin/"${target}" -merge=1 -timeout=10 -rss_limit_mb=2048 "${corpus}" "${scratch}" \
      >"build/fuzz/${target}.merge.log" 2>&1 || status=$?
  fi
  return "${status}"
}

# report <target> <status>: the target's figures, and its log's end on failure.
report() {
  local target=$1 status=$2 log="build/fuzz/$1.log"
  echo "==> ${target}: ${seconds}s"
  grep -E '^(stat::number_of_executed_units|stat::average_exec_per_sec|stat::new_units_added|Done )' "${log}" || true
  grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)' "${log}" | sed -E 's/^#[0-9]+[[:space:]]+([A-Z]+)[[:space:]]+(cov: [0-9]+).*/\1 \2/' || true
  if [[ "${merge}" == 1 ]]; then
    grep -E '^MERGE-OUTER: [0-9]+ new files' "build/fuzz/${target}.merge.log" || true
  fi
  if ((status != 0)); then
    tail -n 60 "${log}" >&2
    echo "${target} failed (exit ${status}); reproducer in ${artifacts}/" >&2
  fi
}

failed=0
for ((first = 0; first < ${#targets[@]}; first += jobs)); do
  batch=("${targets[@]:first:jobs}")
  pids=()
  for entry in "${batch[@]}"; do
    fuzz "${entry%%:*}" "${entry#*:}" &
    pids+=($!)
  done
  for i in "${!batch[@]}"; do
    status=0
    wait "${pids[i]}" || status=$?
    report "${batch[i]%%:*}" "${status}"
    ((status == 0)) || failed=${status}
  done
  if ((failed != 0)); then
    exit "${failed}"
  fi
done
