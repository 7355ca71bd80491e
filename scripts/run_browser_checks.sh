#!/usr/bin/env bash
# Opens what the korv command writes the way a user sees it, in headless
# Chromium driven by playwright-core, everything served from 127.0.0.1 only:
#   - korv_board_example writes a small board's trace, memory map and saved
#     profile; the korv command exports the saved profile again, and its files
#     must equal the example's, byte for byte;
#   - speedscope loads the Trace Event file and the speedscope-format file;
#   - Chromium renders the memory map to a PNG;
#   - the HTML reports of `korv report` (the example board, its comparison
#     with a slower run, korv_report_fixture's boards with one slow tile in
#     one phase, a planted regression and the full board at 500 phases) open
#     from disk offline and show what the text reports say, the memory
#     section what `korv memory` says
#     (html_report_check.mjs).
# Needs the release build and the packages that scripts/install_dependencies.sh
# installs. Screenshots stay in build/browser/.
set -euo pipefail
cd "$(dirname "$0")/.."

out=build/browser
bin=build/release/bin
mkdir -p "${out}"
cmake --build --preset release --target korv_board_example korv korv_report_fixture
"${bin}/korv_board_example" "${out}/board.json" --tiles 16 --phases 24 >"${out}/board_example.log"

echo "==> korv exports the saved profile as the library did"
"${bin}/korv" trace "${out}/board.korvprof" -o "${out}/board_trace.json"
"${bin}/korv" trace "${out}/board.korvprof" -o "${out}/board_speedscope.json" --format speedscope
"${bin}/korv" memory-map "${out}/board.korvprof" -o "${out}/board_map.svg"
cmp "${out}/board.json" "${out}/board_trace.json"
cmp "${out}/board_memory.svg" "${out}/board_map.svg"

echo "==> speedscope opens the Trace Event file"
node tests/browser/speedscope_check.mjs "${out}/board_trace.json" "${out}/speedscope.png"

echo "==> speedscope opens the speedscope-format file"
node tests/browser/speedscope_format_check.mjs "${out}/board_speedscope.json" "${out}/speedscope_format.png" \
  "${out}/board_trace.json"

echo "==> Chromium renders the memory map"
node tests/browser/memory_map_check.mjs "${out}/board_map.svg" "${out}/memory_map.png"

echo "==> the HTML reports open offline and agree with the text reports"
"${bin}/korv_board_example" "${out}/board_slower.json" --tiles 16 --phases 24 --slower-tile 64=60 \
  >"${out}/board_slower_example.log"
"${bin}/korv" report "${out}/board.korvprof" -o "${out}/board_report.html"
"${bin}/korv" summary "${out}/board.korvprof" >"${out}/board_summary.txt"
"${bin}/korv" memory "${out}/board.korvprof" >"${out}/board_memory.txt"
"${bin}/korv" report "${out}/board_slower.korvprof" --baseline "${out}/board.korvprof" -o "${out}/board_compare.html"
"${bin}/korv" diff "${out}/board.korvprof" "${out}/board_slower.korvprof" >"${out}/board_diff.txt"
"${bin}/korv_report_fixture" "${out}/plain.korvprof" --tiles 64 --phases 40
"${bin}/korv_report_fixture" "${out}/slow.korvprof" --tiles 64 --phases 40 --slow 37,21,20000
"${bin}/korv" report "${out}/slow.korvprof" -o "${out}/slow_report.html"
"${bin}/korv" report "${out}/slow.korvprof" --baseline "${out}/plain.korvprof" -o "${out}/regression_report.html"
"${bin}/korv_report_fixture" "${out}/big.korvprof" --tiles 1472 --phases 500
"${bin}/korv" report "${out}/big.korvprof" -o "${out}/big_report.html"
node tests/browser/html_report_check.mjs "${out}"
