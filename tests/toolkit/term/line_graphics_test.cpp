#include "toolkit/term/line_graphics.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/text.h"
#include "toolkit/term/descriptions.h"
#include "toolkit/term/glyph_table.h"

namespace kolm::ui::term {
namespace {

using test::DescriptionOf;

// A description as the VT100's, with made-up switching sequences.
LineGraphics Vt100Like(
    const std::string& acsc = "``aaffggjjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~") {
  return LineGraphics(DescriptionOf({{"acsc", acsc},
                                     {"enacs", "<enacs>"},
                                     {"smacs", "<smacs>"},
                                     {"rmacs", "<rmacs>"},
                                     {"rev", "<rev>"}}));
}

TEST(LineGraphics, TakesTheTerminalsBytesFromAcsc) {
  // A terminal whose set has its characters at other bytes than the
  // VT100's; control bytes and bytes beyond ASCII are never taken.
  const LineGraphics graphics = Vt100Like(
      "qRxS0T\x01\x0e"
      "q\x01"
      "a\xC4");
  EXPECT_EQ(graphics.ByteOf('q'), 'R');
  EXPECT_EQ(graphics.ByteOf('x'), 'S');
  EXPECT_EQ(graphics.ByteOf('0'), 'T');
  EXPECT_EQ(graphics.ByteOf('l'), 0);
  EXPECT_EQ(graphics.ByteOf('a'), 0);
  EXPECT_EQ(graphics.ByteOf('\x01'), 0);
  EXPECT_EQ(graphics.on(), "<smacs>");
  EXPECT_EQ(graphics.off(), "<rmacs>");
  EXPECT_EQ(graphics.enable(), "<enacs>");
  EXPECT_TRUE(graphics.reverseVideo());
}

TEST(LineGraphics, NoSetWithoutItsSwitches) {
  for (const char* missing : {"acsc", "smacs", "rmacs"}) {
    std::map<std::string, std::string> caps = {
        {"acsc", "qqxx"}, {"smacs", "<smacs>"}, {"rmacs", "<rmacs>"}};
    caps.erase(missing);
    const LineGraphics graphics(DescriptionOf(caps));
    EXPECT_FALSE(graphics.Has('q')) << "without " << missing;
    EXPECT_EQ(AlternateLetterOf(196, graphics), 0) << "without " << missing;
  }
  EXPECT_EQ(AlternateLetterOf(196, LineGraphics()), 0);
}

// Each line and corner as the single one of its shape, the shades as the
// checkerboard, the signs as theirs; letters, digits and accented letters
// as nothing.
TEST(LineGraphics, LettersOfTheCodes) {
  const LineGraphics all =
      Vt100Like("``aaffgghhiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~++,,--..00");
  struct Case {
    const char* glyph;
    int code;
    char letter;
  };
  for (const Case& c : {
           Case{"─", 196, 'q'}, Case{"═", 205, 'q'}, Case{"│", 179, 'x'}, Case{"║", 186, 'x'},
           Case{"┌", 218, 'l'}, Case{"╔", 201, 'l'}, Case{"╒", 213, 'l'}, Case{"╓", 214, 'l'},
           Case{"┐", 191, 'k'}, Case{"╗", 187, 'k'}, Case{"╕", 184, 'k'}, Case{"╖", 183, 'k'},
           Case{"└", 192, 'm'}, Case{"╚", 200, 'm'}, Case{"╘", 212, 'm'}, Case{"╙", 211, 'm'},
           Case{"┘", 217, 'j'}, Case{"╝", 188, 'j'}, Case{"╛", 190, 'j'}, Case{"╜", 189, 'j'},
           Case{"├", 195, 't'}, Case{"╠", 204, 't'}, Case{"╞", 198, 't'}, Case{"╟", 199, 't'},
           Case{"┤", 180, 'u'}, Case{"╣", 185, 'u'}, Case{"╡", 181, 'u'}, Case{"╢", 182, 'u'},
           Case{"┬", 194, 'w'}, Case{"╦", 203, 'w'}, Case{"╤", 209, 'w'}, Case{"╥", 210, 'w'},
           Case{"┴", 193, 'v'}, Case{"╩", 202, 'v'}, Case{"╧", 207, 'v'}, Case{"╨", 208, 'v'},
           Case{"┼", 197, 'n'}, Case{"╬", 206, 'n'}, Case{"╪", 216, 'n'}, Case{"╫", 215, 'n'},
           Case{"░", 176, 'a'}, Case{"▒", 177, 'a'}, Case{"▓", 178, 'a'}, Case{"█", 219, '0'},
           Case{"♦", 4, '`'},   Case{"↑", 24, '-'},  Case{"↓", 25, '.'},  Case{"→", 26, '+'},
           Case{"←", 27, ','},  Case{"£", 156, '}'}, Case{"π", 227, '{'}, Case{"±", 241, 'g'},
           Case{"≥", 242, 'z'}, Case{"≤", 243, 'y'}, Case{"°", 248, 'f'}, Case{"∙", 249, '~'},
           Case{"·", 250, '~'}, Case{"A", 'A', 0},   Case{"0", '0', 0},   Case{"ä", 132, 0},
           Case{"▄", 220, 0},   Case{"■", 254, 0},   Case{"►", 16, 0},
       }) {
    EXPECT_EQ(AlternateLetterOf(static_cast<uint8_t>(c.code), all), c.letter) << c.glyph;
  }
  // What the terminal's set lacks is not used: the VT100 has no block.
  EXPECT_EQ(AlternateLetterOf(219, Vt100Like()), 0);
  EXPECT_EQ(AlternateLetterOf(26, Vt100Like()), 0);
}

// The descriptions the tests run on, as the system has them.
TEST(LineGraphics, OfTheSystemsDescriptions) {
  struct Case {
    const char* term;
    bool hasLines;  // ─ and ▒
    bool hasBlock;  // █
  };
  for (const Case& c : {Case{"xterm-256color", true, false}, Case{"linux", true, true},
                        Case{"vt100", true, false}, Case{"xterm-r5", false, false}}) {
    const std::optional<LineGraphics> graphics = test::FromSystemDescription(
        c.term, [](const CapabilityLookup& capability) { return LineGraphics(capability); });
    if (!graphics) {
      ADD_FAILURE() << "no description of " << c.term << " here";
      continue;
    }
    EXPECT_EQ(AlternateLetterOf(196, *graphics) == 'q', c.hasLines) << c.term;
    EXPECT_EQ(AlternateLetterOf(177, *graphics) == 'a', c.hasLines) << c.term;
    EXPECT_EQ(AlternateLetterOf(219, *graphics) == '0', c.hasBlock) << c.term;
    EXPECT_TRUE(graphics->reverseVideo()) << c.term;
  }
}

// A locale without the lines and shades (ISO-8859-1, ASCII) draws them with
// the terminal's set; its own glyphs (the umlauts) stay its own, and UTF-8
// needs no set at all.
TEST(GlyphTableWithLineGraphics, CellsFromTheLocalesSetOrTheTerminals) {
  const LineGraphics vt100 = Vt100Like();
  const LineGraphics linuxConsole = Vt100Like("aaqqxx00");
  const LineGraphics noReverse(
      DescriptionOf({{"acsc", "qq"}, {"smacs", "<smacs>"}, {"rmacs", "<rmacs>"}}));
  struct Case {
    const char* codeset;
    const LineGraphics* graphics;
    int code;
    CellGlyph cell;
  };
  for (const Case& c : {
           Case{"ISO-8859-1", &vt100, 205, {L'q', true, false}},        // ═
           Case{"ISO-8859-1", &vt100, 201, {L'l', true, false}},        // ╔
           Case{"ISO-8859-1", &vt100, 177, {L'a', true, false}},        // ▒
           Case{"ISO-8859-1", &vt100, 132, {L'\u00E4', false, false}},  // ä
           Case{"ISO-8859-1", &vt100, 248, {L'\u00B0', false, false}},  // ° (Latin-1 has it)
           Case{"ISO-8859-1", &vt100, 219, {L' ', false, true}},        // █: a reversed blank
           Case{"ISO-8859-1", &linuxConsole, 219, {L'0', true, false}},
           Case{"ISO-8859-1", &noReverse, 219, {L'#', false, false}},
           Case{"ISO-8859-1", &noReverse, 177, {L'#', false, false}},  // no checkerboard
           Case{"ANSI_X3.4-1968", &vt100, 196, {L'q', true, false}},   // ─
           Case{"ANSI_X3.4-1968", &vt100, 248, {L'f', true, false}},   // °
           Case{"ANSI_X3.4-1968", &vt100, 132, {L'a', false, false}},  // ä as its stand-in
           Case{"KOI8-R", &vt100, 205, {L'\u2550', false, false}},     // ═ in KOI8-R
           Case{"KOI8-R", &vt100, 196, {L'q', true, false}},           // ─ would be 0x80
           Case{"UTF-8", &vt100, 205, {L'\u2550', false, false}},
           Case{"UTF-8", &vt100, 219, {L'\u2588', false, false}},
       }) {
    const GlyphTable table(c.codeset, *c.graphics);
    EXPECT_EQ(table.Cell(static_cast<uint8_t>(c.code)), c.cell) << c.codeset << " " << c.code;
  }
  // Recoded text (the held standard error) never switches sets.
  EXPECT_EQ(GlyphTable("ISO-8859-1", vt100).Bytes(205), "=");
}

TEST(GlyphTableWithLineGraphics, TextScreenSwitchesAroundEachRun) {
  const GlyphTable table("ISO-8859-1", Vt100Like());
  struct Case {
    const char* text;
    const char* bytes;
  };
  for (const Case& c : {
           // Made available once, switched for each run, back before a line ends.
           Case{"┌──┐ für", "<enacs><smacs>lqqk<rmacs> f\xFCr"},
           Case{"║ä║\r\n╚═╝\n",
                "<enacs><smacs>x<rmacs>\xE4<smacs>x<rmacs>\r\n<smacs>mqj<rmacs>\r\n"},
           Case{"══", "<enacs><smacs>qq<rmacs>"},
           // The block is no character of this set: its stand-in.
           Case{"█▒", "#<enacs><smacs>a<rmacs>"},
           Case{"Größe",
                "Gr\xF6\xDF"
                "e"},
       }) {
    EXPECT_EQ(table.TextBytes(Cp437(c.text)), c.bytes) << c.text;
  }
}

}  // namespace
}  // namespace kolm::ui::term
