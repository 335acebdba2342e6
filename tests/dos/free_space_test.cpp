// Free space as the DOS triple: the unit size a DOS format would choose for
// the volume, the free units, and the drives' figures through the seam.
#include <sys/statvfs.h>

#include "dos/dos_fixture.h"

namespace kolm::dos::testing {
namespace {

constexpr int64_t kCeiling = 2147450880;  // 65535 units of 64 sectors of 512 bytes

int64_t BytesOf(const FreeSpace& space) {
  return int64_t{space.availableUnits} * space.sectorsPerUnit * space.bytesPerSector;
}

TEST(FreeSpaceTest, TheUnitFollowsTheVolumesSize) {
  struct Case {
    const char* what;
    VolumeSize volume;
    int16_t sectorsPerUnit;
    uint16_t units;
  } const cases[] = {
      {"empty probe", {0, 0}, 1, 0},
      {"a 171-page tmpfs, empty", {700416, 700416}, 1, 1368},
      {"the same, one sector used", {700416, 699904}, 1, 1367},
      {"a byte short of a sector", {700416, 511}, 1, 0},
      {"a 1.44 MB diskette", {1457664, 1457664}, 1, 2847},
      {"65,535 sectors", {65535ull * 512, 65535ull * 512}, 1, 65535},
      {"65,536 sectors", {65536ull * 512, 65536ull * 512}, 2, 32768},
      // 100 MiB: 4 sectors a unit, and 40,000 free units are taken as unsigned.
      {"100 MiB", {100ull << 20, 40000ull * 4 * 512}, 4, 40000},
      {"1 GiB", {1ull << 30, 1ull << 30}, 64, 32768},
      {"just over 2 GiB", {(1ull << 31) + 512, 1ull << 31}, 64, 65535},
      {"a 10 TiB disk, half free", {10ull << 40, 5ull << 40}, 64, 65535},
      {"a 10 TiB disk, 1 MiB free", {10ull << 40, 1ull << 20}, 64, 32},
      {"more free than total", {512, 1ull << 20}, 1, 2048},
      {"the largest figures", {UINT64_MAX, UINT64_MAX}, 64, 65535},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FreeSpace space = FreeSpaceOf(c.volume);
    EXPECT_EQ(space.bytesPerSector, 512);
    EXPECT_EQ(space.sectorsPerUnit, c.sectorsPerUnit);
    EXPECT_EQ(space.availableUnits, c.units);
    // Never more than is free, never beyond the signed 32-bit range, and
    // short of the free bytes by less than a unit unless the ceiling cuts.
    const int64_t bytes = BytesOf(space);
    EXPECT_LE(static_cast<uint64_t>(bytes), c.volume.freeBytes);
    EXPECT_LE(bytes, kCeiling);
    if (bytes < kCeiling) {
      EXPECT_LT(c.volume.freeBytes - static_cast<uint64_t>(bytes),
                static_cast<uint64_t>(space.sectorsPerUnit) * 512);
    }
  }
}

TEST_F(DosTest, FreeSpaceOfTheDrives) {
  struct statvfs host {};
  ASSERT_EQ(::statvfs(Host("c").c_str(), &host), 0);
  const FreeSpace space = dos_.GetFreeSpace(3);
  EXPECT_EQ(space.bytesPerSector, 512);
  EXPECT_LE(static_cast<uint64_t>(BytesOf(space)), uint64_t{host.f_bavail} * host.f_frsize);
  EXPECT_EQ(FailureOf([&] { dos_.GetFreeSpace(2); }), 68);
  EXPECT_EQ(FailureOf([&] { dos_.GetFreeSpace(0); }), 68);
  EXPECT_EQ(FailureOf([&] { dos_.GetFreeSpace(27); }), 68);
  EXPECT_EQ(FailureOf([&] { dos_.GetFreeSpace(4); }), 71);
}

TEST_F(DosTest, TheVolumeProbeStandsInForTheHost) {
  std::vector<fs::path> asked;
  dos_.SetVolumeProbe([&](const fs::path& root) {
    asked.push_back(root);
    return VolumeSize{700416, 699904};
  });
  const FreeSpace space = dos_.GetFreeSpace(3);
  EXPECT_EQ(space.sectorsPerUnit, 1);
  EXPECT_EQ(space.availableUnits, 1367);
  EXPECT_EQ(asked, std::vector<fs::path>{Host("c")});
  // A drive that is not ready is not ready, whatever the probe says.
  EXPECT_EQ(FailureOf([&] { dos_.GetFreeSpace(4); }), 71);
  EXPECT_EQ(asked.size(), 1u);
}

}  // namespace
}  // namespace kolm::dos::testing
