// The FAT image reader on images that mtools makes of the sample
// distribution (two diskette formats and a small FAT16 disk), and on copies
// of them damaged on purpose.
#include "dos/fat_image.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/mtools_images.h"
#include "support/temp_folder.h"
#include "tools/sample_distribution.h"

namespace kolm::dos {
namespace {

namespace fs = std::filesystem;

// The stamp mcopy -m gives every file of the sample: 14 May 1996, 12:00:00.
constexpr uint16_t kSampleTime = 12 << 11;
constexpr uint16_t kSampleDate = (1996 - 1980) << 9 | 5 << 5 | 14;

// Beside the sample's files each image holds what DOS keeps out of a
// listing or shows otherwise: a hidden system file, a file with a long name
// (listed by its short one), a deleted file and a subdirectory with a file.
constexpr const char* kLabel = "KOLMDAT 23";
constexpr const char* kHiddenFile = "IO.SYS";
constexpr const char* kLongHostName = "Lange Datei.txt";
constexpr const char* kLongShortName = "LANGED~1.TXT";
constexpr const char* kDeletedFile = "WEG.TMP";
constexpr const char* kSubdirectory = "SPEKTRUM";
constexpr const char* kFileInSubdirectory = "KURZ.TXT";
const std::string kSmallContents = "Referenzspektrum\r\n";

struct Format {
  const char* name;
  std::vector<std::string> arguments;  // mformat's, besides the image and the label
  FatKind kind;
};

void PrintTo(const Format& format, std::ostream* os) {
  *os << format.name;
}

const std::vector<Format>& Formats() {
  static const std::vector<Format> formats = {
      {"Diskette144", {"-f", "1440"}, FatKind::Fat12},
      {"Diskette720", {"-f", "720"}, FatKind::Fat12},
      {"SmallFat16", {"-T", "8192", "-h", "4", "-s", "32", "-c", "1"}, FatKind::Fat16},
  };
  return formats;
}

std::string ReadHostFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The images of every format, made once for the whole program in a
// temporary folder, with the time zone fixed while mtools writes the stamps.
class Images {
 public:
  static const Images& Get() {
    static const Images images;
    return images;
  }
  fs::path Of(const Format& format) const {
    return folder_.path() / (std::string(format.name) + ".img");
  }

 private:
  Images() {
    const char* zone = ::getenv("TZ");
    const std::optional<std::string> saved = zone ? std::optional<std::string>(zone) : std::nullopt;
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    const fs::path files = folder_.path() / "files";
    fs::create_directories(files);
    sample::WriteSample(files);
    const time_t stamp = sample::SampleTime();
    for (const char* name : {kHiddenFile, kLongHostName, kDeletedFile, kFileInSubdirectory})
      sample::WriteFile(files / name, kSmallContents, stamp);
    for (const Format& format : Formats()) {
      const fs::path image = Of(format);
      std::vector<std::string> arguments = {"-C", "-v", kLabel};
      arguments.insert(arguments.end(), format.arguments.begin(), format.arguments.end());
      arguments.push_back("::");
      test::Mtools("mformat", image, arguments);
      std::vector<std::string> copy = {"-m"};
      for (const sample::SampleFile& f : sample::SampleFiles())
        copy.push_back((files / f.name).string());
      for (const char* name : {kHiddenFile, kLongHostName, kDeletedFile})
        copy.push_back((files / name).string());
      copy.push_back("::");
      test::Mtools("mcopy", image, copy);
      test::Mtools("mattrib", image, {"+h", "+s", "+r", std::string("::") + kHiddenFile});
      test::Mtools("mdel", image, {std::string("::") + kDeletedFile});
      test::Mtools("mmd", image, {std::string("::") + kSubdirectory});
      test::Mtools(
          "mcopy", image,
          {"-m", (files / kFileInSubdirectory).string(), std::string("::") + kSubdirectory});
    }
    if (saved)
      ::setenv("TZ", saved->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  test::TempFolder folder_;
};

FatImage OpenImageFile(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + path.string());
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  return FatImage(fd);
}

// An image of the given bytes, in a memory file.
FatImage OpenImageBytes(const std::string& bytes) {
  const int fd = ::memfd_create("image", MFD_CLOEXEC);
  if (fd < 0) throw std::runtime_error("memfd_create failed");
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    throw std::runtime_error("cannot fill the memory file");
  return FatImage(fd);
}

// A file read from start to end in the copy's pieces: its bytes, and the
// failure number of the read that failed (0 when none did).
struct ReadBack {
  std::string bytes;
  int failure = 0;
};

ReadBack ReadWhole(const FatImage& image, const FatEntry& entry, std::size_t piece = 16384) {
  FatFile file = image.OpenFile(entry);
  ReadBack back;
  std::string buffer(piece, '\0');
  try {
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
  for (std::size_t i = at;
       i-- > 0 && (output[i] == ' ' || std::isdigit(static_cast<unsigned char>(output[i])));)
    if (output[i] != ' ') digits.insert(digits.begin(), output[i]);
  return std::stoull(digits);
}

uint64_t NumberAfter(const std::string& output, const std::string& key) {
  const std::size_t at = output.find(key);
  if (at == std::string::npos) throw std::runtime_error("no \"" + key + "\" in:\n" + output);
  return std::stoull(output.substr(at + key.size()));
}

class SampleImage : public ::testing::TestWithParam<Format> {
 protected:
  void SetUp() override {
    if (!test::HaveMtools()) GTEST_SKIP() << test::kNoMtools;
    path_ = Images::Get().Of(GetParam());
    image_ = std::make_unique<FatImage>(OpenImageFile(path_));
  }
  fs::path path_;
  std::unique_ptr<FatImage> image_;
};

TEST_P(SampleImage, GeometryIsTheFormatted) {
  const FatGeometry& g = image_->geometry();
  EXPECT_EQ(g.kind, GetParam().kind);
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
    if (!expected.count(e.name)) {
      others.insert(e.name);
      continue;
    }
    EXPECT_EQ(e.size, expected[e.name].size()) << e.name;
    EXPECT_EQ(e.time, kSampleTime) << e.name;
    EXPECT_EQ(e.date, kSampleDate) << e.name;
    EXPECT_TRUE(e.Has(kFatArchive)) << e.name;
    EXPECT_FALSE(e.IsDirectory()) << e.name;
    expected.erase(e.name);
  }
  EXPECT_TRUE(expected.empty()) << "not listed: " << expected.begin()->first;
  // Hidden and system entries, the deleted one, the long name and the label
  // stay out; the long-named file is there by its short name.
  EXPECT_EQ(others, (std::set<std::string>{kLongShortName, kSubdirectory}));
}

TEST_P(SampleImage, ReadsEveryFileByteIdentical) {
  for (const auto& [name, bytes] : SampleContents()) {
    const std::optional<FatEntry> entry = image_->Find(FatDirectory::Root(), name);
    ASSERT_TRUE(entry) << name;
    for (std::size_t piece : {std::size_t{16384}, std::size_t{1000}, std::size_t{1} << 20}) {
      const ReadBack back = ReadWhole(*image_, *entry, piece);
      EXPECT_EQ(back.failure, 0) << name;
      EXPECT_TRUE(back.bytes == bytes) << name << " read in pieces of " << piece;
    }
  }
  // Reading at an offset, and at and past the end.
  const std::string exe = SampleContents().at("KOLM-DAT.EXE");
  FatFile file = image_->OpenFile(*image_->Find(FatDirectory::Root(), "KOLM-DAT.EXE"));
  std::string buffer(5000, '\0');
  ASSERT_EQ(file.Read(123457, buffer), buffer.size());
  EXPECT_EQ(buffer, exe.substr(123457, buffer.size()));
  EXPECT_EQ(file.Read(exe.size() - 10, buffer), 10u);
  EXPECT_EQ(buffer.substr(0, 10), exe.substr(exe.size() - 10));
  EXPECT_EQ(file.Read(exe.size(), buffer), 0u);
  EXPECT_EQ(file.Read(exe.size() + 7, buffer), 0u);
}

TEST_P(SampleImage, HiddenAndSystemEntriesAreFoundByNameAndTheLabelIsReadable) {
  const std::optional<FatEntry> hidden = image_->Find(FatDirectory::Root(), "io.sys");
  ASSERT_TRUE(hidden);
  EXPECT_EQ(hidden->name, kHiddenFile);
  EXPECT_TRUE(hidden->Has(kFatHidden) && hidden->Has(kFatSystem) && hidden->Has(kFatReadOnly));
  EXPECT_EQ(ReadWhole(*image_, *hidden).bytes, kSmallContents);
  EXPECT_EQ(image_->VolumeLabel(), std::optional<Text>(kLabel));
  // The label, a deleted entry and a long name are no names to find.
  EXPECT_FALSE(image_->Find(FatDirectory::Root(), "KOLMDAT"));
  EXPECT_FALSE(image_->Find(FatDirectory::Root(), kDeletedFile));
  EXPECT_FALSE(image_->Find(FatDirectory::Root(), "LANGE"));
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
  EXPECT_EQ(entries[0].time, kSampleTime);
  EXPECT_EQ(ReadWhole(*image_, entries[0]).bytes, kSmallContents);
  EXPECT_FALSE(image_->Find(FatDirectory::Of(*sub), ".."));
}

TEST_P(SampleImage, FreeSpaceIsWhatMtoolsReports) {
  const uint64_t free = NumberBefore(test::Mtools("mdir", path_, {"::"}), " bytes free");
  EXPECT_EQ(image_->FreeBytes(), free);
  const FatGeometry& g = image_->geometry();
  const FreeSpace space = image_->GetFreeSpace();
  EXPECT_EQ(uint64_t{space.availableUnits} * space.sectorsPerUnit * space.bytesPerSector, free);
  EXPECT_EQ(space.sectorsPerUnit, static_cast<int16_t>(g.sectorsPerCluster));
  EXPECT_EQ(space.bytesPerSector, static_cast<int16_t>(g.bytesPerSector));
  EXPECT_EQ(image_->TotalBytes(), uint64_t{g.clusterCount} * g.ClusterBytes());
}

INSTANTIATE_TEST_SUITE_P(Formats, SampleImage, ::testing::ValuesIn(Formats()),
                         [](const ::testing::TestParamInfo<Format>& info) {
                           return info.param.name;
                         });

// --- Damaged images ----------------------------------------------------------

// Where things are in the good 1.44 MB image, for the patches.
struct Layout {
  FatGeometry geometry;
  std::map<std::string, FatEntry> root;  // every listed entry by name
  std::string bytes;                     // the good image

  // The offset of the root directory record of a name.
  std::size_t RecordOf(const std::string& name) const {
    const FatEntry& e = root.at(name);
    const std::string stored(e.stored.begin(), e.stored.end());
    const std::size_t at = bytes.find(stored, geometry.rootOffset);
    if (at == std::string::npos || at >= geometry.dataOffset)
      throw std::runtime_error("no record of " + name);
    return at;
  }
  uint64_t DataOf(const std::string& name) const {
    return geometry.ClusterOffset(root.at(name).firstCluster);
  }
};

void PutLe16(std::string& b, std::size_t at, uint32_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>(v >> 8 & 0xFF);
}

// Sets a FAT12 entry of the first FAT.
void SetFat12(std::string& b, const Layout& l, uint32_t cluster, uint32_t value) {
  const std::size_t at = l.geometry.fatOffset + cluster * 3 / 2;
  const uint32_t pair = static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8;
  PutLe16(b, at, cluster % 2 == 0 ? (pair & 0xF000) | value : (pair & 0x000F) | value << 4);
}

enum class Outcome {
  NotReady,     // opening refuses the image: 71 with a reason
  FileFails,    // the read of `file` fails with 57; every other file reads whole
  ListingEnds,  // the subdirectory lists its file once and ends
};

struct Damage {
  const char* name;
  std::function<void(std::string& bytes, const Layout& layout)> patch;
  Outcome outcome;
  const char* file = "";    // FileFails: the file whose read fails
  const char* reason = "";  // NotReady: words of the reason
};

void PrintTo(const Damage& damage, std::ostream* os) {
  *os << damage.name;
}

const Layout& GoodLayout() {
  static const Layout layout = [] {
    Layout l;
    l.bytes = ReadHostFile(Images::Get().Of(Formats()[0]));
    const FatImage image = OpenImageBytes(l.bytes);
    l.geometry = image.geometry();
    for (const FatEntry& e : image.List(FatDirectory::Root())) l.root[e.name] = e;
    return l;
  }();
  return layout;
}

const std::vector<Damage>& Damages() {
  static const std::vector<Damage> damages = {
      {"ZeroBytes", [](std::string& b, const Layout&) { b.clear(); }, Outcome::NotReady, "",
       "empty"},
      {"Garbage",
       [](std::string& b, const Layout&) {
         uint32_t x = 1;
         for (char& c : b) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
         b[0] = 0x4D;  // whatever the generator gives, no jump
       },
       Outcome::NotReady, "", "no DOS boot sector"},
      {"CutInTheFat",
       [](std::string& b, const Layout& l) { b.resize(l.geometry.fatOffset + 1000); },
       Outcome::NotReady, "", "ends before its data area"},
      {"CutInTheRootDirectory",
       [](std::string& b, const Layout& l) { b.resize(l.geometry.rootOffset + 100); },
       Outcome::NotReady, "", "ends before its data area"},
      {"ZeroBytesPerSector", [](std::string& b, const Layout&) { PutLe16(b, 11, 0); },
       Outcome::NotReady, "", "0 bytes per sector"},
      {"SectorOf4096PastTheEnd", [](std::string& b, const Layout&) { PutLe16(b, 11, 4096); },
       Outcome::NotReady, "", "runs past the image's end"},
      {"SectorOf1000", [](std::string& b, const Layout&) { PutLe16(b, 11, 1000); },
       Outcome::NotReady, "", "1000 bytes per sector"},
      {"ThreeSectorsPerCluster", [](std::string& b, const Layout&) { b[13] = 3; },
       Outcome::NotReady, "", "3 sectors per cluster"},
      {"Fat32ParameterBlock", [](std::string& b, const Layout&) { PutLe16(b, 22, 0); },
       Outcome::NotReady, "", "FAT32"},
      {"FatTooSmallForItsClusters", [](std::string& b, const Layout&) { PutLe16(b, 22, 1); },
       Outcome::NotReady, "", "cannot hold"},
      {"NoMediaDescriptorInTheFat",
       [](std::string& b, const Layout& l) { b[l.geometry.fatOffset] = 0x12; }, Outcome::NotReady,
       "", "media descriptor"},
      {"CutInAFilesData",
       [](std::string& b, const Layout& l) { b.resize(l.DataOf("KOLM-SPR.EXE") + 3000); },
       Outcome::FileFails, "KOLM-SPR.EXE"},
      {"ChainLoopsBack",
       [](std::string& b, const Layout& l) {
         const uint32_t first = l.root.at("KOLM-HLP.EXE").firstCluster;
         SetFat12(b, l, first + 40, first + 3);
       },
       Outcome::FileFails, "KOLM-HLP.EXE"},
      {"ChainLeavesTheVolume",
       [](std::string& b, const Layout& l) {
         SetFat12(b, l, l.root.at("KOLM-HLP.TXT").firstCluster + 2, l.geometry.LastCluster() + 1);
       },
       Outcome::FileFails, "KOLM-HLP.TXT"},
      {"LengthPastTheEndOfItsChain",
       [](std::string& b, const Layout& l) {
         const std::size_t record = l.RecordOf("KOLM-SBC.ASC");
         PutLe16(b, record + 28, static_cast<uint32_t>(l.root.at("KOLM-SBC.ASC").size + 3000));
       },
       Outcome::FileFails, "KOLM-SBC.ASC"},
      {"FirstClusterOutsideTheVolume",
       [](std::string& b, const Layout& l) { PutLe16(b, l.RecordOf("KOLM-DAT.PIF") + 26, 1); },
       Outcome::FileFails, "KOLM-DAT.PIF"},
      {"SubdirectoryLoopsToItself",
       [](std::string& b, const Layout& l) {
         // Its cluster full (deleted entries behind ".", ".." and the file,
         // no end mark), and the FAT leading from it back to it.
         const uint32_t cluster = l.root.at(kSubdirectory).firstCluster;
         const uint64_t at = l.geometry.ClusterOffset(cluster);
         for (uint64_t record = 3 * 32; record < l.geometry.ClusterBytes(); record += 32)
           b[at + record] = static_cast<char>(0xE5);
         SetFat12(b, l, cluster, cluster);
       },
       Outcome::ListingEnds},
  };
  return damages;
}

class DamagedImage : public ::testing::TestWithParam<Damage> {
 protected:
  void SetUp() override {
    if (!test::HaveMtools()) GTEST_SKIP() << test::kNoMtools;
  }
};

TEST_P(DamagedImage, FailsAsDosWouldAndNeverReadsOutside) {
  const Damage& damage = GetParam();
  const Layout& good = GoodLayout();
  std::string bytes = good.bytes;
  damage.patch(bytes, good);

  if (damage.outcome == Outcome::NotReady) {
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
  if (damage.outcome == Outcome::ListingEnds) {
    const FatDirectory sub = FatDirectory::Of(good.root.at(kSubdirectory));
    EXPECT_EQ(NamesOf(image.List(sub)), std::vector<std::string>{kFileInSubdirectory});
    EXPECT_FALSE(image.Find(sub, "NICHTDA"));
    return;
  }

  const std::map<std::string, std::string> contents = SampleContents();
  for (const auto& [name, expected] : contents) {
    const std::optional<FatEntry> entry = image.Find(FatDirectory::Root(), name);
    ASSERT_TRUE(entry) << name;
    const ReadBack back = ReadWhole(image, *entry);
    if (name != damage.file) {
      EXPECT_EQ(back.failure, 0) << name;
      EXPECT_TRUE(back.bytes == expected) << name;
      continue;
    }
    EXPECT_EQ(back.failure, kDeviceIoError) << name;
    // What was read before the damage is the file's true beginning.
    EXPECT_LT(back.bytes.size(), entry->size);
    const std::size_t common = std::min(back.bytes.size(), expected.size());
    EXPECT_TRUE(back.bytes.compare(0, common, expected, 0, common) == 0) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedImage, ::testing::ValuesIn(Damages()),
                         [](const ::testing::TestParamInfo<Damage>& info) {
                           return info.param.name;
                         });

TEST(FatImage, RefusesWhatIsNoRegularFile) {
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
