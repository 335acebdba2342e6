#!/usr/bin/env bash
# Writes the corpus of the record stream fuzzer (fuzz/corpus/record_stream/):
# the records the helper sends for the sample's spectra archive, and
# streams written by hand that keep or break the rules of
# shell/unpack_records.h. The first byte of each file is the size of the
# pieces the stream arrives in, less one. Needs build/kolminst-unpack and
# build/make_sample (or the build folder in KOLMINST_BUILD). The files are
# committed; run this only to make them anew.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build="${KOLMINST_BUILD:-$repo/build}"
out="$repo/fuzz/corpus/record_stream"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

# le BYTES NUMBER: the number little-endian in so many bytes.
le() {
  local n=$2 i
  for ((i = 0; i < $1; i++)); do
    printf "\\x$(printf %02x $((n & 255)))"
    n=$((n >> 8))
  done
}
# record TYPE BODY: a record; the body comes from standard input.
record() {
  local body
  body=$(mktemp -p "$work")
  cat >"$body"
  printf "\\x$(printf %02x "$1")"
  le 4 "$(stat -c %s "$body")"
  cat "$body"
}
# entry KIND FLAGS SIZE NAME: an Entry record, stamped 14 May 1996 12:00.
entry() {
  { printf "\\x$(printf %02x "$1")\\x$(printf %02x "$2")"
    le 2 $((12 << 11)); le 2 $(((1996 - 1980) << 9 | 5 << 5 | 14))
    le 8 832075200; le 4 0; le 8 "$3"; printf %s "$4"; } | record 1
}
piece() { printf %s "$1" | record 2; }
damaged() { printf '' | record 3; }
end() { printf "\\x$(printf %02x "$1")" | record 4; }
# corpus NAME PIECE-SIZE: the stream on standard input, as NAME.
corpus() {
  { printf "\\x$(printf %02x $(($2 - 1)))"; cat; } >"$out/$1"
}

# The helper's own records for the sample's archive.
"$build/make_sample" "$work/disk" >/dev/null
"$build/kolminst-unpack" --fd 3 --records 4 3<"$work/disk/KOLM-SPR.EXE" 4>"$work/spectra"
corpus sample_spektrum 256 <"$work/spectra"
corpus sample_spektrum_byte_by_byte 1 <"$work/spectra"

# Files (kind 1) with stamp, exact time and length (flags 7).
{ entry 1 7 5 "spektr01.spc"; piece "Hallo"; entry 1 7 3 "SPEKTR01.SPC"; piece "neu"; end 1; } |
  corpus lower_case_then_the_same_name 7
{ entry 2 7 0 "SUB"; entry 1 7 2 "SUB\\A.TXT"; piece "ab"; entry 1 7 2 "sub/b.txt"; piece "cd"
  end 1; } | corpus directories 64
{ entry 1 7 3 "../RAUS.TXT"; piece "xyz"; entry 1 7 3 "/ABS.TXT"; piece "xyz"
  entry 1 7 3 "C:\\LAUFWERK.TXT"; piece "xyz"; entry 1 7 3 "OUT/DURCH.TXT"; piece "xyz"
  entry 1 7 3 "VICTIM.TXT"; piece "xyz"; entry 1 7 3 "NEW.TXT"; piece "xyz"
  entry 1 7 3 "ABS/etc/passwd"; piece "xyz"; end 1; } | corpus leaving_and_links 32
{ entry 1 7 1 "CON"; piece "c"; entry 1 7 1 "nul.txt"; piece "n"; entry 1 7 1 "LANGNAME.TEXT"
  piece "l"; entry 1 7 1 $'ESC\e[2J\rX\n.TXT'; piece "e"; entry 1 7 1 $'A\bB.TXT'; piece "b"
  end 1; } | corpus names_dos_cannot_reach 16
{ entry 3 7 0 "LINK"; entry 4 7 0 "RAUS"; entry 5 7 0 "GERAET"; entry 1 7 2 "GUT.TXT"
  piece "gu"; end 1; } | corpus links_and_device_entries 16
{ entry 1 7 10 "KURZ.TXT"; piece "abc"; entry 1 7 2 "DANACH.TXT"; piece "ok"; end 1; } |
  corpus file_that_stops_short 9
{ entry 1 7 4 "ZULANG.TXT"; piece "abcdef"; end 1; } | corpus piece_beyond_the_length 256
{ entry 1 7 4 "KAPUTT.TXT"; piece "ab"; damaged; entry 1 7 2 "HEIL.TXT"; piece "ok"; end 2; } |
  corpus damaged_then_broken_off 5
{ entry 1 3 0 "OHNELEN.TXT"; piece "ohne Laenge"; end 1; } | corpus file_without_length 3
{ entry 1 7 6 "HALB.TXT"; piece "hal"; } | corpus stream_without_end 256
{ piece "vorher"; } | corpus piece_before_any_entry 256
{ printf '\x02\xff\xff\xff\x7f'; } | corpus length_beyond_every_bound 256
{ printf '\x09\x01\x00\x00\x00x'; } | corpus unknown_type 256
{ entry 1 255 1 "FLAGS.TXT"; piece "f"; end 1; } | corpus unknown_flags 256
{ entry 9 7 1 "ART.TXT"; piece "a"; end 1; } | corpus unknown_kind 256
{ end 1; entry 1 7 1 "NACHHER.TXT"; piece "n"; } | corpus records_after_the_end 256
{ end 3; } | corpus archive_unreadable 256
