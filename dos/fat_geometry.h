// The layout of a FAT12 or FAT16 file system as its boot sector declares
// it, checked against the size of the image file that holds it.
//
// Accepted: a boot sector of DOS 2.0 or later (a jump instruction, then the
// BIOS parameter block), 512 to 4096 bytes per sector (a power of two), 1 to
// 128 sectors per cluster (a power of two), at least one reserved sector,
// one FAT or more, a root directory with room for at least one entry, and a
// media descriptor DOS knows. FAT12 or FAT16 is decided by the number of
// data clusters as DOS decides it: fewer than 4085 is FAT12, fewer than
// 65525 FAT16; more is a FAT32 volume, which is not read. The image must hold
// the whole system area (boot sector, every FAT copy, the root directory);
// it may end early inside its data area, as trimmed images do, and a read
// that meets the missing part fails then.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/failure.h"

namespace kolm::dos {

// An image the reader does not use: the drive is not ready (71), and
// reason() says why in one line of English, for standard error.
class UnusableImage : public Failure {
 public:
  explicit UnusableImage(std::string reason) : Failure(kDiskNotReady), reason_(std::move(reason)) {}
  const std::string& reason() const { return reason_; }

 private:
  std::string reason_;
};

enum class FatKind { Fat12, Fat16 };

// Bytes of one directory record: a root directory holds rootEntries of them.
constexpr std::size_t kRecordBytes = 32;

struct FatGeometry {
  FatKind kind = FatKind::Fat12;
  uint32_t bytesPerSector = 0;
  uint32_t sectorsPerCluster = 0;
  uint8_t media = 0;
  uint32_t clusterCount = 0;  // data clusters, numbered 2 to clusterCount + 1
  uint32_t rootEntries = 0;   // 32-byte slots of the root directory
  uint32_t fatCount = 0;      // copies of the FAT, one behind the other
  uint64_t fatBytes = 0;      // the size of one copy
  uint64_t fatOffset = 0;     // where the first FAT starts in the image
  uint64_t rootOffset = 0;    // where the root directory starts
  uint64_t dataOffset = 0;    // where cluster 2 starts
  uint64_t volumeBytes = 0;   // the size the boot sector declares

  uint32_t ClusterBytes() const { return bytesPerSector * sectorsPerCluster; }
  uint32_t LastCluster() const { return clusterCount + 1; }
  // Offset in the image of a cluster from 2 to LastCluster().
  uint64_t ClusterOffset(uint32_t cluster) const {
    return dataOffset + uint64_t{cluster - 2} * ClusterBytes();
  }
  // Bytes of the first FAT that hold the entries of clusters 0 to LastCluster().
  uint32_t FatBytesUsed() const {
    return kind == FatKind::Fat12 ? LastCluster() * 3 / 2 + 2 : (LastCluster() + 1) * 2;
  }
};

// The smallest image that can hold a boot sector.
constexpr std::size_t kBootSectorBytes = 512;

// The geometry the boot sector declares (the image's first kBootSectorBytes
// bytes; fewer when the image is shorter). Throws UnusableImage.
FatGeometry GeometryOf(std::string_view bootSector, uint64_t imageSize);

// Whether a byte is a media descriptor of DOS: F0 or F8 to FF.
constexpr bool IsMediaDescriptor(uint8_t byte) {
  return byte == 0xF0 || byte >= 0xF8;
}

}  // namespace kolm::dos
