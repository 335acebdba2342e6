// The installer binary on a pseudo-terminal of a size that cannot be
// drawn, set by LINES and COLUMNS or reported by the terminal: refused
// like every other unusable terminal, one line and status 2, nothing drawn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sample_drives.h"
#include "toolkit/term/pty_session.h"

namespace kolm {
namespace {

using test::PtySession;

const std::string kTooLarge = " is too large: at most 32767 of each and 4194304 cells in all\r\n";

struct SizeCase {
  const char* name;
  std::vector<std::string> environment;  // besides TERM, LANG, HOME and the drives
  int width;                             // of the pty
  int height;
  std::string line;  // after "kolminst: "
};

void PrintTo(const SizeCase& c, std::ostream* out) {
  *out << c.name;
}

class TerminalSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(TerminalSize, IsRefusedWithOneLineAndStatusTwo) {
  const SizeCase& c = GetParam();
  test::SampleDrives drives;
  std::vector<std::string> environment = {
      "TERM=xterm-256color", "LANG=C.UTF-8", "HOME=" + drives.c.string(),
      "KOLMINST_DRIVES=A=" + drives.a.string() + ";C=" + drives.c.string()};
  environment.insert(environment.end(), c.environment.begin(), c.environment.end());
  PtySession run({KOLMINST_BINARY}, environment, drives.a, PtySession::Input::Shared, c.width,
                 c.height);
  ASSERT_TRUE(run.started());
  EXPECT_EQ(run.Finish(), 2);
  EXPECT_EQ(run.output(), "kolminst: " + c.line + kTooLarge) << "nothing drawn before it";
  EXPECT_TRUE(std::filesystem::is_empty(drives.c));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, TerminalSize,
    ::testing::Values(
        SizeCase{"SetByLinesAndColumns",
                 {"LINES=100000", "COLUMNS=100000"},
                 80,
                 25,
                 "the terminal size of 100000 columns by 100000 lines (as LINES and COLUMNS set "
                 "it)"},
        SizeCase{"ReportedByTheTerminal",
                 {},
                 40000,
                 40000,
                 "the terminal size of 40000 columns by 40000 lines (as the terminal reports it)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kolm
