// Where the FAT volume of an image file lies: the whole file for a diskette
// image or an image of one partition, one partition of its MBR partition
// table for a hard-disk image.
//
// An image is a hard-disk image when its first sector is no FAT boot
// sector (one that GeometryOf accepts) and holds a partition table: the
// boot signature 55 AA at its end and four entries of 16 bytes from byte
// 446 whose status bytes are 00 or 80, at least one of them used (a type
// other than 00), none from sector 0 (such an entry, which some formatters
// write into a diskette's boot sector, describes that sector itself).
// Nothing of the table is trusted: every used entry must have sectors and
// end inside the image, and no two may overlap; a table that breaks any of these is
// refused as a whole, since its other entries come from the same damaged
// sector. Sectors of the table are 512 bytes. The drive is the first
// primary partition of a FAT12 or FAT16 type (01, 04, 06, 0E), or the one
// the drive table names; an extended partition (05, 0F, 85) is never a
// drive, and the logical partitions inside it are not read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/fat_geometry.h"

namespace kolm::dos {

// The bytes of an image that hold its FAT volume.
struct VolumeRegion {
  uint64_t offset = 0;  // where the volume starts in the image file
  uint64_t length = 0;  // how many bytes from there belong to it
  int partition = 0;    // 1 to 4: the partition of the table; 0: the whole file
};

// A partition the drive table names that the image does not offer as a
// FAT12 or FAT16 partition (no table, an unused entry, another type): the
// option is wrong rather than the image, which the drive table reports as
// a mistake of the setting. reason() is one line, as for UnusableImage.
class UnusablePartition : public UnusableImage {
 public:
  using UnusableImage::UnusableImage;
};

// One used entry of the partition table.
struct PartitionEntry {
  int number = 0;  // 1 to 4, in the order of the table
  uint8_t type = 0;
  uint64_t firstSector = 0;
  uint64_t sectors = 0;
};

// The size of a sector of the partition table.
constexpr uint64_t kPartitionSectorBytes = 512;

// Whether a partition type is one DOS reads as FAT12 or FAT16.
bool IsFatPartitionType(uint8_t type);

// The used entries of the partition table in the image's first sector (up
// to kBootSectorBytes bytes), or nothing where the sector holds no table.
// Throws UnusableImage for a table whose entries cannot all be trusted.
std::optional<std::vector<PartitionEntry>> ReadPartitionTable(std::string_view firstSector,
                                                              uint64_t imageSize);

// Where the volume of the image lies. `partition` 1 to 4 names a partition
// of the table; 0 takes the whole image when it starts with a FAT boot
// sector, else the first FAT12 or FAT16 partition. Throws UnusableImage (71
// with the reason) for an image that offers no volume, and
// UnusablePartition where the named partition is none to read.
VolumeRegion LocateVolume(std::string_view firstSector, uint64_t imageSize, int partition);

}  // namespace kolm::dos
