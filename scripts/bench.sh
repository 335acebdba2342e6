#!/usr/bin/env bash
# Runs the benchmarks (none of them is a test; nothing here fails on a
# figure):
#   - the copy engine against cp -p and against a plain read/write loop with
#     the calls of its file buffers, on one 256 MiB file, median of 9 rounds
#     (bench/copy_bench); the engine with file buffers of several sizes,
#     each against the loop with calls of that size (bench/piece_bench);
#   - the sample's files copied from a 1.44 MB diskette image against the
#     same copied from a folder, median of 51 rounds (bench/image_bench;
#     mtools makes the image and is installed where it is missing);
#   - the real kolminst installing the sample into a 1.44 MB diskette image
#     and into the FAT16 partition of a 32 MB hard-disk image, against
#     mcopy -s -m of the same files into the same kind of fresh image, with
#     the binary's start-up alone and the DOS layer's writes alone beside
#     them, median of 9 rounds, as a ratio (bench/image_target_bench;
#     dosfstools and fdisk make the hard-disk image);
#   - the real kolminst on a pseudo-terminal: start-up to the first complete
#     dialog, peak memory of a whole installation, bytes written per gauge
#     step (bench/terminal_bench);
#   - the real kolminst, unattended, into a directory that already holds
#     100,000 other files: the first installation against a second over it,
#     median of 5 rounds (bench/crowded_bench);
#   - the whole installation by the real kolminst, unattended and on a
#     pseudo-terminal, with a 512 MiB package file, against cp -p of the
#     same files, on tmpfs (/dev/shm) and on the build folder's file
#     system, median of 7 shuffled rounds, with the peak resident size of
#     each run (bench/install_bench).
# Needs about 800 MiB free in ${TMPDIR:-/tmp}, and about 1.6 GiB each in
# /dev/shm and in the build folder. The build folder is build/ (as for the
# other scripts); KOLMINST_BUILD=DIR picks another.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
source "$repo/scripts/deps.sh"
ensure_packages
install_missing mtools dosfstools fdisk

build="${KOLMINST_BUILD:-$repo/build}"
build_targets "$build" benchmarks

echo "== copy throughput: the engine against cp -p and a plain loop, 256 MiB =="
"$build/bench/copy_bench" 256 9
echo
echo "== the size of the file buffers: the engine and plain loops, 256 MiB =="
"$build/bench/piece_bench" 256 7
echo
echo "== the sample's files from a 1.44 MB diskette image and from a folder =="
"$build/bench/image_bench" 51
echo
echo "== the sample installed into images, against mcopy -s -m =="
"$build/bench/image_target_bench" 9 --binary "$build/kolminst"
echo
echo "== the real binary on a pseudo-terminal (80 x 25, xterm-256color) =="
"$build/bench/terminal_bench" --runs 21 --binary "$build/kolminst"
echo
echo "== installing into a directory of 100,000 other files, first and second time =="
"$build/bench/crowded_bench" --files 100000 --rounds 5 --binary "$build/kolminst"
echo
echo "== the whole installation with a 512 MiB package file against cp -p of the same files =="
"$build/bench/install_bench" --mib 512 --rounds 7 --binary "$build/kolminst" --disk "$build"
