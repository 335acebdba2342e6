#!/usr/bin/env bash
# The whole suite, as CI runs it (.ci/run). Installs every Debian package
# it uses (scripts/packages.txt, and the clang of the package index), then:
#   - checks the layering of the folders;
#   - builds the program and the tests with warnings as errors, and runs
#     every test: with g++ (normal and Release) and with clang;
#   - makes the Debian package as the README does and checks it with
#     lintian;
#   - runs every fuzz target for a bounded time (clang, libFuzzer);
#   - builds with the address and undefined-behaviour sanitizers and runs
#     every test again.
# KOLMINST_JOBS=N sets the number of parallel jobs (default: every processor).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages test
have_clang=yes
ensure_clang || have_clang=no

# The layering of the folders (README, "For developers") before anything
# is built, so a wrong include fails at once.
bash scripts/check_layers.sh

jobs=${KOLMINST_JOBS:-$(nproc 2>/dev/null || echo 2)}
# Warnings are errors here, and the tests are asked for, so a missing
# GoogleTest fails the run instead of leaving the tests out.
strict=(-DKOLMINST_WERROR=ON -DKOLMINST_TESTS=ON)
run_suite() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja "${strict[@]}" "$@" >/dev/null
  ninja -C "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$jobs" --timeout 600
}

echo "== normal build (g++) =="
run_suite build

# --- The Debian package --------------------------------------------------------
# Made in a Release build configured as the README's package section
# configures its own (build type and prefix), then checked by lintian: any
# error or warning fails.
echo "== Release build (g++), the Debian package and lintian =="
run_suite build-release -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr
rm -f build-release/kolminst_*.deb
(cd build-release && cpack -G DEB >/dev/null)
deb=$(ls build-release/kolminst_*.deb)
dpkg-deb --field "$deb" Package Version Depends Recommends
lintian --fail-on error,warning --display-info --allow-root "$deb"
# The changelog's newest entry is the version being packaged.
changelog_version=$(dpkg-parsechangelog -l packaging/changelog -S Version)
if [ "$changelog_version" != "$(dpkg-deb --field "$deb" Version)" ]; then
  echo "packaging/changelog's newest entry is $changelog_version, the package is $(dpkg-deb --field "$deb" Version)" >&2
  exit 1
fi
echo "lintian: $deb has no error and no warning"

if [ $have_clang = yes ]; then
  echo "== clang build ($KOLM_CLANGXX) =="
  run_suite build-clang -DCMAKE_CXX_COMPILER="$KOLM_CLANGXX"
fi

# --- Fuzzing -----------------------------------------------------------------
# Every fuzz target that has a corpus folder fuzz/corpus/NAME/ (the program
# NAME_fuzz), in a clang build of its own, each run for a bounded time from
# its corpus (new inputs go to a temporary folder, never into the
# repository). The corpus replay in test_robustness covers the same checks
# in the other builds, also without clang.
echo "== fuzzing (clang, libFuzzer, address and undefined-behaviour sanitizers) =="
if [ $have_clang = yes ] && [ $KOLM_LIBFUZZER = yes ]; then
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER="$KOLM_CLANGXX" -DKOLMINST_FUZZ=ON \
    -DKOLMINST_SANITIZE=ON -DKOLMINST_TESTS=OFF -DKOLMINST_WERROR=ON \
    -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
  ninja -C build-fuzz -j "$jobs" fuzzers
  for corpus in fuzz/corpus/*/; do
    target=$(basename "$corpus")
    fuzzer="build-fuzz/fuzz/${target}_fuzz"
    if [ ! -x "$fuzzer" ]; then
      echo "fuzz/corpus/$target/ has no fuzz target ${target}_fuzz (fuzz/CMakeLists.txt)" >&2
      exit 1
    fi
    work=$(mktemp -d)
    if ! "$fuzzer" -runs=20000 -max_total_time=20 -artifact_prefix="$work/" "$work" "$corpus" \
      2>"$work/log"; then
      tail -n 40 "$work/log"
      echo "fuzzer $target found a fault; the input is in $work" >&2
      exit 1
    fi
    echo "$target: $(grep -E '^Done [0-9]+ runs' "$work/log" || tail -n 1 "$work/log")"
    rm -rf "$work"
  done
else
  echo "no clang with libFuzzer: the fuzz targets are skipped (their corpora still replay in test_robustness)"
fi
# --- end of fuzzing ---------------------------------------------------------

echo "== sanitizer build (address, undefined) =="
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build-sanitize -DKOLMINST_SANITIZE=ON
