#!/usr/bin/env bash
# Writes the corpus of the FAT image fuzzer (fuzz/corpus/fat_image/): small
# real images made with mtools, some cut short behind their system area,
# one with a looping cluster chain, and the 1.44 MB sample diskette cut to
# its first 24 KiB. Needs mtools and build/make_sample (or the build folder
# in KOLMINST_BUILD). The images are committed; run this only to make them
# anew.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build="${KOLMINST_BUILD:-$repo/build}"
out="$repo/fuzz/corpus/fat_image"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export MTOOLS_SKIP_CHECK=1 TZ=UTC0
mkdir -p "$out"
cd "$work"

printf 'Hallo\r\n' >A.TXT
printf 'versteckt' >HIDDEN.SYS
printf 'b%.0s' $(seq 1 700) >B.TXT
printf 'lang' >"Langer Name.txt"
touch -d '1996-05-14 12:00' A.TXT HIDDEN.SYS B.TXT "Langer Name.txt"

# 8 KiB, one FAT, one root sector: a file, a hidden system file, a long
# name, a deleted entry and a subdirectory with a file of two clusters.
tiny() {
  mformat -i "$1" -C -T 16 -h 1 -s 16 -d 1 -r 1 -c 1 -N 12345678 -v TINY ::
  mcopy -m -i "$1" A.TXT HIDDEN.SYS "Langer Name.txt" ::
  mattrib -i "$1" +h +s ::HIDDEN.SYS
  mmd -i "$1" ::SUB
  mcopy -m -i "$1" B.TXT ::SUB
  mcopy -m -i "$1" A.TXT ::WEG.TMP
  mdel -i "$1" ::WEG.TMP
}
tiny "$out/tiny_fat12"
# The same with B.TXT's first cluster (6) leading back to itself: FAT12
# entry 6 is the byte at 512 + 9 and the low half of the next.
tiny "$out/tiny_fat12_chain_loop"
printf '\x06' | dd of="$out/tiny_fat12_chain_loop" bs=1 seek=$((512 + 9)) conv=notrunc status=none

# Two FATs and two sectors per cluster.
mformat -i "$out/fat12_two_fats" -C -T 24 -h 1 -s 24 -d 2 -r 1 -c 2 -N 1 -v ZWEI ::
mcopy -m -i "$out/fat12_two_fats" A.TXT B.TXT ::

# Larger sectors, cut short behind the first clusters.
mformat -i "$out/sectors_2048_cut" -C -T 16 -h 1 -s 16 -M 2048 -r 1 -c 1 -N 3 -v S2048 ::
mcopy -m -i "$out/sectors_2048_cut" A.TXT B.TXT ::
truncate -s $((2048 * 6)) "$out/sectors_2048_cut"
mformat -i "$out/sectors_4096_cut" -C -T 12 -h 1 -s 12 -M 4096 -d 1 -r 1 -c 1 -N 4 -v S4096 ::
mcopy -m -i "$out/sectors_4096_cut" A.TXT B.TXT ::
truncate -s $((4096 * 5)) "$out/sectors_4096_cut"

# FAT16 (4,180 clusters), one FAT and one root sector, cut short behind its
# files.
mformat -i "$out/fat16_cut" -C -T 4200 -h 4 -s 25 -c 1 -d 1 -r 1 -N 5 -v SMALL16 ::
mcopy -m -i "$out/fat16_cut" A.TXT B.TXT ::
truncate -s $((512 * 22)) "$out/fat16_cut"

# The sample diskette cut inside its first file.
"$build/make_sample" sample >/dev/null
mformat -i sample.img -C -f 1440 -N 6 -v KOLMDAT ::
mcopy -m -i sample.img sample/* ::
head -c 24576 sample.img >"$out/sample_1440_cut"

# No image at all.
: >"$out/empty"
ls -l "$out"
