// Image files as drives: the drive table makes an entry that names a
// regular file an image drive, and every DOS operation works on it as on a
// write-protected diskette, on the mtools images of the sample and on the
// table of damaged ones.
#include "dos/image_drive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/failure.h"
#include "dos/dos.h"
#include "dos/drives.h"
#include "support/sample_images.h"
#include "support/write_protected_changes.h"

namespace kolm::dos {
namespace {

namespace fs = std::filesystem;

using test::FailureOf;

// A table with A: on an image file and C: on a folder, starting on A:\.
DriveTable ImageTable(const fs::path& image, const fs::path& folder) {
  DriveTable table;
  // Slots are indexed by drive letter counted from A, so 0 is A: and 2 is C:. The image gets both
  // its path in roots and an opened drive in drives, while the folder is given by its root alone.
  table.roots[0] = image;
  table.drives[0] = OpenImageDrive(image);
  table.roots[2] = folder;
  // Names without a drive letter resolve on the image until a test selects another drive.
  table.startDrive = 'A';
  table.startDirectory = "\\";
  return table;
}

// Replaces what the file held, byte for byte. The stream is a temporary that closes at the end of
// the statement, so the bytes are out before the caller opens the file again.
void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Keeps order and duplicates, so comparing its result also checks the order of a listing.
std::vector<std::string> NamesOf(const std::vector<DirEntry>& entries) {
  std::vector<std::string> names;
  for (const DirEntry& e : entries) names.push_back(e.name);
  return names;
}

// A whole file read through a numbered file in the copy's pieces; the
// failure number of the read that failed, 0 when none did.
struct ReadBack {
  // Grows only by the pieces whose Read returned, so after a failure it holds what came before the
  // failing piece.
  std::string bytes;
  // Also takes the number of a failed Open or Length, because both run under the same FailureOf.
  int failure = 0;
};

// Uses file number 1 and ends by closing all numbered files, so a caller must not hold one open
// across the call.
ReadBack ReadThroughDos(Dos& dos, const Text& path) {
  ReadBack back;
  back.failure = FailureOf([&] {
    dos.Open(1, path, OpenMode::BinaryRead);
    // The length is asked once and counted down by what was requested, not by what Read returned,
    // so a short read cannot keep the loop going. For 60546 bytes that makes three reads of 16384
    // and a last one of 11394.
    int64_t left = dos.Length(1);
    while (left > 0) {
      const auto n = static_cast<std::size_t>(std::min<int64_t>(left, 16384));
      back.bytes += dos.Read(1, n);
      left -= static_cast<int64_t>(n);
    }
  });
  // Stands outside FailureOf so that it runs after a failed read too and frees number 1 for the
  // next call.
  dos.CloseAll();
  return back;
}

// Runs its tests once per image format, with the sample image as A: and an empty folder as C:. The
// Dos object is made anew for each test, so a changed directory or an open file does not carry
// over.
class ImageDriveTest : public ::testing::TestWithParam<test::ImageFormat> {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so dos_ is not dereferenced while it
    // is still null.
    if (!test::HaveMtools()) GTEST_SKIP() << test::kNoMtools;
    image_ = test::SampleImages::Get().Of(GetParam());
    fs::create_directories(folder_.path() / "c");
    dos_ = std::make_unique<Dos>(ImageTable(image_, folder_.path() / "c"));
  }

  fs::path image_;
  test::TempFolder folder_;
  // Declared after folder_ and therefore destroyed before it: the drives go before the folder that
  // C: stands on.
  std::unique_ptr<Dos> dos_;
};

TEST_P(ImageDriveTest, ChangesDirectoryByTheNamesTheImageStores) {
  Dos& dos = *dos_;
  EXPECT_EQ(dos.CurrentDirectory(), "A:\\");
  dos.ChangeDirectory("spektrum");
  EXPECT_EQ(dos.CurrentDirectory(), "A:\\SPEKTRUM");
  dos.ChangeDirectory("..");
  EXPECT_EQ(dos.CurrentDirectory(), "A:\\");
  // A file's name fails with the same 76 as a missing directory, and the three failed changes must
  // leave the current directory at the root.
  EXPECT_EQ(FailureOf([&] { dos.ChangeDirectory("KOLM-DAT.EXE"); }), 76);
  EXPECT_EQ(FailureOf([&] { dos.ChangeDirectory("A:\\FEHLT"); }), 76);
  EXPECT_EQ(FailureOf([&] { dos.ChangeDirectory("A:\\SPEKTRUM\\FEHLT"); }), 76);
  EXPECT_EQ(dos.CurrentDirectory(), "A:\\");
  // A change that names A: while C: is selected sets the directory A: keeps for itself, which is
  // why it is then asked for by letter.
  dos.SelectDrive("C");
  dos.ChangeDirectory("A:\\SPEKTRUM");
  EXPECT_EQ(dos.CurrentDirectoryOf('A'), "A:\\SPEKTRUM");
}

TEST_P(ImageDriveTest, ListsInDirectoryOrderWithoutHiddenSystemDeletedAndLabel) {
  Dos& dos = *dos_;
  const std::vector<DirEntry> root = dos.ListDirectory("A:\\");
  std::vector<std::string> expected;
  for (const sample::SampleFile& f : sample::SampleFiles()) expected.push_back(f.name);
  expected.push_back(test::kLongShortName);
  expected.push_back(test::kSubdirectory);
  EXPECT_EQ(NamesOf(root), expected) << "the order mcopy wrote them in";
  for (const DirEntry& e : root) {
    EXPECT_EQ(e.directory, e.name == test::kSubdirectory) << e.name;
    EXPECT_FALSE(e.stamp.exact.has_value()) << "an image holds the FAT words alone";
    if (e.directory) continue;  // made when the image was
    EXPECT_EQ(e.stamp.time, test::kImageTime) << e.name;
    EXPECT_EQ(e.stamp.date, test::kImageDate) << e.name;
  }
  EXPECT_EQ(root.front().size, static_cast<int64_t>(sample::SampleFiles().front().bytes.size()));
  EXPECT_EQ(NamesOf(dos.ListDirectory("A:\\SPEKTRUM")),
            std::vector<std::string>{test::kFileInSubdirectory});

  // More than one name fits this pattern, KOLM-HLP.EXE among them, so the result shows that the
  // search follows directory order.
  EXPECT_EQ(dos.FindFirst("A:\\KOLM-*.EXE"), "KOLM-DAT.EXE") << "the first in the directory";
  EXPECT_EQ(dos.FindFirst("A:\\KOLMINST.*"), "KOLMINST.EXE");
  EXPECT_EQ(dos.FindFirst("A:\\SPEKTRUM\\*.*"), test::kFileInSubdirectory);
  // A search without a match answers with an empty string, not a failure, even when the directory
  // itself is missing.
  EXPECT_EQ(dos.FindFirst("A:\\IO.SYS"), "") << "hidden and system";
  EXPECT_EQ(dos.FindFirst("A:\\SPEKTRUM"), "") << "a directory";
  EXPECT_EQ(dos.FindFirst("A:\\FEHLT\\*.*"), "");
  EXPECT_EQ(dos.VolumeLabel('A'), std::optional<Text>(test::kImageLabel));
  EXPECT_EQ(dos.VolumeLabel('C'), std::nullopt) << "a folder has no label";
}

TEST_P(ImageDriveTest, ReadsEveryFileWholeWithItsLengthAndFatStamp) {
  Dos& dos = *dos_;
  for (const sample::SampleFile& f : sample::SampleFiles()) {
    const ReadBack back = ReadThroughDos(dos, "A:\\" + f.name);
    EXPECT_EQ(back.failure, 0) << f.name;
    // Compared inside EXPECT_TRUE so that a mismatch prints the file's name and not its whole
    // binary contents.
    EXPECT_TRUE(back.bytes == f.bytes) << f.name;
  }
  // By name also what a listing leaves out, and relative to the current
  // directory.
  EXPECT_EQ(ReadThroughDos(dos, "io.sys").bytes, test::kSmallContents);
  dos.ChangeDirectory("SPEKTRUM");
  EXPECT_EQ(ReadThroughDos(dos, "kurz.txt").bytes, test::kSmallContents);

  // Opened after the last ReadThroughDos of this test, whose CloseAll would otherwise close number
  // 4 as well.
  dos.Open(4, "A:\\KOLM-HLP.TXT", OpenMode::Input);
  EXPECT_EQ(dos.Length(4), 60546);
  const FileStamp stamp = dos.GetFileTime(dos.Handle(4));
  EXPECT_EQ(stamp.time, test::kImageTime);
  EXPECT_EQ(stamp.date, test::kImageDate);
  EXPECT_FALSE(stamp.exact.has_value());
  EXPECT_EQ(dos.HostDescriptor(4), -1) << "no host file stands behind it";
  // A write to a file opened for input gives 57 here, not the 70 of a change to a protected drive.
  EXPECT_EQ(FailureOf([&] { dos.Write(4, "x"); }), 57);
  dos.SetFileTime(dos.Handle(4), FileStamp{1, 2, std::nullopt});
  EXPECT_EQ(FailureOf([&] { dos.Close(4); }), 0) << "the image takes no stamp, passed over";

  // Drive number 1 is A:. The figures are compared with those of a second, separate opening of the
  // same image.
  const FreeSpace space = dos.GetFreeSpace(1);
  const std::shared_ptr<const ImageDrive> drive = OpenImageDrive(image_);
  const FatImage& image = *drive->image();
  EXPECT_EQ(space.availableUnits, image.GetFreeSpace().availableUnits);
  EXPECT_EQ(space.sectorsPerUnit, static_cast<int16_t>(image.geometry().sectorsPerCluster));
  EXPECT_EQ(space.bytesPerSector, static_cast<int16_t>(image.geometry().bytesPerSector));
}

TEST_P(ImageDriveTest, EntriesAndIdentitiesAreThoseOfTheImage) {
  Dos& dos = *dos_;
  const auto entry = dos.EntryOf("a:\\spektrum");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->name, test::kSubdirectory);
  EXPECT_TRUE(entry->directory);
  // A FAT root directory has no entry of its own, yet asking for it must still answer with a
  // directory.
  EXPECT_TRUE(dos.EntryOf("A:\\").value().directory);
  // Asking by exact name finds the hidden system file that listings and searches leave out.
  EXPECT_TRUE(dos.EntryOf("A:\\IO.SYS").has_value());
  EXPECT_FALSE(dos.EntryOf("A:\\WEG.TMP").has_value()) << "deleted";

  const auto id = dos.FileIdentity("A:\\KOLM-DAT.EXE");
  ASSERT_TRUE(id.has_value());
  // Another case and a detour through a subdirectory must lead to the same identity, or one file
  // would pass for two.
  EXPECT_EQ(dos.FileIdentity("a:\\spektrum\\..\\kolm-dat.exe"), id);
  EXPECT_NE(dos.FileIdentity("A:\\KOLM-HLP.EXE"), id);
  // The line before would also hold if this file had no identity, since an empty optional differs
  // from a filled one; this check rules that out.
  EXPECT_NE(dos.FileIdentity("A:\\KOLM-HLP.EXE"), std::nullopt);
  EXPECT_FALSE(dos.FileIdentity("A:\\FEHLT.EXE").has_value());
  // Not even the image file itself, seen through another drive.
  struct stat st {};
  ASSERT_EQ(::stat(image_.c_str(), &st), 0);
  EXPECT_NE(id, (FileId{st.st_dev, st.st_ino, 0}));
}

// Every change fails as on a write-protected diskette (70), after the
// checks DOS makes first, which fail as on a writable drive; the image
// stays as it was.
TEST_P(ImageDriveTest, RefusesEveryChangeAsWriteProtected) {
  Dos& dos = *dos_;
  const std::string before = test::HostFileBytes(image_);
  // The changes common to protected drives come from the shared list, given a root, a directory
  // and a file that exist on the image; the cases added below concern what this image holds.
  std::vector<test::ProtectedChange> changes =
      test::WriteProtectedChanges(dos, {"A:\\", "SPEKTRUM", "KOLM-DAT.EXE"});
  changes.insert(
      changes.end(),
      {
          {"DEL of a hidden file", 70, [&] { dos.DeleteFile("A:\\IO.SYS"); }},
          {"opening a directory", 75, [&] { dos.Open(1, "A:\\SPEKTRUM", OpenMode::Input); }},
          {"opening a device name", 75, [&] { dos.Open(1, "A:\\AUX", OpenMode::Input); }},
          // No host program works in a directory of an image, written or not.
          {"working in a directory of it", 75, [&] { dos.OpenCurrentDirectory(); }},
      });
  for (const test::ProtectedChange& change : changes) {
    EXPECT_EQ(FailureOf(change.change), change.failure) << change.what;
    // Frees number 1 for the next change, even if an open that should have failed went through.
    dos.CloseAll();
  }
  EXPECT_TRUE(test::HostFileBytes(image_) == before) << "the image changed";
}

INSTANTIATE_TEST_SUITE_P(Formats, ImageDriveTest, ::testing::ValuesIn(test::ImageFormats()),
                         [](const ::testing::TestParamInfo<test::ImageFormat>& info) {
                           // The name becomes part of the test's name, so it must be unique among
                           // the formats and hold only characters GoogleTest allows there.
                           return info.param.name;
                         });

// The file is opened once, when the table is made: what later happens to
// its name does not reach the drive.
TEST(ImageDrive, IsReadThroughTheOneOpenFileWhateverBecomesOfItsName) {
  if (!test::HaveMtools()) GTEST_SKIP() << test::kNoMtools;
  test::TempFolder folder;
  const fs::path image = folder.path() / "KOLMDAT.IMG";
  // Works on a copy, because the name is replaced below and the sample image serves other tests.
  fs::copy_file(test::SampleImages::Get().Of(test::ImageFormats()[0]), image);
  fs::create_directories(folder.path() / "c");
  const DriveTable table = DriveTable::FromSetting(
      ("A=" + image.string() + ";C=" + (folder.path() / "c").string()).c_str(), folder.path(),
      folder.path());
  // The cast gives null for another kind of drive; image() is checked as well because an image
  // drive can exist without a readable volume.
  const auto* drive = dynamic_cast<const ImageDrive*>(table.drives[0].get());
  ASSERT_TRUE(drive != nullptr && drive->image() != nullptr);
  WriteBytes(folder.path() / "other", "no image at all");
  // The rename puts another file under the name, while the old one lives on as long as it is held
  // open. Dos is made only afterwards, so opening by name at that point would meet the text and
  // fail the checks below.
  fs::rename(folder.path() / "other", image);
  Dos dos(table);
  EXPECT_EQ(dos.FindFirst("A:\\KOLM-DAT.EXE"), "KOLM-DAT.EXE");
  EXPECT_EQ(ReadThroughDos(dos, "A:\\KOLM-HLP.TXT").bytes.size(), 60546u);
}

TEST(ImageDrive, OnlyARegularFileIsAnImage) {
  test::TempFolder folder;
  const fs::path file = folder.path() / "FILE.IMG";
  // One byte is enough: whether a path becomes an image drive depends on the kind of file, not on
  // its contents, so this test needs no mtools.
  WriteBytes(file, "x");
  fs::create_symlink(file, folder.path() / "link");
  EXPECT_NE(OpenImageDrive(file), nullptr);
  EXPECT_NE(OpenImageDrive(folder.path() / "link"), nullptr) << "the link the user named";
  EXPECT_EQ(OpenImageDrive(folder.path()), nullptr) << "a folder";
  EXPECT_EQ(OpenImageDrive(folder.path() / "missing"), nullptr);
  EXPECT_EQ(OpenImageDrive("/dev/null"), nullptr) << "a device is never opened";
}

// The start rule: outside every listed folder with an image as A:, the
// installer starts on A:\ as if started from the diskette; a folder that
// contains the working directory still wins.
TEST(ImageDrive, StartsOnTheImagesRootOutsideEveryListedFolder) {
  test::TempFolder folder;
  const fs::path image = folder.path() / "KOLMDAT.IMG";
  // The start rule must hold for a file that is no valid volume too, so A: is still the start
  // drive though it could not be read.
  WriteBytes(image, "not an image");
  const fs::path c = folder.path() / "c";
  fs::create_directories(c / "INSTALL");
  const std::string setting = "A=" + image.string() + ";C=" + c.string();
  struct Case {
    fs::path here;
    char drive;
    Text directory;
  };
  for (const Case& w : {Case{folder.path(), 'A', "\\"}, Case{"/", 'A', "\\"},
                        Case{c / "INSTALL", 'C', "\\INSTALL"}}) {
    const DriveTable table = DriveTable::FromSetting(setting.c_str(), w.here, folder.path());
    EXPECT_EQ(table.startDrive, w.drive) << w.here;
    EXPECT_EQ(table.startDirectory, w.directory) << w.here;
    EXPECT_EQ(table.roots[0], image);
    EXPECT_NE(dynamic_cast<const ImageDrive*>(table.drives[0].get()), nullptr) << "an image drive";
  }
  // A folder listed as A: elsewhere is refused as ever.
  EXPECT_THROW(DriveTable::FromSetting(("A=" + c.string()).c_str(), folder.path(), folder.path()),
               DriveConfigError);
}

// --- Damaged images at the level of the drive --------------------------------

class DamagedImageDrive : public ::testing::TestWithParam<test::ImageDamage> {
 protected:
  void SetUp() override {
    if (!test::HaveMtools()) GTEST_SKIP() << test::kNoMtools;
  }
};

TEST_P(DamagedImageDrive, IsNotReadyOrFailsTheReadThatMeetsTheDamage) {
  // The outcome decides what is checked: a volume that is not ready refuses the operations
  // outright, a damaged directory still lists its entries, and otherwise only the reads of the
  // damaged file fail.
  const test::ImageDamage& damage = GetParam();
  test::TempFolder folder;
  const fs::path image = folder.path() / "KOLMDAT.IMG";
  WriteBytes(image, damage.Bytes());
  fs::create_directories(folder.path() / "c");
  const std::string setting = "A=" + image.string() + ";C=" + (folder.path() / "c").string();
  // Building the table must not throw on a damaged image; the trouble is reported through
  // ImageProblems and by the operations.
  const DriveTable table = DriveTable::FromSetting(setting.c_str(), folder.path(), folder.path());
  Dos dos(table);

  if (damage.outcome == test::DamageOutcome::NotReady) {
    const std::vector<std::string> problems = table.ImageProblems();
    ASSERT_EQ(problems.size(), 1u);
    // The message has to name the drive, the image file and the reason, and stay on one line.
    EXPECT_NE(problems[0].find("drive A: is not ready"), std::string::npos) << problems[0];
    EXPECT_NE(problems[0].find(image.string()), std::string::npos) << problems[0];
    EXPECT_NE(problems[0].find(damage.reason), std::string::npos) << problems[0];
    EXPECT_EQ(problems[0].find('\n'), std::string::npos);
    // A drive that is not ready still exists, as a real drive does with no diskette in it.
    EXPECT_TRUE(dos.DriveExists('A'));
    const std::vector<std::pair<const char*, std::function<void()>>> operations = {
        {"CD", [&] { dos.ChangeDirectory("A:\\"); }},
        {"listing", [&] { dos.ListDirectory("A:\\"); }},
        {"search", [&] { dos.FindFirst("A:\\*.*"); }},
        {"open", [&] { dos.Open(1, "A:\\KOLM-DAT.EXE", OpenMode::Input); }},
        {"MD", [&] { dos.MakeDirectory("A:\\NEU"); }},
        {"free space", [&] { dos.GetFreeSpace(1); }},
        {"label", [&] { dos.VolumeLabel('A'); }},
    };
    for (const auto& [what, operation] : operations) EXPECT_EQ(FailureOf(operation), 71) << what;
    // Unlike the operations above, this query answers with no entry instead of failing with 71.
    EXPECT_FALSE(dos.EntryOf("A:\\KOLM-DAT.EXE").has_value());
    return;
  }
  EXPECT_TRUE(table.ImageProblems().empty());
  if (damage.outcome == test::DamageOutcome::ListingEnds) {
    EXPECT_EQ(NamesOf(dos.ListDirectory("A:\\SPEKTRUM")),
              std::vector<std::string>{test::kFileInSubdirectory});
    // No name matches, so the search has to run to where the directory ends and must stop there in
    // spite of the damage.
    EXPECT_EQ(dos.FindFirst("A:\\SPEKTRUM\\NICHTDA.*"), "");
    return;
  }
  for (const sample::SampleFile& f : sample::SampleFiles()) {
    const ReadBack back = ReadThroughDos(dos, "A:\\" + f.name);
    // Damage to one file must not spread: the others still have to read back whole.
    if (f.name != damage.file) {
      EXPECT_EQ(back.failure, 0) << f.name;
      EXPECT_TRUE(back.bytes == f.bytes) << f.name;
      continue;
    }
    EXPECT_EQ(back.failure, 57) << f.name;
    // Checks that the bytes read are a prefix of the true file. A failure in the second piece
    // leaves 16384 bytes to compare; one in the first leaves none, which passes too.
    EXPECT_TRUE(f.bytes.compare(0, back.bytes.size(), back.bytes) == 0)
        << "what was read is the file's true beginning";
  }
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedImageDrive, ::testing::ValuesIn(test::ImageDamages()),
                         [](const ::testing::TestParamInfo<test::ImageDamage>& info) {
                           // One test per kind of damage, so a failure names the damage that
                           // caused it.
                           return info.param.name;
                         });

}  // namespace
}  // namespace kolm::dos
