#!/usr/bin/env bash
# Checks that every name in the sources follows the tree's naming rule
# (README, "For developers"; .clang-tidy holds it as clang-tidy options):
# runs clang-tidy over every source file of a clang configuration with the
# tests and the fuzz targets, made afresh in a temporary folder (only
# configured, never built; a folder configured before with another
# compiler would lose its options). Prints each offending name and fails
# when there is one. KOLMINST_JOBS=N sets the parallel jobs (default: every
# processor). Usage: scripts/check_naming.sh [CLANGXX] (default: clang++)
set -euo pipefail
cd "$(dirname "$0")/.."
clangxx=${1:-clang++}
jobs=${KOLMINST_JOBS:-$(nproc 2>/dev/null || echo 2)}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cmake -S . -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER="$clangxx" -DKOLMINST_TESTS=ON \
  -DKOLMINST_FUZZ=ON >/dev/null

log="$dir/clang-tidy.log"
# run-clang-tidy colours its output whatever it writes to, and names each
# file it starts; only the findings are of interest.
status=0
run-clang-tidy -p "$dir" -j "$jobs" -quiet >"$log" 2>&1 || status=$?
sed -E 's/\x1b\[[0-9;]*m//g' "$log" | grep -vE '^(clang-tidy|[0-9]+ warnings? (and [0-9]+ errors? )?generated)' ||
  true
if [ $status -ne 0 ]; then
  echo "names outside the naming rule (.clang-tidy, README \"For developers\")" >&2
  exit 1
fi
files=$(grep '"file"' "$dir/compile_commands.json" | sort -u | wc -l)
echo "naming: $files source files, every name follows the rule"
