// Free space of a drive as the DOS triple.
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>

#include "dos/dos.h"
#include "dos/host_tree.h"

namespace kolm::dos {
namespace {

constexpr uint64_t kBytesPerUnit = 32768;  // 64 sectors of 512 bytes
constexpr uint64_t kMaxUnits = 65535;

}  // namespace

FreeSpace FreeSpaceOf(uint64_t freeBytes) {
  FreeSpace space;
  space.availableUnits = static_cast<uint16_t>(std::min(freeBytes / kBytesPerUnit, kMaxUnits));
  space.sectorsPerUnit = 64;
  space.bytesPerSector = 512;
  return space;
}

FreeSpace Dos::GetFreeSpace(int driveNumber) {
  const HostFd root = OpenRoot(table_, driveNumber - 1, Op::Transfer);
  if (freeBytesProbe_) return FreeSpaceOf(freeBytesProbe_(*table_.roots[driveNumber - 1]));
  struct statvfs fs;
  if (::fstatvfs(root.get(), &fs) != 0) FailErrno(errno, Op::Transfer);
  const uint64_t blocks = fs.f_bavail;
  const uint64_t blockSize = fs.f_frsize;
  const uint64_t freeBytes =
      blockSize != 0 && blocks > UINT64_MAX / blockSize ? UINT64_MAX : blocks * blockSize;
  return FreeSpaceOf(freeBytes);
}

}  // namespace kolm::dos
