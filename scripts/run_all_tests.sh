#!/usr/bin/env bash
# Configures, builds and runs every test: the developer build, then the
# address and undefined-behaviour sanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."

for preset in dev asan; do
  echo "==> ${preset}: configure, build, test"
  cmake --workflow --preset "${preset}"
done
