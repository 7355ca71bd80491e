#!/usr/bin/env bash
# Runs the page docs/many-runs.md as a reader would: its shell commands as
# they are written there (eight runs of the example board, a
# `korv summary --json` and a `korv memory --json` document each, then the
# DuckDB queries and the Parquet export of tests/browser/many_runs.mjs), from
# the top of the work tree. Then
# the page must show the answers the queries print, and
# tests/browser/many_runs_check.mjs asserts those answers against the korv
# commands on the same files and that the page shows the queries it ran.
# Needs the release preset configured (its commands build what they use) and
# the npm packages of tests/browser (scripts/install_dependencies.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
page=docs/many-runs.md

# The page's ```sh blocks, in order.
commands=$(awk '
  /^```sh$/ { in_block = 1; next }
  in_block && /^```$/ { in_block = 0; next }
  in_block { print }
' "${page}")
if [[ -z "${commands}" ]]; then
  echo "${page} has no shell commands" >&2
  exit 1
fi

echo "==> the commands of ${page}"
bash -euo pipefail -c "${commands}"

echo "==> the queries print what ${page} shows"
# The page's ```text blocks, in order and an empty line apart, are the output
# of its query command: the summaries' answers and the export, then the memory
# documents' answers in their section.
shown=$(awk '
  /^```text$/ { in_block = 1; if (blocks++) print ""; next }
  in_block && /^```$/ { in_block = 0; next }
  in_block { print }
' "${page}")
printed=$(node tests/browser/many_runs.mjs build/fleet/summaries build/fleet/memory build/fleet/runs.parquet)
if [[ "${shown}" != "${printed}" ]]; then
  echo "${page} shows other answers than its commands give:" >&2
  diff <(echo "${shown}") <(echo "${printed}") >&2 || true
  exit 1
fi

echo "==> the --json outputs parse with Python's json module"
korv=build/release/bin/korv
parse='import json, sys; document = json.load(sys.stdin); print(document["format"], "parses")'
"${korv}" summary build/fleet/run1.korvprof --json --label commit=3f2a9c1 | python3 -c "${parse}"
"${korv}" info build/fleet/run1.korvprof --json | python3 -c "${parse}"
"${korv}" memory build/fleet/run1.korvprof --json --label commit=3f2a9c1 | python3 -c "${parse}"
# A gate's document, from a run it fails (status 3).
failing_gate_parses() {  # failing_gate_parses KORV_ARGUMENT...
  local status=0
  "${korv}" "$@" >build/fleet/gate.json || status=$?
  if ((status != 3)); then
    echo "korv $*: status ${status} for a run the gate fails, expected 3" >&2
    exit 1
  fi
  python3 -c "${parse}" <build/fleet/gate.json
}
failing_gate_parses diff build/fleet/run1.korvprof build/fleet/run4.korvprof --json --fail-if-slower 0.5
failing_gate_parses diff build/fleet/run1.korvprof build/fleet/run8.korvprof --json --fail-if-memory-grows 1
failing_gate_parses memory build/fleet/run8.korvprof --json --fail-above 70

echo "==> their figures against the korv commands"
node tests/browser/many_runs_check.mjs build/fleet "${korv}" "${page}"
