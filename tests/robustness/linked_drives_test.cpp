// Whole installations onto a drive whose folders hold host links that lead
// out of it: the target under such a link, target files replaced by them,
// SPEKTRUM one of them; package files that are hard links of files outside,
// and special files (a device node, a FIFO) in a package file's place.
// Nothing outside the drive changes; what the installer cannot reach it
// treats as DOS would a missing entry, and a special file as a file it may
// not write.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "setup/installation.h"
#include "support/device_nodes.h"
#include "support/folder_record.h"
#include "support/open_watch.h"
#include "support/sample_installer.h"
#include "tools/sample_distribution.h"

namespace kolm {
namespace {

namespace fs = std::filesystem;
using ui::InputEvent;
using ui::Key;
using ui::Snapshot;

using test::ScreenText;

class LinkedDrives : public ::testing::Test, public test::SampleInstaller {
 protected:
  LinkedDrives() {
    fs::create_directories(Outside() / "SPEK");
    std::ofstream(Outside() / "KOLM-DAT.EXE", std::ios::binary) << "outside program";
    std::ofstream(Outside() / "HLP.TXT", std::ios::binary) << "outside text";
    for (const fs::path& p :
         {Outside() / "KOLM-DAT.EXE", Outside() / "HLP.TXT", Outside() / "SPEK", Outside()}) {
      test::Harness::SetStamp(p, test::LocalTime(1990, 1, 1, 0, 0, 0));
    }
    before_ = OutsideListing();
  }

  fs::path Outside() const { return h.Root() / "outside"; }

  std::string OutsideListing() const { return test::FolderRecord(Outside()); }

  // Runs the installation, answering every wait with Enter (the proposal,
  // OK, and "Weiter" at a copy failure) and recording every screen
  // answered; with a target, that is typed over the proposal of the target
  // question.
  void Install(const std::string& target = "") {
    const auto answer = [this](const Snapshot& s) {
      seen_.push_back(ScreenText(s));
      return InputEvent::Press(Key::Enter);
    };
    if (!target.empty()) {
      h.terminal.Expect(answer);  // welcome
      h.terminal.Expect(answer);  // source
      h.terminal.Expect([this, target](const Snapshot& s) {
        seen_.push_back(ScreenText(s));
        EXPECT_TRUE(s.Find("Zielverzeichnis:").has_value()) << seen_.back();
        return InputEvent::Typed(static_cast<unsigned char>(target[0]));
      });
      h.terminal.Type(target.substr(1));
      h.terminal.Push(InputEvent::Press(Key::Enter));
    }
    for (int step = 0; step < 40; ++step) h.terminal.Expect(answer);
    RunInstallation(h.ctx, interpreter);
  }

  bool Saw(const std::string& text) const {
    return std::any_of(seen_.begin(), seen_.end(), [&](const std::string& screen) {
      return screen.find(text) != std::string::npos;
    });
  }
  int Count(const std::string& text) const {
    return static_cast<int>(std::count_if(
        seen_.begin(), seen_.end(),
        [&](const std::string& screen) { return screen.find(text) != std::string::npos; }));
  }

  std::string before_;
  std::vector<std::string> seen_;
};

class TargetUnderALink : public LinkedDrives, public ::testing::WithParamInterface<bool> {};

TEST_P(TargetUnderALink, CannotBeCreatedAndNothingOutsideChanges) {
  const bool absolute = GetParam();
  fs::create_directory_symlink(absolute ? Outside() : fs::path("../outside"), h.Host('C', "LINK"));
  Install("C:\\LINK\\KOLM");
  EXPECT_TRUE(Saw("Zielverzeichnis kann nicht erstellt werden.")) << seen_.back();
  EXPECT_TRUE(Saw("nicht ordnungsgemäß installiert"));
  EXPECT_EQ(OutsideListing(), before_);
  EXPECT_EQ(std::distance(fs::directory_iterator(h.Host('C')), fs::directory_iterator()), 1)
      << "C: holds the link alone";
}

INSTANTIATE_TEST_SUITE_P(Links, TargetUnderALink, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Absolute" : "Relative"; });

TEST_F(LinkedDrives, TargetFilesThatAreLinksAreNeverWrittenThrough) {
  h.MakeDir('C', "KOLM-DAT");
  fs::create_symlink(Outside() / "KOLM-DAT.EXE", h.Host('C', "KOLM-DAT/KOLM-DAT.EXE"));
  fs::create_symlink("../../outside/NEU.EXE", h.Host('C', "KOLM-DAT/KOLM-HLP.EXE"));  // dangling
  fs::create_symlink("../../outside/HLP.TXT", h.Host('C', "KOLM-DAT/KOLM-HLP.TXT"));
  Install();
  for (const char* name : {"KOLM-DAT.EXE", "KOLM-HLP.EXE", "KOLM-HLP.TXT"}) {
    EXPECT_EQ(Count(std::string("Konnte Datei ") + name + " nicht kopieren !"), 1) << name;
    EXPECT_TRUE(fs::is_symlink(h.Host('C', std::string("KOLM-DAT/") + name))) << name;
  }
  EXPECT_TRUE(Saw("Die Installation ist abgeschlossen."));
  for (const std::string& name : test::PackageFiles(h)) {
    if (name == "KOLM-DAT.EXE" || name == "KOLM-HLP.EXE" || name == "KOLM-HLP.TXT") continue;
    EXPECT_EQ(h.ReadFile('C', "KOLM-DAT/" + name), h.ReadFile('A', name)) << name;
  }
  EXPECT_EQ(OutsideListing(), before_);
  EXPECT_NE(test::TextScreenOf(h).find("erfolgreich abgeschlossen"), std::string::npos);
}

// A package file and the batch file of the completion stand in the target
// as hard links of files outside: both are replaced by new files, which the
// installation writes (and the batch file deletes again); the outside files
// keep their bytes and stamps.
TEST_F(LinkedDrives, HardLinkedTargetFilesAreReplacedAndTheOutsideFilesKeepTheirBytes) {
  h.MakeDir('C', "KOLM-DAT/SPEKTRUM");
  fs::create_hard_link(Outside() / "KOLM-DAT.EXE", h.Host('C', "KOLM-DAT/KOLM-DAT.PIF"));
  fs::create_hard_link(Outside() / "HLP.TXT", h.Host('C', "KOLM-DAT/SPEKTRUM/INST-SPR.BAT"));
  Install();
  EXPECT_EQ(Count("nicht kopieren !"), 0);
  EXPECT_TRUE(Saw("Die Installation ist abgeschlossen."));
  for (const std::string& name : test::PackageFiles(h)) {
    EXPECT_EQ(h.ReadFile('C', "KOLM-DAT/" + name), h.ReadFile('A', name)) << name;
  }
  EXPECT_EQ(fs::hard_link_count(h.Host('C', "KOLM-DAT/KOLM-DAT.PIF")), 1u);
  EXPECT_FALSE(h.Exists('C', "KOLM-DAT/SPEKTRUM/INST-SPR.BAT"));
  for (const sample::Member& spectrum : sample::SpectraMembers()) {
    EXPECT_TRUE(h.Exists('C', "KOLM-DAT/SPEKTRUM/" + spectrum.name)) << spectrum.name;
  }
  EXPECT_EQ(OutsideListing(), before_);
  EXPECT_NE(test::TextScreenOf(h).find("erfolgreich abgeschlossen"), std::string::npos);
}

// A special file in a package file's place is never opened: the copy of
// that file fails (the question comes once, and Weiter goes on), every
// other file installs, and the special file stays as it was.
class SpecialTargetFile : public LinkedDrives, public ::testing::WithParamInterface<bool> {};

TEST_P(SpecialTargetFile, IsAskedAboutAndNeverOpened) {
  const bool device = GetParam();
  h.MakeDir('C', "KOLM-DAT");
  const fs::path node = h.Host('C', "KOLM-DAT/KOLM-HLP.TXT");
  if (device && !test::MakeNullNode(node)) GTEST_SKIP() << test::kNoDeviceNodes;
  if (!device) {
    ASSERT_TRUE(test::MakeFifo(node));
  }
  test::OpenWatch watch(node);
  ASSERT_TRUE(watch.watching());
  Install();
  EXPECT_EQ(Count("Konnte Datei KOLM-HLP.TXT nicht kopieren !"), 1);
  EXPECT_EQ(Count("nicht kopieren !"), 1);
  EXPECT_TRUE(Saw("Die Installation ist abgeschlossen."));
  EXPECT_EQ(watch.Seen(), "");
  EXPECT_TRUE(device ? fs::is_character_file(node) : fs::is_fifo(node));
  for (const std::string& name : test::PackageFiles(h)) {
    if (name != "KOLM-HLP.TXT") {
      EXPECT_EQ(h.ReadFile('C', "KOLM-DAT/" + name), h.ReadFile('A', name)) << name;
    }
  }
  EXPECT_EQ(OutsideListing(), before_);
  EXPECT_NE(test::TextScreenOf(h).find("erfolgreich abgeschlossen"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SpecialTargetFile, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "DeviceNode" : "Fifo"; });

// The change into SPEKTRUM fails like one into a missing directory and is
// passed over: the batch file is written, run and deleted in the target
// directory, the spectra land there, and "CD.." then leaves the installer
// in the target's parent, which the summary lists.
TEST_F(LinkedDrives, ASpektrumThatLeadsOutsideIsPassedOver) {
  h.MakeDir('C', "KOLM-DAT");
  fs::create_directory_symlink("../../outside/SPEK", h.Host('C', "KOLM-DAT/SPEKTRUM"));
  Install();
  EXPECT_TRUE(Saw("Die Installation ist abgeschlossen."));
  for (const sample::Member& spectrum : sample::SpectraMembers()) {
    EXPECT_TRUE(h.Exists('C', "KOLM-DAT/" + spectrum.name)) << spectrum.name;
  }
  EXPECT_FALSE(h.Exists('C', "KOLM-DAT/INST-SPR.BAT"));
  EXPECT_TRUE(fs::is_empty(Outside() / "SPEK"));
  EXPECT_EQ(OutsideListing(), before_);
  EXPECT_EQ(h.dos.CurrentDirectory(), "C:\\");
  const std::string screen = test::TextScreenOf(h);
  EXPECT_NE(screen.find(" Verzeichnis von C:\\\n\n[KOLM-DAT]"), std::string::npos) << screen;
  EXPECT_NE(screen.find("erfolgreich abgeschlossen"), std::string::npos) << screen;
}

}  // namespace
}  // namespace kolm
