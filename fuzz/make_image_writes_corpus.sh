#!/usr/bin/env bash
# Writes the corpus of the image writing fuzzer (fuzz/corpus/image_writes/):
# sequences of operations on the blank volumes of the check
# (fuzz/checks/image_writes_check.h), each aimed at one edge: a full root,
# a full disk, a subdirectory that grows, fragmentation, a reopened image,
# names DOS refuses, two files written at once. The files are committed;
# run this only to make them anew.
#
# A sequence is a byte that picks the blank volume, then operations of five
# bytes: the code and four arguments.
#   0 make a directory (in directory a1, name a2)   1 remove directory a1
#   2 write a file (directory a1, name a2, a3 * 257 bytes, seed a4)
#   3 append to file a1 (a2 * 61 bytes, seed a3, pieces a4)
#   4 overwrite file a1 from a2/256 of it (a3 * 131 bytes, pieces a4)
#   5 delete file a1    6 stamp file a1    7 open the image anew
#   8 open file a1 twice (the second time cut when a2 is even)
#   9 two files at once (file a1 grows by a2 * 67 bytes while one is written)
# Names: 0 A, 1 B.TXT, 2 c.d, 3 DATEI.DAT, 4 LANGNAME.EXT, 5 x.y, 6 E5 X.Y,
# 7 SUB, 8 ordner, 9 E.1, 10 Z, 11 NUL, 12 A+B.C, 13 ZU-LANGER.NAME,
# 14 to 21 F0 to F7.
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/corpus/image_writes"
mkdir -p "$out"

bytes() { for b in "$@"; do printf "\\x$(printf %02x "$b")"; done; }

# Blank 0: FAT12, 16 root entries, 114 clusters of 512 bytes.
{ bytes 0; for n in $(seq 0 21); do bytes 2 0 "$n" 1 "$n"; done; } >"$out/root_fills_up"
{ bytes 0; for n in 14 15 16; do bytes 2 0 "$n" 255 "$n"; done; bytes 3 0 255 1 9; bytes 5 1 0 0 0
  bytes 2 0 17 200 3; } >"$out/disk_fills_up"
{ bytes 0; bytes 0 0 7 0 0; for n in $(seq 0 21); do bytes 2 1 "$n" 0 "$n"; done
  bytes 5 3 0 0 0; bytes 2 1 3 2 1; bytes 1 1 0 0 0; } >"$out/subdirectory_grows"
{ bytes 0; bytes 2 0 0 3 1; bytes 2 0 1 3 2; bytes 2 0 3 3 3; bytes 5 1 0 0 0
  bytes 2 0 4 9 4; bytes 3 0 40 5 7; bytes 4 2 128 30 2; bytes 7 0 0 0 0; bytes 5 0 0 0 0
  bytes 3 1 80 2 3; } >"$out/fragments"
{ bytes 0; bytes 0 0 7 0 0; bytes 0 1 8 0 0; bytes 2 2 9 4 5; bytes 7 0 0 0 0; bytes 6 0 1 2 3
  bytes 7 0 0 0 0; bytes 5 0 0 0 0; bytes 1 2 0 0 0; bytes 1 1 0 0 0; bytes 7 0 0 0 0; } >"$out/reopened"
{ bytes 0; for n in 11 12 13 6 2 5; do bytes 0 0 "$n" 0 0; bytes 2 0 "$n" 1 "$n"; done; } >"$out/names"
{ bytes 0; bytes 2 0 1 2 1; bytes 8 0 0 0 0; bytes 8 0 1 0 0; bytes 9 0 20 3 4
  bytes 9 1 90 1 2; } >"$out/two_at_once"
# Blank 1: two sectors per cluster, one FAT.
{ bytes 1; bytes 0 0 7 0 0; bytes 2 1 1 20 1; bytes 3 0 100 1 2; bytes 4 0 10 200 3
  bytes 2 0 3 255 4; bytes 5 0 0 0 0; bytes 9 0 200 1 1; } >"$out/two_sector_clusters"
# Blank 2: 1024-byte sectors, a root of 20 entries (no whole number of sectors).
{ bytes 2; for n in $(seq 0 21); do bytes 2 0 "$n" 0 "$n"; done; bytes 0 0 7 0 0
  bytes 5 3 0 0 0; bytes 0 0 7 0 0; } >"$out/odd_root"
# Blank 3: 4096-byte sectors.
{ bytes 3; bytes 0 0 7 0 0; bytes 2 1 0 120 7; bytes 2 0 1 255 8; bytes 3 1 255 255 1
  bytes 4 0 0 255 0; } >"$out/big_sectors"
# Blank 4: FAT16 at its fewest clusters.
{ bytes 4; bytes 0 0 7 0 0; bytes 0 1 8 0 0; for n in 14 15 16 17; do bytes 2 2 "$n" 200 "$n"; done
  bytes 5 1 0 0 0; bytes 9 0 250 5 3; bytes 7 0 0 0 0; bytes 3 2 255 3 3; } >"$out/fat16"
# Nothing but the blank.
bytes 4 >"$out/blank_fat16"
ls -l "$out"
