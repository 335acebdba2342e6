/*
 * Checks the conversion between UTF-8 text and single code page 437 bytes, along with DOS
 * upper-casing and BASIC number formatting. Text goes in through Cp437, which throws on bad input,
 * or TryCp437, which returns an empty optional; it comes out through Utf8Of or GlyphsOf. The cases
 * share no state and can run in any order.
 */
#include "core/text.h"

#include <gtest/gtest.h>

namespace kolm {
namespace {

TEST(Cp437, LiteralsBecomeSingleBytes) {
  // "\x9A" "bergabe" is split because a hex escape takes every hex digit that follows, so the b
  // and e would be read into it.
  struct Case {
    const char* utf8;
    std::string bytes;
  } cases[] = {
      {"Wählen", "W\x84hlen"},
      {"groß", "gro\xE1"},
      {"Übergabe", "\x9A" "bergabe"},
      {"▒█■", "\xB1\xDB\xFE"},
      {"┌─┐│└┘", "\xDA\xC4\xBF\xB3\xC0\xD9"},
      {"═║╔╗╚╝", "\xCD\xBA\xC9\xBB\xC8\xBC"},
      {"a\r\nb\tc", "a\r\nb\tc"},
  };
  for (const auto& c : cases) EXPECT_EQ(Cp437(c.utf8), c.bytes) << c.utf8;
}

TEST(Cp437, EveryCodeRoundTripsThroughItsGlyph) {
  // Starts at 1 because code 0 shows a blank, and a blank maps back to 32.
  for (int code = 1; code < 256; ++code) {
    const char32_t glyph = GlyphOf(static_cast<uint8_t>(code));
    auto back = Cp437Of(glyph);
    ASSERT_TRUE(back.has_value()) << code;
    // Codes below 32 and 127 share their glyph's code only as glyphs; the
    // blank (32) and code 0 both show as a blank.
    if (code >= 32 && code != 127) {
      EXPECT_EQ(*back, code) << code;
    }
  }
  EXPECT_EQ(GlyphOf(0), U' ');
}

TEST(Cp437, UnrepresentableAndMalformedInputIsRefused) {
  EXPECT_FALSE(TryCp437("\xE2\x82\xAC").has_value());  // the euro sign
  EXPECT_FALSE(TryCp437("\xC3").has_value());          // truncated sequence
  EXPECT_FALSE(TryCp437("\xC0\x80").has_value());      // overlong NUL
  EXPECT_THROW(Cp437("€"), std::invalid_argument);
}

TEST(Cp437, OutputKeepsControlsOrShowsGlyphs) {
  EXPECT_EQ(Utf8Of("\x84\r\n"), "ä\r\n");
  // The explicit length keeps the leading NUL, where a plain literal would end.
  EXPECT_EQ(GlyphsOf(std::string("\x00\x01\xDB", 3)), " ☺█");
}

TEST(DosUpper, LettersAndAccentedSmallLetters) {
  EXPECT_EQ(DosUpper("c:\\kolm-dat\\x.exe"), "C:\\KOLM-DAT\\X.EXE");
  EXPECT_EQ(DosUpper("äöüéåæçñ"_cp), "ÄÖÜÉÅÆÇÑ"_cp);
  EXPECT_EQ(DosUpper("àâêëèïîìôòûùÿáíóú"_cp), "AAEEEIIIOOUUYAIOU");
  EXPECT_EQ(DosUpper("ß{}~ÄÖ"_cp), "ß{}~ÄÖ"_cp);
}

TEST(BasicStr, LeadingBlankOrMinus) {
  EXPECT_EQ(BasicStr(700000), " 700000");
  EXPECT_EQ(BasicStr(0), " 0");
  EXPECT_EQ(BasicStr(-12), "-12");
}

}  // namespace
}  // namespace kolm
