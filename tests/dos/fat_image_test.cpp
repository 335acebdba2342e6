// The FAT image reader on images that mtools makes of the sample
// distribution (two diskette formats and a small FAT16 disk), and on copies
// of them damaged on purpose.
#include "dos/fat_image.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/sample_images.h"

namespace kolm::dos {
namespace {

namespace fs = std::filesystem;

using test::ImageFormat;
using test::kDeletedFile;
using test::kFileInSubdirectory;
using test::kHiddenFile;
using test::kLongShortName;
using test::kSmallContents;
using test::kSubdirectory;
using test::OpenImageBytes;

const std::vector<ImageFormat>& Formats() {
  return test::ImageFormats();
}

// The descriptor is closed on return, yet the tests go on reading from the image, so FatImage must
// not depend on the caller's descriptor staying open.
FatImage OpenImageFile(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + path.string());
  // Runs after the returned image is constructed, and also when the constructor throws, so a
  // refused image leaks no descriptor.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  return FatImage(fd);
}

// A file read from start to end in the copy's pieces: its bytes, and the
// failure number of the read that failed (0 when none did).
struct ReadBack {
  std::string bytes;
  int failure = 0;
};

// Each read starts where the bytes collected so far end, so a short read is simply continued. When
// a read throws, the bytes of the earlier pieces are kept and the failing piece adds nothing,
// which lets the damage tests check what came before the failure.
ReadBack ReadWhole(const FatImage& image, const FatEntry& entry, std::size_t piece = 16384) {
  FatFile file = image.OpenFile(entry);
  ReadBack back;
  std::string buffer(piece, '\0');
  try {
    // Ends only by reaching the size or by a Failure, so Read has to deliver at least one byte or
    // throw while the position is before the end.
    while (back.bytes.size() < file.size()) {
      const std::size_t got = file.Read(back.bytes.size(), buffer);
      back.bytes.append(buffer, 0, got);
    }
  } catch (const Failure& failure) {
    back.failure = failure.number();
  }
  return back;
}

std::map<std::string, std::string> SampleContents() {
  std::map<std::string, std::string> contents;
  for (const sample::SampleFile& f : sample::SampleFiles()) contents[f.name] = f.bytes;
  return contents;
}

// Keeps the order of the listing, so comparisons with the result check order and duplicates too.
std::vector<std::string> NamesOf(const std::vector<FatEntry>& entries) {
  std::vector<std::string> names;
  for (const FatEntry& e : entries) names.push_back(e.name);
  return names;
}

// The number in front of a word of mtools' output ("94 208 bytes free",
// "cluster size: 2 sectors"), its thousands separated by blanks or not.
uint64_t NumberBefore(const std::string& output, const std::string& word) {
  const std::size_t at = output.find(word);
  if (at == std::string::npos) throw std::runtime_error("no \"" + word + "\" in:\n" + output);
  std::string digits;
  // Walks backwards from the word over digits and blanks and puts each digit in front: "94 208
  // bytes free" yields 8, 0, 2, 4, 9 and so 94208. The test before the decrement ends the walk at
  // index 0 without wrapping the unsigned index. With no digits there, stoull throws.
  for (std::size_t i = at;
       i-- > 0 && (output[i] == ' ' || std::isdigit(static_cast<unsigned char>(output[i])));)
    if (output[i] != ' ') digits.insert(digits.begin(), output[i]);
  return std::stoull(digits);
}

// Takes the first occurrence of the key. stoull skips leading blanks and stops at the first
// character that is no digit, so "cluster size: 2 sectors" gives 2.
uint64_t NumberAfter(const std::string& output, const std::string& key) {
  const std::size_t at = output.find(key);
  if (at == std::string::npos) throw std::runtime_error("no \"" + key + "\" in:\n" + output);
  return std::stoull(output.substr(at + key.size()));
}

class SampleImage : public ::testing::TestWithParam<ImageFormat> {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so no test meets an image_ that was
    // never set.
    if (!test::HaveMtools()) GTEST_SKIP() << test::kNoMtools;
    path_ = test::SampleImages::Get().Of(GetParam());
    image_ = std::make_unique<FatImage>(OpenImageFile(path_));
  }
  fs::path path_;
  std::unique_ptr<FatImage> image_;
};

TEST_P(SampleImage, GeometryIsTheFormatted) {
  const FatGeometry& g = image_->geometry();
  EXPECT_EQ(g.kind, GetParam().kind);
  // minfo reads the same boot sector independently, so the expected numbers do not come from the
  // code under test.
  const std::string info = test::Mtools("minfo", path_, {"::"});
  EXPECT_EQ(g.bytesPerSector, NumberAfter(info, "sector size: "));
  EXPECT_EQ(g.sectorsPerCluster, NumberAfter(info, "cluster size: "));
  EXPECT_EQ(g.rootEntries, NumberAfter(info, "max available root directory slots: "));
}

TEST_P(SampleImage, ListsEverySampleFileWithSizeAndStamp) {
  const std::vector<FatEntry> root = image_->List(FatDirectory::Root());
  std::map<std::string, std::string> expected = SampleContents();
  std::set<std::string> others;
  for (const FatEntry& e : root) {
    // Matched names are erased from expected below, so a sample file listed twice lands in others
    // the second time and fails the comparison there. What remains in expected at the end was not
    // listed.
    if (!expected.count(e.name)) {
      others.insert(e.name);
      continue;
    }
    EXPECT_EQ(e.size, expected[e.name].size()) << e.name;
    EXPECT_EQ(e.time, test::kImageTime) << e.name;
    EXPECT_EQ(e.date, test::kImageDate) << e.name;
    EXPECT_TRUE(e.Has(kFatArchive)) << e.name;
    EXPECT_FALSE(e.IsDirectory()) << e.name;
    expected.erase(e.name);
  }
  // The message is evaluated only when the check fails, and then expected has a first element.
  EXPECT_TRUE(expected.empty()) << "not listed: " << expected.begin()->first;
  // Hidden and system entries, the deleted one, the long name and the label
  // stay out; the long-named file is there by its short name.
  EXPECT_EQ(others, (std::set<std::string>{kLongShortName, kSubdirectory}));
}

TEST_P(SampleImage, ReadsEveryFileByteIdentical) {
  for (const auto& [name, bytes] : SampleContents()) {
    const std::optional<FatEntry> entry = image_->Find(FatDirectory::Root(), name);
    ASSERT_TRUE(entry) << name;
    // Pieces of 1000 bytes are no multiple of a sector, so reads start and stop inside sectors; 1
    // MiB asks for a long run of clusters in a single call.
    for (std::size_t piece : {std::size_t{16384}, std::size_t{1000}, std::size_t{1} << 20}) {
      const ReadBack back = ReadWhole(*image_, *entry, piece);
      EXPECT_EQ(back.failure, 0) << name;
      // Compared inside EXPECT_TRUE so that a mismatch does not print the contents of whole files.
      EXPECT_TRUE(back.bytes == bytes) << name << " read in pieces of " << piece;
    }
  }
  // Reading at an offset, and at and past the end.
  const std::string exe = SampleContents().at("KOLM-DAT.EXE");
  FatFile file = image_->OpenFile(*image_->Find(FatDirectory::Root(), "KOLM-DAT.EXE"));
  std::string buffer(5000, '\0');
  // The offset 123457 and the end at 128457 are both odd, so the read begins and ends inside a
  // sector.
  ASSERT_EQ(file.Read(123457, buffer), buffer.size());
  EXPECT_EQ(buffer, exe.substr(123457, buffer.size()));
  // Only 10 bytes are left for a buffer of 5000: the count is short and no failure is raised. At
  // the end and past it the count is 0.
  EXPECT_EQ(file.Read(exe.size() - 10, buffer), 10u);
  EXPECT_EQ(buffer.substr(0, 10), exe.substr(exe.size() - 10));
  EXPECT_EQ(file.Read(exe.size(), buffer), 0u);
  EXPECT_EQ(file.Read(exe.size() + 7, buffer), 0u);
}

TEST_P(SampleImage, HiddenAndSystemEntriesAreFoundByNameAndTheLabelIsReadable) {
  // List leaves hidden and system entries out, but Find must return them, here also for a name in
  // lower case.
  const std::optional<FatEntry> hidden = image_->Find(FatDirectory::Root(), "io.sys");
  ASSERT_TRUE(hidden);
  EXPECT_EQ(hidden->name, kHiddenFile);
  EXPECT_TRUE(hidden->Has(kFatHidden) && hidden->Has(kFatSystem) && hidden->Has(kFatReadOnly));
  EXPECT_EQ(ReadWhole(*image_, *hidden).bytes, kSmallContents);
  EXPECT_EQ(image_->VolumeLabel(), std::optional<Text>(test::kImageLabel));
  // The label, a deleted entry and a long name are no names to find.
  EXPECT_FALSE(image_->Find(FatDirectory::Root(), "KOLMDAT"));
  EXPECT_FALSE(image_->Find(FatDirectory::Root(), kDeletedFile));
  EXPECT_FALSE(image_->Find(FatDirectory::Root(), "LANGE"));
  // Find takes a wildcard literally: KOLM-DAT.EXE is present, and the pattern still finds nothing.
  EXPECT_FALSE(image_->Find(FatDirectory::Root(), "KOLM-*.EXE"));
  EXPECT_TRUE(image_->Find(FatDirectory::Root(), "kolm-dat.exe"));
  EXPECT_TRUE(image_->Find(FatDirectory::Root(), "LangEd~1.txt"));
}

TEST_P(SampleImage, SubdirectoryListsItsFilesWithoutDotEntries) {
  const std::optional<FatEntry> sub = image_->Find(FatDirectory::Root(), "spektrum");
  ASSERT_TRUE(sub);
  ASSERT_TRUE(sub->IsDirectory());
  const std::vector<FatEntry> entries = image_->List(FatDirectory::Of(*sub));
  EXPECT_EQ(NamesOf(entries), std::vector<std::string>{kFileInSubdirectory});
  EXPECT_EQ(entries[0].time, test::kImageTime);
  EXPECT_EQ(ReadWhole(*image_, entries[0]).bytes, kSmallContents);
  // The dot entries are kept from Find as well as from List.
  EXPECT_FALSE(image_->Find(FatDirectory::Of(*sub), ".."));
}

TEST_P(SampleImage, FreeSpaceIsWhatMtoolsReports) {
  const uint64_t free = NumberBefore(test::Mtools("mdir", path_, {"::"}), " bytes free");
  EXPECT_EQ(image_->FreeBytes(), free);
  const FatGeometry& g = image_->geometry();
  const FreeSpace space = image_->GetFreeSpace();
  // The first factor is widened so that the whole product is computed in 64 bits; the fields
  // themselves are compared as 16-bit values below.
  EXPECT_EQ(uint64_t{space.availableUnits} * space.sectorsPerUnit * space.bytesPerSector, free);
  EXPECT_EQ(space.sectorsPerUnit, static_cast<int16_t>(g.sectorsPerCluster));
  EXPECT_EQ(space.bytesPerSector, static_cast<int16_t>(g.bytesPerSector));
  // The total counts the data clusters only, without the boot sector, the FATs and the root
  // directory, so it is smaller than the image.
  EXPECT_EQ(image_->TotalBytes(), uint64_t{g.clusterCount} * g.ClusterBytes());
}

INSTANTIATE_TEST_SUITE_P(Formats, SampleImage, ::testing::ValuesIn(Formats()),
                         [](const ::testing::TestParamInfo<ImageFormat>& info) {
                           return info.param.name;
                         });

// --- Damaged images ----------------------------------------------------------

using test::DamageOutcome;
using test::ImageDamage;

class DamagedImage : public ::testing::TestWithParam<ImageDamage> {
 protected:
  void SetUp() override {
    if (!test::HaveMtools()) GTEST_SKIP() << test::kNoMtools;
  }
};

// The outcome of a damage selects one of three checks: the image is refused when opened, a
// directory listing still comes to an end, or reading one file fails while the others stay intact.
TEST_P(DamagedImage, FailsAsDosWouldAndNeverReadsOutside) {
  const ImageDamage& damage = GetParam();
  const test::ImageLayout& good = test::GoodLayout();
  const std::string bytes = damage.Bytes();

  if (damage.outcome == DamageOutcome::NotReady) {
    try {
      OpenImageBytes(bytes);
      ADD_FAILURE() << "the damaged image was opened";
    } catch (const UnusableImage& refused) {
      EXPECT_EQ(refused.number(), kDiskNotReady);
      EXPECT_NE(refused.reason().find(damage.reason), std::string::npos) << refused.reason();
      EXPECT_EQ(refused.reason().find('\n'), std::string::npos) << refused.reason();
    }
    return;
  }

  const FatImage image = OpenImageBytes(bytes);
  if (damage.outcome == DamageOutcome::ListingEnds) {
    // The directory's entry comes from the undamaged layout, so this check does not depend on
    // finding it in the damaged root.
    const FatDirectory sub = FatDirectory::Of(good.root.at(kSubdirectory));
    EXPECT_EQ(NamesOf(image.List(sub)), std::vector<std::string>{kFileInSubdirectory});
    // A name that is absent makes Find search to the end of the directory, so this search has to
    // end there as the listing does.
    EXPECT_FALSE(image.Find(sub, "NICHTDA"));
    return;
  }

  const std::map<std::string, std::string> contents = SampleContents();
  for (const auto& [name, expected] : contents) {
    const std::optional<FatEntry> entry = image.Find(FatDirectory::Root(), name);
    ASSERT_TRUE(entry) << name;
    const ReadBack back = ReadWhole(image, *entry);
    // Damage to one file must not spread: each other sample file still reads completely and byte
    // for byte.
    if (name != damage.file) {
      EXPECT_EQ(back.failure, 0) << name;
      EXPECT_TRUE(back.bytes == expected) << name;
      continue;
    }
    EXPECT_EQ(back.failure, kDeviceIoError) << name;
    // What was read before the damage is the file's true beginning.
    EXPECT_LT(back.bytes.size(), entry->size);
    // The entry's size comes from the damaged image and need not match the sample's, so only the
    // length both have is compared.
    const std::size_t common = std::min(back.bytes.size(), expected.size());
    EXPECT_TRUE(back.bytes.compare(0, common, expected, 0, common) == 0) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedImage, ::testing::ValuesIn(test::ImageDamages()),
                         [](const ::testing::TestParamInfo<ImageDamage>& info) {
                           return info.param.name;
                         });

TEST(FatImage, RefusesWhatIsNoRegularFile) {
  // The device opens without error, so the refusal has to come from FatImage checking what the
  // descriptor refers to. The directory below tests the same rule.
  const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(test::FailureOf([&] { FatImage image(fd); }), kDiskNotReady);
  ::close(fd);
  test::TempFolder folder;
  const int dir = ::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  EXPECT_EQ(test::FailureOf([&] { FatImage image(dir); }), kDiskNotReady);
  ::close(dir);
}

}  // namespace
}  // namespace kolm::dos
