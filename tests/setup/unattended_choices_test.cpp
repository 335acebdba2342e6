// The unattended answers of the command line, checked against the built-in
// manifest, and a message as one line of standard error.
#include "setup/unattended_choices.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "setup/fill_manifest.h"
#include "setup/message_line.h"
#include "support/locale_setting.h"

namespace kolm {
namespace {

// Passes arguments through ParseCommandLine and UnattendedChoicesOf, together with the manifest
// that FillManifest builds, and checks either the resulting choices or the exact text of the
// CommandLineError. Component choices are a vector indexed by component number, and an empty
// vector means that no selection was given. The last test stands apart: it checks how MessageLine
// turns a code page 437 message into one line of UTF-8.
Manifest InstallerManifest() {
  Manifest manifest;
  ui::DesktopSettings desktop;
  FillManifest(manifest, desktop);
  return manifest;
}

// Takes the arguments by value because it puts --unattended in front of them; a CommandLineError
// from parsing or checking passes through to the caller.
UnattendedChoices ChoicesOf(std::vector<const char*> args) {
  args.insert(args.begin(), "--unattended");
  return UnattendedChoicesOf(ParseCommandLine(args), InstallerManifest());
}

// The numbers of the ticked components; "all" when every one is.
std::set<int> Ticked(const UnattendedChoices& choices) {
  std::set<int> ticked;
  // Starts at 1 because the index is the component number. An empty vector gives an empty set.
  for (std::size_t k = 1; k < choices.components.size(); ++k)
    if (choices.components[k] != 0) ticked.insert(static_cast<int>(k));
  return ticked;
}

TEST(UnattendedChoicesTest, WithoutAnswersEveryProposalStands) {
  const UnattendedChoices choices = ChoicesOf({});
  // Unset is distinct from empty: an answer of --target= is present and holds an empty string.
  EXPECT_FALSE(choices.source);
  EXPECT_FALSE(choices.target);
  EXPECT_TRUE(choices.components.empty()) << "every component";
  EXPECT_FALSE(choices.skipFailed);
  EXPECT_TRUE(ChoicesOf({"--skip-failed"}).skipFailed);
}

TEST(UnattendedChoicesTest, PathsAreTypedInCodePage437) {
  const UnattendedChoices choices = ChoicesOf({"--source= a:\\disk1", "--target=C:\\Größe"});
  EXPECT_EQ(choices.source, " a:\\disk1") << "as typed; the dialog's validation trims it";
  // On the command line ö and ß take two UTF-8 bytes each; in the result each is one code page 437
  // byte.
  EXPECT_EQ(choices.target, "C:\\Größe"_cp);
  EXPECT_EQ(ChoicesOf({"--target="}).target, "") << "an empty entry is the dialog's to judge";
}

TEST(UnattendedChoicesTest, ComponentsByNumberOrFileNameCaseIgnored) {
  struct Case {
    const char* list;
    std::set<int> ticked;
  } cases[] = {
      {"1,3", {1, 3}},
      {"kolm-hlp.txt,KOLM-OPT.PCX", {3, 7}},
      {"Kolm-Dat.Exe", {1}},
      {"8,KOLMINST.EXE,08", {8}},
      {"2,1,5,4,3,6,7,8", {1, 2, 3, 4, 5, 6, 7, 8}},
  };
  for (const Case& c : cases) {
    const UnattendedChoices choices = ChoicesOf({"--components", c.list});
    // Nine slots, 0 to 8, however short the list is.
    EXPECT_EQ(choices.components.size(), 9u) << c.list;
    // Order and repeats do not matter: 8, KOLMINST.EXE and 08 all tick component 8, once.
    EXPECT_EQ(Ticked(choices), c.ticked) << c.list;
  }
}

TEST(UnattendedChoicesTest, AWrongAnswerIsAWrongCommandLine) {
  // The expected line with € holds only where the locale can show it, so the setting must outlive
  // the loop.
  const test::LocaleSetting utf8("C.UTF-8");
  const std::string unknown = " (a number from 1 to 8 or a file name such as KOLM-DAT.EXE)";
  // Items are split at commas and not trimmed, so '1, 2' fails on ' 2'. The twenty nines exceed 64
  // bits and must be refused, not wrapped into a valid number. In paths, control characters and
  // invalid bytes appear as \x escapes, while a printable character that code page 437 lacks is
  // quoted as it is.
  struct Case {
    std::vector<const char*> args;
    std::string line;
  } cases[] = {
      {{"--components="}, "option --components: an empty component in ''"},
      {{"--components=1,,2"}, "option --components: an empty component in '1,,2'"},
      {{"--components=1,"}, "option --components: an empty component in '1,'"},
      {{"--components=9"}, "option --components: unknown component '9'" + unknown},
      {{"--components=0"}, "option --components: unknown component '0'" + unknown},
      {{"--components=-1"}, "option --components: unknown component '-1'" + unknown},
      {{"--components=99999999999999999999"},
       "option --components: unknown component '99999999999999999999'" + unknown},
      {{"--components=1, 2"}, "option --components: unknown component ' 2'" + unknown},
      {{"--components=KOLM-DAT"}, "option --components: unknown component 'KOLM-DAT'" + unknown},
      {{"--components=SPEKTR01.SPC"},
       "option --components: unknown component 'SPEKTR01.SPC'" + unknown},
      // A path that no one could type into the path dialog.
      {{"--target=C:\\\x1b[2J"},
       "option --target: 'C:\\\\x1b[2J' cannot be typed into the path dialog"},
      {{"--source=A:\\\t"}, "option --source: 'A:\\\\x09' cannot be typed into the path dialog"},
      // Shown as it is where the terminal has it (here UTF-8).
      {{"--source=C:\\€"}, "option --source: 'C:\\€' cannot be typed into the path dialog"},
      {{"--source=C:\\\xc2\x9b"},
       "option --source: 'C:\\\\xc2\\x9b' cannot be typed into the path dialog"},
      {{"--target=C:\\\xff"}, "option --target: 'C:\\\\xff' cannot be typed into the path dialog"},
  };
  for (const Case& c : cases) {
    try {
      ChoicesOf(c.args);
      // Reached only if nothing was thrown; the failure is not fatal, so the remaining cases still
      // run.
      ADD_FAILURE() << c.args[0] << " was accepted";
    } catch (const CommandLineError& error) {
      EXPECT_EQ(error.what(), c.line + "; see 'kolminst --help'");
    }
  }
}

TEST(MessageLineTest, OneLineOfUtf8WithABlankForEachLineBreak) {
  // CR LF and LF CR count as one break, and a break at the very end leaves no blank, while one at
  // the start does. A blank already beside a break stays, hence the two after 'C:'. The explicit
  // length of 10 keeps the NUL and the y behind it in the text; the NUL comes out as a blank,
  // other controls as their glyphs.
  struct Case {
    Text text;
    std::string line;
  } cases[] = {
      {"Im Laufwerk C:\r ist nicht genügend"_cp, "Im Laufwerk C:  ist nicht genügend"},
      {"eins\r\nzwei\n\rdrei\nvier"_cp, "eins zwei drei vier"},
      {"eins\r\r\n\nzwei"_cp, "eins   zwei"},  // CR, then CR LF, then LF: three breaks
      {"am Ende\r"_cp, "am Ende"},
      {"am Ende\r\n"_cp, "am Ende"},
      {"\rvorn"_cp, " vorn"},
      {Text("\x1b[31m\x07\tx\0y", 10), "←[31m•○x y"},
      {"┌─┐ ▒ █"_cp, "┌─┐ ▒ █"},
  };
  for (const Case& c : cases) EXPECT_EQ(MessageLine(c.text), c.line) << c.line;
}

}  // namespace
}  // namespace kolm
