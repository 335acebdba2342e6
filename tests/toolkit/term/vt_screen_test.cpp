// The screen model the golden screens of the real terminal are read with:
// it must follow each terminal's way to the line-drawing set and back, or a
// golden would show what was never on the screen.
#include "toolkit/term/vt_screen.h"

#include <gtest/gtest.h>

#include <string>

namespace kolm::test {
namespace {

const std::string kVt100Acsc = "``aaffggjjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";

// The first row of the dump and of its map of the line-drawing set.
struct FirstRow {
  std::string text;
  std::string alternate;
};
FirstRow Decode(const std::string& bytes, const std::string& acsc = kVt100Acsc,
                VtScreen::Bytes set = VtScreen::Bytes::Latin1) {
  VtScreen screen(8, 2, acsc, set);
  screen.Feed(bytes);
  const std::string dump = screen.Dump();
  const std::size_t map = dump.find("== alternate set ==\n") + 20;
  return {dump.substr(0, dump.find('\n')), dump.substr(map, 8)};
}

TEST(VtScreen, FollowsEachWayToTheLineDrawingSet) {
  struct Case {
    const char* how;
    std::string bytes;
    std::string acsc;
    const char* text;
    const char* alternate;
  };
  for (const Case& c : {
           Case{"G0 designated (xterm)", "\x1b(0lqk\x1b(B ab", kVt100Acsc, "┌─┐ ab  ", "***....."},
           Case{"G1 and SO/SI (Linux, VT100)", "\x1b)0\x0exq0\x0f|", "00xxqq", "│─█|    ",
                "***....."},
           Case{"not without SO", "\x1b)0xq", kVt100Acsc, "xq      ", "........"},
           Case{"mapped back through acsc", "\x1b(0RS\x1b(B", "qRxS", "─│      ", "**......"},
           Case{"repeated", "\x1b(0a\x1b[3b\x1b(Bx\x1b[1b", kVt100Acsc, "▒▒▒▒xx  ", "****...."},
       }) {
    const FirstRow row = Decode(c.bytes, c.acsc);
    EXPECT_EQ(row.text, c.text) << c.how;
    EXPECT_EQ(row.alternate, c.alternate) << c.how;
  }
}

TEST(VtScreen, PositionsErasesAndWraps) {
  struct Case {
    std::string bytes;
    const char* text;
  };
  for (const Case& c : {
           Case{"abcdef\x1b[1;3H\x1b[K", "ab      "},
           Case{"abcdef\x1b[1;2H\x1b[2X", "a  def  "},
           Case{"abcdefgh\x1b[2;1Hxy\x1b[H\x1b[2J", "        "},
           Case{"\x1b[1;8Hab", "       a"},  // b wraps to the next row
           Case{"ab\rc\x1b[5Gd", "cb  d   "},
       }) {
    EXPECT_EQ(Decode(c.bytes).text, c.text) << ::testing::PrintToString(c.bytes);
  }
}

TEST(VtScreen, ReadsTheNormalSetAsLatin1OrAscii) {
  EXPECT_EQ(Decode("f\xFCr").text, "für     ");
  EXPECT_EQ(Decode("f\xFCr", kVt100Acsc, VtScreen::Bytes::Ascii).text, "f\uFFFDr     ");
}

TEST(VtScreen, CountsTheSwitchesToTheLineDrawingSet) {
  VtScreen screen(8, 1, kVt100Acsc, VtScreen::Bytes::Ascii);
  screen.Feed("\x1b(0q\x1b(Ba\x1b(0q\x1b(0q\x1b(B\x1b)0\x0eq\x0f");
  EXPECT_EQ(screen.switches(), 3);
  EXPECT_EQ(screen.AlternateCells(), 4);
}

}  // namespace
}  // namespace kolm::test
