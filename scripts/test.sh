#!/usr/bin/env bash
# Builds kolminst twice (normal, and with address and undefined-behaviour
# sanitizers) and runs the whole test suite in both builds. Installs the
# Debian packages it needs when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages

# The layering of the folders (README, "For developers") before anything
# is built, so a wrong include fails at once.
bash scripts/check_layers.sh

jobs=$(nproc 2>/dev/null || echo 2)
run_suite() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  ninja -C "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600
}

echo "== normal build =="
run_suite build

# --- Fuzzing -----------------------------------------------------------------
# The libFuzzer targets of fuzz/ in a clang build of their own, each run for a
# bounded time from its corpus (new inputs go to a temporary folder, never
# into the repository). The corpus replay in test_robustness covers the same
# checks in the two builds above, also without clang.
echo "== fuzzing (clang, libFuzzer, address and undefined-behaviour sanitizers) =="
if command -v clang++ >/dev/null 2>&1; then
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DKOLMINST_FUZZ=ON \
    -DKOLMINST_SANITIZE=ON -DKOLMINST_TESTS=OFF -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
    >/dev/null
  ninja -C build-fuzz -j "$jobs" fuzzers
  for target in path_validation label_layout key_decoding command_line drive_setting confinement; do
    work=$(mktemp -d)
    if ! "build-fuzz/fuzz/${target}_fuzz" -runs=20000 -max_total_time=20 \
      -artifact_prefix="$work/" "$work" "fuzz/corpus/$target" 2>"$work/log"; then
      tail -n 40 "$work/log"
      echo "fuzzer $target found a fault; the input is in $work" >&2
      exit 1
    fi
    echo "$target: $(grep -E '^Done [0-9]+ runs' "$work/log" || tail -n 1 "$work/log")"
    rm -rf "$work"
  done
else
  echo "clang++ is missing: the fuzzers are skipped (their corpora still replay in test_robustness)"
fi
# --- end of fuzzing ---------------------------------------------------------

echo "== sanitizer build (address, undefined) =="
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build-sanitize -DKOLMINST_SANITIZE=ON
