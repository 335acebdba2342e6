// Where an image's FAT volume lies: the whole file, or a partition of the
// MBR partition table in its first sector. Tables written here, the hostile
// ones among them; then real hard-disk images made by sfdisk and mkfs.fat.
#include "dos/partition_table.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/drives.h"
#include "dos/fat_image.h"
#include "support/fat_checks.h"
#include "support/sample_images.h"
#include "support/temp_folder.h"
#include "tools/sample_distribution.h"

namespace kolm::dos {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kMiB = 1 << 20;
constexpr uint64_t kDisk = 32 * kMiB;  // 65,536 sectors

struct Entry {
  uint8_t status = 0x00;
  uint8_t type = 0x06;
  uint64_t first = 2048;  // as the table holds them, in 32 bits
  uint64_t sectors = 8192;
};

// A first sector with boot code that is no jump, the entries in slots 1 to
// 4 (nullopt: unused) and the boot signature.
std::string TableOf(const std::vector<std::optional<Entry>>& entries) {
  std::string b(512, '\0');
  b[0] = static_cast<char>(0xFA);  // cli: an MBR's code, not a volume's jump
  b[1] = 0x33;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i]) continue;
    const std::size_t at = 446 + 16 * i;
    b[at] = static_cast<char>(entries[i]->status);
    b[at + 4] = static_cast<char>(entries[i]->type);
    sample::PutLe32(b, at + 8, static_cast<uint32_t>(entries[i]->first));
    sample::PutLe32(b, at + 12, static_cast<uint32_t>(entries[i]->sectors));
  }
  b[510] = 0x55;
  b[511] = static_cast<char>(0xAA);
  return b;
}

struct Case {
  const char* name;
  std::string sector;
  int partition;                  // asked for; 0: the drive's choice
  VolumeRegion region;            // when found
  const char* refusal = nullptr;  // words of the reason, when refused
  bool optionIsWrong = false;     // refused as UnusablePartition
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

std::vector<Case> Cases() {
  const Entry fat16{0x80, 0x06, 2048, 8192};
  const Entry linux{0x00, 0x83, 10240, 4096};
  const Entry extended{0x00, 0x05, 20480, 8192};
  return {
      {"OneFat16Partition", TableOf({fat16}), 0, {2048 * 512, 8192 * 512, 1}},
      {"FirstFatPartitionBehindAnother",
       TableOf({linux, std::nullopt, fat16}),
       0,
       {2048 * 512, 8192 * 512, 3}},
      {"EveryFatType", TableOf({Entry{0, 0x0E, 100, 50}}), 0, {100 * 512, 50 * 512, 1}},
      {"NamedPartition",
       TableOf({fat16, Entry{0, 0x01, 12000, 100}}),
       2,
       {12000 * 512, 100 * 512, 2}},
      {"PartitionToTheLastSector",
       TableOf({Entry{0, 0x04, 1, kDisk / 512 - 1}}),
       0,
       {512, kDisk - 512, 1}},
      {"Overlapping", TableOf({fat16, Entry{0, 0x06, 10000, 100}}), 0, {}, "overlap"},
      {"OverlappingAnUnchosenOne",
       TableOf({fat16, linux, Entry{0, 0x83, 14000, 400}}),
       0,
       {},
       "partitions 2 and 3 overlap"},
      {"BeyondTheImage",
       TableOf({Entry{0, 0x06, 60000, 6000}}),
       0,
       {},
       "runs past the image's end"},
      {"SizeThatWrapsAround",
       TableOf({Entry{0, 0x06, 0xFFFFFFF0, 0xFFFFFFFF}}),
       0,
       {},
       "runs past the image's end"},
      {"NoSectors", TableOf({Entry{0, 0x06, 2048, 0}}), 0, {}, "has no sectors"},
      {"ExtendedOnly", TableOf({extended}), 0, {}, "an extended partition"},
      {"NoFatPartition",
       TableOf({linux, Entry{0, 0x0C, 30000, 100}}),
       0,
       {},
       "partition 1: type 83; partition 2: type 0C, FAT32"},
      {"GuidPartitionTableGuard",
       TableOf({Entry{0, 0xEE, 1, kDisk / 512 - 1}}),
       0,
       {},
       "GUID partition table"},
      {"NamedPartitionUnused", TableOf({fat16}), 3, {}, "partition 3 is not used", true},
      {"NamedPartitionOfAnotherType", TableOf({fat16, linux}), 2, {}, "type 83", true},
      {"NamedExtendedPartition", TableOf({fat16, extended}), 2, {}, "extended", true},
      {"NamedPartitionFive", TableOf({fat16}), 5, {}, "partitions 1 to 4", true},
      {"NamedPartitionWithoutATable", std::string(512, '\0'), 1, {}, "no partition table", true},
      // Not a table at all: the reason is the boot sector's.
      {"StatusByteOfBootCode",
       TableOf({Entry{0x41, 0x06, 2048, 8192}}),
       0,
       {},
       "no DOS boot sector"},
      {"NoSignature",
       [] {
         std::string b = TableOf({Entry{}});
         b[511] = 0;
         return b;
       }(),
       0,
       {},
       "no DOS boot sector"},
      {"EveryEntryUnused", TableOf({}), 0, {}, "no DOS boot sector"},
  };
}

class PartitionTableCase : public ::testing::TestWithParam<Case> {};

TEST_P(PartitionTableCase, LocatesTheVolumeOrRefusesWithAReason) {
  const Case& c = GetParam();
  try {
    const VolumeRegion region = LocateVolume(c.sector, kDisk, c.partition);
    ASSERT_EQ(c.refusal, nullptr) << "found partition " << region.partition;
    EXPECT_EQ(region.offset, c.region.offset);
    EXPECT_EQ(region.length, c.region.length);
    EXPECT_EQ(region.partition, c.region.partition);
  } catch (const UnusablePartition& refused) {
    ASSERT_NE(c.refusal, nullptr) << refused.reason();
    EXPECT_TRUE(c.optionIsWrong) << refused.reason();
    EXPECT_NE(refused.reason().find(c.refusal), std::string::npos) << refused.reason();
  } catch (const UnusableImage& refused) {
    ASSERT_NE(c.refusal, nullptr) << refused.reason();
    EXPECT_FALSE(c.optionIsWrong) << refused.reason();
    EXPECT_EQ(refused.number(), kDiskNotReady);
    EXPECT_NE(refused.reason().find(c.refusal), std::string::npos) << refused.reason();
  }
}

// The same tables at the start of a 32 MB image listed in a drive table
// to be written: a table that cannot be trusted leaves the drive not ready
// with its reason on standard error; a partition the entry names that the
// table does not offer is a wrong setting; either way nothing is written,
// not even by the changes a program then asks for.
TEST_P(PartitionTableCase, AsADriveIsNotReadyOrAWrongSettingAndNothingIsWritten) {
  const Case& c = GetParam();
  if (c.refusal == nullptr) return;
  test::TempFolder folder;
  const fs::path image = folder.path() / "hd.img";
  {
    std::ofstream out(image, std::ios::binary);
    out << c.sector;
  }
  fs::resize_file(image, kDisk);
  const std::string before = test::FileBytes(image);
  std::string setting = "C=" + image.string();
  if (c.partition != 0) setting += ",partition=" + std::to_string(c.partition);
  try {
    Dos dos(DriveTable::FromSetting(setting.c_str(), folder.path(), folder.path()));
    EXPECT_FALSE(c.optionIsWrong) << "the option was taken";
    const std::vector<std::string> lines = dos.drives().ImageProblems();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind(
                  "drive C: is not ready, the image " + image.string() + " is not usable: ", 0),
              0u)
        << lines[0];
    EXPECT_NE(lines[0].find(c.refusal), std::string::npos) << lines[0];
    EXPECT_EQ(test::FailureOf([&] { dos.MakeDirectory("C:\\NEU"); }), kDiskNotReady);
    EXPECT_EQ(test::FailureOf([&] { dos.Open(1, "C:\\NEU.TXT", OpenMode::Output); }),
              kDiskNotReady);
  } catch (const DriveConfigError& error) {
    EXPECT_TRUE(c.optionIsWrong) << error.what();
    EXPECT_NE(std::string(error.what()).find(c.refusal), std::string::npos) << error.what();
  }
  EXPECT_TRUE(test::FileBytes(image) == before) << "the image was written";
}

INSTANTIATE_TEST_SUITE_P(Tables, PartitionTableCase, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A diskette's boot sector is a volume from its start, also where it holds
// a partition entry of itself (as mformat writes one); naming a partition
// of it is a wrong option.
TEST(PartitionTable, ADisketteImageIsItsOwnVolume) {
  if (!test::HaveMtools()) GTEST_SKIP() << test::kNoMtools;
  const std::string bytes =
      test::HostFileBytes(test::SampleImages::Get().Of(test::ImageFormats()[0]));
  const std::string first = bytes.substr(0, 512);
  EXPECT_FALSE(ReadPartitionTable(first, bytes.size()));
  const VolumeRegion region = LocateVolume(first, bytes.size(), 0);
  EXPECT_EQ(region.offset, 0u);
  EXPECT_EQ(region.length, bytes.size());
  EXPECT_EQ(region.partition, 0);
  try {
    LocateVolume(first, bytes.size(), 1);
    ADD_FAILURE() << "partition 1 of a diskette was found";
  } catch (const UnusablePartition& refused) {
    EXPECT_NE(refused.reason().find("one FAT volume"), std::string::npos) << refused.reason();
  }
}

// Hard-disk images as sfdisk and mkfs.fat make them: the image's FAT
// partition is read as a diskette image is, and its files are those mtools
// copied into it.
class HardDiskImage : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveFatTools()) GTEST_SKIP() << test::kNoFatTools;
    if (!test::HaveMtools()) GTEST_SKIP() << test::kNoMtools;
  }
  FatImage Open(const ImageOpening& opening = {}) {
    const int fd = ::open(image_.c_str(), O_RDONLY | O_CLOEXEC);
    struct Closer {
      int fd;
      ~Closer() { ::close(fd); }
    } closer{fd};
    return FatImage(fd, opening);
  }
  test::TempFolder folder_;
  fs::path image_ = folder_.path() / "hd.img";
};

TEST_F(HardDiskImage, ReadsTheFilesOfItsFatPartition) {
  for (const int bits : {16, 12}) {
    SCOPED_TRACE(bits);
    test::MakeHardDiskImage(image_, {.megabytes = bits == 16 ? 32u : 8u,
                                     .startSector = 63,
                                     .type = bits == 16 ? "6" : "1",
                                     .fatBits = bits});
    const fs::path file = folder_.path() / "KURZ.TXT";
    std::ofstream(file) << "Referenzspektrum\r\n";
    test::Mtools("mcopy", image_.string() + "@@" + std::to_string(63 * 512), {file.string(), "::"});
    const FatImage image = Open();
    EXPECT_EQ(image.Partition(), 1);
    EXPECT_EQ(image.VolumeOffset(), 63u * 512);
    EXPECT_EQ(image.geometry().kind, bits == 16 ? FatKind::Fat16 : FatKind::Fat12);
    EXPECT_EQ(image.VolumeLabel(), "KOLMDISK");
    const std::optional<FatEntry> entry = image.Find(FatDirectory::Root(), "kurz.txt");
    ASSERT_TRUE(entry);
    std::string bytes(entry->size, '\0');
    EXPECT_EQ(image.OpenFile(*entry).Read(0, bytes), bytes.size());
    EXPECT_EQ(bytes, "Referenzspektrum\r\n");
  }
}

TEST_F(HardDiskImage, APartitionWhoseFileSystemIsLargerThanItIsRefused) {
  test::MakeHardDiskImage(image_, {.megabytes = 32});
  // The table now says the partition ends 1 MiB early; its file system
  // still declares the old size, which would reach into the bytes behind.
  std::string table = test::FileBytes(image_, 0, 512);
  sample::PutLe32(table, 446 + 12, (kDisk - kMiB) / 512 - 2048);
  std::fstream(image_, std::ios::in | std::ios::out | std::ios::binary).write(table.data(), 512);
  try {
    Open();
    ADD_FAILURE() << "the partition was read";
  } catch (const UnusableImage& refused) {
    EXPECT_NE(refused.reason().find("partition 1: its file system declares"), std::string::npos)
        << refused.reason();
  }
}

TEST_F(HardDiskImage, APartitionWithoutAFileSystemIsRefusedWithItsNumber) {
  test::MakeHardDiskImage(image_, {.megabytes = 32});
  const std::string zeros(512, '\0');
  std::fstream(image_, std::ios::in | std::ios::out | std::ios::binary)
      .seekp(2048 * 512)
      .write(zeros.data(), 512);
  try {
    Open();
    ADD_FAILURE() << "the partition was read";
  } catch (const UnusableImage& refused) {
    EXPECT_NE(refused.reason().find("partition 1: no DOS boot sector"), std::string::npos)
        << refused.reason();
  }
}

}  // namespace
}  // namespace kolm::dos
