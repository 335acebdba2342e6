// What the reader and the writer of one FAT image share: the image's own
// descriptor, where the volume lies in the file, the checked geometry, the
// first FAT as it stands, and the state of writing. Private to the FAT code
// (fat_image, fat_writer, fat_scan); the rest of the layer sees FatImage and
// FatWriter.
//
// Offsets here are offsets in the volume (0 is its boot sector); the volume
// adds where it starts in the image file, so a partition of a hard-disk
// image is read and written as a diskette image is. No read goes past the
// volume's bytes in the file as they were when it was opened, and no write
// goes past them at all.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dos/disk_bytes.h"
#include "dos/fat_geometry.h"
#include "dos/fat_image.h"

namespace kolm::dos {

// Where the fields of a record lie, after its 11 name bytes.
constexpr std::size_t kAttributesAt = 11;
constexpr std::size_t kHighClusterAt = 20;
constexpr std::size_t kTimeAt = 22;
constexpr std::size_t kDateAt = 24;
constexpr std::size_t kClusterAt = 26;
constexpr std::size_t kSizeAt = 28;
// The most records a directory of FAT holds.
constexpr std::size_t kMostRecords = 65536;
// The first byte of a record: the end of the directory, a deleted entry, and
// the stand-in for a name that starts with E5.
constexpr uint8_t kEndOfDirectory = 0x00;
constexpr uint8_t kDeletedRecord = 0xE5;
constexpr uint8_t kStandInForE5 = 0x05;

// The entry a 32-byte record at `at` in the volume describes.
FatEntry FatEntryOfRecord(const char* record, uint64_t at);
bool IsDeletedRecord(const char* record);
// A part of a long name (attributes read-only, hidden, system and label).
bool IsLongNameRecord(const char* record);
// The record of "." or "..", which name the directory itself and its parent.
bool IsDotRecord(const char* record);

// Every record of a directory, past its end mark, as one block of bytes,
// and where each lies in the volume.
struct DirectoryRecords {
  std::string bytes;               // kRecordBytes per record, in order
  std::vector<uint32_t> clusters;  // a subdirectory's chain; empty for the root
  uint64_t rootOffset = 0;         // the root: where its area starts
  uint32_t clusterBytes = 0;
  const FatGeometry* geometry = nullptr;

  std::size_t Count() const { return bytes.size() / kRecordBytes; }
  const char* Record(std::size_t index) const { return bytes.data() + index * kRecordBytes; }
  // Where record `index` lies in the volume.
  uint64_t PlaceOf(std::size_t index) const;
};

struct FatVolume {
  FatVolume() = default;
  FatVolume(const FatVolume&) = delete;
  FatVolume& operator=(const FatVolume&) = delete;
  ~FatVolume();

  int fd = -1;
  uint64_t base = 0;  // where the volume starts in the image file
  uint64_t size = 0;  // the volume's bytes in the file when it was opened
  FatGeometry geometry;
  // The first FAT: the whole sectors that hold the entries of clusters 0 to
  // LastCluster(). The writer changes it here first, then in the image.
  std::string fat;
  uint32_t freeClusters = 0;

  // --- Reading ---

  // Reads up to out.size() bytes at `offset`, fewer where the volume's bytes
  // in the file end; a host error fails with 57.
  std::size_t ReadUpTo(uint64_t offset, std::span<char> out) const;

  uint32_t EntryOf(uint32_t cluster) const;
  bool IsCluster(uint32_t value) const { return value >= 2 && value <= geometry.LastCluster(); }
  // The value at and above which a FAT entry ends its chain, and the one
  // the writer puts there.
  uint32_t EndMark() const { return geometry.kind == FatKind::Fat12 ? 0xFF8 : 0xFFF8; }
  uint32_t EndOfChain() const { return geometry.kind == FatKind::Fat12 ? 0xFFF : 0xFFFF; }

  // The cluster that follows one (2 to LastCluster()) in its chain, or
  // nothing where the chain ends: at its end mark, and where it breaks (a
  // free or bad cluster, a reserved value, a value past the last cluster).
  std::optional<uint32_t> NextCluster(uint32_t cluster) const;

  // Calls `visit` with each 32-byte entry of a directory and its offset, in
  // order, up to its end mark, until `visit` returns false. The root is the
  // fixed area behind the FATs; a subdirectory is read cluster by cluster
  // along its chain, which ends where it loops or leaves the volume.
  void ForEachRecord(const FatDirectory& directory,
                     const std::function<bool(const char* record, uint64_t at)>& visit) const;

  // Every record of a directory, its end mark and what lies behind it
  // included (kMostRecords at most); the chain of a subdirectory ends where
  // it loops or leaves the volume. Fails with 57 where it cannot be read.
  DirectoryRecords ReadDirectory(const FatDirectory& directory) const;

  // Reads along a chain: up to out.size() bytes at `offset` of a file of
  // `size` bytes whose index-th cluster `clusterAt` gives (nothing where the
  // chain cannot be followed). Fewer bytes where the file ends or the bytes
  // behind would meet damage; a read that starts at damage fails with 57.
  std::size_t ReadChain(uint32_t size,
                        const std::function<std::optional<uint32_t>(std::size_t)>& clusterAt,
                        uint64_t offset, std::span<char> out) const;

  // --- Writing ---

  bool writable = false;     // opened for writing, and found fit for it
  std::string writeRefusal;  // why not, when writing was asked for
  // The repairs of what an interrupted writer leaves, made before the first
  // write (fat_scan.h); nothing once made.
  std::function<void(FatVolume&)> tidyBeforeWriting;
  // The clusters those repairs free (lost ones, and those past the length
  // of a chain ahead of it): free space already, as far as the free space
  // the volume tells is concerned, since no write comes before them.
  uint32_t reclaimable = 0;
  // The free clusters the volume tells: those free now and those due to be.
  uint32_t FreeToTell() const { return freeClusters + reclaimable; }
  uint32_t nextFree = 2;              // where the search for a free cluster starts
  std::set<uint64_t> openForWriting;  // the records of the files open for writing
  int failure = 0;                    // the failure of a write; no write follows it

  // Throws 70 unless the volume may be written, the failure of an earlier
  // write where one failed, and makes the repairs due before the first write.
  void BeginWriting();

  // Writes bytes at `offset` through the image's one write call; a failure
  // sticks, so that nothing is written after it.
  void Write(uint64_t offset, std::string_view bytes);
  // Makes every write before it reach the storage before any after it.
  void Sync();

  // Sets the entry of a cluster in the first FAT in memory; WriteFat takes
  // it to the image.
  void SetEntry(uint32_t cluster, uint32_t value);
  // Writes the sectors of the first FAT that SetEntry changed, then the same
  // sectors of every other copy, one copy after the other.
  void WriteFat();
  // Writes a sector of the first FAT (as in memory) into copy `copy`.
  void WriteFatSectorToCopy(uint32_t copy, std::size_t sector);

  // Up to n free clusters, in the order they are to be used: from where the
  // last search ended, round the volume once. Changes nothing.
  std::vector<uint32_t> FindFree(uint32_t n) const;
  // Frees a chain's clusters in memory (WriteFat takes it to the image).
  void FreeChain(const std::vector<uint32_t>& chain);
  // The clusters of a chain from `first`, in order, up to its end mark or
  // the first cluster met twice or that is no cluster: at most `most`.
  std::vector<uint32_t> ChainFrom(uint32_t first, std::size_t most) const;

 private:
  std::size_t dirtyBegin_ = 0;  // the bytes of `fat` changed since the last WriteFat
  std::size_t dirtyEnd_ = 0;
};

}  // namespace kolm::dos
