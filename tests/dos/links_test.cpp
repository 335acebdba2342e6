// Host symbolic links below a drive's root, on both ways of resolving a
// path (the kernel's openat2 and the walk): a link that leads out of the
// drive is an entry that is not there, one inside is followed for reading
// and for directories, and a file that is written is never written through
// a link. Nothing outside the drive ever changes.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "dos/beneath.h"
#include "dos/dos_fixture.h"
#include "support/folder_record.h"

namespace kolm::dos::testing {
namespace {

// The drive C: (<tmp>/c) and a folder beside it (<tmp>/outside):
//   outside/FILE.TXT, outside/SUB/
//   c/INSIDE/FILE.TXT, c/DEEP/
//   c/ABSDIR -> <tmp>/outside        c/ABSFILE.TXT -> <tmp>/outside/FILE.TXT
//   c/RELDIR -> ../outside           c/RELFILE.TXT -> ../outside/FILE.TXT
//   c/INDIR -> INSIDE                c/INFILE.TXT -> INSIDE/FILE.TXT
//   c/INABS -> <tmp>/c/INSIDE        (absolute, so not followed though inside)
//   c/DANGLE -> MISSING              c/DANGLE.TXT -> NOWHERE.TXT
//   c/DEEP/UP -> ../../outside       c/DEEP/BACK -> ../INSIDE
//   c/LOOP -> LOOP
class LinkTest : public DosTest, public ::testing::WithParamInterface<Resolution> {
 protected:
  void SetUp() override {
    if (GetParam() == Resolution::Kernel && !KernelResolutionAvailable()) {
      GTEST_SKIP() << "the kernel does not let openat2 be called here";
    }
    ForceWalk(GetParam() == Resolution::Walk);
    ASSERT_EQ(ActiveResolution(), GetParam());
    MakeHostDir("outside/SUB");
    MakeHostFile("outside/FILE.TXT", "outside bytes");
    for (const char* p : {"outside/FILE.TXT", "outside/SUB", "outside"}) {
      const timespec times[2] = {{631152000, 0}, {631152000, 123}};  // 1990
      ::utimensat(AT_FDCWD, Host(p).c_str(), times, 0);
    }
    outside_ = Outside();
    BuildDrive();
  }
  void TearDown() override { ForceWalk(false); }

  void BuildDrive() const {
    fs::remove_all(Host("c"));
    MakeHostDir("c/INSIDE");
    MakeHostDir("c/DEEP");
    MakeHostFile("c/INSIDE/FILE.TXT", "inside");
    const std::pair<const char*, std::string> links[] = {
        {"c/ABSDIR", Host("outside").string()},
        {"c/RELDIR", "../outside"},
        {"c/INDIR", "INSIDE"},
        {"c/INABS", Host("c/INSIDE").string()},
        {"c/DANGLE", "MISSING"},
        {"c/ABSFILE.TXT", Host("outside/FILE.TXT").string()},
        {"c/RELFILE.TXT", "../outside/FILE.TXT"},
        {"c/INFILE.TXT", "INSIDE/FILE.TXT"},
        {"c/DANGLE.TXT", "NOWHERE.TXT"},
        {"c/DEEP/UP", "../../outside"},
        {"c/DEEP/BACK", "../INSIDE"},
        {"c/LOOP", "LOOP"},
    };
    for (const auto& [link, target] : links) fs::create_symlink(target, Host(link));
  }

  std::string Outside() const { return test::FolderRecord(Host("outside")); }
  bool OutsideUntouched() const { return Outside() == outside_; }

  std::string outside_;
};

enum class Action {
  Read,
  ReadForProgram,
  Write,
  Update,
  MakeDir,
  ChangeDir,
  List,
  Delete,
  RemoveDir
};

struct LinkCase {
  const char* what;
  Action action;
  Text path;
  int failure;  // 0: done
};

int FailureOfAction(Dos& dos, const LinkCase& c) {
  return FailureOf([&] {
    switch (c.action) {
      case Action::Read:
        dos.Open(1, c.path, OpenMode::Input);
        dos.Read(1, static_cast<std::size_t>(dos.Length(1)));
        break;
      case Action::ReadForProgram:
        dos.Open(1, c.path, OpenMode::BinaryRead);
        dos.HostDescriptor(1);
        break;
      case Action::Write:
        dos.Open(1, c.path, OpenMode::Output);
        dos.Write(1, "new bytes");
        break;
      case Action::Update:
        dos.Open(1, c.path, OpenMode::Binary);
        dos.Write(1, "new bytes");
        break;
      case Action::MakeDir:
        dos.MakeDirectory(c.path);
        break;
      case Action::ChangeDir:
        dos.ChangeDirectory(c.path);
        break;
      case Action::List:
        dos.ListDirectory(c.path);
        break;
      case Action::Delete:
        dos.DeleteFile(c.path);
        break;
      case Action::RemoveDir:
        dos.RemoveDirectory(c.path);
        break;
    }
    dos.CloseAll();
  });
}

TEST_P(LinkTest, EachCaseFailsAsAMissingEntryOrStaysInside) {
  const LinkCase cases[] = {
      // Reading: an intermediate directory, then the last name.
      {"absolute link out, directory", Action::Read, "C:\\ABSDIR\\FILE.TXT", 75},
      {"relative link out, directory", Action::Read, "C:\\RELDIR\\FILE.TXT", 75},
      {"link inside, directory", Action::Read, "C:\\INDIR\\FILE.TXT", 0},
      {"absolute link into the drive", Action::Read, "C:\\INABS\\FILE.TXT", 75},
      {"dangling link, directory", Action::Read, "C:\\DANGLE\\FILE.TXT", 75},
      {"link climbing out from below", Action::Read, "C:\\DEEP\\UP\\FILE.TXT", 75},
      {"link through .. staying inside", Action::Read, "C:\\DEEP\\BACK\\FILE.TXT", 0},
      {"absolute link out, file", Action::Read, "C:\\ABSFILE.TXT", 75},
      {"relative link out, file", Action::Read, "C:\\RELFILE.TXT", 75},
      {"link inside, file", Action::Read, "C:\\INFILE.TXT", 0},
      {"dangling link, file", Action::Read, "C:\\DANGLE.TXT", 75},
      {"loop of links", Action::Read, "C:\\LOOP\\FILE.TXT", 75},
      {"program, link out", Action::ReadForProgram, "C:\\RELFILE.TXT", 75},
      {"program, link out, directory", Action::ReadForProgram, "C:\\ABSDIR\\FILE.TXT", 75},
      {"program, link inside", Action::ReadForProgram, "C:\\INFILE.TXT", 0},
      // Writing: through a directory link, and a link as the file itself,
      // which is never written through, even inside.
      {"write, absolute link out, directory", Action::Write, "C:\\ABSDIR\\NEW.TXT", 75},
      {"write, relative link out, directory", Action::Write, "C:\\RELDIR\\NEW.TXT", 75},
      {"write, existing file behind a link out", Action::Write, "C:\\ABSDIR\\FILE.TXT", 75},
      {"write, link inside, directory", Action::Write, "C:\\INDIR\\NEW.TXT", 0},
      {"write, link climbing out", Action::Write, "C:\\DEEP\\UP\\NEW.TXT", 75},
      {"write, absolute link out, file", Action::Write, "C:\\ABSFILE.TXT", 75},
      {"write, relative link out, file", Action::Write, "C:\\RELFILE.TXT", 75},
      {"write, link inside, file", Action::Write, "C:\\INFILE.TXT", 75},
      {"write, dangling link, file", Action::Write, "C:\\DANGLE.TXT", 75},
      {"update, relative link out, file", Action::Update, "C:\\RELFILE.TXT", 75},
      {"update, dangling link, file", Action::Update, "C:\\DANGLE.TXT", 75},
      {"update, link inside, file", Action::Update, "C:\\INFILE.TXT", 75},
      // Creating directories.
      {"make, absolute link out, directory", Action::MakeDir, "C:\\ABSDIR\\NEW", 76},
      {"make, relative link out, directory", Action::MakeDir, "C:\\RELDIR\\NEW", 76},
      {"make, link climbing out", Action::MakeDir, "C:\\DEEP\\UP\\NEW", 76},
      {"make, dangling link, directory", Action::MakeDir, "C:\\DANGLE\\NEW", 76},
      {"make, link inside, directory", Action::MakeDir, "C:\\INDIR\\NEW", 0},
      {"make where a link out stands", Action::MakeDir, "C:\\ABSDIR", 75},
      {"make where a dangling link stands", Action::MakeDir, "C:\\DANGLE", 75},
      // Changing into directories.
      {"change, absolute link out", Action::ChangeDir, "C:\\ABSDIR", 76},
      {"change, relative link out", Action::ChangeDir, "C:\\RELDIR\\SUB", 76},
      {"change, absolute link into the drive", Action::ChangeDir, "C:\\INABS", 76},
      {"change, dangling link", Action::ChangeDir, "C:\\DANGLE", 76},
      {"change, loop of links", Action::ChangeDir, "C:\\LOOP", 76},
      {"change, link to a file", Action::ChangeDir, "C:\\INFILE.TXT", 76},
      {"change, link inside", Action::ChangeDir, "C:\\INDIR", 0},
      {"change, link through .. inside", Action::ChangeDir, "C:\\DEEP\\BACK", 0},
      // Listings.
      {"list, absolute link out", Action::List, "C:\\ABSDIR", 76},
      {"list, relative link out", Action::List, "C:\\RELDIR", 76},
      {"list, dangling link", Action::List, "C:\\DANGLE", 76},
      {"list, link inside", Action::List, "C:\\INDIR", 0},
      // Deleting: a link DOS cannot see is not there to delete; a link
      // inside goes itself, what it names stays.
      {"delete, absolute link out", Action::Delete, "C:\\ABSFILE.TXT", 76},
      {"delete, file behind a link out", Action::Delete, "C:\\RELDIR\\FILE.TXT", 76},
      {"delete, dangling link", Action::Delete, "C:\\DANGLE.TXT", 76},
      {"delete, link inside", Action::Delete, "C:\\INFILE.TXT", 0},
      {"remove, link out", Action::RemoveDir, "C:\\ABSDIR", 76},
      {"remove, below a link out", Action::RemoveDir, "C:\\RELDIR\\SUB", 76},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.what);
    BuildDrive();
    Dos dos(Table());
    EXPECT_EQ(FailureOfAction(dos, c), c.failure) << Utf8Of(c.path);
    EXPECT_TRUE(OutsideUntouched()) << Utf8Of(c.path) << "\n" << Outside();
  }
  // What the cases inside did, they did inside.
  EXPECT_EQ(HostContent("c/INSIDE/FILE.TXT"), "inside");
}

TEST_P(LinkTest, ALinkInsideIsFollowedForReadingAndForDirectories) {
  dos_.Open(1, "C:\\INFILE.TXT", OpenMode::Input);
  EXPECT_EQ(dos_.Read(1, 6), "inside");
  dos_.Close(1);
  dos_.Open(1, "C:\\INDIR\\NEW.TXT", OpenMode::Output);
  dos_.Write(1, "new");
  dos_.Close(1);
  EXPECT_EQ(HostContent("c/INSIDE/NEW.TXT"), "new");
  dos_.ChangeDirectory("C:\\INDIR");
  EXPECT_EQ(dos_.CurrentDirectory(), "C:\\INDIR");  // the name DOS was given
  EXPECT_TRUE(IsHostEntry(dos_.OpenCurrentDirectory().get(), "c/INSIDE"));
  EXPECT_EQ(dos_.FileIdentity("C:\\INFILE.TXT"), dos_.FileIdentity("C:\\INSIDE\\FILE.TXT"));
  dos_.Open(1, "file.txt", OpenMode::BinaryRead);
  EXPECT_EQ(dos_.Read(1, 6), "inside");
  dos_.Close(1);
  EXPECT_TRUE(OutsideUntouched());
}

TEST_P(LinkTest, ListingsAndSearchesShowOnlyWhatTheDriveHolds) {
  std::vector<std::pair<Text, bool>> listed;
  for (const DirEntry& entry : dos_.ListDirectory("C:\\")) {
    listed.emplace_back(entry.name, entry.directory);
  }
  const std::vector<std::pair<Text, bool>> expected = {
      {"DEEP", true}, {"INDIR", true}, {"INFILE.TXT", false}, {"INSIDE", true}};
  EXPECT_EQ(listed, expected);
  std::vector<Text> deep;
  for (const DirEntry& entry : dos_.ListDirectory("C:\\DEEP")) deep.push_back(entry.name);
  EXPECT_EQ(deep, std::vector<Text>{"BACK"});
  EXPECT_EQ(dos_.FindFirst("C:\\*.TXT"), "INFILE.TXT");
  EXPECT_EQ(dos_.FindFirst("C:\\ABSFILE.TXT"), "");
  EXPECT_EQ(dos_.FindFirst("C:\\RELDIR\\*.*"), "");
  EXPECT_FALSE(dos_.EntryOf("C:\\RELFILE.TXT").has_value());
  EXPECT_FALSE(dos_.EntryOf("C:\\ABSDIR").has_value());
  EXPECT_FALSE(dos_.FileIdentity("C:\\ABSFILE.TXT").has_value());
  ASSERT_TRUE(dos_.EntryOf("C:\\INDIR").has_value());
  EXPECT_TRUE(dos_.EntryOf("C:\\INDIR")->directory);
}

// Between two operations the directory the installer stands in is swapped
// for a link to the outside: the next write, relative to the current
// directory, finds no such directory and goes nowhere.
TEST_P(LinkTest, ADirectorySwappedForALinkBetweenTwoOperationsNeverRedirectsAWrite) {
  MakeHostDir("c/KOLM");
  dos_.ChangeDirectory("C:\\KOLM");
  dos_.Open(1, "FIRST.TXT", OpenMode::Output);
  dos_.Close(1);
  fs::rename(Host("c/KOLM"), Host("c/KOLM.OLD"));
  fs::create_directory_symlink("../outside", Host("c/KOLM"));
  EXPECT_EQ(FailureOf([&] { dos_.Open(1, "SECOND.TXT", OpenMode::Output); }), 75);
  EXPECT_EQ(FailureOf([&] { dos_.MakeDirectory("NEW"); }), 76);
  EXPECT_EQ(FailureOf([&] { dos_.OpenCurrentDirectory(); }), 76);
  EXPECT_TRUE(fs::exists(Host("c/KOLM.OLD/FIRST.TXT")));
  EXPECT_TRUE(OutsideUntouched());
}

// The same while another process keeps swapping the directory and the link
// (an atomic exchange of the two names): every write lands in the real
// directory or fails, none lands outside.
TEST_P(LinkTest, ADirectorySwappedAgainAndAgainNeverRedirectsAWrite) {
  MakeHostDir("c/FLIP");
  fs::create_directory_symlink("../outside", Host("c/SWAP"));
  std::atomic<bool> done{false};
  std::atomic<int> swaps{0};
  std::thread swapper([&] {
    const std::string a = Host("c/FLIP").string(), b = Host("c/SWAP").string();
    while (!done.load()) {
      if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
    }
  });
  int written = 0;
  for (int k = 0; k < 2000; ++k) {
    const Text name = "C:\\FLIP\\F" + std::to_string(k % 100) + ".TXT";
    if (FailureOf([&] { dos_.Open(1, name, OpenMode::Output); }) == 0) {
      dos_.Write(1, "x");
      ++written;
    }
    dos_.CloseAll();
    FailureOf([&] { dos_.MakeDirectory("C:\\FLIP\\D" + std::to_string(k % 100)); });
  }
  done = true;
  swapper.join();
  if (swaps.load() == 0) GTEST_SKIP() << "the host cannot exchange two names atomically";
  EXPECT_GT(written, 0);
  EXPECT_TRUE(OutsideUntouched()) << Outside();
}

INSTANTIATE_TEST_SUITE_P(Resolutions, LinkTest,
                         ::testing::Values(Resolution::Kernel, Resolution::Walk),
                         [](const auto& info) {
                           return info.param == Resolution::Kernel ? "Kernel" : "Walk";
                         });

}  // namespace
}  // namespace kolm::dos::testing
