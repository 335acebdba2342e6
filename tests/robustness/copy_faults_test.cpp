// Faults during the copy, on real files: a target that fills up, a source
// that cannot be read to its end, read-only target files and directories,
// a source that vanishes between its probe and its opening, a source that
// is a folder, a device node or a FIFO, the terminal resized while files
// are copied. Each run must reach an end the user can read (the
// copy-failure question naming the file, or the access error for a source
// that cannot be opened), leave only the file in hand partial, and never
// harm the source.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "setup/installation.h"
#include "support/device_nodes.h"
#include "support/read_only.h"
#include "support/sample_installer.h"
#include "support/sized_mount.h"
#include "tools/sample_distribution.h"

namespace kolm {
namespace {

namespace fs = std::filesystem;
using ui::InputEvent;
using ui::Key;
using ui::Snapshot;

using test::ScreenText;

// The row of the screen that holds `text`, without its frame, or empty.
std::string RowWith(const Snapshot& s, const std::string& text) {
  for (int y = 0; y < s.grid.height(); ++y) {
    const std::string row = s.Row(y);
    if (row.find(text) != std::string::npos) return row;
  }
  return "";
}

// What the user saw, in order: the copy-failure questions, the access
// errors and the failure ending.
struct Seen {
  std::vector<std::string> copyFailures;  // the file name field of each question
  std::vector<std::string> accessErrors;  // the path in quotes of each message
  bool failureEnding = false;
  bool closing = false;
};

enum class OnCopyFailure { Continue, Stop };

class CopyFaults : public ::testing::Test, public test::SampleInstaller {
 protected:
  CopyFaults() {
    for (const sample::SampleFile& f : sample::SampleFiles()) {
      source_[f.name] = f.bytes;
      stamps_[f.name] = test::Harness::StampOf(h.Host('A', f.name));
    }
  }

  // Runs the installation from A:\ into C:\KOLM-DAT, answering every wait:
  // Enter, or Beenden (Alt+B) at a copy-failure question when told to stop.
  void Install(OnCopyFailure policy) {
    for (int step = 0; step < 80; ++step) {
      h.terminal.Expect([this, policy](const Snapshot& s) {
        const std::string question = RowWith(s, "nicht kopieren !");
        if (!question.empty()) {
          const std::size_t at = question.find("Konnte Datei ");
          seen_.copyFailures.push_back(at == std::string::npos ? question
                                                               : question.substr(at + 13, 12));
          if (policy == OnCopyFailure::Stop) return InputEvent::Typed('b', true);
          return InputEvent::Press(Key::Enter);
        }
        const std::string access = RowWith(s, "Pfad/Datei-Zugriffsfehler: \"");
        if (!access.empty()) {
          const std::size_t open = access.find('"');
          seen_.accessErrors.push_back(
              access.substr(open + 1, access.find('"', open + 1) - open - 1));
        }
        if (s.Find("nicht ordnungsgemäß installiert")) seen_.failureEnding = true;
        if (s.Find("Die Installation ist abgeschlossen.")) seen_.closing = true;
        return InputEvent::Press(Key::Enter);
      });
    }
    RunInstallation(h.ctx, interpreter);
  }

  std::string TextScreen() const { return test::TextScreenOf(h); }

  // The source files still hold their bytes and stamps; `except` names one
  // the fault itself changed.
  void ExpectSourceIntact(const std::string& except = "") const {
    for (const auto& [name, bytes] : source_) {
      if (name == except) continue;
      EXPECT_EQ(h.ReadFile('A', name), bytes) << name;
      const timespec now = test::Harness::StampOf(h.Host('A', name));
      EXPECT_EQ(now.tv_sec, stamps_.at(name).tv_sec) << name;
    }
  }

  void ExpectInstalled(const std::string& name) const {
    EXPECT_EQ(h.ReadFile('C', "KOLM-DAT/" + name), source_.at(name)) << name;
  }

  // The target file is a true beginning of the source, shorter than it.
  void ExpectPartial(const std::string& name) const {
    const auto target = h.ReadFile('C', "KOLM-DAT/" + name);
    ASSERT_TRUE(target.has_value()) << name << " was not created";
    EXPECT_LT(target->size(), source_.at(name).size()) << name;
    EXPECT_EQ(*target, source_.at(name).substr(0, target->size())) << name;
  }

  std::vector<std::string> PackageFiles() const { return test::PackageFiles(h); }

  std::map<std::string, std::string> source_;
  std::map<std::string, timespec> stamps_;
  Seen seen_;
};

// The target disk fills up while KOLM-HLP.EXE (121,856 bytes, the second
// file) is written, whether its file buffer holds the whole file (the
// failure comes at its close) or is smaller (it comes at the piece that
// finds the buffer full).
class TargetDiskFillsUp : public CopyFaults, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(TargetDiskFillsUp, AtTheCloseOrAtTheNextPiece) {
  // Room for KOLM-DAT.EXE (70 pages) and 10 pages more: KOLM-HLP.EXE
  // runs into the end of the disk. The drive claims plenty of room, as a
  // disk that another program fills at the same time does.
  test::SizedMount disk(h.Host('C'), "320k");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  h.dos.SetVolumeProbe([](const fs::path&) { return dos::VolumeSize{1ull << 30, 1ull << 30}; });
  h.dos.SetFileBufferBytes(GetParam());
  Install(OnCopyFailure::Stop);

  EXPECT_EQ(seen_.copyFailures, (std::vector<std::string>{"KOLM-HLP.EXE"}));
  EXPECT_TRUE(seen_.failureEnding);
  EXPECT_FALSE(seen_.closing);
  ExpectInstalled("KOLM-DAT.EXE");
  ExpectPartial("KOLM-HLP.EXE");
  for (const std::string& name : PackageFiles()) {
    if (name != "KOLM-DAT.EXE" && name != "KOLM-HLP.EXE") {
      EXPECT_FALSE(h.Exists('C', "KOLM-DAT/" + name)) << name;
    }
  }
  EXPECT_TRUE(h.terminal.TextScreen().empty());  // the cleared screen of the failure ending
  ExpectSourceIntact();
}

INSTANTIATE_TEST_SUITE_P(FileBuffers, TargetDiskFillsUp,
                         ::testing::Values(dos::kFileBufferBytes, std::size_t{16384}),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           return info.param == dos::kFileBufferBytes ? std::string("Default")
                                                                      : std::string("Small");
                         });

TEST_F(CopyFaults, TargetIsAFullDevice) {
  // The kernel's always-full device stands in the target's place: every
  // write to it fails with "no space left", mount or no mount.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  h.MakeDir('C', "KOLM-DAT");
  fs::create_symlink("/dev/full", h.Host('C', "KOLM-DAT/KOLM-HLP.TXT"));
  Install(OnCopyFailure::Continue);

  EXPECT_EQ(seen_.copyFailures, (std::vector<std::string>{"KOLM-HLP.TXT"}));
  EXPECT_TRUE(seen_.closing);
  for (const std::string& name : PackageFiles())
    if (name != "KOLM-HLP.TXT") ExpectInstalled(name);
  EXPECT_NE(TextScreen().find("erfolgreich abgeschlossen"), std::string::npos) << TextScreen();
  ExpectSourceIntact();
}

TEST_F(CopyFaults, SourceEndsBeforeItsLength) {
  // The source is cut to 40000 bytes after the engine took its length (when
  // the target is opened for the bytes): the third 16384-byte piece cannot
  // be read.
  const fs::path big = h.Host('A', "KOLM-DAT.EXE");
  h.dos.SetOpenHook([&](const Text& path, dos::OpenMode mode) {
    if (mode == dos::OpenMode::Binary && DosUpper(path).ends_with("\\KOLM-DAT.EXE"))
      fs::resize_file(big, 40000);
  });
  Install(OnCopyFailure::Continue);

  EXPECT_EQ(seen_.copyFailures, (std::vector<std::string>{"KOLM-DAT.EXE"}));
  EXPECT_TRUE(seen_.accessErrors.empty());
  EXPECT_TRUE(seen_.closing);
  ExpectPartial("KOLM-DAT.EXE");
  EXPECT_EQ(h.ReadFile('C', "KOLM-DAT/KOLM-DAT.EXE")->size(), 21504u + 16384u);
  for (const std::string& name : PackageFiles())
    if (name != "KOLM-DAT.EXE") ExpectInstalled(name);
  EXPECT_EQ(h.ReadFile('A', "KOLM-DAT.EXE"), source_["KOLM-DAT.EXE"].substr(0, 40000));
  ExpectSourceIntact("KOLM-DAT.EXE");
}

TEST_F(CopyFaults, ReadOnlyTargetFile) {
  h.WriteFile('C', "KOLM-DAT/KOLM-HLP.TXT", "an older help text");
  const test::ReadOnly locked(h.Host('C', "KOLM-DAT/KOLM-HLP.TXT"));
  if (!locked.applied()) GTEST_SKIP() << test::kNoImmutable;
  Install(OnCopyFailure::Continue);

  EXPECT_EQ(seen_.copyFailures, (std::vector<std::string>{"KOLM-HLP.TXT"}));
  EXPECT_TRUE(seen_.closing);
  EXPECT_EQ(h.ReadFile('C', "KOLM-DAT/KOLM-HLP.TXT"), "an older help text");
  for (const std::string& name : PackageFiles())
    if (name != "KOLM-HLP.TXT") ExpectInstalled(name);
  EXPECT_NE(TextScreen().find("erfolgreich abgeschlossen"), std::string::npos) << TextScreen();
  ExpectSourceIntact();
}

TEST_F(CopyFaults, ReadOnlyTargetDirectory) {
  // The directory exists, so the chain passes; no file can be made in it.
  // The user stops at the first question.
  h.MakeDir('C', "KOLM-DAT");
  const test::ReadOnly locked(h.Host('C', "KOLM-DAT"));
  if (!locked.applied()) GTEST_SKIP() << test::kNoImmutable;
  Install(OnCopyFailure::Stop);

  EXPECT_EQ(seen_.copyFailures, (std::vector<std::string>{"KOLM-DAT.EXE"}));
  EXPECT_TRUE(seen_.failureEnding);
  EXPECT_TRUE(fs::is_empty(h.Host('C', "KOLM-DAT")));
  EXPECT_TRUE(h.terminal.TextScreen().empty());
  ExpectSourceIntact();
}

TEST_F(CopyFaults, ReadOnlyTargetDirectoryGoingOn) {
  // Going on after every question: each file is asked about once, the
  // installation still reaches its closing message and the summary.
  h.MakeDir('C', "KOLM-DAT");
  const test::ReadOnly locked(h.Host('C', "KOLM-DAT"));
  if (!locked.applied()) GTEST_SKIP() << test::kNoImmutable;
  Install(OnCopyFailure::Continue);

  EXPECT_EQ(seen_.copyFailures, PackageFiles());
  EXPECT_TRUE(seen_.closing);
  EXPECT_NE(TextScreen().find("erfolgreich abgeschlossen"), std::string::npos) << TextScreen();
  ExpectSourceIntact();
}

TEST_F(CopyFaults, SourceVanishesBetweenProbeAndOpen) {
  // The probe finds KOLM-HLP.EXE; when the engine opens it for its bytes it
  // is gone. No message of the engine, the question follows, no target.
  h.dos.SetOpenHook([&](const Text& path, dos::OpenMode mode) {
    if (mode == dos::OpenMode::BinaryRead && DosUpper(path) == "A:\\KOLM-HLP.EXE")
      fs::remove(h.Host('A', "KOLM-HLP.EXE"));
  });
  Install(OnCopyFailure::Continue);

  EXPECT_EQ(seen_.copyFailures, (std::vector<std::string>{"KOLM-HLP.EXE"}));
  EXPECT_TRUE(seen_.accessErrors.empty());
  EXPECT_TRUE(seen_.closing);
  EXPECT_FALSE(h.Exists('C', "KOLM-DAT/KOLM-HLP.EXE"));
  for (const std::string& name : PackageFiles())
    if (name != "KOLM-HLP.EXE") ExpectInstalled(name);
  ExpectSourceIntact("KOLM-HLP.EXE");
}

// What stands where a source file should be and cannot be opened for
// reading: a folder, a device node, a FIFO. The probe cannot open it, the
// engine reports the access error, then the question follows.
enum class NoSourceFile { Folder, DeviceNode, Fifo };

class SourceThatCannotBeOpened : public CopyFaults,
                                 public ::testing::WithParamInterface<NoSourceFile> {};

TEST_P(SourceThatCannotBeOpened, IsReportedAndAskedAbout) {
  const fs::path path = h.Host('A', "KOLM-HLP.EXE");
  fs::remove(path);
  switch (GetParam()) {
    case NoSourceFile::Folder:
      h.MakeDir('A', "KOLM-HLP.EXE");
      break;
    case NoSourceFile::DeviceNode:
      if (!test::MakeNullNode(path)) GTEST_SKIP() << test::kNoDeviceNodes;
      break;
    case NoSourceFile::Fifo:
      ASSERT_TRUE(test::MakeFifo(path));
      break;
  }
  Install(OnCopyFailure::Continue);

  EXPECT_EQ(seen_.accessErrors, (std::vector<std::string>{"A:\\KOLM-HLP.EXE"}));
  EXPECT_EQ(seen_.copyFailures, (std::vector<std::string>{"KOLM-HLP.EXE"}));
  EXPECT_TRUE(seen_.closing);
  EXPECT_FALSE(h.Exists('C', "KOLM-DAT/KOLM-HLP.EXE"));
  ExpectSourceIntact("KOLM-HLP.EXE");
}

INSTANTIATE_TEST_SUITE_P(Kinds, SourceThatCannotBeOpened,
                         ::testing::Values(NoSourceFile::Folder, NoSourceFile::DeviceNode,
                                           NoSourceFile::Fifo),
                         [](const auto& info) {
                           switch (info.param) {
                             case NoSourceFile::Folder:
                               return "Folder";
                             case NoSourceFile::DeviceNode:
                               return "DeviceNode";
                             case NoSourceFile::Fifo:
                               return "Fifo";
                           }
                           return "";
                         });

TEST_F(CopyFaults, TerminalResizedWhileCopying) {
  // Smaller than the forms while the third file is opened, larger than
  // the desktop while the sixth is: the copy goes on, every later screen has
  // the new size, the installation ends as usual.
  int opened = 0;
  h.dos.SetOpenHook([&](const Text& path, dos::OpenMode mode) {
    if (mode != dos::OpenMode::BinaryRead || !DosUpper(path).starts_with("A:\\")) return;
    ++opened;
    if (opened == 3) h.terminal.Resize(40, 12);
    if (opened == 6) h.terminal.Resize(100, 30);
  });
  Install(OnCopyFailure::Continue);

  EXPECT_TRUE(seen_.copyFailures.empty());
  EXPECT_TRUE(seen_.closing);
  for (const std::string& name : PackageFiles()) ExpectInstalled(name);
  bool small = false;
  for (const Snapshot& s : h.terminal.Presents()) {
    small = small || s.grid.width() == 40;
    if (small && s.grid.width() != 40) {
      EXPECT_EQ(s.grid.width(), 100) << ScreenText(s);
    }
  }
  EXPECT_TRUE(small);
  EXPECT_EQ(h.terminal.Presents().back().grid.width(), 100);
  EXPECT_EQ(h.terminal.Presents().back().grid.height(), 30);
  EXPECT_NE(TextScreen().find("erfolgreich abgeschlossen"), std::string::npos) << TextScreen();
  ExpectSourceIntact();
}

}  // namespace
}  // namespace kolm
