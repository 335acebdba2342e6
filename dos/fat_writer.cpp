#include "dos/fat_writer.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "core/failure.h"
#include "core/text.h"
#include "dos/failures.h"
#include "dos/fat_volume.h"
#include "dos/names.h"

namespace kolm::dos {
namespace {

constexpr uint64_t kMostFileBytes = 0xFFFFFFFF;

// The 11 bytes a record stores for a DOS name: upper-cased, the name and
// the extension blank-padded to 8 and 3, a first character E5 as 05.
std::array<char, 11> StoredNameOf(std::string_view name) {
  const Text upper = DosUpper(name);
  std::array<char, 11> stored;
  stored.fill(' ');
  const std::size_t dot = upper.find('.');
  const std::string_view base = std::string_view(upper).substr(0, dot);
  std::copy(base.begin(), base.end(), stored.begin());
  if (dot != Text::npos) {
    const std::string_view ext = std::string_view(upper).substr(dot + 1);
    std::copy(ext.begin(), ext.end(), stored.begin() + 8);
  }
  if (static_cast<uint8_t>(stored[0]) == kDeletedRecord)
    stored[0] = static_cast<char>(kStandInForE5);
  return stored;
}

std::string NewRecord(const std::array<char, 11>& stored, uint8_t attributes, const FatStamp& stamp,
                      uint32_t cluster) {
  std::string record(kRecordBytes, '\0');
  std::copy(stored.begin(), stored.end(), record.begin());
  record[kAttributesAt] = static_cast<char>(attributes);
  PutLe16At(record.data() + kTimeAt, stamp.time);
  PutLe16At(record.data() + kDateAt, stamp.date);
  PutLe16At(record.data() + kClusterAt, cluster);
  return record;
}

void PutStamp(std::string& record, const FatStamp& stamp) {
  PutLe16At(record.data() + kTimeAt, stamp.time);
  PutLe16At(record.data() + kDateAt, stamp.date);
}

// The checksum of a short name that each of its long-name parts carries.
uint8_t LongNameChecksum(const char* stored) {
  uint8_t sum = 0;
  for (int i = 0; i < 11; ++i)
    sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + static_cast<uint8_t>(stored[i]));
  return sum;
}

// A name for a new entry: a DOS name that names no device.
void CheckNewName(std::string_view name, Op op) {
  if (!IsDosName(name)) Fail(Cause::Malformed, op);
  if (IsDeviceName(name)) Fail(Cause::Denied, op);
}

// An entry found again among the records of its directory.
struct Located {
  DirectoryRecords records;
  std::size_t index = 0;
  const char* Record() const { return records.Record(index); }
  uint64_t Place() const { return records.PlaceOf(index); }
};

Located Locate(const FatVolume& v, const FatDirectory& parent, const FatEntry& entry, Op op) {
  const Cause missing = op == Op::Open ? Cause::NotFound : Cause::PathNotFound;
  Located found{v.ReadDirectory(parent), 0};
  for (std::size_t i = 0; i < found.records.Count(); ++i) {
    const char* record = found.records.Record(i);
    if (static_cast<uint8_t>(record[0]) == kEndOfDirectory) break;
    if (found.records.PlaceOf(i) != entry.record) continue;
    const FatEntry now = FatEntryOfRecord(record, entry.record);
    if (IsDeletedRecord(record) || IsLongNameRecord(record) || IsDotRecord(record) ||
        now.Has(kFatVolumeLabel) || now.stored != entry.stored)
      break;
    found.index = i;
    return found;
  }
  Fail(missing, op);
}

// Takes up to `count` free clusters, chained to each other behind `after`
// (0: a chain of their own), the last one ending the chain; written to the
// FATs, first copy first.
std::vector<uint32_t> Allocate(FatVolume& v, uint32_t count, uint32_t after) {
  const std::vector<uint32_t> found = v.FindFree(count);
  if (found.empty()) return found;
  for (std::size_t i = 0; i < found.size(); ++i)
    v.SetEntry(found[i], i + 1 < found.size() ? found[i + 1] : v.EndOfChain());
  if (after != 0) v.SetEntry(after, found.front());
  v.nextFree = found.back() + 1;
  v.WriteFat();
  return found;
}

// Writes bytes at `offset` of a file whose clusters are `clusters` (enough
// of them), one write for each run of clusters that lie one behind the other.
void WriteAlong(FatVolume& v, const std::vector<uint32_t>& clusters, uint64_t offset,
                std::string_view bytes) {
  const uint64_t clusterBytes = v.geometry.ClusterBytes();
  while (!bytes.empty()) {
    const std::size_t index = static_cast<std::size_t>(offset / clusterBytes);
    const uint64_t within = offset % clusterBytes;
    std::size_t run = 1;
    while (index + run < clusters.size() && clusters[index + run] == clusters[index] + run &&
           run * clusterBytes - within < bytes.size())
      ++run;
    const auto piece =
        static_cast<std::size_t>(std::min<uint64_t>(bytes.size(), run * clusterBytes - within));
    v.Write(v.geometry.ClusterOffset(clusters[index]) + within, bytes.substr(0, piece));
    bytes.remove_prefix(piece);
    offset += piece;
  }
}

// Marks the entry deleted, and the long-name parts before it first (a cut
// between leaves a file without its long name, never a long name without
// its file); then, once that is on the storage, frees its chain.
void DeleteEntry(FatVolume& v, const Located& at) {
  const char* record = at.Record();
  const uint8_t checksum = LongNameChecksum(record);
  const std::vector<uint32_t> chain =
      v.ChainFrom(Le16At(record + kClusterAt), v.geometry.clusterCount);
  for (std::size_t i = at.index; i-- > 0;) {
    const char* part = at.records.Record(i);
    if (IsDeletedRecord(part) || !IsLongNameRecord(part) ||
        static_cast<uint8_t>(part[13]) != checksum)
      break;
    v.Write(at.records.PlaceOf(i), "\xE5");
  }
  v.Write(at.Place(), "\xE5");
  if (chain.empty()) return;
  v.Sync();
  v.FreeChain(chain);
  v.WriteFat();
}

// A free record for a new entry in `parent`: its first deleted record or
// its end mark; a full subdirectory grows by a zeroed cluster first. 75
// where there is none: a full root, a subdirectory at the most records or
// without a cluster to grow by.
uint64_t FreeRecordOf(FatVolume& v, const FatDirectory& parent) {
  const DirectoryRecords records = v.ReadDirectory(parent);
  for (std::size_t i = 0; i < records.Count(); ++i) {
    const auto first = static_cast<uint8_t>(records.Record(i)[0]);
    if (first == kDeletedRecord) return records.PlaceOf(i);
    if (first != kEndOfDirectory) continue;
    // The end mark moves one record on: what lies behind it must not
    // become entries (a directory written by hand may hold anything there).
    if (i + 1 < records.Count() && records.Record(i + 1)[0] != '\0') {
      v.Write(records.PlaceOf(i + 1), std::string_view("\0", 1));
      v.Sync();
    }
    return records.PlaceOf(i);
  }
  // Full: the root cannot grow, a subdirectory grows by a zeroed cluster.
  if (parent.root || records.clusters.empty() || records.Count() >= kMostRecords)
    Fail(Cause::Denied, Op::Directory);
  const std::vector<uint32_t> grown = Allocate(v, 1, 0);
  if (grown.empty()) Fail(Cause::Denied, Op::Directory);
  const uint64_t place = v.geometry.ClusterOffset(grown.front());
  v.Write(place, std::string(v.geometry.ClusterBytes(), '\0'));
  v.Sync();
  v.SetEntry(records.clusters.back(), grown.front());
  v.WriteFat();
  return place;
}

}  // namespace

// --- The writer --------------------------------------------------------------

FatWriter::FatWriter(const FatImage& image, FatClock clock)
    : volume_(image.volume_), image_(image), clock_(std::move(clock)) {}

FatEntry FatWriter::MakeDirectory(const FatDirectory& parent, std::string_view name) {
  FatVolume& v = *volume_;
  v.BeginWriting();
  CheckNewName(name, Op::Directory);
  if (image_.Find(parent, name)) Fail(Cause::Denied, Op::Directory);
  if (v.freeClusters == 0) Fail(Cause::Denied, Op::Directory);
  const uint64_t place = FreeRecordOf(v, parent);
  const std::vector<uint32_t> cluster = Allocate(v, 1, 0);
  if (cluster.empty()) Fail(Cause::Denied, Op::Directory);
  const FatStamp now = clock_();
  std::string contents(v.geometry.ClusterBytes(), '\0');
  const auto dotName = [](const char* text) {
    std::array<char, 11> stored;
    stored.fill(' ');
    std::copy(text, text + std::char_traits<char>::length(text), stored.begin());
    return stored;
  };
  contents.replace(0, kRecordBytes, NewRecord(dotName("."), kFatDirectory, now, cluster.front()));
  contents.replace(
      kRecordBytes, kRecordBytes,
      NewRecord(dotName(".."), kFatDirectory, now, parent.root ? 0 : parent.firstCluster));
  v.Write(v.geometry.ClusterOffset(cluster.front()), contents);
  v.Sync();
  const std::string record = NewRecord(StoredNameOf(name), kFatDirectory, now, cluster.front());
  v.Write(place, record);
  return FatEntryOfRecord(record.data(), place);
}

void FatWriter::RemoveDirectory(const FatDirectory& parent, const FatEntry& directory) {
  FatVolume& v = *volume_;
  v.BeginWriting();
  const Located at = Locate(v, parent, directory, Op::Directory);
  const FatEntry now = FatEntryOfRecord(at.Record(), at.Place());
  if (!now.IsDirectory()) Fail(Cause::PathNotFound, Op::Directory);
  if (now.Has(kFatReadOnly)) Fail(Cause::Denied, Op::Directory);
  const DirectoryRecords inside = v.ReadDirectory(FatDirectory::Of(now));
  for (std::size_t i = 0; i < inside.Count(); ++i) {
    const char* record = inside.Record(i);
    if (static_cast<uint8_t>(record[0]) == kEndOfDirectory) break;
    if (!IsDeletedRecord(record) && !IsDotRecord(record)) Fail(Cause::Denied, Op::Directory);
  }
  DeleteEntry(v, at);
}

void FatWriter::DeleteFile(const FatDirectory& parent, const FatEntry& file) {
  FatVolume& v = *volume_;
  v.BeginWriting();
  const Located at = Locate(v, parent, file, Op::Directory);
  const FatEntry now = FatEntryOfRecord(at.Record(), at.Place());
  // DOS deletes what its search for ordinary files finds.
  if (now.Has(kFatHidden | kFatSystem)) Fail(Cause::NotFound, Op::Directory);
  if (now.IsDirectory() || now.Has(kFatReadOnly) || v.openForWriting.contains(at.Place()))
    Fail(Cause::Denied, Op::Directory);
  DeleteEntry(v, at);
}

std::unique_ptr<FatWriteFile> FatWriter::CreateFile(const FatDirectory& parent,
                                                    std::string_view name) {
  FatVolume& v = *volume_;
  v.BeginWriting();
  CheckNewName(name, Op::Open);
  if (image_.Find(parent, name)) Fail(Cause::Denied, Op::Open);
  const uint64_t place = FreeRecordOf(v, parent);
  v.Write(place, NewRecord(StoredNameOf(name), kFatArchive, clock_(), 0));
  return std::unique_ptr<FatWriteFile>(new FatWriteFile(volume_, clock_, place, {}, 0));
}

std::unique_ptr<FatWriteFile> FatWriter::OpenFile(const FatDirectory& parent, const FatEntry& file,
                                                  bool truncate) {
  FatVolume& v = *volume_;
  v.BeginWriting();
  const Located at = Locate(v, parent, file, Op::Open);
  const FatEntry now = FatEntryOfRecord(at.Record(), at.Place());
  // DOS creates over no hidden or system file.
  if (now.IsDirectory() || now.Has(kFatReadOnly) || v.openForWriting.contains(at.Place()) ||
      (truncate && now.Has(kFatHidden | kFatSystem)))
    Fail(Cause::Denied, Op::Open);
  std::vector<uint32_t> chain = v.ChainFrom(now.firstCluster, v.geometry.clusterCount);
  // The walk before the first write found every chain whole; a file that is
  // not so now is not written.
  if (chain.size() * uint64_t{v.geometry.ClusterBytes()} < now.size) Fail(Cause::Device, Op::Open);
  uint32_t size = now.size;
  if (truncate) {
    std::string record(at.Record(), kRecordBytes);
    record[kAttributesAt] = static_cast<char>(now.attributes | kFatArchive);
    PutStamp(record, clock_());
    PutLe16At(record.data() + kHighClusterAt, 0);
    PutLe16At(record.data() + kClusterAt, 0);
    PutLe32At(record.data() + kSizeAt, 0);
    v.Write(at.Place(), record);
    if (!chain.empty()) {
      v.Sync();
      v.FreeChain(chain);
      v.WriteFat();
    }
    chain.clear();
    size = 0;
  }
  return std::unique_ptr<FatWriteFile>(
      new FatWriteFile(volume_, clock_, at.Place(), std::move(chain), size));
}

void FatWriter::SetStamp(const FatDirectory& parent, const FatEntry& file, const FatStamp& stamp) {
  FatVolume& v = *volume_;
  v.BeginWriting();
  const Located at = Locate(v, parent, file, Op::Open);
  std::string record(at.Record(), kRecordBytes);
  PutStamp(record, stamp);
  v.Write(at.Place(), record);
}

// --- A file open for writing -------------------------------------------------

FatWriteFile::FatWriteFile(std::shared_ptr<FatVolume> volume, FatClock clock, uint64_t record,
                           std::vector<uint32_t> chain, uint32_t size)
    : volume_(std::move(volume)),
      clock_(std::move(clock)),
      record_(record),
      clusters_(std::move(chain)),
      attached_(clusters_.size()),
      size_(size),
      entrySize_(size) {
  volume_->openForWriting.insert(record_);
}

FatWriteFile::~FatWriteFile() {
  try {
    Close();
  } catch (const Failure&) {
    // Nobody is left to tell; the image stays consistent all the same.
  }
}

std::size_t FatWriteFile::Read(uint64_t offset, std::span<char> out) {
  return volume_->ReadChain(
      size_,
      [this](std::size_t index) -> std::optional<uint32_t> {
        if (index >= clusters_.size()) return std::nullopt;
        return clusters_[index];
      },
      offset, out);
}

void FatWriteFile::Write(uint64_t offset, std::string_view bytes) {
  FatVolume& v = *volume_;
  if (closed_ || offset > size_) Fail(Cause::Other, Op::Transfer);
  if (bytes.empty()) return;
  if (v.failure != 0) throw Failure(v.failure);
  const uint64_t clusterBytes = v.geometry.ClusterBytes();
  const uint64_t wanted = std::min<uint64_t>(offset + bytes.size(), kMostFileBytes);
  const uint64_t needed = (wanted + clusterBytes - 1) / clusterBytes;
  if (needed > clusters_.size()) {
    const uint32_t after = clusters_.size() > attached_ ? clusters_.back() : 0;
    const std::vector<uint32_t> more =
        Allocate(v, static_cast<uint32_t>(needed - clusters_.size()), after);
    clusters_.insert(clusters_.end(), more.begin(), more.end());
  }
  const uint64_t end = std::min<uint64_t>(wanted, clusters_.size() * clusterBytes);
  if (end > offset) {
    WriteAlong(v, clusters_, offset, bytes.substr(0, static_cast<std::size_t>(end - offset)));
    written_ = true;
    size_ = std::max(size_, static_cast<uint32_t>(end));
  }
  if (end < offset + bytes.size()) Fail(Cause::NoSpace, Op::Transfer);
}

void FatWriteFile::Close() {
  if (closed_) return;
  closed_ = true;
  FatVolume& v = *volume_;
  v.openForWriting.erase(record_);
  if (!written_ && !stamp_) return;
  if (v.failure != 0) throw Failure(v.failure);
  std::string record(kRecordBytes, '\0');
  if (v.ReadUpTo(record_, record) < record.size()) Fail(Cause::Device, Op::Transfer);
  // New clusters behind an old chain: linked once they and their data are
  // on the storage, and before the entry's longer length is.
  if (attached_ > 0 && clusters_.size() > attached_) {
    v.Sync();
    v.SetEntry(clusters_[attached_ - 1], clusters_[attached_]);
    v.WriteFat();
  }
  if (clusters_.size() > attached_ || size_ > entrySize_) v.Sync();
  if (written_) record[kAttributesAt] = static_cast<char>(record[kAttributesAt] | kFatArchive);
  if (stamp_ || written_) PutStamp(record, stamp_ ? *stamp_ : clock_());
  PutLe16At(record.data() + kHighClusterAt, 0);
  PutLe16At(record.data() + kClusterAt, clusters_.empty() ? 0 : clusters_.front());
  PutLe32At(record.data() + kSizeAt, size_);
  v.Write(record_, record);
  attached_ = clusters_.size();
  entrySize_ = size_;
}

}  // namespace kolm::dos
