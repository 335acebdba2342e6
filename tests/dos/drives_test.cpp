#include "dos/drives.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "dos/drive.h"
#include "dos/image_drive.h"
#include "support/temp_folder.h"

namespace kolm::dos {
namespace {

namespace fs = std::filesystem;

// Paths under a folder that does not exist, so that nothing on the machine
// (symbolic links included) changes how they compare.
const fs::path kBase = "/nonexistent-kolm-test";

struct GoodSetting {
  const char* setting;
  fs::path workingDirectory;
  std::map<char, fs::path> roots;  // exactly these drives exist
  char startDrive;
  Text startDirectory;
};

class GoodSettings : public ::testing::TestWithParam<GoodSetting> {};

TEST_P(GoodSettings, GiveTheirDrivesAndStart) {
  const GoodSetting& c = GetParam();
  const DriveTable table = DriveTable::FromSetting(c.setting, c.workingDirectory, kBase / "home");
  std::map<char, fs::path> roots;
  for (int drive = 0; drive < 26; ++drive) {
    if (table.roots[drive]) roots[static_cast<char>('A' + drive)] = *table.roots[drive];
  }
  EXPECT_EQ(roots, c.roots);
  // Each root is a drive, here a folder drive of that root (none of the
  // folders is an image file), also where the table adds one itself.
  for (int drive = 0; drive < 26; ++drive) {
    ASSERT_EQ(table.drives[drive] != nullptr, table.roots[drive].has_value()) << drive;
    if (table.drives[drive]) {
      EXPECT_EQ(table.drives[drive]->HostFolder(), table.roots[drive]);
    }
  }
  EXPECT_EQ(table.startDrive, c.startDrive);
  EXPECT_EQ(table.startDirectory, c.startDirectory);
}

INSTANTIATE_TEST_SUITE_P(
    Drives, GoodSettings,
    ::testing::Values(
        // No setting: A is where the installer starts, C the home directory.
        GoodSetting{
            nullptr, kBase / "dist", {{'A', kBase / "dist"}, {'C', kBase / "home"}}, 'A', "\\"},
        // C only: the working directory outside it becomes A:.
        GoodSetting{"C=/nonexistent-kolm-test/c",
                    kBase / "dist",
                    {{'A', kBase / "dist"}, {'C', kBase / "c"}},
                    'A',
                    "\\"},
        // The working directory inside a drive, letters in either case,
        // closing separators and dots tidied.
        GoodSetting{"a=/nonexistent-kolm-test/a/;C=/nonexistent-kolm-test/./c",
                    kBase / "c" / "KOLM" / "SUB",
                    {{'A', kBase / "a"}, {'C', kBase / "c"}},
                    'C',
                    "\\KOLM\\SUB"},
        // The deepest root that contains it wins.
        GoodSetting{"C=/nonexistent-kolm-test;D=/nonexistent-kolm-test/d",
                    kBase / "d" / "x",
                    {{'C', kBase}, {'D', kBase / "d"}},
                    'D',
                    "\\x"},
        GoodSetting{"A=/nonexistent-kolm-test/a", kBase / "a", {{'A', kBase / "a"}}, 'A', "\\"},
        // Names below the root in CP437.
        GoodSetting{"C=/nonexistent-kolm-test/c",
                    kBase / "c" / "MÜLL",
                    {{'C', kBase / "c"}},
                    'C',
                    "\\M\x9aLL"},
        // A name DOS cannot use on the way: started from A: like outside.
        GoodSetting{"C=/nonexistent-kolm-test/c",
                    kBase / "c" / "Mein Ordner",
                    {{'A', kBase / "c" / "Mein Ordner"}, {'C', kBase / "c"}},
                    'A',
                    "\\"}));

struct BadSetting {
  const char* setting;
  fs::path workingDirectory;
  const char* problem;  // part of the message
};

class BadSettings : public ::testing::TestWithParam<BadSetting> {};

TEST_P(BadSettings, AreRefusedWithOneLine) {
  const BadSetting& c = GetParam();
  try {
    DriveTable::FromSetting(c.setting, c.workingDirectory, kBase / "home");
    FAIL() << "accepted: " << c.setting;
  } catch (const DriveConfigError& error) {
    const std::string message = error.what();
    EXPECT_EQ(message.rfind("KOLMINST_DRIVES: ", 0), 0u) << message;
    EXPECT_NE(message.find(c.problem), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Drives, BadSettings,
    ::testing::Values(
        BadSetting{"", kBase / "a", "empty"}, BadSetting{"A=/x;", kBase / "a", "entry 2 is empty"},
        BadSetting{";A=/x", kBase / "a", "entry 1 is empty"},
        BadSetting{"A=/x;;C=/y", kBase / "a", "entry 2 is empty"},
        BadSetting{"A/x", kBase / "a", "lacks '='"},
        BadSetting{"1=/x", kBase / "a", "\"1\" in entry \"1=/x\" is not a drive letter"},
        BadSetting{"AB=/x", kBase / "a", "not a drive letter"},
        BadSetting{"=/x", kBase / "a", "not a drive letter"},
        BadSetting{"\xc3\x84=/x", kBase / "a", "not a drive letter"},
        BadSetting{"A=/x;a=/y", kBase / "a", "drive A: is listed twice"},
        BadSetting{"C=", kBase / "a", "drive C: has no directory"},
        BadSetting{"C=srv/c", kBase / "a", "\"srv/c\" of drive C: is not an absolute"},
        BadSetting{"A=/nonexistent-kolm-test/a", kBase / "elsewhere", "outside every listed drive"},
        BadSetting{"A=/nonexistent-kolm-test/a", kBase / "a" / "My Disk", "cannot use"}));

// C: without a setting: HOME when it has a value, else the password
// database's home directory of the account, else nothing.
// The kind of drive an entry makes is decided by what the entry is: a
// regular file (also through a link) holds an image, everything else is a
// folder drive, not ready unless it is a folder.
TEST(OpenDriveTest, MakesTheKindOfDriveTheEntryIs) {
  test::TempFolder folder;
  const fs::path file = folder.path() / "KOLMDAT.IMG";
  std::ofstream(file) << "not even an image";
  fs::create_symlink(file, folder.path() / "link");
  fs::create_directories(folder.path() / "c");
  struct Case {
    fs::path entry;
    bool image;
  };
  const std::vector<Case> cases = {
      {file, true},
      {folder.path() / "link", true},
      {folder.path() / "c", false},
      {folder.path() / "missing", false},
      {"/dev/null", false},
  };
  for (const Case& c : cases) {
    const std::shared_ptr<Drive> drive = OpenDrive(c.entry);
    ASSERT_NE(drive, nullptr) << c.entry;
    EXPECT_EQ(dynamic_cast<const ImageDrive*>(drive.get()) != nullptr, c.image) << c.entry;
    EXPECT_EQ(drive->HostFolder(), c.image ? std::nullopt : std::optional(c.entry)) << c.entry;
    EXPECT_EQ(drive->Problem().empty(), !c.image)
        << c.entry << ": an image that does not check out";
  }
}

// A table made by hand lists folders by their roots alone; the drives that
// hold nothing open are made for them, the others are kept.
TEST(OpenDriveTest, ARootWithoutADriveIsAFolderDrive) {
  DriveTable table;
  table.roots[0] = kBase / "a";
  table.roots[2] = kBase / "c";
  const std::shared_ptr<Drive> kept = OpenDrive(kBase / "c");
  table.drives[2] = kept;
  table.AddFolderDrives();
  ASSERT_NE(table.drives[0], nullptr);
  EXPECT_EQ(table.drives[0]->HostFolder(), kBase / "a");
  EXPECT_EQ(table.drives[2], kept);
  EXPECT_EQ(table.drives[1], nullptr);
}

TEST(HomeDirectoryTest, FromHomeElseFromThePasswordDatabase) {
  const auto account = [] { return std::optional<fs::path>(kBase / "account"); };
  const auto noAccount = [] { return std::optional<fs::path>(); };
  struct Case {
    const char* what;
    const char* home;  // nullptr: HOME is not set
    bool withAccount;
    fs::path expected;
  } const cases[] = {
      {"HOME set", "/nonexistent-kolm-test/home", true, kBase / "home"},
      {"HOME set, no entry", "/nonexistent-kolm-test/home", false, kBase / "home"},
      {"HOME empty", "", true, kBase / "account"},
      {"HOME unset", nullptr, true, kBase / "account"},
      {"HOME empty, no entry", "", false, fs::path()},
      {"HOME unset, no entry", nullptr, false, fs::path()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HomeDirectory(c.home, c.withAccount ? std::function(account) : noAccount), c.expected)
        << c.what;
  }
}

TEST(HomeDirectoryTest, TheAccountsEntryIsThePasswordDatabases) {
  const passwd* entry = ::getpwuid(::getuid());
  if (entry == nullptr || entry->pw_dir == nullptr || entry->pw_dir[0] != '/') {
    EXPECT_EQ(AccountHomeDirectory(), std::nullopt);
  } else {
    EXPECT_EQ(AccountHomeDirectory(), fs::path(entry->pw_dir));
  }
}

TEST(HomeDirectoryTest, WithoutOneOnlyASettingMakesTheDrives) {
  try {
    DriveTable::FromSetting(nullptr, kBase / "dist", fs::path());
    FAIL() << "a table without a home directory";
  } catch (const DriveConfigError& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find("HOME"), std::string::npos) << message;
    EXPECT_NE(message.find("KOLMINST_DRIVES"), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }
  const DriveTable table =
      DriveTable::FromSetting("C=/nonexistent-kolm-test/c", kBase / "dist", fs::path());
  EXPECT_EQ(table.roots[2], kBase / "c");
  EXPECT_EQ(table.roots[0], kBase / "dist");
}

}  // namespace
}  // namespace kolm::dos
