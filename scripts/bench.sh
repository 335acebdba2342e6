#!/usr/bin/env bash
# Runs the benchmarks (none of them is a test; nothing here fails on a
# figure):
#   - the copy engine against cp -p on one 256 MiB file (bench/copy_bench),
#     and plain copy loops with the engine's piece size and larger ones
#     (bench/piece_bench);
#   - the real kolminst on a pseudo-terminal: start-up to the first complete
#     dialog, peak memory of a whole installation, bytes written per gauge
#     step (bench/terminal_bench).
# Needs about 800 MiB free in ${TMPDIR:-/tmp}. The build folder is build/
# (as for the other scripts); KOLMINST_BUILD=DIR picks another.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
source "$repo/scripts/deps.sh"
ensure_packages

build="${KOLMINST_BUILD:-$repo/build}"
build_targets "$build" benchmarks

echo "== copy throughput: the engine against cp -p, 256 MiB =="
"$build/bench/copy_bench" 256
echo
echo "== what the 16 KiB pieces allow: plain copy loops against cp -p, 256 MiB =="
"$build/bench/piece_bench" 256
echo
echo "== the real binary on a pseudo-terminal (80 x 25, xterm-256color) =="
"$build/bench/terminal_bench" --runs 21 --binary "$build/kolminst"
