#!/usr/bin/env bash
# Makes the README's pictures again: runs whole installations in-process on
# the synthetic sample (tools/screenshots.cpp) and writes every dialog and
# the final summary as an SVG into docs/screens/.
# The build folder is build/ (as for scripts/try.sh and scripts/test.sh);
# KOLMINST_BUILD=DIR picks another.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
source "$repo/scripts/deps.sh"
ensure_packages

build="${KOLMINST_BUILD:-$repo/build}"
build_targets "$build" screenshots

rm -f "$repo"/docs/screens/*.svg
"$build/screenshots" "$repo/docs/screens"
