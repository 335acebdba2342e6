#include "toolkit/term/glyph_table.h"

#include <gtest/gtest.h>

#include <string>

#include "core/text.h"

namespace kolm::ui::term {
namespace {

std::string Code(int code) {
  return std::string(1, static_cast<char>(code));
}

// The code points of a UTF-8 string, or nothing if it is malformed.
std::u32string CodePoints(const std::string& s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const int extra = b < 0x80 ? 0 : b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
    if (extra < 0 || i + extra >= s.size()) return {};
    char32_t c = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out += c;
    i += extra + 1;
  }
  return out;
}

bool IsControl(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

TEST(GlyphTable, Utf8ShowsEveryCodeAsOneGlyphWithoutControls) {
  const GlyphTable table(true);
  for (int code = 0; code < 256; ++code) {
    const std::u32string points = CodePoints(table.Bytes(static_cast<uint8_t>(code)));
    ASSERT_EQ(points.size(), 1u) << "code " << code;
    EXPECT_FALSE(IsControl(points[0])) << "code " << code;
    EXPECT_EQ(points[0], code == 0 ? U' ' : GlyphOf(static_cast<uint8_t>(code))) << "code " << code;
    EXPECT_EQ(static_cast<char32_t>(table.CellChar(static_cast<uint8_t>(code))), points[0]);
  }
}

TEST(GlyphTable, Utf8GlyphsOfTheDesktopAndForms) {
  const GlyphTable table(true);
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
  const GlyphTable table(false);
  for (int code = 0; code < 256; ++code) {
    const char c = AsciiGlyphOf(static_cast<uint8_t>(code));
    EXPECT_GE(c, 0x20) << "code " << code;
    EXPECT_LE(c, 0x7E) << "code " << code;
    if (code >= 32 && code < 127) {
      EXPECT_EQ(c, code);
    }
    EXPECT_EQ(table.Bytes(static_cast<uint8_t>(code)), std::string(1, c));
    EXPECT_EQ(table.CellChar(static_cast<uint8_t>(code)), static_cast<wchar_t>(c));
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

TEST(GlyphTable, TextBytesEndLinesAndKeepOnlyHarmlessControls) {
  const GlyphTable utf8(true);
  EXPECT_EQ(utf8.TextBytes("a\r\nb\nc\rd\te\af\bg"), "a\r\nb\r\nc\rd\te\af\bg");
  EXPECT_EQ(utf8.TextBytes(Code(0) + Code(27) + "[2J" + Code(177)), " ←[2J▒");
  EXPECT_EQ(GlyphTable(false).TextBytes("Größe ▒═█"_cp + Code(27)), "GroBe #=#<");
  for (const bool mode : {true, false}) {
    const GlyphTable table(mode);
    for (int code = 0; code < 256; ++code) {
      if (code == '\a' || code == '\b' || code == '\t' || code == '\n' || code == '\r') continue;
      for (const char byte : table.TextBytes(Code(code))) {
        const auto b = static_cast<unsigned char>(byte);
        EXPECT_TRUE(b >= 0x20 && b != 0x7F) << "code " << code << (mode ? " utf8" : " ascii");
      }
    }
  }
}

}  // namespace
}  // namespace kolm::ui::term
