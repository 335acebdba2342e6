// Whole installations in-process: the scripted terminal answers every
// dialog, the drives are temporary folders, and the test looks at the
// files, the stamps and the screens.
#include "setup/installation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "dialogs/dialogs.h"
#include "services/interpreter.h"
#include "setup/text_console.h"
#include "support/installer_harness.h"
#include "tools/sample_distribution.h"

namespace kolm {
namespace {

using ui::InputEvent;
using ui::Key;
using ui::Snapshot;

const InputEvent kEnter = InputEvent::Press(Key::Enter);

// The text of every row of the screen, joined with line ends.
std::string ScreenText(const Snapshot& s) {
  std::string out;
  for (int y = 0; y < s.grid.height(); ++y) out += s.Row(y) + "\n";
  return out;
}

class Installation : public ::testing::Test {
 protected:
  explicit Installation(test::HarnessOptions options = {})
      : h(std::move(options)), console(h.ui), interpreter(h.dos, console) {
    test::FillInstallerManifest(h);
    RegisterForms(h.ctx);
    sample::WriteSample(h.Host('A'));
  }

  // Answers the next wait after checking that the screen shows `text`.
  void ExpectScreen(const std::string& text, InputEvent answer) {
    h.terminal.Expect([text, answer](const Snapshot& s) {
      EXPECT_TRUE(s.Find(text).has_value()) << "expected \"" << text << "\" on\n" << ScreenText(s);
      return answer;
    });
  }

  void Run() { RunInstallation(h.ctx, interpreter); }

  std::string TextScreen() const {
    std::string out;
    for (const Text& line : h.terminal.TextScreen()) out += Utf8Of(line) + "\n";
    return out;
  }

  // The files of the sample that the installer copies, by name.
  std::vector<std::string> PackageFiles() const {
    std::vector<std::string> names;
    for (int k = 1; k <= h.ctx.manifest.FileCount; ++k)
      names.push_back(h.ctx.manifest.FileTable[k].Name);
    return names;
  }

  void ExpectInstalled(char drive, const std::string& dir, const std::string& name) const {
    const auto source = h.ReadFile('A', name);
    ASSERT_TRUE(source.has_value()) << name;
    EXPECT_EQ(h.ReadFile(drive, dir + "/" + name), source) << name;
    const timespec a = test::Harness::StampOf(h.Host('A', name));
    const timespec b = test::Harness::StampOf(h.Host(drive, dir + "/" + name));
    EXPECT_EQ(a.tv_sec, b.tv_sec) << name;
    EXPECT_EQ(a.tv_nsec, b.tv_nsec) << name;
  }

  test::Harness h;
  TextScreenConsole console;
  CommandInterpreter interpreter;
};

TEST_F(Installation, FromADriveRootInstallsEverythingAndUnpacksTheSpectra) {
  ExpectScreen("Installationsprogramm für KOLM-DAT Version 2.3", kEnter);
  ExpectScreen("Quellverzeichnis:", kEnter);  // the start directory A:\ proposed
  ExpectScreen("Zielverzeichnis:", kEnter);   // C:\KOLM-DAT proposed
  ExpectScreen("Geben Sie die Installationsoptionen an:", kEnter);
  ExpectScreen("Die Installation ist abgeschlossen.", kEnter);
  Run();

  EXPECT_EQ(h.terminal.Pending(), 0u);
  for (const std::string& name : PackageFiles()) ExpectInstalled('C', "KOLM-DAT", name);
  EXPECT_TRUE(std::filesystem::is_directory(h.Host('C', "KOLM-DAT/ERGEBNIS")));
  EXPECT_TRUE(std::filesystem::is_directory(h.Host('C', "KOLM-DAT/SPEKTRUM")));
  EXPECT_FALSE(h.Exists('C', "KOLM-DAT/SPEKTRUM/INST-SPR.BAT"));
  for (const sample::Member& spectrum : sample::SpectraMembers())
    EXPECT_TRUE(h.Exists('C', "KOLM-DAT/SPEKTRUM/" + spectrum.name)) << spectrum.name;

  const std::string screen = TextScreen();
  EXPECT_NE(screen.find("┌───────────────────────────────────────────────────────────┐\n"
                        "│ Installation von KOLM-DAT V2.3 erfolgreich abgeschlossen! │\n"
                        "└───────────────────────────────────────────────────────────┘\n\n"),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find("[ERGEBNIS]"), std::string::npos) << screen;
  EXPECT_NE(screen.find("KOLM-DAT.EXE"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Originaldiskette"), std::string::npos) << screen;
  EXPECT_EQ(h.dos.CurrentDirectory(), "C:\\KOLM-DAT");
}

}  // namespace
}  // namespace kolm
