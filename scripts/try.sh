#!/usr/bin/env bash
# Builds kolminst and runs it on a synthetic sample distribution in a
# temporary folder: the sample is drive A: (the folder the installer starts
# in) and C: is another temporary folder, so nothing in your home changes.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
source "$repo/scripts/deps.sh"
ensure_packages

cmake -S "$repo" -B "$repo/build" -G Ninja -DKOLMINST_TESTS=OFF >/dev/null
ninja -C "$repo/build" kolminst make_sample >/dev/null

work="$(mktemp -d "${TMPDIR:-/tmp}/kolminst-try.XXXXXX")"
mkdir -p "$work/a" "$work/c"
"$repo/build/make_sample" "$work/a"

status=0
(cd "$work/a" && KOLMINST_DRIVES="A=$work/a;C=$work/c" "$repo/build/kolminst") || status=$?
echo
echo "kolminst ended with status $status."
echo "Drive A: (the sample distribution) is $work/a"
echo "Drive C: is $work/c; the installed tree is $work/c/KOLM-DAT"
