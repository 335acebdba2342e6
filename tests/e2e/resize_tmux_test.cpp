// The installer binary started on a small terminal (tmux, 60 x 18) that then
// grows to 80 x 25: the dialog waiting at that moment, and a message box
// over it, stand exactly where an 80 x 25 start puts them (the golden
// screens of the dialogs' own tests), with what the user did kept.
// Shrinking again breaks nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "sample_drives.h"
#include "support/process_state.h"
#include "toolkit/term/tmux_session.h"

namespace kolm {
namespace {

namespace fs = std::filesystem;

// The glyph rows of a golden screen (its first block), one a line.
std::string GoldenRows(const std::string& name) {
  std::ifstream in(fs::path(KOLM_TEST_DATA) / "dialogs" / "golden" / (name + ".screen"));
  std::string rows, line;
  while (std::getline(in, line) && line.rfind("== ", 0) != 0) rows += line + "\n";
  return rows;
}

struct GrowCase {
  const char* name;
  // What the user does on the small terminal before it grows: keys for
  // send-keys, or literal text where an entry starts with "-l ".
  std::vector<std::string> keys;
  const char* golden;  // the screen once grown to 80 x 25
};
void PrintTo(const GrowCase& c, std::ostream* os) {
  *os << c.name;
}

class GrownTerminal : public ::testing::TestWithParam<GrowCase> {};

TEST_P(GrownTerminal, TheWaitingDialogStandsWhereAnEightyByTwentyFiveStartPutsIt) {
  if (!test::TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  test::SampleDrives drives;
  test::TmuxSession tmux(drives.Command("xterm-256color"), 60, 18);
  ASSERT_TRUE(tmux.started());
  ASSERT_FALSE(tmux.WaitForText("Installation zu starten").empty()) << tmux.Capture();
  // Each key and each new size once the program has taken the one before
  // and waits for its input again.
  const int pid = tmux.ProgramPid();
  std::optional<test::ProcessLook> waiting = test::WaitForInputWait(pid);
  ASSERT_TRUE(waiting) << "the installer does not wait at its first dialog:\n" << tmux.Capture();
  const auto resize = [&](int w, int h) {
    tmux.Tmux({"resize-window", "-x", std::to_string(w), "-y", std::to_string(h)});
    waiting = test::WaitForInputWait(pid, &*waiting);
    return ::testing::AssertionResult(waiting.has_value())
           << "the installer did not come back to its dialog at " << w << " x " << h << ":\n"
           << tmux.Capture();
  };
  for (const std::string& key : GetParam().keys) {
    if (key.rfind("-l ", 0) == 0) {
      tmux.SendLiteral(key.substr(3));
    } else {
      tmux.SendKeys({key});
    }
    waiting = test::WaitForInputWait(pid, &*waiting);
    ASSERT_TRUE(waiting) << "the installer did not wait again after " << key << ":\n"
                         << tmux.Capture();
  }
  const std::string golden = GoldenRows(GetParam().golden);
  ASSERT_FALSE(golden.empty()) << "no golden " << GetParam().golden;

  ASSERT_TRUE(resize(80, 25));
  const std::string grown = tmux.WaitFor([&](const std::string& s) { return s == golden; });
  EXPECT_EQ(grown, golden) << "the screen at 80 x 25 was:\n" << tmux.Capture();

  // Smaller than the forms, then back: still running, the same screen.
  for (const auto& [w, h] : {std::pair{30, 8}, std::pair{12, 4}, std::pair{60, 18}})
    ASSERT_TRUE(resize(w, h));
  ASSERT_TRUE(resize(80, 25));
  EXPECT_EQ(tmux.WaitFor([&](const std::string& s) { return s == golden; }), golden)
      << tmux.Capture();
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, GrownTerminal,
    ::testing::Values(GrowCase{"Welcome", {}, "message_welcome"},
                      // Through the path questions; the first box of the options cleared.
                      GrowCase{"OptionsWithAClearedTick",
                               {"Enter", "Enter", "Enter", "Space"},
                               "options_cleared_tick"},
                      // A name of nine letters: the message over the source question.
                      GrowCase{"MessageBoxOverThePathDialog",
                               {"Enter", "-l  c:\\abcdefghi ", "Enter"},
                               "path_invalid_message"}),
    [](const ::testing::TestParamInfo<GrowCase>& info) { return std::string(info.param.name); });

// 80 x 24, the default size of many terminals, is enough for the whole
// run: each dialog shows with its title bar and its bottom border.
TEST(EightyByTwentyFourTerminal, EveryDialogWholeAndTheRunToItsEnd) {
  if (!test::TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  test::SampleDrives drives;
  test::TmuxSession tmux(drives.Command("xterm-256color"), 80, 24);
  ASSERT_TRUE(tmux.started());
  for (const char* text :
       {"Wählen Sie 'Weiter' um die Installation zu starten!",
        "Quellverzeichnis:", "Zielverzeichnis:", "Geben Sie die Installationsoptionen an:",
        "Die Installation ist abgeschlossen."}) {
    // The dialog's text, its title bar and its bottom border (at least 20
    // cells of it) all on the screen.
    const std::string screen = tmux.WaitFor([&](const std::string& s) {
      return s.find(text) != std::string::npos &&
             test::RowWith(s, "╔").find(" KOLM-DAT Version 2.3 - Installation ") !=
                 std::string::npos &&
             s.find("╚════════════════════") != std::string::npos;
    });
    ASSERT_FALSE(screen.empty()) << "\"" << text << "\" not whole on\n" << tmux.Capture();
    tmux.SendKeys({"Enter"});
  }
  const std::string end = tmux.WaitForText("EXIT=0");
  ASSERT_FALSE(end.empty()) << tmux.Capture();
  EXPECT_NE(end.find("[SPEKTRUM]"), std::string::npos) << end;
}

}  // namespace
}  // namespace kolm
