/*
 * Checks the byte strings that ModeList builds for entering and leaving full-screen mode. The
 * first tests feed it small hand-made capability maps and compare the strings exactly. The
 * parameterised test builds it from the system's own terminal descriptions, where the bytes vary,
 * so it reads the result back with the helpers from mode_switches.h and compares modes instead.
 * The last test pins down those helpers, on which the parameterised one relies.
 */
#include "toolkit/term/modes.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "toolkit/term/descriptions.h"
#include "toolkit/term/mode_switches.h"

namespace kolm::ui::term {
namespace {

using test::DescriptionOf;
using test::ModesLeftSwitched;
using test::ModesSwitchedOn;
using test::ModeSwitches;

// Readable tags stand in for the real sequences, so an expected string shows directly which
// capability went where. There is no kmous here, so mouse modes appear only in the cases that add
// one.
const std::map<std::string, std::string> kXtermLike = {
    {"smcup", "<smcup>"}, {"rmcup", "<rmcup>"}, {"civis", "<civis>"}, {"cnorm", "<cnorm>"},
    {"smkx", "<smkx>"},   {"rmkx", "<rmkx>"},   {"sgr0", "<sgr0>"},   {"clear", "<clear>"}};

TEST(ModeList, OnInOrderOffInReverseOwnWithoutTheCursesModes) {
  auto withMouse = [](const char* kmous, const char* xm = "") {
    // A copy for each call, so that one case's mouse entries don't reach the next.
    auto caps = kXtermLike;
    caps["kmous"] = kmous;
    caps["XM"] = xm;
    return ModeList(DescriptionOf(caps));
  };
  const ModeList sgr = withMouse("\x1b[<");
  EXPECT_TRUE(sgr.sgrMouse());
  EXPECT_EQ(sgr.AllOn(), "<smcup><civis><smkx>\x1b[?1000h\x1b[?1006h");
  // The reverse of AllOn, except that sgr0 has no counterpart there and goes first. OwnOn and
  // OwnOff lack smcup, civis and their opposites, and sgr0 too.
  EXPECT_EQ(sgr.AllOff(), "<sgr0>\x1b[?1006l\x1b[?1000l<rmkx><cnorm><rmcup>");
  EXPECT_EQ(sgr.OwnOn(), "<smkx>\x1b[?1000h\x1b[?1006h");
  EXPECT_EQ(sgr.OwnOff(), "\x1b[?1006l\x1b[?1000l<rmkx>");
  // Here kmous is the X10 one, and the 1006 in XM is enough for SGR reports.
  EXPECT_TRUE(withMouse("\x1b[M", "\x1b[?1006;1000%?%p1%{1}%=%th%el%;").sgrMouse());

  // X10 reports: only 1000 is switched, and so only 1000 switched back.
  const ModeList x10 = withMouse("\x1b[M");
  EXPECT_FALSE(x10.sgrMouse());
  EXPECT_EQ(x10.OwnOn(), "<smkx>\x1b[?1000h");
  EXPECT_EQ(x10.OwnOff(), "\x1b[?1000l<rmkx>");
  EXPECT_EQ(ModeList(DescriptionOf(kXtermLike)).OwnOn(), "<smkx>");
}

// Leaving puts the normal character set back, once: most sgr0 do it
// themselves.
TEST(ModeList, LeavingSwitchesBackToTheNormalCharacterSet) {
  EXPECT_EQ(ModeList(DescriptionOf({{"sgr0", "<sgr0>"}, {"rmacs", "<rmacs>"}})).AllOff(),
            "<sgr0><rmacs>");
  // This sgr0 already contains the rmacs bytes, so they must not follow a second time; in the case
  // above they are missing from sgr0 and get appended.
  EXPECT_EQ(ModeList(DescriptionOf({{"sgr0", "\x1b(B\x1b[m"}, {"rmacs", "\x1b(B"}})).AllOff(),
            "\x1b(B\x1b[m");
}

// With neither smcup nor rmcup, clear takes their place on leaving; in the xterm-like cases above
// it is absent from AllOff.
TEST(ModeList, WithoutAnAlternateScreenLeavingClears) {
  const ModeList list(DescriptionOf({{"clear", "<clear>"}, {"civis", "<civis>"}}));
  EXPECT_EQ(list.AllOn(), "<civis>");
  EXPECT_EQ(list.AllOff(), "<clear>");
}

// Every description the installer was tried on: what the list switches on
// it switches back, and the meta mode (1034) is in none of it.
struct DescriptionCase {
  const char* term;
  std::vector<std::string> switchedOn;  // in the order they are switched on
};
void PrintTo(const DescriptionCase& c, std::ostream* os) {
  *os << c.term;
}

class ModeListOfDescription : public ::testing::TestWithParam<DescriptionCase> {};

// The cursor counts the other way round: ?25 is set at reset, so hiding it is what puts "?25" into
// the expected list.
TEST_P(ModeListOfDescription, SwitchesBackWhatItSwitchesOnAndNeverTheMetaMode) {
  const std::optional<ModeList> described = test::FromSystemDescription(
      GetParam().term, [](const CapabilityLookup& capability) { return ModeList(capability); });
  if (!described) GTEST_SKIP() << "no description of " << GetParam().term << " here";
  const ModeList& list = *described;

  const std::string on = list.AllOn();
  // Joined into one output, because ModesLeftSwitched judges each mode by its last switch: a mode
  // is balanced only if the off part comes after the on part.
  const std::string both = on + list.AllOff();
  EXPECT_EQ(ModesSwitchedOn(on), GetParam().switchedOn);
  EXPECT_TRUE(ModesLeftSwitched(both).empty()) << ::testing::PrintToString(both);
  // The program's own part alone is balanced too (curses does the rest).
  EXPECT_TRUE(ModesLeftSwitched(list.OwnOn() + list.OwnOff()).empty());
  // Looks at every switch in both directions, since a lone reset of 1034 would not show up in
  // either check above.
  for (const test::ModeSwitch& s : ModeSwitches(both)) EXPECT_NE(s.mode, "?1034");
}

using Modes = std::vector<std::string>;
INSTANTIATE_TEST_SUITE_P(
    Descriptions, ModeListOfDescription,
    ::testing::Values(
        DescriptionCase{"xterm", Modes{"?1049", "?25", "?1", "keypad", "?1000", "?1006"}},
        DescriptionCase{"xterm-256color", Modes{"?1049", "?25", "?1", "keypad", "?1000", "?1006"}},
        DescriptionCase{"screen", Modes{"?1049", "?25", "?1", "keypad", "?1000"}},
        DescriptionCase{"tmux-256color", Modes{"?1049", "?25", "?1", "keypad", "?1000"}},
        DescriptionCase{"linux", Modes{"?25", "?1000"}},
        DescriptionCase{"vt100", Modes{"?1", "keypad"}}, DescriptionCase{"vt220", Modes{"?25"}},
        DescriptionCase{"rxvt-unicode", Modes{"?1049", "?25", "keypad", "?1000"}},
        DescriptionCase{"ansi", Modes{}}),
    [](const ::testing::TestParamInfo<DescriptionCase>& info) {
      // GoogleTest allows no '-' in a test name, so xterm-256color becomes xterm_256color.
      std::string name = info.param.term;
      for (char& c : name)
        if (c == '-') c = '_';
      return name;
    });

// Both parameters of one sequence share its offset: ?12 and ?25 are at 1, after the "a". The
// sequences without '?' (34h, 2J) yield nothing. In the second output ?25 is reset at 0 but set
// again at 8, so it drops out of the result.
TEST(ModeSwitches, ReadsPrivateModesWithSeveralParametersAndTheKeypad) {
  const std::string out = "a\x1b[?12;25hb\x1b[?1049l\x1b=\x1b>\x1b[34h\x1b[2J";
  EXPECT_EQ(ModeSwitches(out), (std::vector<test::ModeSwitch>{{"?12", true, 1},
                                                              {"?25", true, 1},
                                                              {"?1049", false, 11},
                                                              {"keypad", true, 19},
                                                              {"keypad", false, 21}}));
  // The cursor hidden and the keypad on are left switched; 12 set too.
  EXPECT_EQ(ModesLeftSwitched("\x1b[?25l\x1b=\x1b[?12;25h"),
            (std::map<std::string, std::size_t>{{"?12", 8}, {"keypad", 6}}));
}

}  // namespace
}  // namespace kolm::ui::term
