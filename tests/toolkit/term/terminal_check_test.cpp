// The terminal check, through the demo program: a terminal that cannot run
// the full-screen interface is refused with one line on standard error and
// status 2 before anything is written to the screen.
#include "toolkit/term/terminal_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/term/process.h"

namespace kolm::test {
namespace {

struct RefusalCase {
  const char* name;
  std::vector<std::string> env;  // arguments of env(1) before the program
  const char* problem;
};

class TerminalRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(TerminalRefusal, OneLineAndStatusTwo) {
  std::vector<std::string> argv = {"env"};
  argv.insert(argv.end(), GetParam().env.begin(), GetParam().env.end());
  argv.push_back(KOLM_TERM_DEMO);
  const ProcessResult r = RunProcess(argv);
  ASSERT_TRUE(r.started);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.out, "") << "nothing may be drawn";
  EXPECT_EQ(r.err, std::string("kolm_term_demo: ") + GetParam().problem + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, TerminalRefusal,
    ::testing::Values(
        RefusalCase{"Dumb", {"TERM=dumb"}, "the terminal \"dumb\" cannot position the cursor"},
        RefusalCase{"Unknown",
                    {"TERM=no-such-terminal-kolm"},
                    "unknown terminal type \"no-such-terminal-kolm\": install more terminal "
                    "descriptions (Debian package ncurses-term) or run with TERM=xterm-256color"},
        // Nothing of TERM can act on the terminal through the line.
        RefusalCase{"UnknownWithAnEscape",
                    {"TERM=x\x1b[2J\ny"},
                    "unknown terminal type \"x\\x1b[2J\\x0ay\": install more terminal "
                    "descriptions "
                    "(Debian package ncurses-term) or run with TERM=xterm-256color"},
        RefusalCase{"Unset",
                    {"-u", "TERM"},
                    "TERM is not set; a terminal that can position the cursor is needed"},
        // A good description, but the input is no terminal (here /dev/null).
        RefusalCase{
            "NoTerminalInput", {"TERM=xterm-256color"}, "standard input is not a terminal"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// The size curses starts with, and the one the terminal reports, which
// the screen follows: each side at most 32767, at most 4194304 cells.
TEST(TerminalSizeProblem, RefusesASizeThatCannotBeDrawn) {
  const std::string most = " is too large: at most 32767 of each and 4194304 cells in all";
  struct Case {
    const char* what;
    ui::TerminalSizes sizes;
    std::string problem;  // "" for usable
  };
  const Case cases[] = {
      {"the terminal's own size", {nullptr, nullptr, 25, 80, 24, 80}, ""},
      {"both set far too large",
       {"100000", "100000", 25, 80, 24, 80},
       "the terminal size of 100000 columns by 100000 lines (as LINES and COLUMNS set it)" + most},
      {"one side one too many",
       {"32768", nullptr, 25, 80, 24, 80},
       "the terminal size of 80 columns by 32768 lines (as LINES and COLUMNS set it)" + most},
      {"the widest there is, in hex", {nullptr, "0x7fff", 25, 80, 24, 80}, ""},
      {"just as many cells as can be", {"2048", "2048", 25, 80, 24, 80}, ""},
      {"one line of cells too many",
       {"2049", "2048", 25, 80, 24, 80},
       "the terminal size of 2048 columns by 2049 lines (as LINES and COLUMNS set it)" + most},
      // Values that curses ignores leave the terminal's own size.
      {"not numbers, zero, negative", {"12abc", "0", 25, 80, 24, 80}, ""},
      {"beyond an int", {"99999999999", "-5", 25, 80, 24, 80}, ""},
      {"reported too large, though set small",
       {"24", "80", 40000, 40000, 24, 80},
       "the terminal size of 40000 columns by 40000 lines (as the terminal reports it)" + most},
      {"reported too large",
       {nullptr, nullptr, 3000, 3000, 24, 80},
       "the terminal size of 3000 columns by 3000 lines (as the terminal reports it)" + most},
      {"only the description's",
       {nullptr, nullptr, 0, 0, 100000, 80},
       "the terminal size of 80 columns by 100000 lines (as the description of the terminal "
       "gives it)" +
           most},
      {"nothing at all: 80 x 24", {nullptr, nullptr, 0, 0, -1, -1}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ui::TerminalSizeProblem(c.sizes), c.problem) << c.what;
}

// The way out the line names for a description that is missing here.
TEST(UnknownTerminalLine, NamesThePackageThatHoldsTheDescription) {
  struct Case {
    const char* term;
    const char* advice;
  };
  for (const Case& c :
       {Case{"xterm-kitty", "its description (Debian package kitty-terminfo)"},
        Case{"foot", "its description (Debian package foot-terminfo)"},
        Case{"alacritty", "its description (Debian package ncurses-term)"},
        Case{"st-256color", "its description (Debian package ncurses-term)"},
        Case{"wezterm", "more terminal descriptions (Debian package ncurses-term)"}}) {
    EXPECT_EQ(ui::UnknownTerminalLine(c.term), std::string("unknown terminal type \"") + c.term +
                                                   "\": install " + c.advice +
                                                   " or run with TERM=xterm-256color");
  }
}

}  // namespace
}  // namespace kolm::test
