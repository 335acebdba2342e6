// Free space of a drive as the DOS triple.
#include <algorithm>

#include "dos/dos.h"
#include "dos/drive.h"

namespace kolm::dos {
namespace {

constexpr uint64_t kBytesPerSector = 512;
constexpr uint64_t kMaxSectorsPerUnit = 64;
constexpr uint64_t kMaxUnits = 65535;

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
  Drive* drive = DriveAt(driveNumber - 1);
  if (drive == nullptr) Fail(Cause::MissingDrive, Op::Transfer);
  return drive->GetFreeSpace(volumeProbe_);
}

}  // namespace kolm::dos
