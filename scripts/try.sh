#!/usr/bin/env bash
# Builds kolminst and runs it on a synthetic sample distribution in a
# temporary folder: the sample is drive A: (the folder the installer starts
# in) and C: is another temporary folder, so nothing in your home changes.
# With --image, A: is instead a 1.44 MB diskette image of the sample, made
# with mtools (installed where it is missing), and the installer starts on
# it as if started from the diskette.
# With --image-target, C: is instead an empty 32 MB hard-disk image: a
# partition table written by sfdisk with one FAT16 partition, its file
# system made by mkfs.fat --offset (dosfstools and fdisk are installed
# where they are missing); the installer installs into it, and the script
# shows the installed tree with mdir and checks the file system with
# fsck.fat -n.
# Press Enter through the dialogs; at the end the script names the folders.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
source "$repo/scripts/deps.sh"

image=no
target=folder
case "${1:-}" in
  "") ;;
  --image) image=yes ;;
  --image-target) target=image ;;
  *)
    echo "usage: bash scripts/try.sh [--image | --image-target]" >&2
    exit 2
    ;;
esac

ensure_packages build
if [ $image = yes ]; then install_missing mtools; fi
if [ $target = image ]; then install_missing mtools dosfstools fdisk; fi

# The same build folder as scripts/test.sh, configured the same way, so
# that running one after the other builds nothing twice and the test
# script still finds its tests.
echo "Building kolminst in $repo/build ..."
build_targets "$repo/build" kolminst make_sample

work="$(mktemp -d "${TMPDIR:-/tmp}/kolminst-try.XXXXXX")"
# The sample goes into the folder that is A:, or into the one the image is
# made of.
sample="$work/a"
[ $image = no ] || sample="$work/files"
mkdir -p "$sample" "$work/c"
"$repo/build/make_sample" "$sample"

# Drive C: a folder, or the hard-disk image: 32 MB, one primary FAT16
# partition from sector 2048 (1 MiB) to the end, as partitioning tools lay
# a disk out; mkfs.fat makes the file system in it at that offset.
c="$work/c"
partition=$((2048 * 512))
if [ $target = image ]; then
  c="$work/HD.IMG"
  truncate -s 32M "$c"
  printf 'label: dos\nstart=2048, type=6\n' |
    /usr/sbin/sfdisk -q --no-reread --no-tell-kernel "$c"
  /usr/sbin/mkfs.fat --offset 2048 -F 16 -n KOLMDISK "$c" $(((32 * 1024 * 1024 / 512 - 2048) / 2)) >/dev/null
fi

status=0
if [ $image = yes ]; then
  # mformat and mcopy -m (which keeps the files' stamps) write the image
  # straight into the file; no mount, no root.
  disk="$work/KOLMDAT.IMG"
  mformat -C -i "$disk" -f 1440 -v KOLMDAT ::
  mcopy -m -i "$disk" "$sample"/* ::
  # Started outside every listed folder, the installer starts on A:\.
  (cd "$work" && KOLMINST_DRIVES="A=$disk;C=$c" "$repo/build/kolminst") || status=$?
else
  (cd "$work/a" && KOLMINST_DRIVES="A=$work/a;C=$c" "$repo/build/kolminst") || status=$?
fi
echo
echo "kolminst ended with status $status."
if [ $image = yes ]; then
  echo "Drive A: (an image of the sample distribution) is $disk"
  echo "Look into it with: mdir -i $disk ::"
else
  echo "Drive A: (the sample distribution) is $work/a"
fi
if [ $target = image ]; then
  echo "Drive C: is the FAT16 partition of the hard-disk image $c"
  echo
  # mtools reads the partition at its offset in the image.
  mdir -i "$c@@$partition" -/ ::KOLM-DAT 2>/dev/null || echo "Nothing was installed (the installation was stopped)."
  echo
  volume="$work/volume.img"
  dd if="$c" of="$volume" bs=512 skip=2048 status=none
  /usr/sbin/fsck.fat -n "$volume" && echo "fsck.fat -n finds the file system clean."
  rm -f "$volume"
  echo "Look into it with: mdir -i $c@@$partition -/ ::"
  echo "Remove it all with: rm -rf $work"
  exit 0
fi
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
