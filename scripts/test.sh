#!/usr/bin/env bash
# The whole suite, as CI runs it (.ci/run). Installs every Debian package
# it uses (scripts/packages.txt, and the clang of the package index), then:
#   - checks the layering of the folders and the naming rule (clang-tidy);
#   - builds the program and the tests with warnings as errors, and runs
#     every test: with g++ (normal and Release) and with clang; run as
#     root, it runs the normal build's tests once more as a normal user;
#   - checks that a build folder finds GoogleTest at each configure;
#   - builds the Debian source and binary packages (debian/) twice, in two
#     temporary folders, and checks that the .deb files are the same byte
#     for byte, then checks them with lintian and hardening-check;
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
# The naming rule (README, "For developers"), with clang-tidy over a clang
# configuration of the whole tree; configured only, nothing is built.
if [ $have_clang = yes ]; then
  bash scripts/check_naming.sh "$KOLM_CLANGXX"
else
  echo "no clang: the naming check is skipped"
fi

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

# Temporary folders of the run, removed at its end however it ends.
temporary=()
remove_temporary() {
  [ ${#temporary[@]} -eq 0 ] || rm -rf "${temporary[@]}"
}
trap remove_temporary EXIT
# new_temporary NAME: a new temporary folder, its path in the variable NAME.
new_temporary() {
  local dir
  dir=$(mktemp -d)
  temporary+=("$dir")
  printf -v "$1" '%s' "$dir"
}

# The sources as they stand in this checkout, as a tar stream: the files
# git knows or would add (changes not yet committed included), or, outside
# a git checkout, the tree without its build folders.
source_snapshot() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard |
      while IFS= read -r -d '' file; do
        if [ -e "$file" ] || [ -L "$file" ]; then printf '%s\0' "$file"; fi
      done |
      tar --null -T - -cf -
  else
    tar --exclude-vcs --exclude='./build*' --exclude='./obj-*' -cf - .
  fi
}

# --- The suite as a normal user ------------------------------------------------
# Root passes every permission check and may confine a process without
# giving up privileges, so what a normal user meets (file modes, the
# helper's Landlock confinement, which needs no-new-privileges there) shows
# only in a run as one. Run as root, the script runs the normal build's
# tests once more as the unprivileged user nobody (65534), with a home and
# a temporary folder of its own; tests that need root skip and say why.
# The user only reads the build tree; ctest keeps its records in a folder
# of the user's own, whose test file includes the build's. Where the user
# cannot reach the checkout (a folder above it closed to others), the same
# sources are built once more in a temporary folder it can read.
unprivileged=(setpriv --reuid=65534 --regid=65534 --clear-groups)
run_suite_as_normal_user() {
  local dir=$1
  shift
  local build user_dir
  build=$(cd "$dir" && pwd)
  new_temporary user_dir
  chmod 755 "$user_dir"
  mkdir "$user_dir/home" "$user_dir/tmp" "$user_dir/ctest"
  chown 65534:65534 "$user_dir/home" "$user_dir/tmp" "$user_dir/ctest"
  if ! "${unprivileged[@]}" test -w "$user_dir/tmp"; then
    echo "nobody cannot reach $user_dir: set TMPDIR to a folder that others may enter" >&2
    exit 1
  fi
  if ! "${unprivileged[@]}" test -r "$build/CTestTestfile.cmake"; then
    echo "nobody cannot read $build: building the same sources in a folder it can read"
    mkdir "$user_dir/source"
    source_snapshot | tar -xf - -C "$user_dir/source"
    build="$user_dir/build"
    cmake -S "$user_dir/source" -B "$build" -G Ninja "${strict[@]}" "$@" >/dev/null
    ninja -C "$build" -j "$jobs"
    chmod -R a+rX "$user_dir/source" "$build"
  fi
  printf 'subdirs("%s")\n' "$build" >"$user_dir/ctest/CTestTestfile.cmake"
  (cd "$user_dir/ctest" &&
    "${unprivileged[@]}" env HOME="$user_dir/home" TMPDIR="$user_dir/tmp" USER=nobody LOGNAME=nobody \
      ctest --output-on-failure --no-tests=error -j "$jobs" --timeout 600)
}

echo "== normal build (g++) =="
run_suite build
if [ "$(id -u)" -eq 0 ]; then
  echo "== normal build (g++), the tests as the normal user nobody =="
  run_suite_as_normal_user build
fi

echo "== Release build (g++) =="
run_suite build-release -DCMAKE_BUILD_TYPE=Release

# --- The tests' option -----------------------------------------------------------
# KOLMINST_TESTS=AUTO, the default, builds the tests wherever GoogleTest is
# found, decided at each configure: a folder configured while it was
# missing (hidden here from find_package) builds them at the next configure
# that finds it. A folder without tests says so in one line at each
# configure, and a choice of the user's stays.
echo "== the tests' option at each configure =="
new_temporary tests_option_dir
# expect_tests WHAT LINES BUILT ARGUMENTS...: configures the folder with
# ARGUMENTS; LINES lines must say the tests are off, and BUILT (yes or no)
# says whether the tests are built.
expect_tests() {
  local what=$1 lines_expected=$2 built_expected=$3
  shift 3
  local output lines built=no
  output=$(cmake -S . -B "$tests_option_dir" -G Ninja "$@")
  lines=$(grep -c '^-- Tests: off' <<<"$output" || true)
  if ninja -C "$tests_option_dir" -t targets all | grep -q '^test_core:'; then built=yes; fi
  if [ "$lines" != "$lines_expected" ] || [ "$built" != "$built_expected" ]; then
    echo "KOLMINST_TESTS, $what: $lines line(s) saying the tests are off (expected" \
      "$lines_expected), tests built: $built (expected $built_expected)" >&2
    exit 1
  fi
  echo "$what: tests built: $built, lines saying they are off: $lines"
}
expect_tests "GoogleTest hidden" 1 no -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
expect_tests "GoogleTest found again" 0 yes -DCMAKE_DISABLE_FIND_PACKAGE_GTest=OFF
expect_tests "switched off by the user" 1 no -DKOLMINST_TESTS=OFF
expect_tests "configured again" 1 no

# --- The Debian package ------------------------------------------------------------
# dpkg-buildpackage as a packager runs it (debian/), without the package's
# own run of the tests, which this script has run. It writes its results
# into the parent folder of the tree it builds, so it builds copies of the
# sources in temporary folders: twice, in folders of different depth and
# at different times, and the .deb files must be the same byte for byte.
# Then lintian on the .changes (the source and the binary packages: any
# error or warning fails), and hardening-check on both programs. Control
# flow protection is compiled in, but the linker marks a program with it
# only when all its objects are marked, and Debian 12's C library start
# files (Scrt1.o, crti.o, crtn.o) are not: that line is "no" here.
echo "== the Debian package: dpkg-buildpackage twice, lintian, hardening-check =="
new_temporary package_dir
build_package() {
  local where=$1
  mkdir -p "$where/kolminst"
  source_snapshot | tar -xf - -C "$where/kolminst"
  echo "building the package in $where/kolminst at $(date -u '+%H:%M:%S')"
  (cd "$where/kolminst" &&
    DEB_BUILD_OPTIONS="nocheck parallel=$jobs" dpkg-buildpackage -us -uc >"$where/build.log" 2>&1) ||
    {
      tail -n 40 "$where/build.log"
      echo "dpkg-buildpackage failed in $where/kolminst (its log is above)" >&2
      exit 1
    }
}
first="$package_dir/first"
second="$package_dir/second/in/a/deeper/folder"
build_package "$first"
build_package "$second"
for deb in "$first"/*.deb; do
  name=$(basename "$deb")
  if ! cmp -s "$deb" "$second/$name"; then
    echo "$name differs between two builds of the same sources" >&2
    exit 1
  fi
  echo "reproducible: $name $(sha256sum <"$deb" | cut -d' ' -f1)"
done
deb="$first/kolminst_$(dpkg-parsechangelog -S Version)_$(dpkg --print-architecture).deb"
dpkg-deb --field "$deb" Package Version Depends Recommends
lintian --fail-on error,warning --display-info --allow-root "$first"/*.changes
echo "lintian: the source and binary packages have no error and no warning"
unpacked="$package_dir/unpacked"
dpkg-deb -x "$deb" "$unpacked"
hardening-check --nocfprotection "$unpacked/usr/bin/kolminst" \
  "$unpacked/usr/libexec/kolminst/kolminst-unpack"
# The changelog's newest entry is the version the program says it is.
changelog_version=$(dpkg-parsechangelog -S Version)
program_version=$("$unpacked/usr/bin/kolminst" --version | head -n 1)
if [ "$program_version" != "kolminst $changelog_version" ]; then
  echo "debian/changelog's newest entry is $changelog_version, the program says \"$program_version\"" >&2
  exit 1
fi
# The package's copyright names the holder of LICENSE and holds its text.
license_holder=$(sed -n 's/^Copyright (c) //p' LICENSE)
license_text=$(sed '1,/^Copyright (c)/d' LICENSE | sed '/./,$!d')
packaged_holder=$(sed -n 's/^Copyright: //p' debian/copyright)
packaged_text=$(sed -n '/^License: Expat$/,$p' debian/copyright | sed '1d; s/^ //; s/^\.$//')
if [ "$license_holder" != "$packaged_holder" ] || [ "$license_text" != "$packaged_text" ]; then
  echo "debian/copyright does not hold the copyright and the licence of LICENSE" >&2
  exit 1
fi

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
  LSAN_OPTIONS="suppressions=$PWD/tests/sanitizer/lsan.supp" \
  run_suite build-sanitize -DKOLMINST_SANITIZE=ON
