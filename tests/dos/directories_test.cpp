#include <unistd.h>

#include "dos/dos_fixture.h"
#include "support/as_user.h"

namespace kolm::dos::testing {
namespace {

using namespace kolm::literals;

// An empty text succeeds and keeps the current drive. A first character that is no plain letter
// gives 5, a letter without a drive 68; what follows the first character is ignored, so "A:\KOLM"
// selects A.
TEST_F(DosTest, SelectDriveTakesTheFirstCharacter) {
  struct Case {
    Text drive;
    int failure;
    int driveAfter;  // 0 for A
  } const cases[] = {
      {"", 0, 2},  {"a", 0, 0},    {"A:\\KOLM", 0, 0}, {"c:", 0, 2},  {"1", 5, 2},
      {"*", 5, 2}, {"\x82", 5, 2}, {"B", 68, 2},       {"z:", 68, 2},
  };
  for (const Case& c : cases) {
    // Back to C before each case, so that an index of 2 afterwards shows that the call left the
    // drive alone.
    dos_.SelectDrive("C");
    EXPECT_EQ(FailureOf([&] { dos_.SelectDrive(c.drive); }), c.failure) << c.drive;
    EXPECT_EQ(dos_.CurrentDriveIndex(), c.driveAfter) << c.drive;
  }
}

TEST_F(DosTest, DrivesThatAreNotReadyCanStillBeSelected) {
  // D has an entry in the drive table but no folder behind it, and selecting does not touch the
  // folder. B has no entry at all, hence 68 below.
  dos_.SelectDrive("D");
  EXPECT_EQ(dos_.CurrentDirectory(), "D:\\");
  EXPECT_TRUE(dos_.DriveExists('e'));
  EXPECT_FALSE(dos_.DriveExists('B'));
  EXPECT_EQ(FailureOf([&] { dos_.CurrentDirectoryOf('B'); }), 68);
}

enum class Action { ChangeDirectory, MakeDirectory };

struct DirectoryCase {
  Action action;
  Text path;
  int failure;  // 0: done
};

// Each parameter runs on a fresh fixture, so a directory made by one case cannot turn a later one
// into "already there".
class DirectoryOperations : public DosTest, public ::testing::WithParamInterface<DirectoryCase> {};

TEST_P(DirectoryOperations, SucceedOrFailWithTheirNumber) {
  MakeHostDir("c/KOLM/SUB");
  MakeHostFile("c/FILE.TXT");
  const DirectoryCase& c = GetParam();
  const int failure = FailureOf([&] {
    if (c.action == Action::ChangeDirectory) {
      dos_.ChangeDirectory(c.path);
    } else {
      dos_.MakeDirectory(c.path);
    }
  });
  EXPECT_EQ(failure, c.failure);
}

// A path that leads to no directory gives 76, be it missing, a file, a wildcard or a step above
// the root: in C:\KOLM\..\.. the first ".." reaches the root and the second has nowhere to go.
// Drives that are listed but not ready give 71 instead.
INSTANTIATE_TEST_SUITE_P(
    Change, DirectoryOperations,
    ::testing::Values(DirectoryCase{Action::ChangeDirectory, "C:\\KOLM", 0},
                      DirectoryCase{Action::ChangeDirectory, "C:\\KOLM\\SUB\\", 0},
                      DirectoryCase{Action::ChangeDirectory, "kolm\\sub", 0},
                      DirectoryCase{Action::ChangeDirectory, "\\KOLM\\..\\KOLM\\.", 0},
                      DirectoryCase{Action::ChangeDirectory, "C:/KOLM/SUB", 0},
                      DirectoryCase{Action::ChangeDirectory, "C:\\MISSING", 76},
                      DirectoryCase{Action::ChangeDirectory, "C:\\MISSING\\SUB", 76},
                      DirectoryCase{Action::ChangeDirectory, "C:\\FILE.TXT", 76},
                      DirectoryCase{Action::ChangeDirectory, "C:\\..", 76},
                      DirectoryCase{Action::ChangeDirectory, "C:\\KOLM\\..\\..", 76},
                      DirectoryCase{Action::ChangeDirectory, "C:\\KO*", 76},
                      DirectoryCase{Action::ChangeDirectory, "B:\\",
                                    76},  // a missing drive: no such path
                      DirectoryCase{Action::ChangeDirectory, "1:\\", 76},
                      DirectoryCase{Action::ChangeDirectory, "D:\\", 71},
                      DirectoryCase{Action::ChangeDirectory, "E:\\", 71}));

// 75 means that the name is already taken, by a directory, a file, the root or the current
// directory. 76 means that the parent is missing or is a file, or that the name itself is not
// allowed, as with a space or a second dot.
INSTANTIATE_TEST_SUITE_P(
    Make, DirectoryOperations,
    ::testing::Values(DirectoryCase{Action::MakeDirectory, "C:\\NEW", 0},
                      DirectoryCase{Action::MakeDirectory, "KOLM\\SUB\\NEW", 0},
                      DirectoryCase{Action::MakeDirectory, "C:\\KOLM", 75},
                      DirectoryCase{Action::MakeDirectory, "c:\\kolm", 75},
                      DirectoryCase{Action::MakeDirectory, "C:\\FILE.TXT", 75},
                      DirectoryCase{Action::MakeDirectory, "C:\\", 75},
                      DirectoryCase{Action::MakeDirectory, ".", 75},
                      DirectoryCase{Action::MakeDirectory, "C:\\MISSING\\NEW", 76},
                      DirectoryCase{Action::MakeDirectory, "C:\\FILE.TXT\\NEW", 76},
                      DirectoryCase{Action::MakeDirectory, "C:\\A?B", 76},
                      DirectoryCase{Action::MakeDirectory, "C:\\MY DIR", 76},
                      DirectoryCase{Action::MakeDirectory, "C:\\A.B.C", 76},
                      DirectoryCase{Action::MakeDirectory, "C:\\..\\NEW", 76},
                      DirectoryCase{Action::MakeDirectory, "B:\\NEW", 76},
                      DirectoryCase{Action::MakeDirectory, "D:\\NEW", 71},
                      DirectoryCase{Action::MakeDirectory, "E:\\NEW", 71}));

TEST_F(DosTest, EachDriveKeepsItsCurrentDirectory) {
  MakeHostDir("a/SUB/X");
  MakeHostDir("c/KOLM");
  dos_.ChangeDirectory("A:\\SUB");  // the current drive stays C
  dos_.ChangeDirectory("KOLM");
  EXPECT_EQ(dos_.CurrentDriveIndex(), 2);
  EXPECT_EQ(dos_.CurrentDirectory(), "C:\\KOLM");
  EXPECT_EQ(dos_.CurrentDirectoryOf('a'), "A:\\SUB");
  dos_.ChangeDirectory("A:X");  // relative to A's own current directory
  EXPECT_EQ(dos_.CurrentDirectoryOf('A'), "A:\\SUB\\X");
  dos_.SelectDrive("A");
  dos_.ChangeDirectory("..");
  EXPECT_EQ(dos_.CurrentDirectory(), "A:\\SUB");
  // Compares device and inode of the opened directory, not its path text, so it proves that the
  // ".." above also moved the directory that is really opened.
  EXPECT_TRUE(IsHostEntry(dos_.OpenCurrentDirectory().get(), "a/SUB"));
}

TEST_F(DosTest, AFailedChangeLeavesTheDirectory) {
  MakeHostDir("c/KOLM");
  dos_.ChangeDirectory("KOLM");
  // The first ".." alone would be valid and lead to C:\. The failure of the second must not leave
  // the drive halfway there.
  EXPECT_EQ(FailureOf([&] { dos_.ChangeDirectory("..\\.."); }), 76);
  EXPECT_EQ(dos_.CurrentDirectory(), "C:\\KOLM");
}

TEST_F(DosTest, NewEntriesAreUpperCasedUnlessAVariantExists) {
  MakeHostDir("c/Ergebnis");
  // The lookup ignores case and finds Ergebnis, so the name counts as taken and no ERGEBNIS
  // appears beside it.
  EXPECT_EQ(FailureOf([&] { dos_.MakeDirectory("ergebnis"); }), 75);
  dos_.MakeDirectory("spektrum");
  dos_.MakeDirectory("c:\\kolm-dat");
  dos_.MakeDirectory("C:\\m\x81ll");  // ü becomes Ü
  EXPECT_TRUE(fs::is_directory(Host("c/SPEKTRUM")));
  EXPECT_TRUE(fs::is_directory(Host("c/KOLM-DAT")));
  EXPECT_TRUE(fs::is_directory(Host("c/MÜLL")));
  EXPECT_FALSE(fs::exists(Host("c/spektrum")));
  dos_.Open(1, "c:\\kolm-dat\\inst-spr.bat", OpenMode::Output);
  dos_.Close(1);
  EXPECT_TRUE(fs::is_regular_file(Host("c/KOLM-DAT/INST-SPR.BAT")));
  // Names are cut to 8.3 as DOS stores them.
  dos_.MakeDirectory("C:\\LONGFILE.TEXT");
  // Without a dot the name is cut to its first eight characters, LONGFILE, which differs from the
  // LONGFILE.TEX made just before. With an extension behind it the same long base is refused, as
  // the last check shows.
  dos_.MakeDirectory("C:\\LONGFILENAME");
  EXPECT_TRUE(fs::is_directory(Host("c/LONGFILE.TEX")));
  EXPECT_TRUE(fs::is_directory(Host("c/LONGFILE")));
  EXPECT_EQ(FailureOf([&] { dos_.MakeDirectory("C:\\LONGFILENAME.TXT"); }), 76);
}

TEST_F(DosTest, LookupIsExactFirstThenCaseInsensitive) {
  // Needs a host file system that tells case apart, or the two directories would be one. With both
  // present, the exact spelling picks between them; DATEN has no exact match and falls back to
  // Daten.
  MakeHostDir("c/kolm");
  MakeHostDir("c/KOLM");
  MakeHostDir("c/Daten");
  dos_.ChangeDirectory("C:\\kolm");
  EXPECT_EQ(dos_.CurrentDirectory(), "C:\\kolm");
  dos_.ChangeDirectory("C:\\KOLM");
  EXPECT_EQ(dos_.CurrentDirectory(), "C:\\KOLM");
  dos_.ChangeDirectory("C:\\DATEN");  // shown as the host stores it
  EXPECT_EQ(dos_.CurrentDirectory(), "C:\\Daten");
  ASSERT_TRUE(dos_.EntryOf("c:\\daten").has_value());
  EXPECT_EQ(dos_.EntryOf("c:\\daten")->name, "Daten");
  EXPECT_TRUE(dos_.EntryOf("c:\\daten")->directory);
}

TEST_F(DosTest, HostNamesThatAreNoDosNamesAreInvisible) {
  // Each name breaks a rule of DOS names, such as nine characters in NINECHARS, four in the
  // extension of NAME.TEXT, two dots in a.b.c, or a device name in lpt1.txt.
  for (const char* name : {".hidden", "Long Name", "toolongname", "NINECHARS", "a.b.c", "NAME.TEXT",
                           "EURO\xe2\x82\xac", "A+B", "CON", "lpt1.txt"}) {
    MakeHostDir(std::string("c/") + name);
  }
  MakeHostDir("c/MÜLL");
  std::vector<Text> names;
  for (const DirEntry& entry : dos_.ListDirectory("C:\\")) names.push_back(entry.name);
  // The host name is UTF-8, the listed one has a single byte for Ü.
  EXPECT_EQ(names, std::vector<Text>{"M\x9aLL"});
  EXPECT_EQ(FailureOf([&] { dos_.ChangeDirectory("TOOLONGNAME"); }), 76);  // cut to TOOLONGN
  EXPECT_EQ(FailureOf([&] { dos_.ChangeDirectory("NINECHARS"); }), 76);    // cut to NINECHAR
  // The pattern would fit the host's NINECHARS, but an entry whose name is too long is not offered
  // to searches either.
  EXPECT_EQ(dos_.FindFirst("C:\\NINECH*.*"), "");
  EXPECT_EQ(FailureOf([&] { dos_.ChangeDirectory(".hidden"); }), 76);
  EXPECT_EQ(FailureOf([&] { dos_.ChangeDirectory("m\x81ll"); }), 0);
}

TEST_F(DosTest, RemoveDirectoryAndDeleteFile) {
  MakeHostDir("c/EMPTY");
  MakeHostDir("c/FULL");
  MakeHostDir("c/HERE");
  MakeHostFile("c/FULL/DATA.TXT");
  dos_.ChangeDirectory("HERE");
  // 75 refuses a directory that is there but may not go: not empty, current, or the root. 76 says
  // that no directory of that name exists, which includes a path to a file.
  EXPECT_EQ(FailureOf([&] { dos_.RemoveDirectory("C:\\FULL"); }), 75);
  EXPECT_EQ(FailureOf([&] { dos_.RemoveDirectory("C:\\HERE"); }), 75);  // the current one
  EXPECT_EQ(FailureOf([&] { dos_.RemoveDirectory("C:\\"); }), 75);
  EXPECT_EQ(FailureOf([&] { dos_.RemoveDirectory("C:\\MISSING"); }), 76);
  EXPECT_EQ(FailureOf([&] { dos_.RemoveDirectory("C:\\FULL\\DATA.TXT"); }), 76);
  EXPECT_EQ(FailureOf([&] { dos_.RemoveDirectory("C:\\empty"); }), 0);
  EXPECT_FALSE(fs::exists(Host("c/EMPTY")));

  // The counterpart for files: a directory gives 75 here, a missing file 76.
  EXPECT_EQ(FailureOf([&] { dos_.DeleteFile("C:\\FULL"); }), 75);
  EXPECT_EQ(FailureOf([&] { dos_.DeleteFile("C:\\FULL\\MISSING.TXT"); }), 76);
  EXPECT_EQ(FailureOf([&] { dos_.DeleteFile("c:\\full\\data.txt"); }), 0);
  EXPECT_FALSE(fs::exists(Host("c/FULL/DATA.TXT")));
}

// Permissions do not bind the superuser: run as root, the checks run as an
// unprivileged user in a child process, and its exit status tells whether
// each number was the one expected.
TEST_F(DosTest, AnUnreadableRootIsNotReady) {
  // The folder exists but cannot be entered, which for a drive's root counts as not ready, like D
  // with its missing folder.
  fs::permissions(Host("a"), fs::perms::none);
  ::chmod(Host("").c_str(), 0755);
  // Each check has its own bit, so a failing status tells which one went wrong: 1 the change of
  // directory, 2 the search, 3 both.
  EXPECT_EQ(test::WherePermissionsBind([&] {
              return (FailureOf([&] { dos_.ChangeDirectory("A:\\"); }) == 71 ? 0 : 1) |
                     (FailureOf([&] { dos_.FindFirst("A:\\*.*"); }) == 71 ? 0 : 2);
            }),
            0);
}

TEST_F(DosTest, AnUnreadableDirectoryRefusesAccess) {
  MakeHostDir("c/LOCKED/SUB");
  // Below the root the drive stays ready, so entering gives 75 rather than 71, and a search there
  // finds nothing instead of failing.
  fs::permissions(Host("c/LOCKED"), fs::perms::none);
  ::chmod(Host("").c_str(), 0755);
  EXPECT_EQ(test::WherePermissionsBind([&] {
              return (FailureOf([&] { dos_.ChangeDirectory("C:\\LOCKED\\SUB"); }) == 75 ? 0 : 1) |
                     (dos_.FindFirst("C:\\LOCKED\\*.*").empty() ? 0 : 2);
            }),
            0);
}

// No entry is looked up: X does not exist, yet X\..\Y resolves to C:\KOLM\Y, and "a:sub" keeps its
// lower case apart from the drive letter. Names are still cut to 8.3, but 130 characters fail with
// 76 although LONGFILENAME is merely shortened.
TEST_F(DosTest, AbsolutePathIsTextOnly) {
  MakeHostDir("c/KOLM");
  dos_.ChangeDirectory("KOLM");
  struct Case {
    Text path;
    Text absolute;  // empty: fails with `failure`
    int failure;
  } const cases[] = {
      {"", "C:\\KOLM", 0},
      {"X\\..\\Y", "C:\\KOLM\\Y", 0},
      {"C:..", "C:\\", 0},
      {"\\", "C:\\", 0},
      {"a:sub", "A:\\sub", 0},
      {"C:\\LONGFILE.TEXT\\LONGFILENAME", "C:\\LONGFILE.TEX\\LONGFILE", 0},
      {"C:\\..", "", 76},
      {"B:X", "", 76},
      {"C:\\" + Text(130, 'A'), "", 76},
  };
  for (const Case& c : cases) {
    Text absolute;
    // When the call fails, the assignment does not happen and the text stays empty, which is what
    // the failing cases expect.
    EXPECT_EQ(FailureOf([&] { absolute = dos_.AbsolutePath(c.path); }), c.failure) << c.path;
    EXPECT_EQ(absolute, c.absolute) << c.path;
  }
}

}  // namespace
}  // namespace kolm::dos::testing
