// A FAT12 or FAT16 image file read as a drive: the volume located (the
// whole file, or a partition of a hard-disk image: partition_table.h), the
// boot sector and the geometry checked when it is opened, directories
// listed and names looked up as DOS does, files read through their cluster
// chains, the free space counted in the image's own FAT. An image opened
// for writing is written through FatWriter (fat_writer.h).
//
// Nothing in the image is trusted. Every offset is checked against the
// geometry, and no read goes past the image's size as it was when it was
// opened; no allocation is larger than the checked geometry allows (the
// FAT, one cluster, one chain). A boot sector or geometry that does not
// check out is an UnusableImage (71, with a reason). In a file, a cluster
// chain that loops or leaves the volume, and a file longer than its chain,
// fail the read that meets them with 57, as does a cluster beyond the end
// of an image that was cut short. A directory whose chain loops or leaves
// the volume ends there; one whose clusters lie beyond the image's end
// fails with 57 where it is read. A directory ends after 65,536 entries,
// the most FAT allows.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "dos/fat_geometry.h"
#include "dos/values.h"

namespace kolm::dos {

// The attribute bits of a directory entry.
enum FatAttribute : uint8_t {
  kFatReadOnly = 0x01,
  kFatHidden = 0x02,
  kFatSystem = 0x04,
  kFatVolumeLabel = 0x08,
  kFatDirectory = 0x10,
  kFatArchive = 0x20,
};

// One entry of a directory as the image stores it.
struct FatEntry {
  // The name as the entry holds it: 8 and 3 characters, blank-padded, in
  // CP437; a first character E5 is given as such (the entry stores it as 05).
  std::array<char, 11> stored{};
  Text name;  // the same as DOS writes it: "KOLM-DAT.EXE", "SPEKTRUM"
  uint8_t attributes = 0;
  uint16_t time = 0;  // FAT time word: hour << 11 | minute << 5 | second / 2
  uint16_t date = 0;  // FAT date word: (year - 1980) << 9 | month << 5 | day
  uint32_t size = 0;  // bytes; 0 for a directory
  uint32_t firstCluster = 0;
  uint64_t record = 0;  // where the entry's 32-byte record lies in the volume

  bool Has(uint8_t attribute) const { return (attributes & attribute) != 0; }
  bool IsDirectory() const { return Has(kFatDirectory); }
};

// A directory of the image: the root, or a subdirectory by its first cluster.
struct FatDirectory {
  bool root = true;
  uint32_t firstCluster = 0;

  static FatDirectory Root() { return {}; }
  static FatDirectory Of(const FatEntry& entry) { return {false, entry.firstCluster}; }
  bool operator==(const FatDirectory&) const = default;
};

struct FatVolume;
class FatFile;
class FatWriter;

// How an image file is opened.
struct ImageOpening {
  // 1 to 4: the partition of a hard-disk image; 0: the volume at the
  // image's start, or else its first FAT12 or FAT16 partition.
  int partition = 0;
  // Whether it is to be written. It then is where the descriptor is open
  // for reading and writing, the volume lies whole in the file, and a walk
  // of the whole volume finds nothing that a write could make worse (a
  // chain that loops, breaks or is shared, a length beyond its chain, a
  // directory that cannot be read); what an interrupted writer leaves (lost
  // clusters, FAT copies that differ, chains ahead of their lengths) is
  // repaired before the first write. Otherwise WriteRefusal() says why not.
  bool writable = false;
};

class FatImage {
 public:
  // Locates the volume and checks its boot sector, its geometry and its
  // first FAT in the image open on `fd` (a regular file). The descriptor
  // stays the caller's: the image keeps a duplicate of its own, so the image
  // is read and written through this one open file and is never opened
  // again by name. An image to be written is first held under exclusive
  // locks (image_lock.h). Throws UnusableImage, and UnusablePartition where
  // the partition named cannot be read.
  explicit FatImage(int fd, const ImageOpening& opening = {});

  const FatGeometry& geometry() const;
  // Where the volume lies in the image file.
  uint64_t VolumeOffset() const;
  int Partition() const;  // 1 to 4, or 0 for the whole file

  // Whether the image may be written, and why not (one line; empty where
  // writing was not asked for or is allowed).
  bool Writable() const;
  const std::string& WriteRefusal() const;

  // The entries of a directory that DOS lists, in the directory's order:
  // files and subdirectories with a valid DOS name that are neither hidden
  // nor system. Deleted entries, long-name entries, the volume label, "."
  // and ".." never appear. Fails with 57 where a cluster of the directory
  // lies beyond the image's end.
  std::vector<FatEntry> List(const FatDirectory& directory) const;

  // The first entry of a directory whose name is `name` when both are
  // upper-cased as DOS does, hidden and system entries included (DOS opens
  // them by name); nothing for a name that is not a DOS name (no wildcards,
  // not "." or ".."). Fails as List does, but only where the search reaches.
  std::optional<FatEntry> Find(const FatDirectory& directory, std::string_view name) const;

  // The volume label of the root directory, trailing blanks removed (up to
  // 11 characters, blanks inside kept); nothing when the root has none.
  std::optional<Text> VolumeLabel() const;

  // A reader of the file an entry names.
  FatFile OpenFile(const FatEntry& entry) const;

  // The free space of the image's FAT as the DOS triple (free clusters,
  // sectors per cluster, bytes per sector), and in bytes: every data cluster
  // and the free ones. An image to be written counts the clusters that its
  // repairs before the first write will free (the leftovers of a cut) as
  // free already, so that an installation cut off is not refused for want
  // of the space it took itself.
  FreeSpace GetFreeSpace() const;
  uint64_t TotalBytes() const;
  uint64_t FreeBytes() const;

 private:
  friend class FatWriter;
  std::shared_ptr<FatVolume> volume_;
  int partition_ = 0;
};

// The contents of one file of an image. It keeps the image open and
// remembers the part of the cluster chain it has followed, so reading a file
// from start to end follows its chain once.
class FatFile {
 public:
  uint32_t size() const { return size_; }

  // Reads up to out.size() bytes at `offset` and returns how many it read:
  // fewer only at the end of the file (none at or past it) or where the
  // bytes behind would meet damage (a chain that loops, leaves the volume or
  // ends before the file does, or the end of an image cut short). A read
  // that starts at damage fails with 57.
  std::size_t Read(uint64_t offset, std::span<char> out);

 private:
  friend class FatImage;
  FatFile(std::shared_ptr<const FatVolume> volume, const FatEntry& entry);
  // The cluster of the chain's index-th place, or nothing where the chain
  // cannot be followed that far.
  std::optional<uint32_t> ClusterAt(std::size_t index);

  std::shared_ptr<const FatVolume> volume_;
  uint32_t size_ = 0;
  uint32_t first_ = 0;
  std::vector<uint32_t> chain_;  // the clusters followed so far, in order
  std::vector<bool> seen_;       // by cluster number: already in chain_
  bool chainEnds_ = false;       // chain_ is all that can be followed
};

}  // namespace kolm::dos
