// The geometry a FAT boot sector declares, on parameter blocks written here:
// the standard diskettes, the edges between FAT12, FAT16 and FAT32, the
// 32-bit sector count of larger volumes, and the refusals.
#include "dos/fat_geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/temp_folder.h"

namespace kolm::dos {
namespace {

// The defaults describe a 1440 KB diskette. The cases fill the members by position, so the order
// here has to match the columns of kCases.
struct ParameterBlock {
  uint32_t bytesPerSector = 512;
  uint32_t sectorsPerCluster = 1;
  uint32_t reserved = 1;
  uint32_t fats = 2;
  uint32_t rootEntries = 224;
  uint32_t totalSectors = 2880;  // written to the 16-bit field where it fits
  uint8_t media = 0xF0;
  uint32_t sectorsPerFat = 9;
};

// Stores the low bytes of the value, lowest first, as FAT fields are laid out, and drops the rest:
// 2880 (0x0B40) in two bytes becomes 0x40, 0x0B. The string must already reach to at + bytes.
void Put(std::string& b, std::size_t at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}

std::string BootSectorOf(const ParameterBlock& p) {
  std::string b(512, '\0');
  b[0] = static_cast<char>(0xEB);
  b[1] = 0x3C;
  b[2] = static_cast<char>(0x90);
  Put(b, 11, p.bytesPerSector, 2);
  Put(b, 13, p.sectorsPerCluster, 1);
  Put(b, 14, p.reserved, 2);
  Put(b, 16, p.fats, 1);
  Put(b, 17, p.rootEntries, 2);
  Put(b, 19, p.totalSectors <= 0xFFFF ? p.totalSectors : 0, 2);
  Put(b, 21, p.media, 1);
  Put(b, 22, p.sectorsPerFat, 2);
  Put(b, 32, p.totalSectors <= 0xFFFF ? 0 : p.totalSectors, 4);
  return b;
}

// The expected clusters are the sectors left after the reserved ones, the FATs and the root
// directory, divided by the cluster size and rounded down. For Diskette1440 that is 2880 - (1 + 2
// * 9 + 224 * 32 / 512) = 2880 - 33 = 2847.
struct Case {
  const char* name;
  ParameterBlock block;
  uint32_t clusters;  // 0: refused
  FatKind kind = FatKind::Fat12;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// 16 sectors of FAT16 hold 4,094 entries, 256 sectors 65,534.
const Case kCases[] = {
    {"Diskette360", {512, 2, 1, 2, 112, 720, 0xFD, 2}, 354},
    {"Diskette720", {512, 2, 1, 2, 112, 1440, 0xF9, 3}, 713},
    {"Diskette1200", {512, 1, 1, 2, 224, 2400, 0xF9, 7}, 2371},
    {"Diskette1440", {512, 1, 1, 2, 224, 2880, 0xF0, 9}, 2847},
    {"Diskette2880", {512, 2, 1, 2, 240, 5760, 0xF0, 9}, 2863},
    {"LastFat12", {512, 1, 1, 2, 224, 47 + 4084, 0xF8, 16}, 4084, FatKind::Fat12},
    {"FirstFat16", {512, 1, 1, 2, 224, 47 + 4085, 0xF8, 16}, 4085, FatKind::Fat16},
    {"LastFat16", {512, 1, 1, 2, 224, 527 + 65524, 0xF8, 256}, 65524, FatKind::Fat16},
    {"Fat32ByItsClusters", {512, 1, 1, 2, 224, 527 + 65525, 0xF8, 256}, 0},
    {"Sectors4096", {4096, 1, 1, 1, 128, 64, 0xF8, 1}, 61},
    {"Sectors2048", {2048, 4, 1, 2, 64, 4000, 0xF8, 3}, 998},
    {"Clusters128", {512, 128, 1, 2, 512, 65535, 0xF8, 2}, 511},
    {"NoReservedSector", {512, 1, 0, 2, 224, 2880, 0xF0, 9}, 0},
    {"NoFat", {512, 1, 1, 0, 224, 2880, 0xF0, 9}, 0},
    {"NoRootDirectory", {512, 1, 1, 2, 0, 2880, 0xF0, 9}, 0},
    {"MediaNotDos", {512, 1, 1, 2, 224, 2880, 0xF3, 9}, 0},
    {"Sectors256", {256, 1, 1, 2, 224, 2880, 0xF0, 9}, 0},
    {"Sectors8192", {8192, 1, 1, 2, 224, 2880, 0xF0, 9}, 0},
    {"NoRoomForData", {512, 1, 1, 2, 224, 33, 0xF0, 9}, 0},
    {"NoSectorCount", {512, 1, 1, 2, 224, 0, 0xF0, 9}, 0},
};

class Geometry : public ::testing::TestWithParam<Case> {};

TEST_P(Geometry, FollowsTheParameterBlock) {
  const Case& c = GetParam();
  const uint64_t imageSize = uint64_t{c.block.totalSectors} * c.block.bytesPerSector;
  const std::string boot = BootSectorOf(c.block);
  if (c.clusters == 0) {
    try {
      GeometryOf(boot, std::max<uint64_t>(imageSize, 512));
      ADD_FAILURE() << "accepted";
    } catch (const UnusableImage& refused) {
      EXPECT_EQ(refused.number(), kDiskNotReady);
      EXPECT_FALSE(refused.reason().empty());
    }
    return;
  }
  const FatGeometry g = GeometryOf(boot, imageSize);
  EXPECT_EQ(g.clusterCount, c.clusters);
  EXPECT_EQ(g.kind, c.kind);
  EXPECT_EQ(g.volumeBytes, imageSize);
  // Sectors that do not fill a cluster stay unused, so the sum may be below the image size:
  // Clusters128 has 65,498 data sectors, which make 511 clusters of 128 and leave 90 over.
  EXPECT_LE(g.dataOffset + uint64_t{g.clusterCount} * g.ClusterBytes(), imageSize);
  // An image may end anywhere in its data area, but not before it.
  EXPECT_NO_THROW(GeometryOf(boot, g.dataOffset));
  EXPECT_EQ(test::FailureOf([&] { GeometryOf(boot, g.dataOffset - 1); }), kDiskNotReady);
}

INSTANTIATE_TEST_SUITE_P(Blocks, Geometry, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace kolm::dos
