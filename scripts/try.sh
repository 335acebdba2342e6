#!/usr/bin/env bash
# Builds kolminst and runs it on a synthetic sample distribution in a
# temporary folder: the sample is drive A: (the folder the installer starts
# in) and C: is another temporary folder, so nothing in your home changes.
# Press Enter through the dialogs; at the end the script names the folders.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
source "$repo/scripts/deps.sh"
ensure_packages

# The same build folder as scripts/test.sh, configured the same way, so
# that running one after the other builds nothing twice and the test
# script still finds its tests.
echo "Building kolminst in $repo/build ..."
build_targets "$repo/build" kolminst make_sample

work="$(mktemp -d "${TMPDIR:-/tmp}/kolminst-try.XXXXXX")"
mkdir -p "$work/a" "$work/c"
"$repo/build/make_sample" "$work/a"

status=0
(cd "$work/a" && KOLMINST_DRIVES="A=$work/a;C=$work/c" "$repo/build/kolminst") || status=$?
echo
echo "kolminst ended with status $status."
echo "Drive A: (the sample distribution) is $work/a"
echo "Drive C: is $work/c"
# Every folder on C: that the installer gave its working subdirectory.
trees=()
while IFS= read -r -d '' found; do
  trees+=("$(dirname "$found")")
done < <(find "$work/c" -type d -name ERGEBNIS -print0)
if [ ${#trees[@]} -eq 0 ]; then
  echo "Nothing was installed (the installation was stopped)."
else
  for tree in "${trees[@]}"; do echo "The installed tree is $tree"; done
  echo "Look at it with: ls -lR ${trees[0]}"
fi
echo "Remove it all with: rm -rf $work"
