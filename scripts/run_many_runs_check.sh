#!/usr/bin/env bash
# Runs the README's section "Many runs" as a reader would: its shell commands
# as they are written there (eight runs of the example board, one
# `korv summary --json` document each, then the DuckDB queries and the Parquet
# export of tests/browser/many_runs.mjs), from the top of the work tree. Then
# tests/browser/many_runs_check.mjs asserts the queries' answers against the
# korv commands on the same files, and that the section shows the queries it
# ran. Needs the release preset configured (its commands build what they use)
# and the npm packages of tests/browser (scripts/install_dependencies.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

# The ```sh blocks between "## Many runs" and the next section, in order.
commands=$(awk '
  /^## / { in_section = ($0 == "## Many runs") }
  in_section && /^```sh$/ { in_block = 1; next }
  in_block && /^```$/ { in_block = 0; next }
  in_block { print }
' README.md)
if [[ -z "${commands}" ]]; then
  echo "README.md has no shell commands under \"## Many runs\"" >&2
  exit 1
fi

echo "==> the README's commands for many runs"
bash -euo pipefail -c "${commands}"

echo "==> their figures against the korv commands"
node tests/browser/many_runs_check.mjs build/fleet build/release/bin/korv README.md
