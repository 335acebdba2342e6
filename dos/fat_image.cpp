/*
 * Opens the FAT volume inside an image file and answers directory, label, free space and file
 * reads from it. The constructor does the work that can refuse an image: it duplicates the
 * descriptor, locks if writing, locates the volume, checks the geometry, loads the first FAT and
 * counts the free clusters. The other methods rely on that finished state. A FatFile shares
 * ownership of the volume, so it stays usable after the FatImage is gone.
 */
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
#include "dos/fat_scan.h"
#include "dos/fat_volume.h"
#include "dos/image_lock.h"
#include "dos/names.h"
#include "dos/partition_table.h"

namespace kolm::dos {
namespace {

std::string HostError(int error) {
  return std::error_code(error, std::generic_category()).message();
}

// A file or subdirectory with a name DOS can reach (the label, deleted and
// long-name entries, "." and ".." are none).
bool NamesFileOrDirectory(const char* record, const FatEntry& entry) {
  return !IsDeletedRecord(record) && !IsLongNameRecord(record) && !entry.Has(kFatVolumeLabel) &&
         IsDosName(entry.name);
}

}  // namespace

FatImage::FatImage(int fd, const ImageOpening& opening) {
  // Filled as a local and moved into volume_ only at the end, so a refusal at any step leaves no
  // half-checked volume behind.
  auto volume = std::make_shared<FatVolume>();
  struct stat status;
  if (::fstat(fd, &status) != 0)
    throw UnusableImage("the image cannot be examined: " + HostError(errno));
  if (!S_ISREG(status.st_mode)) throw UnusableImage("the image is not a regular file");
  // The duplicate refers to the same open file, so the caller may close its own descriptor;
  // close-on-exec keeps this one out of programs started later.
  volume->fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (volume->fd < 0) throw UnusableImage("the image cannot be kept open: " + HostError(errno));
  const int access = ::fcntl(fd, F_GETFL) & O_ACCMODE;
  const bool canWrite = opening.writable && access == O_RDWR;
  // Lacking write access does not refuse the image: it is opened for reading and the reason is
  // kept for WriteRefusal().
  if (opening.writable && !canWrite) volume->writeRefusal = "the image is open for reading only";
  // Locked before anything is read, so that what is read stays so.
  if (canWrite) HoldImageExclusively(volume->fd);
  const uint64_t imageSize = static_cast<uint64_t>(status.st_size);
  volume->size = imageSize;

  // Reads what the volume holds of out.size() bytes at `offset`.
  auto readWhole = [&](uint64_t offset, std::string& out) {
    // The string is cut to the bytes actually read, so callers see a short read in its size. A
    // failed read becomes UnusableImage, which carries a reason.
    try {
      out.resize(volume->ReadUpTo(offset, out));
    } catch (const Failure&) {
      throw UnusableImage("the image cannot be read (an input/output error of the host)");
    }
  };
  std::string boot(kBootSectorBytes, '\0');
  readWhole(0, boot);
  const VolumeRegion region = LocateVolume(boot, imageSize, opening.partition);
  // From here on reads are relative to the volume and bounded by its length, which is why the
  // partition's boot sector is again read at offset 0.
  volume->base = region.offset;
  volume->size = region.length;
  partition_ = region.partition;
  if (region.partition != 0) {
    const std::string partition = "partition " + std::to_string(region.partition) + ": ";
    // Brought back to full size first, because readWhole asks for as many bytes as the string
    // holds and may have shortened it.
    boot.assign(kBootSectorBytes, '\0');
    readWhole(0, boot);
    try {
      volume->geometry = GeometryOf(boot, region.length);
    } catch (const UnusableImage& refused) {
      throw UnusableImage(partition + refused.reason());
    }
    // What lies behind the partition belongs to another one or to nobody.
    if (volume->geometry.volumeBytes > region.length)
      throw UnusableImage(partition + "its file system declares " +
                          std::to_string(volume->geometry.volumeBytes) +
                          " bytes, more than the partition's " + std::to_string(region.length));
  } else {
    volume->geometry = GeometryOf(boot, imageSize);
  }
  const FatGeometry& g = volume->geometry;
  const std::size_t sector = g.bytesPerSector;
  // Whole sectors are loaded: 2847 FAT12 clusters use 4274 bytes, so 4608 are read at 512 per
  // sector. This stays inside the first FAT copy, since GeometryOf has checked that a copy, itself
  // whole sectors, holds the used bytes.
  volume->fat.resize((g.FatBytesUsed() + sector - 1) / sector * sector);
  readWhole(g.fatOffset, volume->fat);
  if (volume->fat.size() < g.FatBytesUsed())
    throw UnusableImage("the image shrank while it was read");
  // Only the used bytes must have arrived; a missing rest of the last sector is filled with zeros
  // to keep the length a multiple of the sector size.
  volume->fat.resize((g.FatBytesUsed() + sector - 1) / sector * sector, '\0');

  // A FAT starts with the media descriptor, every bit above it set.
  const uint32_t id = volume->EntryOf(0);
  // Entry 0 is FF0 for media F0 on FAT12 and FFF8 for media F8 on FAT16. The descriptor need not
  // equal the one in the boot sector.
  const uint32_t above = g.kind == FatKind::Fat12 ? 0xF00 : 0xFF00;
  if ((id & above) != above || !IsMediaDescriptor(static_cast<uint8_t>(id & 0xFF))) {
    // Where the geometry runs past the image, that is the likelier fault.
    const std::string geometry =
        g.volumeBytes <= volume->size
            ? ""
            : " (its geometry runs past the image's end: " + std::to_string(g.volumeBytes) +
                  " bytes declared, " + std::to_string(volume->size) + " in the image)";
    throw UnusableImage("the first FAT does not start with a media descriptor" + geometry);
  }

  // Entries 0 and 1 belong to no cluster, so counting starts at 2; a zero entry marks a free
  // cluster.
  for (uint32_t c = 2; c <= g.LastCluster(); ++c)
    if (volume->EntryOf(c) == 0) ++volume->freeClusters;
  // Runs last because it works on the volume as loaded above, with geometry, FAT and free count in
  // place.
  if (canWrite) PrepareForWriting(*volume);
  volume_ = std::move(volume);
}

const FatGeometry& FatImage::geometry() const {
  return volume_->geometry;
}

uint64_t FatImage::VolumeOffset() const {
  return volume_->base;
}

int FatImage::Partition() const {
  return partition_;
}

bool FatImage::Writable() const {
  return volume_->writable;
}

const std::string& FatImage::WriteRefusal() const {
  return volume_->writeRefusal;
}

std::vector<FatEntry> FatImage::List(const FatDirectory& directory) const {
  std::vector<FatEntry> entries;
  volume_->ForEachRecord(directory, [&](const char* record, uint64_t at) {
    FatEntry entry = FatEntryOfRecord(record, at);
    if (NamesFileOrDirectory(record, entry) && !entry.Has(kFatHidden | kFatSystem))
      entries.push_back(std::move(entry));
    // True asks for the next record; Find and VolumeLabel return false to stop the walk early.
    return true;
  });
  return entries;
}

std::optional<FatEntry> FatImage::Find(const FatDirectory& directory, std::string_view name) const {
  // Refusing wildcards here makes the pattern match below a plain name comparison; otherwise
  // "*.EXE" would find the first program.
  if (!IsDosName(name)) return std::nullopt;
  std::optional<FatEntry> found;
  volume_->ForEachRecord(directory, [&](const char* record, uint64_t at) {
    FatEntry entry = FatEntryOfRecord(record, at);
    if (NamesFileOrDirectory(record, entry) && MatchesPattern(name, entry.name))
      found = std::move(entry);
    return !found;
  });
  return found;
}

std::optional<Text> FatImage::VolumeLabel() const {
  std::optional<Text> label;
  volume_->ForEachRecord(FatDirectory::Root(), [&](const char* record, uint64_t) {
    // Long-name records have the label bit set among their attributes, so they must be ruled out
    // before that bit is tested.
    if (IsDeletedRecord(record) || IsLongNameRecord(record) ||
        !(static_cast<uint8_t>(record[kAttributesAt]) & kFatVolumeLabel))
      return true;
    const std::string_view stored(record, 11);
    // For a field of blanks only, the search gives npos, and npos + 1 wraps to 0: the text is
    // empty and no label is reported.
    const Text text(stored.substr(0, stored.find_last_not_of(' ') + 1));
    // A control character would reach the screen as one; no DOS label has it.
    const bool printable = std::none_of(text.begin(), text.end(), [](char c) {
      // The cast keeps CP437 characters from 80 up, negative where char is signed, from counting
      // as control characters.
      return static_cast<uint8_t>(c) < 0x20 || c == 0x7F;
    });
    if (printable && !text.empty()) label = text;
    // The first label record decides, even when its text was rejected.
    return false;
  });
  return label;
}

FatFile FatImage::OpenFile(const FatEntry& entry) const {
  return FatFile(volume_, entry);
}

FreeSpace FatImage::GetFreeSpace() const {
  FreeSpace space;
  // Capped so that the cast to 16 bits cannot wrap.
  space.availableUnits = static_cast<uint16_t>(std::min<uint32_t>(volume_->FreeToTell(), 65535));
  space.sectorsPerUnit = static_cast<int16_t>(volume_->geometry.sectorsPerCluster);
  space.bytesPerSector = static_cast<int16_t>(volume_->geometry.bytesPerSector);
  return space;
}

uint64_t FatImage::TotalBytes() const {
  // Widened before multiplying: 65524 clusters of 131072 bytes are over 8 GB, more than 32 bits
  // hold.
  return uint64_t{volume_->geometry.clusterCount} * volume_->geometry.ClusterBytes();
}

uint64_t FatImage::FreeBytes() const {
  return uint64_t{volume_->FreeToTell()} * volume_->geometry.ClusterBytes();
}

FatFile::FatFile(std::shared_ptr<const FatVolume> volume, const FatEntry& entry)
    : volume_(std::move(volume)), size_(entry.size), first_(entry.firstCluster) {}

// Follows the chain only as far as `index` and keeps what it found. For a chain 5, 6, 9, index 2
// stores all three and returns 9; index 1 is then answered without the FAT. If 9 links back to 6,
// index 3 gives nothing, while indexes 0 to 2 still work.
std::optional<uint32_t> FatFile::ClusterAt(std::size_t index) {
  while (chain_.size() <= index) {
    if (chainEnds_) return std::nullopt;
    std::optional<uint32_t> next;
    if (!chain_.empty())
      next = volume_->NextCluster(chain_.back());
    else if (volume_->IsCluster(first_))
      next = first_;
    // Sized once, on first use, so that cluster numbers up to LastCluster() index it directly.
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
  // ClusterAt changes chain_ and seen_, so one FatFile must not be read by two threads at once.
  return volume_->ReadChain(
      size_, [this](std::size_t index) { return ClusterAt(index); }, offset, out);
}

}  // namespace kolm::dos
