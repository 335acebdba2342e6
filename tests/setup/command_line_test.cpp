// The command line's table, its parsing, the usage it gives, and the
// manual page and README that describe it.
#include "setup/command_line.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/locale_setting.h"

namespace kolm {
namespace {

using Action = CommandLine::Action;

// Takes the arguments without a program name, so `Parse({})` stands for a call with none. Left
// out, `options` is the program's own table; the value and usage tests pass a small one instead. A
// refusal leaves as a CommandLineError, which fails a test that expected a result.
CommandLine Parse(const std::vector<const char*>& args,
                  std::span<const CommandLineOption> options = CommandLineOptions()) {
  return ParseCommandLine(args, options);
}

// What refusing `args` says, or "accepted".
std::string Refusal(const std::vector<const char*>& args,
                    std::span<const CommandLineOption> options = CommandLineOptions()) {
  // Only CommandLineError becomes text. Another exception passes through and fails the calling
  // test instead of passing for a refusal.
  try {
    Parse(args, options);
    return "accepted";
  } catch (const CommandLineError& error) {
    return error.what();
  }
}

// A row that leaves out `unattended` expects false, so only the rows with --unattended spell it
// out.
struct Accepted {
  std::vector<const char*> args;
  Action action;
  bool unattended = false;
};

class CommandLineAccepts : public ::testing::TestWithParam<Accepted> {};

TEST_P(CommandLineAccepts, TheAction) {
  const CommandLine line = Parse(GetParam().args);
  EXPECT_EQ(line.action, GetParam().action);
  EXPECT_EQ(line.unattended, GetParam().unattended);
}

// "-help" has a single dash and is read as a bundle: -h answers, and the letters after it are
// never tried. In the last row --help comes before the unknown option and wins; the refused rows
// hold the opposite order, where the unknown option is met first.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineAccepts,
    ::testing::Values(
        Accepted{{}, Action::Install}, Accepted{{"--help"}, Action::ShowHelp},
        Accepted{{"-h"}, Action::ShowHelp}, Accepted{{"--version"}, Action::ShowVersion},
        Accepted{{"-V"}, Action::ShowVersion},
        // "--" ends the options, and nothing follows it here.
        Accepted{{"--"}, Action::Install}, Accepted{{"--unattended", "--"}, Action::Install, true},
        // Short options bundle; the first that answers ends the reading.
        Accepted{{"-hV"}, Action::ShowHelp}, Accepted{{"-Vh"}, Action::ShowVersion},
        Accepted{{"-help"}, Action::ShowHelp},
        // A beginning that only one long option has is that option.
        Accepted{{"--vers"}, Action::ShowVersion}, Accepted{{"--h"}, Action::ShowHelp},
        Accepted{{"--una"}, Action::Install, true},
        // An answer ends the reading: what follows is not looked at, and
        // the options are read before the other arguments.
        Accepted{{"-h", "--version"}, Action::ShowHelp},
        Accepted{{"--version", "stray"}, Action::ShowVersion},
        Accepted{{"stray", "--help"}, Action::ShowHelp},
        Accepted{{"--help", "--bogus"}, Action::ShowHelp}));

// `line` is the message without the closing hint, which the test appends, so that its wording
// stands in one place for the whole table.
struct Refused {
  std::vector<const char*> args;
  std::string line;
};

class CommandLineRefuses : public ::testing::TestWithParam<Refused> {};

TEST_P(CommandLineRefuses, WithOneLineAndTheHint) {
  // Must be set before the parsing: the rows expect the UTF-8 letters of "Größe" to come back as
  // they are, while the control character \xc2\x9b and a lone \x9b come back as escapes.
  const test::LocaleSetting utf8("C.UTF-8");
  EXPECT_EQ(Refusal(GetParam().args), GetParam().line + "; see 'kolminst --help'");
}

// Some literals are split because a hex escape takes every hex digit that follows: "\x9fe" would
// be read as one escape, so the "e" stands in a literal of its own. A refused long option is named
// without its "=value", but "--=1", which has no name, is shown whole. A beginning that fits one
// option is reported under the full name, as "--vers=2" under --version.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineRefuses,
    ::testing::Values(
        Refused{{"--helpme"}, "unknown option '--helpme'"},
        Refused{{"--bogus=1"}, "unknown option '--bogus'"},
        Refused{{"--=1"}, "unknown option '--=1'"}, Refused{{"-x"}, "unknown option '-x'"},
        Refused{{"-xh"}, "unknown option '-x'"},
        Refused{{"--version=2"}, "option --version takes no value"},
        Refused{{"--vers=2"}, "option --version takes no value"},
        // A beginning that several long options have names them.
        Refused{{"--s"}, "ambiguous option '--s': --source or --skip-failed"},
        Refused{{"--unattended", "--s=A:\\"}, "ambiguous option '--s': --source or --skip-failed"},
        Refused{{"A:\\"}, "unexpected argument 'A:\\'"}, Refused{{"-"}, "unexpected argument '-'"},
        Refused{{""}, "unexpected argument ''"},
        Refused{{"--", "--help"}, "unexpected argument '--help'"},
        Refused{{"--unattended", "--", "-h", "x"}, "unexpected argument '-h'"},
        // Bytes that could steer the terminal are shown, not sent.
        Refused{{"--\x1b[2J\n"}, "unknown option '--\\x1b[2J\\x0a'"},
        Refused{{"Gr\xc3\xb6\xc3\x9f"
                 "e"},
                "unexpected argument 'Gr\xc3\xb6\xc3\x9f"
                "e'"},
        Refused{{"--\xc2\x9b"
                 "2J\x9b"},
                "unknown option '--\\xc2\\x9b2J\\x9b'"},
        Refused{{"-\x9b"}, "unknown option '-\\x9b'"},
        Refused{{"--bogus", "--help"}, "unknown option '--bogus'"}));

// getopt_long keeps where it is in its globals, inside a bundle too; each
// parsing starts afresh.
TEST(CommandLineParsing, StartsAfreshEachTime) {
  // Refused at x with V still unread, so a position left inside the bundle would be picked up by
  // the next parsing.
  EXPECT_NE(Refusal({"-xV"}), "accepted");
  EXPECT_EQ(Parse({"-h"}).action, Action::ShowHelp);
  EXPECT_EQ(Parse({"stray", "-V"}).action, Action::ShowVersion);
  EXPECT_EQ(Parse({}).action, Action::Install);
}

TEST(CommandLineUnattended, TakesItsAnswers) {
  // Mixes both spellings of a value, as the next argument and after "=", in one call.
  const CommandLine line = Parse({"--unattended", "--source", "A:\\", "--target=C:\\DOS\\KOLM",
                                  "--components", "1,kolm-hlp.txt", "--skip-failed"});
  EXPECT_EQ(line.action, Action::Install);
  EXPECT_TRUE(line.unattended);
  EXPECT_EQ(line.source, "A:\\");
  EXPECT_EQ(line.target, "C:\\DOS\\KOLM");
  // The list comes back as it was typed; the parsing neither splits it nor looks its entries up.
  EXPECT_EQ(line.components, "1,kolm-hlp.txt");
  EXPECT_TRUE(line.skipFailed);

  const CommandLine bare = Parse({"--unattended"});
  EXPECT_TRUE(bare.unattended);
  // A value option that was not given converts to false, so this one check shows that none of the
  // four was set.
  EXPECT_FALSE(bare.source || bare.target || bare.components || bare.skipFailed);
  EXPECT_FALSE(Parse({}).unattended);
  EXPECT_EQ(Parse({"--target=C:\\A", "--unattended", "--target=C:\\B"}).target, "C:\\B")
      << "given twice, the last counts";
  EXPECT_EQ(Parse({"--skip-failed", "--help"}).action, Action::ShowHelp)
      << "an answer ends the reading before the check";
}

// A second set of rows for the same test, kept apart by its prefix. The rows about a missing value
// give --unattended first, so that the value is all that is lacking; PATH is the placeholder from
// the option's table row.
INSTANTIATE_TEST_SUITE_P(
    UnattendedAnswers, CommandLineRefuses,
    ::testing::Values(Refused{{"--source", "A:\\"}, "option --source needs --unattended"},
                      Refused{{"--target=C:\\KOLM"}, "option --target needs --unattended"},
                      Refused{{"--components=1"}, "option --components needs --unattended"},
                      Refused{{"--skip-failed"}, "option --skip-failed needs --unattended"},
                      Refused{{"--unattended", "--target"}, "option --target needs a value (PATH)"},
                      Refused{{"--unattended", "--tar"}, "option --target needs a value (PATH)"},
                      Refused{{"--sk"}, "option --skip-failed needs --unattended"},
                      Refused{{"--unattended=yes"}, "option --unattended takes no value"}));

// A table with an option that takes a value, as later options will.
struct Chosen {
  // Static because the table's handlers are lambdas without captures and have nowhere else to
  // leave a value. It outlives a parsing, so a test must clear it or know what the previous one
  // left.
  static inline std::string value;
};
// Each row holds the long name, the short name, the value's placeholder, the help text and the
// handler. An empty placeholder marks an option that takes no value. The --target handler leaves
// the CommandLine alone, so the action stays Install.
constexpr CommandLineOption kWithValue[] = {
    {"--target", "-t", "DIR", "install into DIR",
     [](CommandLine&, std::string_view value) { Chosen::value = value; }},
    {"--help", "-h", "", "show this help and end",
     [](CommandLine& line, std::string_view) { line.action = Action::ShowHelp; }},
};

TEST(CommandLineValues, FollowTheOptionInEachSpelling) {
  for (const auto& args : std::vector<std::vector<const char*>>{{"--target=C:\\KOLM"},
                                                                {"--target", "C:\\KOLM"},
                                                                {"--tar=C:\\KOLM"},
                                                                {"--t", "C:\\KOLM"},
                                                                {"-t", "C:\\KOLM"},
                                                                {"-tC:\\KOLM"}}) {
    // Without this, the value from the previous spelling would satisfy the check even if the
    // handler did not run.
    Chosen::value.clear();
    EXPECT_EQ(Parse(args, kWithValue).action, Action::Install);
    EXPECT_EQ(Chosen::value, "C:\\KOLM") << args[0];
  }
  // The loop left "C:\KOLM" behind, so finding an empty string shows that the handler was called
  // with one.
  Parse({"--target="}, kWithValue);
  EXPECT_EQ(Chosen::value, "") << "an empty value is the option's to judge";
  Parse({"--target", "--help"}, kWithValue);
  EXPECT_EQ(Chosen::value, "--help") << "the next argument is the value, whatever it looks like";
  EXPECT_EQ(Refusal({"--target"}, kWithValue),
            "option --target needs a value (DIR); see 'kolminst --help'");
  Parse({"-t=C:"}, kWithValue);
  EXPECT_EQ(Chosen::value, "=C:") << "the rest of a short option's argument is its value";
  // Relies on the parsing just before: had -t been read here, it would have stored "C:" over the
  // "=C:" left there.
  Parse({"-ht", "C:"}, kWithValue);
  EXPECT_EQ(Chosen::value, "=C:") << "-h answered before -t was read";
}

TEST(CommandLineUsage, ListsEveryOptionInOneColumn) {
  const std::string usage = UsageText(kWithValue);
  const std::size_t options = usage.find("Options:\n");
  ASSERT_NE(options, std::string::npos) << usage;
  // Cuts from the heading to the next blank line. The longest entry, "-t, --target=DIR", has 16
  // characters and is followed by two blanks; "-h, --help" has 10 and gets eight, so both help
  // texts start in the same column.
  EXPECT_EQ(usage.substr(options, usage.find("\n\n", options) - options),
            "Options:\n"
            "  -t, --target=DIR  install into DIR\n"
            "  -h, --help        show this help and end");
  // The program's own table is measured too, so an option added with a long help text fails here
  // until its row fits 79 columns.
  for (const auto& line : {UsageText(), UsageText(kWithValue)}) {
    std::istringstream rows(line);
    for (std::string row; std::getline(rows, row);) EXPECT_LE(row.size(), 79u) << row;
  }
}

std::string FileText(const std::string& path) {
  // A file that cannot be opened gives an empty string and no error, so the callers check that
  // they got something before they search it.
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Whether `text` holds `word` with no letter, digit or '-' right before or
// after it ("-h" is not found in "--help").
bool HasWord(const std::string& text, const std::string& word) {
  // isalnum is undefined for a negative char, which a byte above 0x7f can be; hence the cast.
  auto joins = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; };
  // An occurrence inside a longer word does not end the search. In "--help, -h" the match at 1
  // follows a '-', so the search goes on to the one at 8.
  for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const std::size_t end = at + word.size();
    if ((at == 0 || !joins(text[at - 1])) && (end == text.size() || !joins(text[end]))) {
      return true;
    }
  }
  return false;
}

// The manual page's section `name`: from its ".SH" line to the next one.
std::string ManualSection(const std::string& manual, const std::string& name) {
  const std::size_t start = manual.find("\n.SH " + name + "\n");
  if (start == std::string::npos) return {};
  // Searching from start + 1 keeps the section from finding its own heading. For the last section
  // find gives npos, and substr then runs to the end of the page.
  return manual.substr(start, manual.find("\n.SH ", start + 1) - start);
}

// The manual page and the README describe the options the program has, and
// the manual page's header names the version that --version writes.
TEST(CommandLineDocuments, NameEveryOptionAndTheVersion) {
  const std::string manual = FileText(KOLM_TEST_DATA "/../docs/kolminst.1");
  const std::string readme = FileText(KOLM_TEST_DATA "/../README.md");
  const std::string options = ManualSection(manual, "OPTIONS");
  ASSERT_FALSE(options.empty());
  ASSERT_FALSE(readme.empty());
  // In roff a minus sign that is typed is written "\-".
  auto roff = [](std::string_view option) {
    // "--help" becomes "\-\-help". Each escaped minus still ends in '-', so HasWord goes on
    // telling "\-h" from the end of a longer option.
    std::string text;
    for (char c : option) text += c == '-' ? std::string("\\-") : std::string(1, c);
    return text;
  };
  for (const auto& option : CommandLineOptions()) {
    for (const auto name : {option.name, option.shortName}) {
      // An option may lack a short name, and then there is nothing to look up.
      if (name.empty()) continue;
      EXPECT_TRUE(HasWord(options, roff(name))) << name << " in the manual's OPTIONS";
      EXPECT_TRUE(HasWord(readme, std::string(name))) << name << " in the README";
    }
  }
  EXPECT_NE(manual.find("\"" + VersionLine() + "\" \"User Commands\""), std::string::npos)
      << "the .TH line names " << VersionLine();
}

// --version names the copyright that LICENSE holds, and its licence.
TEST(CommandLineDocuments, VersionTextCarriesTheCopyrightOfTheLicence) {
  const std::string licence = FileText(KOLM_TEST_DATA "/../LICENSE");
  // rfind with position 0 matches only at the very start; it also stops the test if LICENSE could
  // not be read.
  ASSERT_EQ(licence.rfind("MIT License\n", 0), 0u);
  std::istringstream lines(VersionText());
  std::vector<std::string> text;
  for (std::string l; std::getline(lines, l);) text.push_back(l);
  ASSERT_GE(text.size(), 3u);
  EXPECT_EQ(text[0], VersionLine());
  EXPECT_NE(licence.find("\n" + text[1] + "\n"), std::string::npos) << text[1];
  EXPECT_EQ(text[2].rfind("License MIT: ", 0), 0u) << text[2];
}

}  // namespace
}  // namespace kolm
