// Writing a FAT12 or FAT16 image as DOS writes a disk: files created,
// truncated, written and closed with a stamp and the archive attribute,
// files deleted, directories made and removed; 8.3 names upper-cased, both
// (every) copies of the FAT updated alike, a subdirectory grown by a zeroed
// cluster when it is full, a full root directory refused as DOS refuses it
// (access denied, 75), a full disk as a write that fails (57) after writing
// what fits.
//
// The image is consistent after every single write, so that a cut anywhere
// (a kill, a power loss) leaves no worse than clusters in use by no entry,
// FAT copies that differ with the first intact, or a chain ahead of its
// length; never an entry that reaches a free or foreign cluster, a chain
// of two files, a length beyond its chain or a damaged directory. The rules:
// - Clusters are allocated in the FATs (first copy first) before any data
//   goes into them, and stay detached from their file until its close,
//   when they are joined to it: then its entry is written with the first
//   cluster and the length together, or, for a file that had clusters
//   already, the old last cluster is linked to the new ones first.
// - Data goes into clusters before the entry that reaches it is written.
// - A directory entry lets go of a chain (delete, truncation, removal)
//   before the chain is freed.
// - A subdirectory's new cluster is zeroed before it is linked.
// All writes reach the image through one call (image_writes.h). Where the
// order must also hold on a power loss, the writes before are flushed
// (fdatasync) first: before an entry is written that reaches new clusters or
// more bytes (and before the link that joins new clusters to an old chain),
// before a chain is freed that an entry let go of, and before a zeroed
// cluster is linked to a subdirectory. That is one flush per file written
// (two where it grew an old chain), one per truncation, deletion or removal
// of something with clusters, one or two per directory made: an installation
// of the sample (package, directories, spectra, batch file) makes 114 writes
// and 20 flushes, which on a local disk take about as long as the rest.
//
// Nothing written trusts the image more than the reader does: entries are
// read again from the image before they are changed, and chains are
// followed with the reader's guards. A write the host refuses stops all
// writing to the image (every later write fails alike), so a damaged image
// is never made worse.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "dos/fat_image.h"

namespace kolm::dos {

// The FAT time and date words a new or written entry gets.
struct FatStamp {
  uint16_t time = 0;  // hour << 11 | minute << 5 | second / 2
  uint16_t date = 0;  // (year - 1980) << 9 | month << 5 | day
};

// The stamp of the present moment, as the drive's clock gives it.
using FatClock = std::function<FatStamp()>;

// A file of the image open for writing (and for reading). The entry in its
// directory is brought up to date at Close, or when the handle goes without
// one; between, its new clusters are detached.
class FatWriteFile {
 public:
  ~FatWriteFile();
  FatWriteFile(const FatWriteFile&) = delete;
  FatWriteFile& operator=(const FatWriteFile&) = delete;

  uint32_t size() const { return size_; }
  // Reads up to out.size() bytes at `offset`; fewer only at the end.
  std::size_t Read(uint64_t offset, std::span<char> out);
  // Writes the bytes at `offset` (at most size()). Where the disk is full,
  // writes what fits into the clusters left and fails with 57; so does a
  // write past the most bytes a FAT file holds (4 GiB less one).
  void Write(uint64_t offset, std::string_view bytes);
  // The stamp the entry gets at the close, in place of the time of the
  // last write.
  void SetStamp(const FatStamp& stamp) { stamp_ = stamp; }
  // Joins the new clusters to the file and writes its entry: the length,
  // the stamp (the one set, else the present one where the file was
  // written) and, where it was written, the archive attribute. Nothing is
  // written for a file that was neither written nor given a stamp. Later
  // calls do nothing.
  void Close();

 private:
  friend class FatWriter;
  FatWriteFile(std::shared_ptr<FatVolume> volume, FatClock clock, uint64_t record,
               std::vector<uint32_t> chain, uint32_t size);

  std::shared_ptr<FatVolume> volume_;
  FatClock clock_;
  uint64_t record_;
  // The file's clusters in order: the first `attached_` the entry reaches,
  // the rest allocated since and detached until the close.
  std::vector<uint32_t> clusters_;
  std::size_t attached_;
  uint32_t size_;
  uint32_t entrySize_;  // the length the entry holds
  std::optional<FatStamp> stamp_;
  bool written_ = false;
  bool closed_ = false;
};

class FatWriter {
 public:
  // The writer of an image; every operation fails with 70 (write-protected)
  // where the image may not be written (FatImage::Writable). `clock` gives
  // the stamps of new and written entries.
  FatWriter(const FatImage& image, FatClock clock);

  // An entry is given with the directory that holds it, as the image's walk
  // found them (FatImage::Find, List); both are read again from the image
  // before anything changes, and an entry that is no longer there (or never
  // was) fails with 76 (75 where a file is opened). A name is a DOS name
  // (IsDosName; 76, or 64 where a file is created), stored upper-cased; the
  // name of a device or of an existing entry is refused with 75. A new
  // entry takes the directory's first free record (a deleted one, or the
  // end mark).

  // Makes a directory with its "." and ".." entries in a zeroed cluster.
  // 75 where the parent has no room for the entry (a full root; a full disk
  // that leaves a subdirectory no cluster to grow by) or the disk no
  // cluster for the directory. Returns its entry.
  FatEntry MakeDirectory(const FatDirectory& parent, std::string_view name);
  // Removes an empty directory (nothing but "." and ".." in it, and deleted
  // entries); 75 for one that is not empty or is read-only.
  void RemoveDirectory(const FatDirectory& parent, const FatEntry& directory);
  // Deletes a file; 75 for a read-only file, a directory and a file open
  // for writing; 76 for a hidden or system file, which DOS's search for the
  // file to delete does not find. Long-name parts before its entry are
  // deleted with it.
  void DeleteFile(const FatDirectory& parent, const FatEntry& file);

  // A new, empty file in the directory, with the archive attribute and the
  // present stamp. 75 where the parent has no room for it.
  std::unique_ptr<FatWriteFile> CreateFile(const FatDirectory& parent, std::string_view name);
  // An existing file, opened for writing; cut to length 0 first where
  // `truncate` (its entry then gets the present stamp and the archive
  // attribute at once, as DOS creates over a file). 75 for a read-only file,
  // a directory and a file open for writing already, and where `truncate`
  // for a hidden or system file, over which DOS creates nothing.
  std::unique_ptr<FatWriteFile> OpenFile(const FatDirectory& parent, const FatEntry& file,
                                         bool truncate);
  // Gives a file's entry a stamp (a file open for reading gets it so at its
  // close).
  void SetStamp(const FatDirectory& parent, const FatEntry& file, const FatStamp& stamp);

 private:
  std::shared_ptr<FatVolume> volume_;
  FatImage image_;
  FatClock clock_;
};

}  // namespace kolm::dos
