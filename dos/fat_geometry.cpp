/*
 * Turns a volume's first 512 bytes and its size into a FatGeometry, or throws UnusableImage with
 * the reason for the first check that fails. The checks stand in the order the arithmetic needs
 * them: divisors are known to be non-zero before they divide, and the cluster count is bounded
 * before it is narrowed and picks the FAT kind. The resulting offsets count bytes from the
 * volume's start, not from the start of a disk holding partitions.
 */
#include "dos/fat_geometry.h"

#include <string>
#include <utility>

#include "dos/disk_bytes.h"

namespace kolm::dos {
namespace {

// Where the BIOS parameter block keeps its fields.
constexpr std::size_t kBytesPerSectorAt = 11;
constexpr std::size_t kSectorsPerClusterAt = 13;
constexpr std::size_t kReservedSectorsAt = 14;
constexpr std::size_t kFatCountAt = 16;
constexpr std::size_t kRootEntriesAt = 17;
constexpr std::size_t kTotalSectors16At = 19;
constexpr std::size_t kMediaAt = 21;
constexpr std::size_t kSectorsPerFatAt = 22;
constexpr std::size_t kTotalSectors32At = 32;

constexpr uint32_t kMaxFat12Clusters = 4084;   // fewer than 4085
constexpr uint32_t kMaxFat16Clusters = 65524;  // fewer than 65525

// A `low` of at least 1 keeps out zero, which the bit test alone would pass. 512 & 511 is 0 and
// passes; 768 & 767 is 512 and fails.
bool IsPowerOfTwoIn(uint32_t value, uint32_t low, uint32_t high) {
  return value >= low && value <= high && (value & (value - 1)) == 0;
}

[[noreturn]] void Refuse(std::string reason) {
  throw UnusableImage(std::move(reason));
}

// DOS 2.0 and later start the boot sector with a jump over the parameter
// block: a short jump (EB xx) or a near one (E9 xx xx).
bool StartsWithJump(std::string_view b) {
  const auto first = static_cast<uint8_t>(b[0]);
  return first == 0xEB || first == 0xE9;
}

}  // namespace

FatGeometry GeometryOf(std::string_view boot, uint64_t imageSize) {
  if (imageSize == 0) Refuse("the image is empty");
  // Once both sizes pass, every fixed field offset below can be read without further checks.
  if (imageSize < kBootSectorBytes || boot.size() < kBootSectorBytes)
    Refuse("the image (" + std::to_string(imageSize) + " bytes) is too short for a boot sector");
  if (!StartsWithJump(boot))
    Refuse("no DOS boot sector (the image does not start with a jump instruction)");

  FatGeometry g;
  g.bytesPerSector = Le16At(boot.data() + kBytesPerSectorAt);
  if (!IsPowerOfTwoIn(g.bytesPerSector, 512, 4096))
    Refuse(std::to_string(g.bytesPerSector) +
           " bytes per sector: not a power of two from 512 to 4096");
  g.sectorsPerCluster = static_cast<uint8_t>(boot[kSectorsPerClusterAt]);
  if (!IsPowerOfTwoIn(g.sectorsPerCluster, 1, 128))
    Refuse(std::to_string(g.sectorsPerCluster) +
           " sectors per cluster: not a power of two from 1 to 128");
  const uint32_t reserved = Le16At(boot.data() + kReservedSectorsAt);
  if (reserved == 0) Refuse("no reserved sector for the boot sector");
  const uint32_t fats = static_cast<uint8_t>(boot[kFatCountAt]);
  if (fats == 0) Refuse("the boot sector declares no FAT");
  const uint32_t sectorsPerFat = Le16At(boot.data() + kSectorsPerFatAt);
  g.rootEntries = Le16At(boot.data() + kRootEntriesAt);
  // FAT32 leaves both of these 16-bit fields zero, so such a volume is refused here, whatever its
  // cluster count.
  if (sectorsPerFat == 0 || g.rootEntries == 0)
    Refuse("no FAT12 or FAT16 parameter block (a FAT32 volume is not read)");
  g.media = static_cast<uint8_t>(boot[kMediaAt]);
  if (!IsMediaDescriptor(g.media))
    Refuse("media descriptor " + HexByte(g.media) + " is none of DOS's");
  const uint32_t total16 = Le16At(boot.data() + kTotalSectors16At);
  // A zero 16-bit count means that the number of sectors stands in the 32-bit field.
  const uint64_t totalSectors = total16 != 0 ? total16 : Le32At(boot.data() + kTotalSectors32At);

  // Rounded up to whole sectors: 224 entries are 7168 bytes, 14 sectors of 512; 17 entries are 544
  // bytes and take 2.
  const uint64_t rootSectors =
      (uint64_t{g.rootEntries} * kRecordBytes + g.bytesPerSector - 1) / g.bytesPerSector;
  const uint64_t systemSectors = reserved + uint64_t{fats} * sectorsPerFat + rootSectors;
  // Must come before the subtraction below, which is unsigned and would wrap to a huge cluster
  // count.
  if (totalSectors <= systemSectors)
    Refuse(std::to_string(totalSectors) +
           " sectors leave no room for data behind the FATs and the root directory");
  // Sectors that do not fill a last cluster are dropped. 2880 sectors less 33 of system area, at
  // one sector per cluster, give 2847 clusters: FAT12.
  const uint64_t clusters = (totalSectors - systemSectors) / g.sectorsPerCluster;
  if (clusters == 0) Refuse("the volume has no data cluster");
  if (clusters > kMaxFat16Clusters)
    Refuse(std::to_string(clusters) + " clusters: a FAT32 volume, which is not read");
  g.clusterCount = static_cast<uint32_t>(clusters);
  g.kind = clusters <= kMaxFat12Clusters ? FatKind::Fat12 : FatKind::Fat16;
  const uint64_t fatBytes = uint64_t{sectorsPerFat} * g.bytesPerSector;
  if (fatBytes < g.FatBytesUsed())
    Refuse("a FAT of " + std::to_string(fatBytes) + " bytes cannot hold the entries of " +
           std::to_string(g.clusterCount) + " clusters");

  g.fatCount = fats;
  g.fatBytes = fatBytes;
  g.fatOffset = uint64_t{reserved} * g.bytesPerSector;
  g.rootOffset = g.fatOffset + uint64_t{fats} * fatBytes;
  g.dataOffset = systemSectors * g.bytesPerSector;
  g.volumeBytes = totalSectors * g.bytesPerSector;
  // Only the system area has to be present; volumeBytes may still exceed imageSize.
  if (imageSize < g.dataOffset)
    Refuse("the image (" + std::to_string(imageSize) +
           " bytes) ends before its data area (at byte " + std::to_string(g.dataOffset) + ")");
  return g;
}

}  // namespace kolm::dos
