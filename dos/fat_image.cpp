#include "dos/fat_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <system_error>

#include "dos/failures.h"
#include "dos/names.h"

namespace kolm::dos {
namespace {

constexpr std::size_t kEntryBytes = 32;
constexpr std::size_t kMostEntries = 65536;  // a directory's limit in FAT
constexpr uint8_t kEndOfDirectory = 0x00;
constexpr uint8_t kDeleted = 0xE5;
constexpr uint8_t kStandInForE5 = 0x05;
constexpr uint8_t kLongNameAttributes = 0x0F;  // read-only, hidden, system, label

uint32_t Le16(const char* p) {
  return static_cast<uint8_t>(p[0]) | static_cast<uint32_t>(static_cast<uint8_t>(p[1])) << 8;
}

uint32_t Le32(const char* p) {
  return Le16(p) | Le16(p + 2) << 16;
}

std::string HostError(int error) {
  return std::error_code(error, std::generic_category()).message();
}

}  // namespace

// What every reader of one image shares: its own descriptor, the size it had
// when it was opened, the checked geometry and the first FAT.
struct FatVolume {
  int fd = -1;
  uint64_t imageSize = 0;
  FatGeometry geometry;
  std::string fat;  // the bytes of the entries of clusters 0 to LastCluster()
  uint32_t freeClusters = 0;

  FatVolume() = default;
  FatVolume(const FatVolume&) = delete;
  FatVolume& operator=(const FatVolume&) = delete;
  ~FatVolume() {
    if (fd >= 0) ::close(fd);
  }

  // Reads up to out.size() bytes at `offset`, fewer where the image ends;
  // a host error fails with 57.
  std::size_t ReadUpTo(uint64_t offset, std::span<char> out) const {
    if (offset >= imageSize) return 0;
    const std::size_t want =
        static_cast<std::size_t>(std::min<uint64_t>(out.size(), imageSize - offset));
    std::size_t done = 0;
    while (done < want) {
      const ssize_t got =
          ::pread(fd, out.data() + done, want - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) Fail(Cause::Device, Op::Transfer);
      if (got == 0) break;  // the file shrank since it was opened
      done += static_cast<std::size_t>(got);
    }
    return done;
  }

  uint32_t EntryOf(uint32_t cluster) const {
    if (geometry.kind == FatKind::Fat16) return Le16(fat.data() + std::size_t{cluster} * 2);
    const uint32_t pair = Le16(fat.data() + std::size_t{cluster} * 3 / 2);
    return cluster % 2 == 0 ? pair & 0xFFF : pair >> 4;
  }

  bool IsCluster(uint32_t value) const { return value >= 2 && value <= geometry.LastCluster(); }

  // The cluster that follows one (2 to LastCluster()) in its chain, or
  // nothing where the chain ends: at its end mark, and where it breaks (a
  // free or bad cluster, a reserved value, a value past the last cluster).
  std::optional<uint32_t> NextCluster(uint32_t cluster) const {
    const uint32_t value = EntryOf(cluster);
    if (!IsCluster(value)) return std::nullopt;
    return value;
  }

  // Calls `visit` with each 32-byte entry of a directory and its offset in
  // the image, in order, up to its end mark, until `visit` returns false. The root is the fixed
  // area behind the FATs; a subdirectory is read cluster by cluster along its chain, which ends
  // where it loops or leaves the volume.
  void ForEachRecord(const FatDirectory& directory,
                     const std::function<bool(const char* record, uint64_t at)>& visit) const {
    const FatGeometry& g = geometry;
    std::size_t records = 0;
    // Visits the records of one block; false once the directory has ended.
    std::string block;
    auto visitBlock = [&](uint64_t offset, std::size_t bytes) {
      block.resize(bytes);
      if (ReadUpTo(offset, block) < bytes) Fail(Cause::Device, Op::Listing);
      for (std::size_t at = 0; at + kEntryBytes <= bytes; at += kEntryBytes) {
        if (records++ == kMostEntries) return false;
        if (static_cast<uint8_t>(block[at]) == kEndOfDirectory) return false;
        if (!visit(block.data() + at, offset + at)) return false;
      }
      return true;
    };
    if (directory.root) {
      const uint64_t rootBytes = uint64_t{g.rootEntries} * kEntryBytes;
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
    for (; cluster && !visited[*cluster]; cluster = NextCluster(*cluster)) {
      visited[*cluster] = true;
      if (!visitBlock(g.ClusterOffset(*cluster), g.ClusterBytes())) return;
    }
  }
};

namespace {

// The entry a 32-byte record at `at` in the image describes.
FatEntry EntryOf(const char* record, uint64_t at) {
  FatEntry e;
  e.record = at;
  std::copy(record, record + 11, e.stored.begin());
  if (static_cast<uint8_t>(e.stored[0]) == kStandInForE5) e.stored[0] = static_cast<char>(kDeleted);
  const std::string_view stored(e.stored.data(), e.stored.size());
  const std::string_view base = stored.substr(0, stored.find_last_not_of(' ', 7) + 1);
  const std::size_t extEnd = stored.find_last_not_of(' ');
  e.name = Text(base);
  if (extEnd != std::string_view::npos && extEnd >= 8)
    e.name += '.' + Text(stored.substr(8, extEnd - 7));
  e.attributes = static_cast<uint8_t>(record[11]);
  e.time = static_cast<uint16_t>(Le16(record + 22));
  e.date = static_cast<uint16_t>(Le16(record + 24));
  e.firstCluster = Le16(record + 26);
  e.size = Le32(record + 28);
  return e;
}

bool IsDeleted(const char* record) {
  return static_cast<uint8_t>(record[0]) == kDeleted;
}

bool IsLongName(const char* record) {
  return (static_cast<uint8_t>(record[11]) & 0x3F) == kLongNameAttributes;
}

// A file or subdirectory with a name DOS can reach (the label, deleted and
// long-name entries, "." and ".." are none).
bool NamesFileOrDirectory(const char* record, const FatEntry& entry) {
  return !IsDeleted(record) && !IsLongName(record) && !entry.Has(kFatVolumeLabel) &&
         IsDosName(entry.name);
}

}  // namespace

FatImage::FatImage(int fd) {
  auto volume = std::make_shared<FatVolume>();
  struct stat status;
  if (::fstat(fd, &status) != 0)
    throw UnusableImage("the image cannot be examined: " + HostError(errno));
  if (!S_ISREG(status.st_mode)) throw UnusableImage("the image is not a regular file");
  volume->fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (volume->fd < 0) throw UnusableImage("the image cannot be kept open: " + HostError(errno));
  volume->imageSize = static_cast<uint64_t>(status.st_size);

  // Reads what the image holds of out.size() bytes at `offset`.
  auto readWhole = [&](uint64_t offset, std::string& out) {
    try {
      out.resize(volume->ReadUpTo(offset, out));
    } catch (const Failure&) {
      throw UnusableImage("the image cannot be read (an input/output error of the host)");
    }
  };
  std::string boot(kBootSectorBytes, '\0');
  readWhole(0, boot);
  volume->geometry = GeometryOf(boot, volume->imageSize);
  const FatGeometry& g = volume->geometry;
  volume->fat.resize(g.FatBytesUsed());
  readWhole(g.fatOffset, volume->fat);
  if (volume->fat.size() < g.FatBytesUsed())
    throw UnusableImage("the image shrank while it was read");

  // A FAT starts with the media descriptor, every bit above it set.
  const uint32_t id = volume->EntryOf(0);
  const uint32_t above = g.kind == FatKind::Fat12 ? 0xF00 : 0xFF00;
  if ((id & above) != above || !IsMediaDescriptor(static_cast<uint8_t>(id & 0xFF))) {
    // Where the geometry runs past the image, that is the likelier fault.
    const std::string geometry =
        g.volumeBytes <= volume->imageSize
            ? ""
            : " (its geometry runs past the image's end: " + std::to_string(g.volumeBytes) +
                  " bytes declared, " + std::to_string(volume->imageSize) + " in the image)";
    throw UnusableImage("the first FAT does not start with a media descriptor" + geometry);
  }

  for (uint32_t c = 2; c <= g.LastCluster(); ++c)
    if (volume->EntryOf(c) == 0) ++volume->freeClusters;
  volume_ = std::move(volume);
}

const FatGeometry& FatImage::geometry() const {
  return volume_->geometry;
}

std::vector<FatEntry> FatImage::List(const FatDirectory& directory) const {
  std::vector<FatEntry> entries;
  volume_->ForEachRecord(directory, [&](const char* record, uint64_t at) {
    FatEntry entry = EntryOf(record, at);
    if (NamesFileOrDirectory(record, entry) && !entry.Has(kFatHidden | kFatSystem))
      entries.push_back(std::move(entry));
    return true;
  });
  return entries;
}

std::optional<FatEntry> FatImage::Find(const FatDirectory& directory, std::string_view name) const {
  if (!IsDosName(name)) return std::nullopt;
  std::optional<FatEntry> found;
  volume_->ForEachRecord(directory, [&](const char* record, uint64_t at) {
    FatEntry entry = EntryOf(record, at);
    if (NamesFileOrDirectory(record, entry) && MatchesPattern(name, entry.name))
      found = std::move(entry);
    return !found;
  });
  return found;
}

std::optional<Text> FatImage::VolumeLabel() const {
  std::optional<Text> label;
  volume_->ForEachRecord(FatDirectory::Root(), [&](const char* record, uint64_t) {
    if (IsDeleted(record) || IsLongName(record) ||
        !(static_cast<uint8_t>(record[11]) & kFatVolumeLabel))
      return true;
    const std::string_view stored(record, 11);
    const Text text(stored.substr(0, stored.find_last_not_of(' ') + 1));
    // A control character would reach the screen as one; no DOS label has it.
    const bool printable = std::none_of(text.begin(), text.end(), [](char c) {
      return static_cast<uint8_t>(c) < 0x20 || c == 0x7F;
    });
    if (printable && !text.empty()) label = text;
    return false;
  });
  return label;
}

FatFile FatImage::OpenFile(const FatEntry& entry) const {
  return FatFile(volume_, entry);
}

FreeSpace FatImage::GetFreeSpace() const {
  FreeSpace space;
  space.availableUnits = static_cast<uint16_t>(std::min<uint32_t>(volume_->freeClusters, 65535));
  space.sectorsPerUnit = static_cast<int16_t>(volume_->geometry.sectorsPerCluster);
  space.bytesPerSector = static_cast<int16_t>(volume_->geometry.bytesPerSector);
  return space;
}

uint64_t FatImage::TotalBytes() const {
  return uint64_t{volume_->geometry.clusterCount} * volume_->geometry.ClusterBytes();
}

uint64_t FatImage::FreeBytes() const {
  return uint64_t{volume_->freeClusters} * volume_->geometry.ClusterBytes();
}

FatFile::FatFile(std::shared_ptr<const FatVolume> volume, const FatEntry& entry)
    : volume_(std::move(volume)), size_(entry.size), first_(entry.firstCluster) {}

std::optional<uint32_t> FatFile::ClusterAt(std::size_t index) {
  while (chain_.size() <= index) {
    if (chainEnds_) return std::nullopt;
    std::optional<uint32_t> next;
    if (!chain_.empty())
      next = volume_->NextCluster(chain_.back());
    else if (volume_->IsCluster(first_))
      next = first_;
    if (seen_.empty()) seen_.resize(std::size_t{volume_->geometry.LastCluster()} + 1);
    if (!next || seen_[*next]) {
      chainEnds_ = true;
      return std::nullopt;
    }
    seen_[*next] = true;
    chain_.push_back(*next);
  }
  return chain_[index];
}

std::size_t FatFile::Read(uint64_t offset, std::span<char> out) {
  if (offset >= size_ || out.empty()) return 0;
  const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(out.size(), size_ - offset));
  const uint64_t clusterBytes = volume_->geometry.ClusterBytes();
  std::size_t done = 0;
  while (done < want) {
    const uint64_t at = offset + done;
    const std::size_t index = static_cast<std::size_t>(at / clusterBytes);
    const uint64_t within = at % clusterBytes;
    const std::optional<uint32_t> cluster = ClusterAt(index);
    if (!cluster) break;
    // One host read for the clusters that lie one behind the other.
    uint64_t run = 1;
    while (run * clusterBytes - within < want - done) {
      const std::optional<uint32_t> next = ClusterAt(index + run);
      if (!next || *next != *cluster + run) break;
      ++run;
    }
    const auto piece =
        static_cast<std::size_t>(std::min<uint64_t>(want - done, run * clusterBytes - within));
    const std::size_t got = volume_->ReadUpTo(volume_->geometry.ClusterOffset(*cluster) + within,
                                              out.subspan(done, piece));
    done += got;
    if (got < piece) break;
  }
  if (done == 0) Fail(Cause::Device, Op::Transfer);
  return done;
}

}  // namespace kolm::dos
