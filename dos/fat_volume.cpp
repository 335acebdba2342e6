/*
 * Turns the bytes of one FAT volume into records, entries and chains, and carries changes back.
 * Offsets count from the volume's start, and base is added only where the host is called. Chains
 * are followed in the FAT held in memory, while directory and file bytes come through ReadUpTo. To
 * write, BeginWriting comes first; SetEntry then changes the FAT in memory and notes the bytes
 * touched, and WriteFat takes them to each copy. A failed write or sync is remembered, and later
 * ones throw it again.
 */
#include "dos/fat_volume.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/failure.h"
#include "dos/failures.h"
#include "dos/image_writes.h"

namespace kolm::dos {
namespace {

constexpr uint8_t kLongNameAttributes = 0x0F;  // read-only, hidden, system, label

}  // namespace

FatEntry FatEntryOfRecord(const char* record, uint64_t at) {
  FatEntry e;
  e.record = at;
  std::copy(record, record + 11, e.stored.begin());
  // A first byte E5 would mark the record as deleted, so such a name is stored with 05 and turned
  // back here. Deletion therefore has to be tested on the raw record, not on the finished entry.
  if (static_cast<uint8_t>(e.stored[0]) == kStandInForE5)
    e.stored[0] = static_cast<char>(kDeletedRecord);
  const std::string_view stored(e.stored.data(), e.stored.size());
  // Ends the base at its last non-blank place. When all eight are blank, npos + 1 wraps to 0 and
  // the base is empty.
  const std::string_view base = stored.substr(0, stored.find_last_not_of(' ', 7) + 1);
  // For KOLM-DAT.EXE the last non-blank is at place 10, which gives an extension of 10 - 7 = 3
  // characters. A last place below 8 means no extension, and then no dot either.
  const std::size_t extEnd = stored.find_last_not_of(' ');
  e.name = Text(base);
  if (extEnd != std::string_view::npos && extEnd >= 8)
    e.name += '.' + Text(stored.substr(8, extEnd - 7));
  e.attributes = static_cast<uint8_t>(record[kAttributesAt]);
  e.time = static_cast<uint16_t>(Le16At(record + kTimeAt));
  e.date = static_cast<uint16_t>(Le16At(record + kDateAt));
  // The low 16 bits are enough: the last cluster of a FAT16 volume is at most 65525.
  e.firstCluster = Le16At(record + kClusterAt);
  e.size = Le32At(record + kSizeAt);
  return e;
}

bool IsDeletedRecord(const char* record) {
  return static_cast<uint8_t>(record[0]) == kDeletedRecord;
}

bool IsLongNameRecord(const char* record) {
  // The mask leaves out the top two bits. A record with the directory or archive bit set as well
  // does not match.
  return (static_cast<uint8_t>(record[kAttributesAt]) & 0x3F) == kLongNameAttributes;
}

bool IsDotRecord(const char* record) {
  const std::string_view name(record, 11);
  return name == ".          " || name == "..         ";
}

// The records are contiguous in memory but their clusters need not be in the volume. With clusters
// of 2048 bytes, record 70 starts at byte 2240, which is 192 bytes into the chain's second
// cluster.
uint64_t DirectoryRecords::PlaceOf(std::size_t index) const {
  const uint64_t at = uint64_t{index} * kRecordBytes;
  if (clusters.empty()) return rootOffset + at;
  return geometry->ClusterOffset(clusters[at / clusterBytes]) + at % clusterBytes;
}

// The volume owns its descriptor, which is why it cannot be copied: a copy would close the same
// descriptor twice.
FatVolume::~FatVolume() {
  if (fd >= 0) ::close(fd);
}

std::size_t FatVolume::ReadUpTo(uint64_t offset, std::span<char> out) const {
  if (offset >= size) return 0;
  // The check above keeps size - offset from wrapping below zero.
  const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(out.size(), size - offset));
  std::size_t done = 0;
  while (done < want) {
    const ssize_t got =
        ::pread(fd, out.data() + done, want - done, static_cast<off_t>(base + offset + done));
    // A signal that arrived before any byte was read is no device error; the same read is tried
    // again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) Fail(Cause::Device, Op::Transfer);
    if (got == 0) break;  // the file shrank since it was opened
    done += static_cast<std::size_t>(got);
  }
  return done;
}

// Does not check its argument: the cluster must not exceed LastCluster(), or the read leaves the
// table.
uint32_t FatVolume::EntryOf(uint32_t cluster) const {
  if (geometry.kind == FatKind::Fat16) return Le16At(fat.data() + std::size_t{cluster} * 2);
  // Entries of 12 bits share bytes. Cluster 4 starts at byte 6 and takes the low 12 bits of the
  // pair; cluster 5 starts at byte 7 and takes the high 12.
  const uint32_t pair = Le16At(fat.data() + std::size_t{cluster} * 3 / 2);
  return cluster % 2 == 0 ? pair & 0xFFF : pair >> 4;
}

// Gives the same answer for a proper end and for a break; a caller that must tell them apart looks
// at EntryOf, as the scan does.
std::optional<uint32_t> FatVolume::NextCluster(uint32_t cluster) const {
  const uint32_t value = EntryOf(cluster);
  if (!IsCluster(value)) return std::nullopt;
  return value;
}

void FatVolume::ForEachRecord(
    const FatDirectory& directory,
    const std::function<bool(const char* record, uint64_t at)>& visit) const {
  const FatGeometry& g = geometry;
  std::size_t records = 0;
  // Visits the records of one block; false once the directory has ended.
  std::string block;
  // The block is reused, so the record pointer given to visit is good only during that call.
  auto visitBlock = [&](uint64_t offset, std::size_t bytes) {
    block.resize(bytes);
    if (ReadUpTo(offset, block) < bytes) Fail(Cause::Device, Op::Listing);
    for (std::size_t at = 0; at + kRecordBytes <= bytes; at += kRecordBytes) {
      // Counts across blocks: 65,536 records are visited, and the next one ends the walk.
      if (records++ == kMostRecords) return false;
      if (static_cast<uint8_t>(block[at]) == kEndOfDirectory) return false;
      if (!visit(block.data() + at, offset + at)) return false;
    }
    return true;
  };
  if (directory.root) {
    const uint64_t rootBytes = uint64_t{g.rootEntries} * kRecordBytes;
    // Goes sector by sector, so a search that finds its entry early does not read the whole root.
    for (uint64_t at = 0; at < rootBytes; at += g.bytesPerSector) {
      const auto bytes =
          static_cast<std::size_t>(std::min<uint64_t>(g.bytesPerSector, rootBytes - at));
      if (!visitBlock(g.rootOffset + at, bytes)) return;
    }
    return;
  }
  std::vector<bool> visited(std::size_t{g.LastCluster()} + 1);
  std::optional<uint32_t> cluster;
  if (IsCluster(directory.firstCluster)) cluster = directory.firstCluster;
  // A cluster met a second time ends the walk, so a looping chain cannot repeat records.
  for (; cluster && !visited[*cluster]; cluster = NextCluster(*cluster)) {
    visited[*cluster] = true;
    if (!visitBlock(g.ClusterOffset(*cluster), g.ClusterBytes())) return;
  }
}

DirectoryRecords FatVolume::ReadDirectory(const FatDirectory& directory) const {
  const FatGeometry& g = geometry;
  DirectoryRecords records;
  records.geometry = &geometry;
  records.clusterBytes = g.ClusterBytes();
  if (directory.root) {
    records.rootOffset = g.rootOffset;
    records.bytes.resize(std::size_t{g.rootEntries} * kRecordBytes);
    if (ReadUpTo(g.rootOffset, records.bytes) < records.bytes.size())
      Fail(Cause::Device, Op::Listing);
    return records;
  }
  // Rounded up to whole clusters: 65,536 records of 32 bytes are 2,097,152 bytes, or 1024 clusters
  // of 2048.
  const std::size_t most = (kMostRecords * kRecordBytes + g.ClusterBytes() - 1) / g.ClusterBytes();
  records.clusters = ChainFrom(directory.firstCluster, most);
  records.bytes.resize(records.clusters.size() * std::size_t{g.ClusterBytes()});
  for (std::size_t i = 0; i < records.clusters.size(); ++i) {
    const std::span<char> block(records.bytes.data() + i * g.ClusterBytes(), g.ClusterBytes());
    if (ReadUpTo(g.ClusterOffset(records.clusters[i]), block) < block.size())
      Fail(Cause::Device, Op::Listing);
  }
  records.bytes.resize(std::min(records.bytes.size(), kMostRecords * kRecordBytes));
  return records;
}

std::size_t FatVolume::ReadChain(
    uint32_t size, const std::function<std::optional<uint32_t>(std::size_t)>& clusterAt,
    uint64_t offset, std::span<char> out) const {
  if (offset >= size || out.empty()) return 0;
  const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(out.size(), size - offset));
  const uint64_t clusterBytes = geometry.ClusterBytes();
  std::size_t done = 0;
  while (done < want) {
    const uint64_t at = offset + done;
    const std::size_t index = static_cast<std::size_t>(at / clusterBytes);
    const uint64_t within = at % clusterBytes;
    const std::optional<uint32_t> cluster = clusterAt(index);
    // Bytes gathered before the damage are still returned; the caller's next read then starts at
    // the damage and fails.
    if (!cluster) break;
    // One host read for the clusters that lie one behind the other.
    uint64_t run = 1;
    // Extends the run while more bytes are wanted and the next cluster of the chain also follows
    // on the disk. Reading 5000 bytes from offset 100 over clusters 10, 11 and 12 of 2048 bytes
    // gives a run of 3, and so a single read.
    while (run * clusterBytes - within < want - done) {
      const std::optional<uint32_t> next = clusterAt(index + run);
      if (!next || *next != *cluster + run) break;
      ++run;
    }
    const auto piece =
        static_cast<std::size_t>(std::min<uint64_t>(want - done, run * clusterBytes - within));
    const std::size_t got =
        ReadUpTo(geometry.ClusterOffset(*cluster) + within, out.subspan(done, piece));
    done += got;
    if (got < piece) break;
  }
  // Requests with nothing to read returned at the top, so zero bytes here can only mean damage or
  // a shortened image.
  if (done == 0) Fail(Cause::Device, Op::Transfer);
  return done;
}

void FatVolume::BeginWriting() {
  if (!writable) Fail(Cause::WriteProtected, Op::Directory);
  if (failure != 0) throw Failure(failure);
  if (tidyBeforeWriting) {
    // Taken out of the member before it runs, so the repairs are started only once.
    const auto tidy = std::move(tidyBeforeWriting);
    tidyBeforeWriting = nullptr;
    // Cleared before the repairs, because SetEntry adds each freed cluster to freeClusters; left
    // standing, those clusters would be told twice.
    reclaimable = 0;
    tidy(*this);
  }
}

void FatVolume::Write(uint64_t offset, std::string_view bytes) {
  if (failure != 0) throw Failure(failure);
  // Never past the volume: a fault of the writer, stopped before the host.
  if (offset > size || bytes.size() > size - offset) failure = kDeviceIoError;
  try {
    if (failure == 0) WriteImage(fd, base + offset, bytes);
  } catch (const Failure& failed) {
    // Only the number is kept, so that later calls can throw the same failure without touching the
    // image.
    failure = failed.number();
  }
  if (failure != 0) throw Failure(failure);
}

void FatVolume::Sync() {
  if (failure != 0) throw Failure(failure);
  try {
    SyncImage(fd);
  } catch (const Failure& failed) {
    // A failed flush blocks later writes too, since their order relies on the earlier ones being
    // on the storage.
    failure = failed.number();
    throw;
  }
}

void FatVolume::SetEntry(uint32_t cluster, uint32_t value) {
  // Read before the change, to tell whether the cluster passes between free and used. Replacing
  // one nonzero value by another leaves the count alone.
  const uint32_t before = EntryOf(cluster);
  std::size_t at = 0;
  if (geometry.kind == FatKind::Fat16) {
    at = std::size_t{cluster} * 2;
    PutLe16At(fat.data() + at, value);
  } else {
    at = std::size_t{cluster} * 3 / 2;
    // The pair also holds four bits of a neighbouring entry, which are kept. The value must fit in
    // 12 bits, or it would spill into them.
    const uint32_t pair = Le16At(fat.data() + at);
    PutLe16At(fat.data() + at,
              cluster % 2 == 0 ? (pair & 0xF000) | value : (pair & 0x000F) | value << 4);
  }
  if (before == 0 && value != 0) --freeClusters;
  if (before != 0 && value == 0) ++freeClusters;
  // Equal bounds mean nothing has changed yet. Later changes widen one single span, which may also
  // take in untouched bytes between them.
  if (dirtyBegin_ == dirtyEnd_) {
    dirtyBegin_ = at;
    dirtyEnd_ = at + 2;
  } else {
    dirtyBegin_ = std::min(dirtyBegin_, at);
    dirtyEnd_ = std::max(dirtyEnd_, at + 2);
  }
}

void FatVolume::WriteFat() {
  if (dirtyBegin_ == dirtyEnd_) return;
  const std::size_t sector = geometry.bytesPerSector;
  // Widened to whole sectors: with sectors of 512 bytes, changed bytes 700 to 1030 become 512 to
  // 1536.
  const std::size_t begin = dirtyBegin_ / sector * sector;
  const std::size_t end = std::min(fat.size(), (dirtyEnd_ + sector - 1) / sector * sector);
  dirtyBegin_ = dirtyEnd_ = 0;
  const std::string_view bytes = std::string_view(fat).substr(begin, end - begin);
  for (uint32_t copy = 0; copy < geometry.fatCount; ++copy)
    Write(geometry.fatOffset + copy * geometry.fatBytes + begin, bytes);
}

void FatVolume::WriteFatSectorToCopy(uint32_t copy, std::size_t sector) {
  const std::size_t bytes = geometry.bytesPerSector;
  Write(geometry.fatOffset + copy * geometry.fatBytes + sector * bytes,
        std::string_view(fat).substr(sector * bytes, bytes));
}

std::vector<uint32_t> FatVolume::FindFree(uint32_t n) const {
  std::vector<uint32_t> found;
  const uint32_t clusters = geometry.clusterCount;
  // A starting point outside the volume falls back to cluster 2, the first that holds data.
  const uint32_t start = IsCluster(nextFree) ? nextFree : 2;
  for (uint32_t i = 0; i < clusters && found.size() < n; ++i) {
    // Wraps past the last cluster: with 100 clusters (2 to 101) and a start at 100, the order is
    // 100, 101, 2, 3 and so on.
    const uint32_t cluster = 2 + (start - 2 + i) % clusters;
    if (EntryOf(cluster) == 0) found.push_back(cluster);
  }
  // Fewer than n clusters mean that the volume has no more free ones, so the caller has to compare
  // the count.
  return found;
}

// Works from the list, not from the FAT's links, so the chain must be collected before its entries
// are cleared.
void FatVolume::FreeChain(const std::vector<uint32_t>& chain) {
  for (const uint32_t cluster : chain) SetEntry(cluster, 0);
}

// Empty when first is no cluster. A chain cut off by a loop, a break or the limit looks like a
// complete one to the caller.
std::vector<uint32_t> FatVolume::ChainFrom(uint32_t first, std::size_t most) const {
  std::vector<uint32_t> chain;
  std::vector<bool> met(std::size_t{geometry.LastCluster()} + 1);
  std::optional<uint32_t> cluster;
  if (IsCluster(first)) cluster = first;
  for (; cluster && !met[*cluster] && chain.size() < most; cluster = NextCluster(*cluster)) {
    met[*cluster] = true;
    chain.push_back(*cluster);
  }
  return chain;
}

}  // namespace kolm::dos
