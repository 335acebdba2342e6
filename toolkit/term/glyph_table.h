// How CP437 codes look on the terminal: their glyphs in the terminal's
// character set (UTF-8, or the set of a locale that is not UTF-8, such as
// ISO-8859-1), and plain ASCII look-alikes for what that set lacks.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kolm::ui::term {

// The printable ASCII character that stands in for CP437 code `code` where
// the terminal's character set lacks its glyph: letters without their
// accents, + - | = for the box-drawing characters, # for the shades and
// blocks, a blank for code 0.
char AsciiGlyphOf(uint8_t code);

// Sets LC_CTYPE from the environment (only that: number formatting stays
// the C locale's) and returns its character set, nl_langinfo(CODESET).
std::string EnvironmentCodeset();

class GlyphTable {
 public:
  // `codeset`: the character set the terminal shows, as nl_langinfo names
  // it. "UTF-8" shows every glyph; any other set shows the glyphs it has
  // (converted with iconv) and the ASCII stand-in for the others. A glyph
  // whose bytes in the set would hold a control byte (C0, DEL or the 8-bit
  // C1 range 0x80 to 0x9F, which many terminals obey) is shown by its
  // stand-in, as is every glyph of a set iconv does not know.
  explicit GlyphTable(std::string_view codeset);

  bool utf8() const { return utf8_; }

  // The character that goes into a screen cell for `code` (a Unicode
  // character, which curses writes in the locale's set). A glyph that the
  // locale says does not take exactly one column is shown by its ASCII
  // stand-in, so a row never shifts.
  wchar_t CellChar(uint8_t code) const { return cells_[code]; }

  // The bytes, in the terminal's set, that show `code` (its glyph, never a
  // control character).
  const std::string& Bytes(uint8_t code) const { return bytes_[code]; }

  // CP437 text for the plain text screen: "\r\n" and a lone "\n" end a
  // line ("\r\n" goes out), a lone "\r" returns to the line's start, BEL,
  // backspace and TAB keep their meaning, code 0 is a blank and every
  // other code shows as its glyph, so no escape sequence can get through.
  std::string TextBytes(std::string_view cp437) const;

 private:
  bool utf8_;
  std::array<wchar_t, 256> cells_;
  std::array<std::string, 256> bytes_;
};

// CP437 text in the character set of the environment's locale, as
// TextBytes writes it: for lines written outside the full-screen interface
// (the line of a fatal stop).
std::string InEnvironmentCharset(std::string_view cp437);

}  // namespace kolm::ui::term
