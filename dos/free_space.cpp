// Free space of a drive as the DOS triple.
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>

#include "dos/dos.h"
#include "dos/fat_image.h"
#include "dos/host_tree.h"
#include "dos/resolver.h"

namespace kolm::dos {
namespace {

constexpr uint64_t kBytesPerSector = 512;
constexpr uint64_t kMaxSectorsPerUnit = 64;
constexpr uint64_t kMaxUnits = 65535;

uint64_t Product(uint64_t count, uint64_t size) {
  return size != 0 && count > UINT64_MAX / size ? UINT64_MAX : count * size;
}

}  // namespace

FreeSpace FreeSpaceOf(const VolumeSize& volume) {
  // A volume that reports more free than total bytes is taken at the larger
  // figure, so that its free space is never cut for it.
  const uint64_t sectors = std::max(volume.totalBytes, volume.freeBytes) / kBytesPerSector;
  uint64_t sectorsPerUnit = 1;
  while (sectorsPerUnit < kMaxSectorsPerUnit && sectors / sectorsPerUnit > kMaxUnits) {
    sectorsPerUnit *= 2;
  }
  FreeSpace space;
  space.availableUnits = static_cast<uint16_t>(
      std::min(volume.freeBytes / (sectorsPerUnit * kBytesPerSector), kMaxUnits));
  space.sectorsPerUnit = static_cast<int16_t>(sectorsPerUnit);
  space.bytesPerSector = static_cast<int16_t>(kBytesPerSector);
  return space;
}

FreeSpace Dos::GetFreeSpace(int driveNumber) {
  // An image counts the free clusters of its own FAT.
  if (driveNumber >= 1 && driveNumber <= 26 && table_.drives[driveNumber - 1]) {
    if (const FatImage* image = Paths().Image(driveNumber - 1, Op::Transfer)) {
      return image->GetFreeSpace();
    }
  }
  const HostFd root = OpenRoot(table_, driveNumber - 1, Op::Transfer);
  if (volumeProbe_) return FreeSpaceOf(volumeProbe_(*table_.roots[driveNumber - 1]));
  struct statvfs fs;
  if (::fstatvfs(root.get(), &fs) != 0) FailErrno(errno, Op::Transfer);
  return FreeSpaceOf({Product(fs.f_blocks, fs.f_frsize), Product(fs.f_bavail, fs.f_frsize)});
}

}  // namespace kolm::dos
