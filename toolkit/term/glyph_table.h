// How CP437 codes look on the terminal: their glyphs in the terminal's
// character set (UTF-8, or the set of a locale that is not UTF-8, such as
// ISO-8859-1); for the lines, shades and blocks that set lacks the
// terminal's own line graphics (line_graphics.h); and plain ASCII
// look-alikes for the rest.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "toolkit/term/line_graphics.h"

namespace kolm::ui::term {

// The printable ASCII character that stands in for CP437 code `code` where
// the terminal's character set lacks its glyph: letters without their
// accents, + - | = for the box-drawing characters, # for the shades and
// blocks, a blank for code 0.
char AsciiGlyphOf(uint8_t code);

// Sets LC_CTYPE from the environment (only that: number formatting stays
// the C locale's) and returns its character set, nl_langinfo(CODESET).
std::string EnvironmentCodeset();

// What goes into a screen cell for a CP437 code.
struct CellGlyph {
  // A Unicode character, which curses writes in the locale's set; with
  // `alternate`, the letter of a character of the terminal's alternate set
  // (curses' A_ALTCHARSET maps it with the terminal's acsc).
  wchar_t ch = L' ';
  bool alternate = false;
  // The cell's colours swapped: a full block drawn as a blank.
  bool reverse = false;
  bool operator==(const CellGlyph&) const = default;
};

class GlyphTable {
 public:
  // `codeset`: the character set the terminal shows, as nl_langinfo names
  // it. "UTF-8" shows every glyph; any other set shows the glyphs it has
  // (converted with iconv), the lines, shades and blocks it lacks with the
  // terminal's `graphics` where it has them (the full block as a reversed
  // blank where its alternate set has no block), and the ASCII stand-in for
  // the others. A glyph whose bytes in the set would hold a control byte
  // (C0, DEL or the 8-bit C1 range 0x80 to 0x9F, which many terminals
  // obey) counts as lacking, as does every glyph of a set iconv does not
  // know.
  explicit GlyphTable(std::string_view codeset, const LineGraphics& graphics = LineGraphics());

  bool utf8() const { return utf8_; }

  // What goes into a screen cell for `code`. A glyph that the locale says
  // does not take exactly one column counts as lacking, so a row never
  // shifts.
  const CellGlyph& Cell(uint8_t code) const { return cells_[code]; }

  // The bytes, in the terminal's set, that show `code` without switching
  // to the alternate set (its glyph or its stand-in, never a control
  // character): for text recoded where no sequence may go out.
  const std::string& Bytes(uint8_t code) const { return bytes_[code]; }

  // CP437 text for the plain text screen: "\r\n" and a lone "\n" end a
  // line ("\r\n" goes out), a lone "\r" returns to the line's start, BEL,
  // backspace and TAB keep their meaning, code 0 is a blank and every
  // other code shows as its glyph, so no escape sequence can get through
  // but the switches to the alternate set and back around a run of its
  // characters (a line never ends in it).
  std::string TextBytes(std::string_view cp437) const;
  // The same with every code shown as its glyph: no line end, no BEL,
  // backspace or TAB.
  std::string GlyphBytes(std::string_view cp437) const;

 private:
  std::string Bytes(std::string_view cp437, bool obeyControls) const;

  bool utf8_;
  LineGraphics graphics_;
  std::array<CellGlyph, 256> cells_;
  std::array<std::string, 256> bytes_;
  // The terminal's byte in its alternate set, 0 where the code is shown
  // without it.
  std::array<char, 256> alternateBytes_{};
};

// CP437 text in the character set of the environment's locale, as
// TextBytes writes it: for lines written outside the full-screen interface
// (the line of a fatal stop).
std::string InEnvironmentCharset(std::string_view cp437);

}  // namespace kolm::ui::term
