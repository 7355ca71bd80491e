#!/usr/bin/env bash
# The one list of what the tests need beyond the source tree, and its install.
# Installs only what is missing: Debian packages with apt-get (as root), the
# browser checks' npm packages (and DuckDB, @duckdb/node-api, for
# docs/many-runs.md) from tests/browser/package-lock.json with `npm ci`. Node.js 20 or later with npm must be present already: the pinned
# playwright-core needs it, and Debian 12's nodejs package is older. Exits
# non-zero, saying what is missing, when it cannot install something.
set -euo pipefail
cd "$(dirname "$0")/.."

system_packages=(
  # build and unit tests
  cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev
  # saved profiles and the korv command; zlib for the HTML report's images
  libsqlite3-dev libcli11-dev zlib1g-dev
  # the saved-profile tests query files with the sqlite3 shell
  sqlite3
  # the manual pages are rendered with groff, the completion run in bash; the
  # Debian package's dependencies are found with dpkg-shlibdeps
  groff-base bash dpkg-dev
  # the tests' document parsers, and libpng to read the report's images back
  # (test dependencies only)
  nlohmann-json3-dev libpugixml-dev libpng-dev
  # fuzzers and clang-tidy
  clang-19 libclang-rt-19-dev clang-tidy-19
  # the browser checks
  chromium
  # the documentation's example blocks (scripts/check_doc_examples.py) and
  # the JSON checks of docs/many-runs.md
  python3
)

missing=()
for package in "${system_packages[@]}"; do
  dpkg-query -W -f='${Status}' "${package}" 2>/dev/null | grep -q "install ok installed" || missing+=("${package}")
done
if ((${#missing[@]})); then
  if ((EUID != 0)); then
    echo "missing Debian packages: ${missing[*]}" >&2
    echo "install them as root (apt-get install ${missing[*]}) or run this script as root" >&2
    exit 1
  fi
  echo "==> installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q || { echo "apt-get update failed" >&2; exit 1; }
  apt-get install -y -q "${missing[@]}" || { echo "apt-get could not install ${missing[*]}" >&2; exit 1; }
fi

node_major=$(node -p 'process.versions.node.split(".")[0]' 2>/dev/null || echo 0)
if ((node_major < 20)) || ! command -v npm >/dev/null; then
  echo "the browser checks need Node.js 20 or later with npm on the PATH" \
    "(found: $(node --version 2>/dev/null || echo 'no node'), $(command -v npm || echo 'no npm'))" >&2
  exit 1
fi
# npm ci records the lockfile it installed from in node_modules; reinstall
# when the two differ.
browser=tests/browser
if ! cmp -s "${browser}/package-lock.json" "${browser}/node_modules/.korv-installed-lock.json" 2>/dev/null; then
  echo "==> installing the browser checks' npm packages"
  (cd "${browser}" && npm ci --no-audit --no-fund --loglevel=error) ||
    { echo "npm ci could not install the packages of ${browser}/package-lock.json" >&2; exit 1; }
  cp "${browser}/package-lock.json" "${browser}/node_modules/.korv-installed-lock.json"
fi
