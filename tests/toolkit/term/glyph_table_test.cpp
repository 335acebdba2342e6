/*
 * Checks how GlyphTable turns CP437 codes into what a terminal of a given character set is sent:
 * Bytes for a single code, Cell for a screen cell and TextBytes for running text. The UTF-8 sweep
 * decodes the bytes again with CodePoints and compares them with GlyphOf; the ASCII sweep compares
 * them with AsciiGlyphOf. The short tables pin chosen glyphs by hand, so a mistake shared by the
 * table and those two functions still shows. The tests share no state, and the sweeps hold the
 * rule that no code reaches the terminal as a control.
 */
#include "toolkit/term/glyph_table.h"

#include <gtest/gtest.h>

#include <string>

#include "core/text.h"

namespace kolm::ui::term {
namespace {

// Built by length, so that Code(0) holds one zero byte; a string made from a C literal would end
// before it.
std::string Code(int code) {
  return std::string(1, static_cast<char>(code));
}

// The code points of a UTF-8 string, or nothing if it is malformed.
std::u32string CodePoints(const std::string& s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The lead byte tells how many bytes follow; 0x80 to 0xBF can only continue a character and
    // gives -1 here.
    const int extra = b < 0x80 ? 0 : b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
    // Also stops a lead byte at the end from reading past the string. The empty result fails the
    // caller's check for exactly one point.
    if (extra < 0 || i + extra >= s.size()) return {};
    // The mask keeps the payload of the lead byte: for ä (C3 A4) extra is 1, 0xC3 & 0x1F is 3, and
    // the loop makes (3 << 6) | 0x24 = 0xE4.
    char32_t c = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out += c;
    i += extra + 1;
  }
  return out;
}

// The C0 controls, DEL and the C1 range 0x80 to 0x9F, which a terminal may obey instead of
// drawing.
bool IsControl(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

TEST(GlyphTable, Utf8ShowsEveryCodeAsOneGlyphWithoutControls) {
  const GlyphTable table("UTF-8");
  for (int code = 0; code < 256; ++code) {
    const std::u32string points = CodePoints(table.Bytes(static_cast<uint8_t>(code)));
    // ASSERT and not EXPECT, since the lines below read points[0].
    ASSERT_EQ(points.size(), 1u) << "code " << code;
    EXPECT_FALSE(IsControl(points[0])) << "code " << code;
    EXPECT_EQ(points[0], code == 0 ? U' ' : GlyphOf(static_cast<uint8_t>(code))) << "code " << code;
    EXPECT_EQ(static_cast<char32_t>(table.Cell(static_cast<uint8_t>(code)).ch), points[0]);
  }
}

TEST(GlyphTable, Utf8GlyphsOfTheDesktopAndForms) {
  const GlyphTable table("UTF-8");
  struct Case {
    int code;
    const char* utf8;
  };
  for (const Case& c : {Case{0, " "}, Case{177, "▒"}, Case{219, "█"}, Case{205, "═"},
                        Case{201, "╔"}, Case{196, "─"}, Case{132, "ä"}, Case{225, "ß"},
                        Case{1, "☺"}, Case{27, "←"}, Case{127, "⌂"}}) {
    EXPECT_EQ(table.Bytes(static_cast<uint8_t>(c.code)), c.utf8) << "code " << c.code;
  }
}

TEST(GlyphTable, AsciiFallbackCoversEveryCodeWithPrintableAscii) {
  const GlyphTable table("ANSI_X3.4-1968");
  for (int code = 0; code < 256; ++code) {
    const char c = AsciiGlyphOf(static_cast<uint8_t>(code));
    EXPECT_GE(c, 0x20) << "code " << code;
    EXPECT_LE(c, 0x7E) << "code " << code;
    // 127 is left out: as DEL it may not stand for itself, yet the range check above still wants a
    // printable character for it.
    if (code >= 32 && code < 127) {
      EXPECT_EQ(c, code);
    }
    EXPECT_EQ(table.Bytes(static_cast<uint8_t>(code)), std::string(1, c));
    EXPECT_EQ(table.Cell(static_cast<uint8_t>(code)).ch, static_cast<wchar_t>(c));
  }
}

TEST(GlyphTable, AsciiFallbackDrawsLinesShadesAndLetters) {
  struct Case {
    int code;
    char ascii;
  };
  for (const Case& c :
       {Case{0, ' '},   Case{177, '#'}, Case{178, '#'}, Case{219, '#'}, Case{179, '|'},
        Case{186, '|'}, Case{196, '-'}, Case{205, '='}, Case{201, '+'}, Case{187, '+'},
        Case{200, '+'}, Case{188, '+'}, Case{218, '+'}, Case{197, '+'}, Case{132, 'a'},
        Case{148, 'o'}, Case{129, 'u'}, Case{142, 'A'}, Case{153, 'O'}, Case{154, 'U'},
        Case{130, 'e'}, Case{255, ' '}}) {
    EXPECT_EQ(AsciiGlyphOf(static_cast<uint8_t>(c.code)), c.ascii) << "code " << c.code;
  }
  // Every box-drawing code is a line or a corner.
  for (int code = 179; code <= 218; ++code) {
    EXPECT_NE(std::string("+-|=").find(AsciiGlyphOf(static_cast<uint8_t>(code))), std::string::npos)
        << "code " << code;
  }
}

// A locale that is not UTF-8 shows the glyphs its own set has and the
// ASCII stand-in for the others; bytes a terminal could take as a control
// (KOI8-R puts some box-drawing glyphs at 0x80 to 0x9F) count as lacking.
TEST(GlyphTable, OtherCharacterSetsShowTheGlyphsTheyHave) {
  struct Case {
    const char* codeset;
    int code;
    const char* bytes;
    wchar_t cell;
  };
  for (const Case& c : {
           Case{"ISO-8859-1", 0x81, "\xFC", L'\u00FC'},   // ü
           Case{"ISO-8859-1", 0x84, "\xE4", L'\u00E4'},   // ä
           Case{"ISO-8859-1", 0xE1, "\xDF", L'\u00DF'},   // ß
           Case{"ISO-8859-1", 0xF8, "\xB0", L'\u00B0'},   // °
           Case{"ISO-8859-1", 0xB1, "#", L'#'},           // ▒
           Case{"ISO-8859-1", 0xCD, "=", L'='},           // ═
           Case{"ISO-8859-15", 0x81, "\xFC", L'\u00FC'},  // ü
           Case{"ISO-8859-15", 0x9C, "\xA3", L'\u00A3'},  // £
           Case{"KOI8-R", 0xCD, "\xA0", L'\u2550'},       // ═
           Case{"KOI8-R", 0xC4, "-", L'-'},               // ─ would be 0x80
           Case{"KOI8-R", 0xB1, "#", L'#'},               // ▒ would be 0x91
           Case{"KOI8-R", 0x84, "a", L'a'},               // no ä in KOI8-R
           Case{"CP1252", 0x81, "\xFC", L'\u00FC'},       // ü
           Case{"ANSI_X3.4-1968", 0x81, "u", L'u'},
           Case{"ISO-2022-JP", 0xCD, "=", L'='},  // only with shifts (ESC) in the set
           Case{"NO-SUCH-CHARSET", 0x81, "u", L'u'},
       }) {
    const GlyphTable table(c.codeset);
    EXPECT_FALSE(table.utf8());
    EXPECT_EQ(table.Bytes(static_cast<uint8_t>(c.code)), c.bytes) << c.codeset << " " << c.code;
    EXPECT_EQ(table.Cell(static_cast<uint8_t>(c.code)).ch, c.cell) << c.codeset << " " << c.code;
  }
  EXPECT_EQ(GlyphTable("ISO-8859-1").TextBytes("Wählen für ▒"_cp), "W\xE4hlen f\xFCr #");
}

TEST(GlyphTable, TextBytesEndLinesAndKeepOnlyHarmlessControls) {
  const GlyphTable utf8("UTF-8");
  EXPECT_EQ(utf8.TextBytes("a\r\nb\nc\rd\te\af\bg"), "a\r\nb\r\nc\rd\te\af\bg");
  // Code 27 comes out as the arrow glyph, so the "[2J" after it is shown as text and does not
  // clear the screen.
  EXPECT_EQ(utf8.TextBytes(Code(0) + Code(27) + "[2J" + Code(177)), " ←[2J▒");
  EXPECT_EQ(GlyphTable("ANSI_X3.4-1968").TextBytes("Größe ▒═█"_cp + Code(27)), "GroBe #=#<");
  for (const char* codeset : {"UTF-8", "ANSI_X3.4-1968", "ISO-8859-1", "KOI8-R", "CP1252"}) {
    const GlyphTable table(codeset);
    for (int code = 0; code < 256; ++code) {
      if (code == '\a' || code == '\b' || code == '\t' || code == '\n' || code == '\r') continue;
      for (const char byte : table.TextBytes(Code(code))) {
        const auto b = static_cast<unsigned char>(byte);
        EXPECT_TRUE(b >= 0x20 && b != 0x7F) << "code " << code << " in " << codeset;
        // In UTF-8 these bytes are ordinary continuation bytes (ß is C3 9F), so the check is only
        // for the other sets.
        if (!table.utf8()) {
          EXPECT_FALSE(b >= 0x80 && b <= 0x9F) << "code " << code << " in " << codeset;
        }
      }
    }
  }
}

}  // namespace
}  // namespace kolm::ui::term
