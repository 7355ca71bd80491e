#!/usr/bin/env bash
# Runs every example block of README.md and docs/*.md and compares what the
# commands print with what the pages show, and follows every link of the
# pages (scripts/check_doc_examples.py),
# then the checker's own tests, among them a page with a figure changed on
# purpose, which must fail. The README's tour runs first and writes the
# example's files (build/board.korvprof, build/after.korvprof) that the other
# pages use. Builds what the blocks run with the release preset.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset release >/dev/null
cmake --build --preset release --target korv korv_board_example

echo "==> the example blocks and links of README.md and docs/*.md"
python3 scripts/check_doc_examples.py

echo "==> the checker's own tests"
python3 scripts/check_doc_examples_test.py
