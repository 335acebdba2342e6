// The command line's table, its parsing and the usage it gives.
#include "setup/command_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace kolm {
namespace {

using Action = CommandLine::Action;

CommandLine Parse(const std::vector<const char*>& args,
                  std::span<const CommandLineOption> options = CommandLineOptions()) {
  return ParseCommandLine(args, options);
}

// What refusing `args` says, or "accepted".
std::string Refusal(const std::vector<const char*>& args,
                    std::span<const CommandLineOption> options = CommandLineOptions()) {
  try {
    Parse(args, options);
    return "accepted";
  } catch (const CommandLineError& error) {
    return error.what();
  }
}

struct Accepted {
  std::vector<const char*> args;
  Action action;
};

class CommandLineAccepts : public ::testing::TestWithParam<Accepted> {};

TEST_P(CommandLineAccepts, TheAction) {
  EXPECT_EQ(Parse(GetParam().args).action, GetParam().action);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineAccepts,
    ::testing::Values(Accepted{{}, Action::Install}, Accepted{{"--help"}, Action::ShowHelp},
                      Accepted{{"-h"}, Action::ShowHelp},
                      Accepted{{"--version"}, Action::ShowVersion},
                      Accepted{{"-V"}, Action::ShowVersion},
                      // An answer ends the reading: what follows is not looked at.
                      Accepted{{"-h", "--version"}, Action::ShowHelp},
                      Accepted{{"--version", "stray"}, Action::ShowVersion}));

struct Refused {
  std::vector<const char*> args;
  std::string line;
};

class CommandLineRefuses : public ::testing::TestWithParam<Refused> {};

TEST_P(CommandLineRefuses, WithOneLineAndTheHint) {
  EXPECT_EQ(Refusal(GetParam().args), GetParam().line + "; see 'kolminst --help'");
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineRefuses,
    ::testing::Values(Refused{{"--helpme"}, "unknown option '--helpme'"},
                      Refused{{"-help"}, "unknown option '-help'"},
                      Refused{{"--h"}, "unknown option '--h'"},
                      Refused{{"-hV"}, "unknown option '-hV'"},
                      Refused{{"--bogus=1"}, "unknown option '--bogus'"},
                      Refused{{"--version=2"}, "option --version takes no value"},
                      Refused{{"A:\\"}, "unexpected argument 'A:\\'"},
                      Refused{{"-"}, "unexpected argument '-'"},
                      Refused{{"--"}, "unexpected argument '--'"},
                      Refused{{""}, "unexpected argument ''"},
                      // Bytes that could steer the terminal are shown, not sent.
                      Refused{{"--\x1b[2J\n"}, "unknown option '--\\x1b[2J\\x0a'"},
                      Refused{{"Gr\xc3\xb6\xc3\x9f" "e"}, "unexpected argument 'Gr\\xc3\\xb6\\xc3\\x9fe'"},
                      Refused{{"--bogus", "--help"}, "unknown option '--bogus'"}));

// A table with an option that takes a value, as later options will.
struct Chosen {
  static inline std::string value;
};
constexpr CommandLineOption kWithValue[] = {
    {"--target", "-t", "DIR", "install into DIR",
     [](CommandLine&, std::string_view value) { Chosen::value = value; }},
    {"--help", "-h", "", "show this help and end",
     [](CommandLine& line, std::string_view) { line.action = Action::ShowHelp; }},
};

TEST(CommandLineValues, FollowTheOptionInEachSpelling) {
  for (const auto& args : std::vector<std::vector<const char*>>{
           {"--target=C:\\KOLM"}, {"--target", "C:\\KOLM"}, {"-t", "C:\\KOLM"}}) {
    Chosen::value.clear();
    EXPECT_EQ(Parse(args, kWithValue).action, Action::Install);
    EXPECT_EQ(Chosen::value, "C:\\KOLM") << args[0];
  }
  Parse({"--target="}, kWithValue);
  EXPECT_EQ(Chosen::value, "") << "an empty value is the option's to judge";
  Parse({"--target", "--help"}, kWithValue);
  EXPECT_EQ(Chosen::value, "--help") << "the next argument is the value, whatever it looks like";
  EXPECT_EQ(Refusal({"--target"}, kWithValue),
            "option --target needs a value (DIR); see 'kolminst --help'");
  EXPECT_EQ(Refusal({"-t=C:"}, kWithValue), "unknown option '-t=C:'; see 'kolminst --help'");
}

TEST(CommandLineUsage, ListsEveryOptionInOneColumn) {
  EXPECT_EQ(UsageText(kWithValue).substr(UsageText(kWithValue).find("Options:")),
            "Options:\n"
            "  -t, --target=DIR  install into DIR\n"
            "  -h, --help        show this help and end\n"
            "\n"
            "Environment:\n"
            "  KOLMINST_DRIVES  the DOS drives, as LETTER=DIRECTORY;... (absolute\n"
            "                   directories); without it, A: is the current folder\n"
            "                   and C: the home folder\n"
            "\n"
            "The manual page kolminst(1) describes the dialogs, the keys and the exit\n"
            "status.\n");
  for (const auto& line : {UsageText(), UsageText(kWithValue)}) {
    std::istringstream rows(line);
    for (std::string row; std::getline(rows, row);) EXPECT_LE(row.size(), 79u) << row;
  }
}

}  // namespace
}  // namespace kolm
