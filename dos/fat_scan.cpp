/*
 * Walks a whole volume once to decide whether it may be written, and makes the repairs that have
 * to come first. PrepareForWriting turns down an image cut short, then a Scanner follows the
 * directories and chains from the root, marking clusters in one shared table so that a second
 * claim on a cluster shows up as damage. A volume without damage becomes writable and keeps the
 * scan inside a callback, which BeginWriting runs before the first write. The repairs rely on the
 * scan still matching the FAT, so nothing may change the volume in between.
 */
#include "dos/fat_scan.h"

#include <optional>
#include <utility>

#include "core/failure.h"
#include "core/text.h"
#include "dos/failures.h"

namespace kolm::dos {
namespace {

// A directory still to be read. Except for the root, which has no chain, its clusters were already
// claimed when it was queued.
struct Pending {
  FatDirectory directory;
  std::string path;  // for the reason line, as DOS writes it ("\KOLM\SUB")
};

class Scanner {
 public:
  // Indexed by cluster number itself, hence LastCluster() + 1 places; places 0 and 1 stay unused.
  explicit Scanner(const FatVolume& volume)
      : v_(volume), owned_(std::size_t{volume.geometry.LastCluster()} + 1) {}

  VolumeScan Run() {
    // A work list instead of recursion, so deep nesting does not use up the call stack.
    // Directories that point back at each other cannot keep it going, because a cluster claimed
    // twice is damage.
    std::vector<Pending> work = {{FatDirectory::Root(), ""}};
    while (!work.empty() && scan_.damage.empty()) {
      const Pending pending = std::move(work.back());
      work.pop_back();
      Directory(pending, work);
    }
    // Damage stops the walk early, so owned_ is incomplete here and clusters in use would pass for
    // lost ones.
    if (!scan_.damage.empty()) return std::move(scan_);
    // The value just below the end marks (FF7 or FFF7) flags a bad cluster. No entry reaches it,
    // yet it must not be freed as lost.
    const uint32_t bad = v_.EndMark() - 1;
    for (uint32_t c = 2; c <= v_.geometry.LastCluster(); ++c) {
      const uint32_t value = v_.EntryOf(c);
      if (value != 0 && value != bad && !owned_[c]) scan_.lost.push_back(c);
    }
    return std::move(scan_);
  }

 private:
  void Damage(std::string what) {
    if (scan_.damage.empty()) scan_.damage = std::move(what);
  }

  // The chain from an entry's first cluster, each cluster taken for that
  // entry; nothing (and the damage noted) where it breaks, loops or meets a
  // cluster that another chain has.
  std::optional<std::vector<uint32_t>> Follow(uint32_t first, const std::string& path) {
    std::vector<uint32_t> chain;
    if (!v_.IsCluster(first)) {
      Damage(path + " starts at cluster " + std::to_string(first) +
             ", which the volume does not have");
      return std::nullopt;
    }
    for (uint32_t c = first;;) {
      if (owned_[c]) {
        Damage(path + " reaches cluster " + std::to_string(c) +
               ", which another chain (or its own) reaches too");
        return std::nullopt;
      }
      owned_[c] = true;
      chain.push_back(c);
      const uint32_t next = v_.EntryOf(c);
      // Tested before IsCluster, which end marks fail too: the other way round, a sound chain
      // would count as broken.
      if (next >= v_.EndMark()) return chain;
      if (!v_.IsCluster(next)) {
        Damage(path + "'s chain breaks behind cluster " + std::to_string(c) +
               (next == 0 ? " (a free cluster follows)" : " (no cluster follows)"));
        return std::nullopt;
      }
      c = next;
    }
  }

  void Directory(const Pending& pending, std::vector<Pending>& work) {
    DirectoryRecords records;
    try {
      // An unreadable directory becomes a reason not to write instead of an exception, so the
      // image can still be opened for reading.
      records = v_.ReadDirectory(pending.directory);
    } catch (const Failure&) {
      Damage("the directory " + (pending.path.empty() ? std::string("\\") : pending.path) +
             " cannot be read");
      return;
    }
    const uint64_t clusterBytes = v_.geometry.ClusterBytes();
    for (std::size_t i = 0; i < records.Count() && scan_.damage.empty(); ++i) {
      const char* record = records.Record(i);
      if (static_cast<uint8_t>(record[0]) == kEndOfDirectory) return;
      // The dot records name clusters that this directory and its parent have already claimed;
      // following them would look like a loop.
      if (IsDeletedRecord(record) || IsLongNameRecord(record) || IsDotRecord(record)) continue;
      const FatEntry entry = FatEntryOfRecord(record, records.PlaceOf(i));
      if (entry.Has(kFatVolumeLabel)) continue;
      const std::string path = pending.path + "\\" + Utf8Of(entry.name);
      if (entry.IsDirectory()) {
        if (entry.firstCluster == 0) {
          Damage("the directory " + path + " has no cluster");
          return;
        }
        // Claimed before it is queued: ReadDirectory quietly stops at a loop or break, so only
        // Follow can report one.
        if (!Follow(entry.firstCluster, path)) return;
        work.push_back({FatDirectory::Of(entry), path});
        continue;
      }
      if (entry.firstCluster == 0) {
        if (entry.size != 0)
          Damage(path + " is " + std::to_string(entry.size) + " bytes long but has no cluster");
        continue;
      }
      const std::optional<std::vector<uint32_t>> chain = Follow(entry.firstCluster, path);
      if (!chain) return;
      // Rounded up: 5000 bytes in clusters of 2048 need (5000 + 2047) / 2048 = 3, and an empty
      // file needs 0.
      const uint64_t need = (uint64_t{entry.size} + clusterBytes - 1) / clusterBytes;
      if (chain->size() < need) {
        Damage(path + " is " + std::to_string(entry.size) + " bytes long, its chain holds " +
               std::to_string(chain->size() * clusterBytes));
        return;
      }
      if (chain->size() > need)
        scan_.longChains.push_back({entry.record, static_cast<uint32_t>(need), *chain});
    }
  }

  const FatVolume& v_;
  std::vector<bool> owned_;
  VolumeScan scan_;
};

}  // namespace

VolumeScan ScanVolume(const FatVolume& volume) {
  return Scanner(volume).Run();
}

void TidyVolume(FatVolume& v, const VolumeScan& scan) {
  for (const LongChain& c : scan.longChains) {
    if (c.keep == 0) {
      // An empty file keeps no cluster: its entry lets go of the chain.
      std::string record(kRecordBytes, '\0');
      if (v.ReadUpTo(c.record, record) < record.size()) Fail(Cause::Device, Op::Transfer);
      // The first cluster is stored in two halves; both are cleared so that no part of the old
      // number remains.
      PutLe16At(record.data() + kHighClusterAt, 0);
      PutLe16At(record.data() + kClusterAt, 0);
      v.Write(c.record, record);
    } else {
      // With a chain of 5, 6, 7, 8 and keep 3, cluster 7 gets the end mark and 8 is freed further
      // down.
      v.SetEntry(c.chain[c.keep - 1], v.EndOfChain());
    }
  }
  v.WriteFat();
  // The clusters behind the new ends are freed only once the ends are on
  // the storage; the other way round a chain would run into free clusters.
  if (!scan.longChains.empty()) v.Sync();
  for (const LongChain& c : scan.longChains)
    v.FreeChain(std::vector<uint32_t>(c.chain.begin() + c.keep, c.chain.end()));
  for (const uint32_t cluster : scan.lost) v.SetEntry(cluster, 0);
  v.WriteFat();

  const std::size_t sector = v.geometry.bytesPerSector;
  std::string copy(v.fat.size(), '\0');
  for (uint32_t n = 1; n < v.geometry.fatCount; ++n) {
    const std::size_t got = v.ReadUpTo(v.geometry.fatOffset + n * v.geometry.fatBytes, copy);
    for (std::size_t s = 0; s * sector < v.fat.size(); ++s) {
      const std::size_t at = s * sector;
      // A sector that was not read in full counts as different, since the buffer may still hold
      // the previous copy's bytes there.
      if (got < at + sector || copy.compare(at, sector, v.fat, at, sector) != 0)
        v.WriteFatSectorToCopy(n, s);
    }
  }
}

void PrepareForWriting(FatVolume& v) {
  const FatGeometry& g = v.geometry;
  if (g.volumeBytes > v.size) {
    v.writeRefusal = "the image ends before its volume does (" + std::to_string(v.size) + " of " +
                     std::to_string(g.volumeBytes) + " bytes), so it is not written";
    return;
  }
  const VolumeScan scan = ScanVolume(v);
  if (!scan.damage.empty()) {
    v.writeRefusal =
        "the image is damaged, so it is not written (" + scan.damage + "); check it with fsck.fat";
    return;
  }
  v.writable = true;
  v.reclaimable = static_cast<uint32_t>(scan.lost.size());
  for (const LongChain& c : scan.longChains)
    v.reclaimable += static_cast<uint32_t>(c.chain.size() - c.keep);
  // The scan is captured by value because the callback outlives this function; the volume is
  // handed in when it runs.
  v.tidyBeforeWriting = [scan](FatVolume& volume) { TidyVolume(volume, scan); };
}

}  // namespace kolm::dos
