// The options of a drive table entry: where they begin, what a wrong one
// says, how each opens a folder and an image, and which images a plain
// entry writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/failure.h"
#include "dos/dos.h"
#include "dos/drive.h"
#include "dos/drives.h"
#include "dos/fat_image.h"
#include "dos/image_drive.h"
#include "dos/write_protected_drive.h"
#include "support/as_user.h"
#include "support/fat_checks.h"
#include "support/mtools_images.h"
#include "support/temp_folder.h"
#include "support/write_protected_changes.h"

namespace kolm::dos {
namespace {

namespace fs = std::filesystem;

using test::FailureOf;

const fs::path kBase = "/nonexistent-kolm-test";

DriveTable TableOf(const std::string& setting, const fs::path& workingDirectory = kBase / "w") {
  return DriveTable::FromSetting(setting.c_str(), workingDirectory, kBase / "home");
}

// Where the options begin, and what the folder drive of each entry is.
TEST(DriveOptions, FollowThePathOnlyWhereEveryWordAfterTheCommaIsOne) {
  struct Case {
    const char* entry;
    fs::path root;
    bool writeProtected;
  };
  const std::vector<Case> cases = {
      {"/nonexistent-kolm-test/c", kBase / "c", false},
      {"/nonexistent-kolm-test/c,ro", kBase / "c", true},
      {"/nonexistent-kolm-test/c,rw", kBase / "c", false},
      {"/nonexistent-kolm-test/a,b", kBase / "a,b", false},
      {"/nonexistent-kolm-test/a,b,ro", kBase / "a,b", true},
      {"/nonexistent-kolm-test/a,ro,b", kBase / "a,ro,b", false},
      {"/nonexistent-kolm-test/c,", kBase / "c,", false},
      // The first comma behind which every word is an option begins them.
      {"/nonexistent-kolm-test/c,,ro", kBase / "c,", true},
      {"/nonexistent-kolm-test/c,RO", kBase / "c,RO", false},
      {"/nonexistent-kolm-test/c,read-only", kBase / "c,read-only", false},
  };
  for (const Case& c : cases) {
    const DriveTable table = TableOf(std::string("C=") + c.entry);
    ASSERT_TRUE(table.roots[2]) << c.entry;
    EXPECT_EQ(*table.roots[2], c.root) << c.entry;
    EXPECT_EQ(table.drives[2]->HostFolder(), c.root) << c.entry;
    EXPECT_EQ(dynamic_cast<const WriteProtectedDrive*>(table.drives[2].get()) != nullptr,
              c.writeProtected)
        << c.entry;
  }
}

TEST(DriveOptions, AWrongOneIsOneLine) {
  test::TempFolder folder;
  const fs::path plain = folder.path() / "plain.img";
  test::Mtools("mformat", plain, {"-C", "-f", "1440", "::"});
  struct Case {
    std::string setting;
    std::string problem;  // part of the line
  };
  const std::vector<Case> cases = {
      {"C=/nonexistent-kolm-test/c,rw,ro", "the options rw and ro of drive C: contradict"},
      {"C=/nonexistent-kolm-test/c,ro,rw", "contradict"},
      {"C=/nonexistent-kolm-test/c,ro,ro", "the option ro of drive C: is given twice"},
      {"C=/nonexistent-kolm-test/c,partition=1,partition=2",
       "partition of drive C: is given twice"},
      {"C=/nonexistent-kolm-test/c,partition=5",
       "\"partition=5\" of drive C: names none of the partitions"},
      {"C=/nonexistent-kolm-test/c,partition=0", "names none of the partitions 1 to 4"},
      {"C=/nonexistent-kolm-test/c,partition=", "names none of the partitions"},
      {"C=/nonexistent-kolm-test/c,partition=01", "names none of the partitions"},
      {"C=/nonexistent-kolm-test/c,partition=1",
       "drive C: partition=1 is an option of a hard-disk image, and /nonexistent-kolm-test/c is no "
       "image file"},
      {"C=" + plain.string() + ",partition=2",
       "drive C: the image " + plain.string() +
           " has no partition to read as partition=2 asks: " + "the image has no partition table"},
  };
  if (!test::HaveMtools()) GTEST_SKIP() << test::kNoMtools;
  for (const Case& c : cases) {
    try {
      TableOf(c.setting);
      ADD_FAILURE() << "accepted: " << c.setting;
    } catch (const DriveConfigError& error) {
      const std::string line = error.what();
      EXPECT_EQ(line.rfind("KOLMINST_DRIVES: ", 0), 0u) << line;
      EXPECT_NE(line.find(c.problem), std::string::npos) << line;
      EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    }
  }
}

// A hard-disk image whose table names partitions the setting may ask for:
// 1 a FAT16 partition, 2 of a Linux type.
TEST(DriveOptions, APartitionThatIsNoFatPartitionIsAWrongSetting) {
  if (!test::HaveFatTools()) GTEST_SKIP() << test::kNoFatTools;
  test::TempFolder folder;
  const fs::path disk = folder.path() / "hd.img";
  test::MakeHardDiskImage(
      disk, {.megabytes = 24, .sectors = 32768, .more = "start=34816, size=8192, type=83\n"});
  struct Case {
    const char* options;
    const char* problem;  // part of the line; empty where the drive is made
  };
  for (const Case& c : {Case{",partition=2", "partition 2 is of type 83"},
                        Case{",partition=3", "partition 3 is not used in the partition table"},
                        Case{",partition=1", ""}, Case{"", ""}}) {
    const std::string setting = "C=" + disk.string() + c.options;
    if (*c.problem == '\0') {
      const DriveTable table = TableOf(setting);
      EXPECT_EQ(table.drives[2]->Problem(), "") << setting;
      continue;
    }
    try {
      TableOf(setting);
      ADD_FAILURE() << "accepted: " << setting;
    } catch (const DriveConfigError& error) {
      EXPECT_NE(std::string(error.what()).find(c.problem), std::string::npos) << error.what();
    }
  }
}

// Whether the drive of an image entry is written, as the table opens it.
bool Written(const DriveTable& table, char letter) {
  const auto* image = dynamic_cast<const ImageDrive*>(table.drives[letter - 'A'].get());
  return image != nullptr && image->image() != nullptr && image->image()->Writable();
}

// Whether another program could take a lock on the file now.
bool LockableByAnother(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  const bool free = fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &whole) == 0;
  if (fd >= 0) ::close(fd);
  return free;
}

class ImageEntries : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveMtools()) GTEST_SKIP() << test::kNoMtools;
    // Readable for the unprivileged user of the tests that need one.
    ::chmod(folder_.path().c_str(), 0755);
    fs::create_directories(folder_.path() / "dist");
    test::Mtools("mformat", image_, {"-C", "-f", "1440", "::"});
    ::chmod(image_.c_str(), 0644);
  }
  test::TempFolder folder_;
  fs::path image_ = folder_.path() / "disk.img";
};

// A plain entry writes its image, unless the installer starts on it; the
// options decide otherwise; only an image that is written is locked.
TEST_F(ImageEntries, APlainEntryIsWrittenUnlessTheInstallerStartsOnIt) {
  const fs::path dist = folder_.path() / "dist";
  struct Case {
    std::string setting;
    fs::path workingDirectory;
    char letter;
    bool written;
  };
  const std::string image = image_.string();
  const std::vector<Case> cases = {
      {"C=" + image, dist, 'C', true},
      {"C=" + image + ",ro", dist, 'C', false},
      {"C=" + image + ",rw", dist, 'C', true},
      // Started outside every listed folder: A: plays the distribution.
      {"A=" + image + ";C=/nonexistent-kolm-test/c", dist, 'A', false},
      {"A=" + image + ",rw;C=/nonexistent-kolm-test/c", dist, 'A', true},
      // Started in a listed folder, A: is one drive among others.
      {"A=" + image + ";D=" + dist.string(), dist, 'A', true},
  };
  for (const Case& c : cases) {
    const DriveTable table = TableOf(c.setting, c.workingDirectory);
    EXPECT_EQ(table.drives[c.letter - 'A']->Problem(), "") << c.setting;
    EXPECT_EQ(Written(table, c.letter), c.written) << c.setting;
    EXPECT_EQ(LockableByAnother(image_), !c.written) << c.setting;
    EXPECT_TRUE(table.ImageProblems().empty()) << c.setting;
  }
  EXPECT_TRUE(LockableByAnother(image_)) << "the locks go with the table";
}

// An image the user may not write is write-protected: silently for a plain
// entry, with a line where the entry asks for writing.
TEST_F(ImageEntries, AnImageTheUserMayNotWriteIsWriteProtected) {
  ::chmod(image_.c_str(), 0444);
  const std::string image = image_.string();
  const int status = test::WherePermissionsBind([&] {
    const DriveTable plain = TableOf("C=" + image);
    const DriveTable asked = TableOf("C=" + image + ",rw");
    Dos dos(TableOf("C=" + image + ",rw"));
    const bool refused = FailureOf([&] { dos.MakeDirectory("C:\\NEU"); }) == 70;
    const std::vector<std::string> lines = asked.ImageProblems();
    const bool told =
        lines.size() == 1 &&
        lines[0] == "drive C: is write-protected, the image " + image +
                        " is not written: it cannot be opened for writing: Permission denied";
    return (Written(plain, 'C') ? 1 : 0) | (plain.ImageProblems().empty() ? 0 : 2) |
           (Written(asked, 'C') ? 4 : 0) | (told ? 0 : 8) | (refused ? 0 : 16);
  });
  EXPECT_EQ(status, 0);
}

// A drive whose options keep it from being written: every change fails as
// on a write-protected diskette after the checks DOS makes first, and the
// folder stays as it was.
TEST(WriteProtectedFolder, RefusesEveryChangeAfterDosChecks) {
  test::TempFolder folder;
  const fs::path c = folder.path() / "c";
  fs::create_directories(c / "SUB");
  std::ofstream(c / "DATEI.TXT") << "bleibt";
  DriveTable table;
  table.roots[2] = c;
  table.drives[2] = OpenDrive(c, {.write = false});
  table.startDrive = 'C';
  table.startDirectory = "\\";
  Dos dos(std::move(table));
  for (const test::ProtectedChange& change :
       test::WriteProtectedChanges(dos, {"C:\\", "SUB", "DATEI.TXT"})) {
    EXPECT_EQ(FailureOf(change.change), change.failure) << change.what;
    dos.CloseAll();
  }
  EXPECT_EQ(test::FileBytes(c / "DATEI.TXT"), "bleibt");
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(c))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"DATEI.TXT", "SUB"}));
}

}  // namespace
}  // namespace kolm::dos
