// The installer binary's command line: --help and --version answer and end
// without touching the terminal or a drive; anything else is refused with
// one line and status 2.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/temp_folder.h"
#include "toolkit/term/process.h"

namespace kolm {
namespace {

namespace fs = std::filesystem;

// Runs the installer with `args` in an empty folder that is also its HOME,
// so that whatever it would create there shows.
struct InstallerRun {
  test::TempFolder folder;
  test::ProcessResult result;

  explicit InstallerRun(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"/bin/sh", "-c", "cd \"$0\" && HOME=\"$0\" exec \"$@\"",
                                  folder.path().string(), KOLMINST_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    result = test::RunProcess(argv);
  }
  bool CreatedNothing() const { return fs::is_empty(folder.path()); }
};

bool HasEscape(const std::string& text) {
  return text.find('\x1b') != std::string::npos;
}

struct Answer {
  std::vector<std::string> args;
  std::string firstLine;  // of standard output
};

void PrintTo(const Answer& answer, std::ostream* out) {
  for (const std::string& arg : answer.args) *out << arg << ' ';
}

class CommandLineAnswers : public ::testing::TestWithParam<Answer> {};

TEST_P(CommandLineAnswers, WriteTheirTextAndEndWithZero) {
  const InstallerRun run(GetParam().args);
  ASSERT_TRUE(run.result.started);
  EXPECT_EQ(run.result.exit_status, 0) << run.result.err;
  EXPECT_EQ(run.result.out.substr(0, run.result.out.find('\n')), GetParam().firstLine);
  EXPECT_EQ(run.result.err, "");
  EXPECT_FALSE(HasEscape(run.result.out)) << "no terminal control";
  EXPECT_TRUE(run.CreatedNothing());
}

INSTANTIATE_TEST_SUITE_P(
    Options, CommandLineAnswers,
    ::testing::Values(Answer{{"--help"}, "Usage: kolminst [OPTION]..."},
                      Answer{{"-h"}, "Usage: kolminst [OPTION]..."},
                      Answer{{"--version"}, "kolminst 2.3.0"}, Answer{{"-V"}, "kolminst 2.3.0"},
                      // The first answer ends the reading.
                      Answer{{"--version", "--no-such-option"}, "kolminst 2.3.0"}));

TEST(CommandLine, VersionIsOneLine) {
  const InstallerRun run({"--version"});
  EXPECT_EQ(run.result.out, "kolminst 2.3.0\n");
}

class CommandLineRefusals : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(CommandLineRefusals, OneLineOnStandardErrorAndStatusTwo) {
  const InstallerRun run(GetParam());
  ASSERT_TRUE(run.result.started);
  const std::string& err = run.result.err;
  EXPECT_EQ(run.result.exit_status, 2);
  EXPECT_EQ(run.result.out, "");
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(err.rfind("kolminst: ", 0), 0u) << err;
  EXPECT_NE(err.find("'kolminst --help'"), std::string::npos) << err;
  EXPECT_FALSE(HasEscape(err)) << "an argument cannot reach the terminal as a control sequence";
  EXPECT_TRUE(run.CreatedNothing());
}

INSTANTIATE_TEST_SUITE_P(Arguments, CommandLineRefusals,
                         ::testing::Values(std::vector<std::string>{"--no-such-option"},
                                           std::vector<std::string>{"-x"},
                                           std::vector<std::string>{"-hV"},
                                           std::vector<std::string>{"A:\\"},
                                           std::vector<std::string>{"--help=yes"},
                                           std::vector<std::string>{"--bogus", "--help"},
                                           std::vector<std::string>{"\x1b]0;title\x07\nx"}));

}  // namespace
}  // namespace kolm
