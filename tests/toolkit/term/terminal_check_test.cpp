// The terminal check, through the demo program: a terminal that cannot run
// the full-screen interface is refused with one line on standard error and
// status 2 before anything is written to the screen.
#include "toolkit/term/terminal_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_folder.h"
#include "toolkit/term/process.h"
#include "toolkit/term/terminfo_folder.h"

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
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_EQ(r.out, "") << "nothing may be drawn";
  EXPECT_EQ(r.err, std::string("kolm_term_demo: ") + GetParam().problem + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, TerminalRefusal,
    ::testing::Values(
        RefusalCase{"Dumb", {"TERM=dumb"}, "the terminal \"dumb\" cannot position the cursor"},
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

// Whether a description is here, as a test arranges it.
std::function<bool(std::string_view)> DescribedOnly(std::set<std::string_view> names) {
  return [names](std::string_view name) { return names.count(name) > 0; };
}

// The way out the line names for a description that is missing here: the
// package that holds it where that is missing, else that the system lacks
// it although the package is there.
TEST(UnknownTerminalLine, NamesThePackageOrSaysItIsThere) {
  const std::string run = " or run with TERM=xterm-256color";
  struct Case {
    const char* term;
    std::set<std::string_view> described;
    std::string line;  // after the type
  };
  const Case cases[] = {
      {"xterm-kitty", {}, "install its description (Debian package kitty-terminfo)" + run},
      {"foot", {}, "install its description (Debian package foot-terminfo)" + run},
      {"alacritty", {}, "install its description (Debian package ncurses-term)" + run},
      {"st-256color", {}, "install its description (Debian package ncurses-term)" + run},
      {"wezterm", {}, "install more terminal descriptions (Debian package ncurses-term)" + run},
      // Another package's descriptions tell nothing about this one's.
      {"wezterm",
       {"xterm-kitty", "foot"},
       "install more terminal descriptions (Debian package ncurses-term)" + run},
      {"xterm-kitty", {"putty"}, "install its description (Debian package kitty-terminfo)" + run},
      // Any of the package's own descriptions shows it is installed.
      {"wezterm",
       {"konsole"},
       "this system has no description of it (those of Debian package ncurses-term are "
       "installed); run with TERM=xterm-256color"},
      {"alacritty",
       {"st-256color"},
       "this system has no description of it (those of Debian package ncurses-term are "
       "installed); run with TERM=xterm-256color"},
      {"foot",
       {"foot-direct"},
       "this system has no description of it (those of Debian package foot-terminfo are "
       "installed); run with TERM=xterm-256color"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ui::UnknownTerminalLine(c.term, DescribedOnly(c.described)),
              std::string("unknown terminal type \"") + c.term + "\": " + c.line)
        << c.term;
  }
}

// The demo program refused for a TERM without a description: what
// `environment` adds to TERM, then the line.
ProcessResult RunDemoWith(const std::string& term, const std::vector<std::string>& environment) {
  std::vector<std::string> argv = {"env", "TERM=" + term};
  argv.insert(argv.end(), environment.begin(), environment.end());
  argv.push_back(KOLM_TERM_DEMO);
  return RunProcess(argv);
}

// Where one of ncurses-term's descriptions is found (here a folder of
// descriptions that TERMINFO_DIRS adds, with one compiled by tic), a made-up
// TERM is a description that this system lacks, not a package to install.
TEST(UnknownTerminal, WithThePackagesDescriptionsHereIsADescriptionMissing) {
  TempFolder folder;
  const std::string why = MakeDescription(folder.path(), "alacritty");
  if (!why.empty()) GTEST_SKIP() << why;
  const std::string dirs = "TERMINFO_DIRS=" + folder.path().string() + ":";
  struct Case {
    const char* term;
    const char* shown;
  };
  // Nothing of TERM can act on the terminal through the line.
  for (const Case& c : {Case{"no-such-terminal-kolm", "no-such-terminal-kolm"},
                        Case{"x\x1b[2J\ny\xc2\x9b", "x\\x1b[2J\\x0ay\\xc2\\x9b"}}) {
    const ProcessResult r = RunDemoWith(c.term, {dirs, "LC_ALL=C.UTF-8"});
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.out, "") << "nothing may be drawn";
    EXPECT_EQ(r.err, std::string("kolm_term_demo: unknown terminal type \"") + c.shown +
                         "\": this system has no description of it (those of Debian package "
                         "ncurses-term are installed); run with TERM=xterm-256color\n");
  }
}

TEST(UnknownTerminal, WithoutThePackageIsThePackageToInstall) {
  for (const char* name : kNcursesTermDescriptions) {
    if (ui::DescribedHere(name))
      GTEST_SKIP() << "ncurses-term's descriptions are installed here (" << name << ")";
  }
  const ProcessResult r = RunDemoWith("no-such-terminal-kolm", {});
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "kolm_term_demo: unknown terminal type \"no-such-terminal-kolm\": install more "
            "terminal descriptions (Debian package ncurses-term) or run with "
            "TERM=xterm-256color\n");
}

}  // namespace
}  // namespace kolm::test
