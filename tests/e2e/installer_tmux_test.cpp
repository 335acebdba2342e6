// The installer binary in a real terminal: tmux runs it on the synthetic
// sample with A: and C: in a temporary folder, the test answers each dialog
// with Enter and reads the screen the program leaves behind.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "sample_drives.h"
#include "toolkit/term/tmux_session.h"

namespace kolm {
namespace {

namespace fs = std::filesystem;

// Runs one scenario per terminal type: the parameter becomes TERM in the shell line that
// SampleDrives builds, and the checks cover first the screen, then the terminal's state, then the
// files on the host.
class InstallerInTmux : public ::testing::TestWithParam<const char*> {};

TEST_P(InstallerInTmux, EnterThroughEveryDialogLeavesTheSummary) {
  if (!test::TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  // Declared before the session so that it is destroyed after it: the folders outlive the tmux
  // object that runs in them.
  test::SampleDrives setup;
  test::TmuxSession tmux(setup.Command(GetParam()));
  ASSERT_TRUE(tmux.started());

  // In the order the installer shows them; each text must be on the screen before Enter is sent,
  // so a key answers the dialog it is meant for.
  const char* dialogs[] = {
      "Wählen Sie 'Weiter' um die Installation zu starten!",
      "Quellverzeichnis:", "Zielverzeichnis:", "Geben Sie die Installationsoptionen an:",
      "Die Installation ist abgeschlossen."};
  for (const char* text : dialogs) {
    const std::string screen = tmux.WaitForText(text);
    ASSERT_FALSE(screen.empty()) << "no \"" << text << "\" on\n" << tmux.Capture();
    EXPECT_NE(screen.find("▒▒▒▒"), std::string::npos) << "the shaded desktop";
    tmux.SendKeys({"Enter"});
  }

  // The shell echoes this line only after the installer has ended, so the checks below see what it
  // left behind; another exit status, such as EXIT=2, fails the wait.
  const std::string screen = tmux.WaitForText("EXIT=0");
  ASSERT_FALSE(screen.empty()) << tmux.Capture();
  EXPECT_NE(screen.find("│ Installation von KOLM-DAT V2.3 erfolgreich abgeschlossen! │"),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find(" Verzeichnis von C:\\KOLM-DAT"), std::string::npos) << screen;
  EXPECT_NE(screen.find("[ERGEBNIS]"), std::string::npos) << screen;
  EXPECT_NE(screen.find("[SPEKTRUM]"), std::string::npos) << screen;
  // The terminal is given back as a shell expects it: alternate screen left, cursor visible, mouse
  // reporting off.
  EXPECT_EQ(tmux.Format("#{alternate_on}"), "0");
  EXPECT_EQ(tmux.Format("#{cursor_flag}"), "1");
  EXPECT_EQ(tmux.Format("#{mouse_any_flag}"), "0");

  // Drive C: is a host folder, so C:\KOLM-DAT is checked directly as c/KOLM-DAT.
  EXPECT_TRUE(fs::exists(setup.c / "KOLM-DAT" / "KOLM-DAT.EXE"));
  EXPECT_TRUE(fs::is_directory(setup.c / "KOLM-DAT" / "SPEKTRUM"));
  EXPECT_FALSE(fs::exists(setup.c / "KOLM-DAT" / "SPEKTRUM" / "INST-SPR.BAT"));
  EXPECT_FALSE(fs::is_empty(setup.c / "KOLM-DAT" / "SPEKTRUM")) << "the spectra unpacked";
}

INSTANTIATE_TEST_SUITE_P(Terminals, InstallerInTmux,
                         ::testing::Values("xterm-256color", "tmux-256color"),
                         [](const auto& info) {
                           // GoogleTest allows no hyphen in a parameterized test's name, so
                           // "xterm-256color" becomes "xterm_256color".
                           std::string name = info.param;
                           for (char& ch : name)
                             if (ch == '-') ch = '_';
                           return name;
                         });

}  // namespace
}  // namespace kolm
