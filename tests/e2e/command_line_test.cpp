// The installer binary's command line: --help and --version answer and end
// without touching the terminal or a drive; anything else is refused with
// one line and status 2. The options are read as GNU programs read them.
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
// so that whatever it would create there shows; `redirect` is a shell
// redirection for the run ("" for none).
struct InstallerRun {
  test::TempFolder folder;
  test::ProcessResult result;

  explicit InstallerRun(const std::vector<std::string>& args, const std::string& redirect = "") {
    std::vector<std::string> argv{"/bin/sh", "-c",
                                  "cd \"$0\" && HOME=\"$0\" exec \"$@\" " + redirect,
                                  folder.path().string(), KOLMINST_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    result = test::RunProcess(argv);
  }
  bool CreatedNothing() const { return fs::is_empty(folder.path()); }
};

bool HasEscape(const std::string& text) {
  return text.find('\x1b') != std::string::npos;
}

constexpr const char* kUsage = "Usage: kolminst [OPTION]...";
constexpr const char* kVersion = "kolminst 2.3.0";

struct Case {
  std::vector<std::string> args;
  int status;
  std::string out;  // the first line of standard output, or "" for none
  std::string err;  // standard error without its line end, or "" for none
};

void PrintTo(const Case& c, std::ostream* out) {
  for (const std::string& arg : c.args) *out << arg << ' ';
}

std::string Refusal(const std::string& what) {
  return "kolminst: " + what + "; see 'kolminst --help'";
}

class CommandLineCases : public ::testing::TestWithParam<Case> {};

TEST_P(CommandLineCases, AnswerOrRefuseWithOneLine) {
  const Case& c = GetParam();
  const InstallerRun run(c.args);
  ASSERT_TRUE(run.result.started);
  EXPECT_EQ(run.result.exitStatus, c.status) << run.result.err;
  EXPECT_EQ(run.result.out.substr(0, run.result.out.find('\n')), c.out);
  EXPECT_EQ(run.result.err, c.err.empty() ? "" : c.err + "\n");
  EXPECT_FALSE(HasEscape(run.result.out + run.result.err)) << "no terminal control";
  EXPECT_TRUE(run.CreatedNothing());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, CommandLineCases,
    ::testing::Values(Case{{"--help"}, 0, kUsage, ""}, Case{{"-h"}, 0, kUsage, ""},
                      Case{{"--version"}, 0, kVersion, ""}, Case{{"-V"}, 0, kVersion, ""},
                      // Bundles: the first option that answers ends the reading.
                      Case{{"-hV"}, 0, kUsage, ""}, Case{{"-Vh"}, 0, kVersion, ""},
                      // Abbreviations that only one option has.
                      Case{{"--vers"}, 0, kVersion, ""}, Case{{"--he"}, 0, kUsage, ""},
                      Case{{"--version", "--no-such-option"}, 0, kVersion, ""},
                      Case{{"-Vx"}, 0, kVersion, ""}, Case{{"stray", "--help"}, 0, kUsage, ""}));

INSTANTIATE_TEST_SUITE_P(
    Refusals, CommandLineCases,
    ::testing::Values(
        Case{{"--no-such-option"}, 2, "", Refusal("unknown option '--no-such-option'")},
        Case{{"-x"}, 2, "", Refusal("unknown option '-x'")}, Case{{"-Vx"}, 0, kVersion, ""},
        Case{{"-xV"}, 2, "", Refusal("unknown option '-x'")},
        Case{{"--s"}, 2, "", Refusal("ambiguous option '--s': --source or --skip-failed")},
        Case{{"--unattended", "--s=A:"},
             2,
             "",
             Refusal("ambiguous option '--s': --source or --skip-failed")},
        Case{{"--sk"}, 2, "", Refusal("option --skip-failed needs --unattended")},
        Case{{"--una", "--tar"}, 2, "", Refusal("option --target needs a value (PATH)")},
        Case{{"--help=yes"}, 2, "", Refusal("option --help takes no value")},
        Case{{"A:\\"}, 2, "", Refusal("unexpected argument 'A:\\'")},
        // "--" ends the options: what follows is an argument, which the
        // installer takes none of.
        Case{{"--", "--help"}, 2, "", Refusal("unexpected argument '--help'")},
        Case{{"--bogus", "--help"}, 2, "", Refusal("unknown option '--bogus'")},
        Case{{"\x1b]0;title\x07\nx"},
             2,
             "",
             Refusal("unexpected argument '\\x1b]0;title\\x07\\x0ax'")}));

// "--" alone ends the options and leaves the installation, which goes on to
// the terminal check (standard input is no terminal here).
TEST(CommandLine, DoubleDashAloneInstalls) {
  const InstallerRun run({"--"});
  EXPECT_EQ(run.result.exitStatus, 2);
  EXPECT_EQ(run.result.err, "kolminst: standard input is not a terminal\n");
  EXPECT_TRUE(run.CreatedNothing());
}

// An answer that cannot be written is no answer: one line on standard
// error, status 1.
TEST(CommandLine, AnAnswerThatCannotBeWrittenIsAWriteError) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  struct Case {
    std::vector<std::string> args;
    const char* redirect;
    const char* line;
  };
  for (const Case& c :
       {Case{{"--help"}, ">/dev/full", "write error on standard output: No space left on device"},
        Case{{"-V"}, ">/dev/full", "write error on standard output: No space left on device"},
        Case{{"--vers"}, ">&-", "write error on standard output: Bad file descriptor"}}) {
    SCOPED_TRACE(c.args[0] + " " + c.redirect);
    const InstallerRun run(c.args, c.redirect);
    EXPECT_EQ(run.result.exitStatus, 1);
    EXPECT_EQ(run.result.err, "kolminst: " + std::string(c.line) + "\n");
    EXPECT_TRUE(run.CreatedNothing());
  }
}

TEST(CommandLine, VersionNamesTheCopyrightAndTheLicence) {
  const InstallerRun run({"--version"});
  EXPECT_EQ(run.result.out,
            "kolminst 2.3.0\n"
            "Copyright (c) 2026 The kolminst developers\n"
            "License MIT: <https://opensource.org/licenses/MIT>.\n"
            "This is free software: you are free to change and redistribute it.\n"
            "There is NO WARRANTY, to the extent permitted by law.\n");
}

}  // namespace
}  // namespace kolm
