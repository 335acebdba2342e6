// The target directory chain and the file probe on temporary drives.
#include "services/directories.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fixtures/drives_fixture.h"
#include "support/harness.h"
#include "toolkit/screen_dump.h"

namespace kolm {
namespace {

using test::Harness;

// Runs BuildDirectoryChain and ProbeFileExists on temporary host folders that play the part of DOS
// drives. The chain tests pass a path that the call may rewrite, then compare that path, the
// current drive and directory, and the folders on the host. For a chain that must fail, the answer
// to the message is scripted before the call, and its handler records screen and pointer for the
// checks afterwards. The probe tests use the lowest free file number to see whether a file was
// left open.
constexpr char kChainMessage[] = "Zielverzeichnis kann nicht erstellt werden.";

struct ChainCase {
  const char* what;
  std::function<void(Harness&)> setup;
  Text path;
  // The call adds a missing closing backslash but keeps the case: "C:\KOLM" becomes "C:\KOLM\",
  // while "c:\kolm\" stays as it is.
  Text pathAfter;
  // Has no closing backslash except at a drive root, and is in capitals even for "c:\kolm\".
  Text currentDirectory;
  std::vector<std::string> hostDirectories;  // below C:'s folder
};

TEST(DirectoryChainTest, BuildsAndEntersEveryLevelFromTheRoot) {
  const std::vector<ChainCase> cases = {
      {"new chain",
       [](Harness&) {},
       "C:\\KOLM-DAT\\DATEN\\",
       "C:\\KOLM-DAT\\DATEN\\",
       "C:\\KOLM-DAT\\DATEN",
       {"KOLM-DAT", "KOLM-DAT/DATEN"}},
      {"existing chain",
       [](Harness& h) { h.MakeDir('C', "KOLM/SUB"); },
       "C:\\KOLM\\SUB\\",
       "C:\\KOLM\\SUB\\",
       "C:\\KOLM\\SUB",
       {"KOLM/SUB"}},
      {"partly existing chain",
       [](Harness& h) { h.MakeDir('C', "KOLM"); },
       "C:\\KOLM\\A\\B\\",
       "C:\\KOLM\\A\\B\\",
       "C:\\KOLM\\A\\B",
       {"KOLM/A/B"}},
      {"drive root", [](Harness&) {}, "C:\\", "C:\\", "C:\\", {}},
      {"no closing backslash", [](Harness&) {}, "C:\\KOLM", "C:\\KOLM\\", "C:\\KOLM", {"KOLM"}},
      {"lower-case path", [](Harness&) {}, "c:\\kolm\\", "c:\\kolm\\", "C:\\KOLM", {"KOLM"}},
  };
  for (const ChainCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The installer stands on A:; C: has its own current directory C:\OTHER,
    // so that a chain that is not built from the root would show.
    Harness h(test::StandardDrives());
    h.MakeDir('C', "OTHER");
    h.dos.ChangeDirectory("C:\\OTHER");
    c.setup(h);
    // A copy, since the call rewrites its argument and the case is const.
    Text path = c.path;
    // No message may appear: the empty script fails the test if one does.
    EXPECT_EQ(BuildDirectoryChain(h.ctx, path), kTrue);
    EXPECT_EQ(path, c.pathAfter);
    // Drives count from 0 here, so 2 is C:; the chain must also leave A:.
    EXPECT_EQ(h.dos.CurrentDriveIndex(), 2);
    EXPECT_EQ(h.dos.CurrentDirectory(), c.currentDirectory);
    EXPECT_EQ(h.ui.Screen().MousePointer(), 0);
    EXPECT_EQ(h.ctx.trap.mode(), TrapMode::Skip);
    for (const std::string& dir : c.hostDirectories) {
      EXPECT_TRUE(std::filesystem::is_directory(h.Host('C', dir))) << dir;
    }
    // Built from the current directory, "C:\KOLM" would have landed in C:\OTHER\KOLM.
    EXPECT_FALSE(h.Exists('C', "OTHER/KOLM"));
  }
}

struct BrokenChainCase {
  const char* what;
  std::function<void(Harness&)> setup;
  Text path;
  // A failure must not take away the levels above the blocked one: with a file at KOLM\SUB, KOLM
  // has to stay a directory.
  std::vector<std::string> remaining;  // levels made before the failure, below C:
};

TEST(DirectoryChainTest, ALevelThatCannotBeMadeOrEnteredFailsWithOneMessage) {
  const std::vector<BrokenChainCase> cases = {
      {"file blocks the first level",
       [](Harness& h) { h.WriteFile('C', "KOLM", "x"); },
       "C:\\KOLM\\SUB\\",
       {}},
      {"file blocks a deeper level",
       [](Harness& h) { h.WriteFile('C', "KOLM/SUB", "x"); },
       "C:\\KOLM\\SUB\\DATA\\",
       {"KOLM"}},
      {"drive does not exist", [](Harness&) {}, "B:\\KOLM\\", {}},
      {"drive not ready", [](Harness&) {}, "D:\\KOLM\\", {}},
  };
  for (const BrokenChainCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Both vectors are declared before the harness and so outlive the handler that refers to them.
    std::vector<std::string> messages;
    std::vector<int> pointers;
    Harness h(test::StandardDrives());
    h.ctx.manifest.DialogCaption = "Setup"_cp;
    c.setup(h);
    // Exactly one answer is scripted, so a second message would find the script empty and fail the
    // test. The pointer is read inside the handler because only there is the message still on the
    // screen.
    h.terminal.Expect([&](const ui::Snapshot& screen) {
      messages.push_back(ui::DumpText(screen.grid));
      pointers.push_back(h.ui.Screen().MousePointer());
      return ui::InputEvent::Press(ui::Key::Enter);
    });
    Text path = c.path;
    EXPECT_EQ(BuildDirectoryChain(h.ctx, path), kFalse);
    // Has to stop the test on failure, as the next lines read element 0 of both vectors.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(kChainMessage), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("Setup"), std::string::npos) << messages[0];
    EXPECT_EQ(pointers[0], 0) << "the pointer is reset before the message";
    EXPECT_EQ(h.ui.Screen().MousePointer(), 0);
    EXPECT_EQ(h.terminal.Pending(), 0u);
    for (const std::string& dir : c.remaining) {
      EXPECT_TRUE(std::filesystem::is_directory(h.Host('C', dir))) << dir;
    }
  }
}

struct ProbeCase {
  const char* what;
  Text path;
  int16_t expected;
};

TEST(ProbeFileExistsTest, TellsWhetherTheFileCanBeOpenedForReading) {
  // One harness serves all the cases, as a probe must leave nothing behind that could change the
  // next result.
  Harness h(test::StandardDrives());
  h.WriteFile('A', "KOLM-DAT.EXE", "MZ");
  h.MakeDir('A', "SUB");
  const std::vector<ProbeCase> cases = {
      {"existing file", "A:\\KOLM-DAT.EXE", kTrue},
      {"other spelling", "a:\\kolm-dat.exe", kTrue},
      {"missing file", "A:\\KOLM-HLP.EXE", kFalse},
      {"directory", "A:\\SUB", kFalse},
      {"missing directory on the way", "A:\\NONE\\KOLM-DAT.EXE", kFalse},
      {"drive does not exist", "B:\\KOLM-DAT.EXE", kFalse},
      {"drive not ready", "D:\\KOLM-DAT.EXE", kFalse},
  };
  for (const ProbeCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ProbeFileExists(h.ctx, c.path), c.expected);
    // Number 1 is free only when no file is open, so this also catches a file left behind by an
    // earlier case.
    EXPECT_EQ(h.dos.FreeFileNumber(), 1) << "the probe leaves no file open";
    EXPECT_EQ(h.ctx.trap.mode(), TrapMode::Skip);
  }
}

TEST(ProbeFileExistsTest, UsesTheLowestFreeNumberAndLeavesOtherFilesOpen) {
  Harness h(test::StandardDrives());
  h.WriteFile('A', "ONE.DAT", "1");
  h.WriteFile('A', "TWO.DAT", "2");
  // Occupies number 1, which forces the probe to work with number 2.
  h.dos.Open(1, "A:\\ONE.DAT", dos::OpenMode::Input);
  EXPECT_EQ(ProbeFileExists(h.ctx, "A:\\TWO.DAT"), kTrue);
  // Number 2 being the lowest free one shows both things: 1 is still taken, and the probe has
  // given 2 back.
  EXPECT_EQ(h.dos.FreeFileNumber(), 2);
  // The content proves that number 1 still belongs to ONE.DAT; TWO.DAT would give "2".
  EXPECT_EQ(h.dos.Read(1, 1), "1");
}

}  // namespace
}  // namespace kolm
