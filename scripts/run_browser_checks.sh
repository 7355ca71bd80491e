#!/usr/bin/env bash
# Opens korv_view's files the way a user sees them, in headless Chromium
# driven by playwright-core, everything served from 127.0.0.1 only:
#   - speedscope loads a trace that korv_board_example writes for a small board;
#   - Chromium renders the example's memory map to a PNG.
# Needs the release build's korv_board_example and the packages that
# scripts/install_dependencies.sh installs. Screenshots stay in build/browser/.
set -euo pipefail
cd "$(dirname "$0")/.."

out=build/browser
mkdir -p "${out}"
cmake --build --preset release --target korv_board_example
build/release/bin/korv_board_example "${out}/board.json" --tiles 16 --phases 24 >"${out}/board_example.log"

echo "==> speedscope opens the trace"
node tests/browser/speedscope_check.mjs "${out}/board.json" "${out}/speedscope.png"

echo "==> Chromium renders the memory map"
node tests/browser/memory_map_check.mjs "${out}/board_memory.svg" "${out}/memory_map.png"
