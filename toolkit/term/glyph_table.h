// How CP437 codes look on the terminal: their glyphs in UTF-8, or plain
// ASCII look-alikes where the terminal's character set is not UTF-8.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kolm::ui::term {

// The printable ASCII character that stands in for CP437 code `code` on a
// terminal without UTF-8: letters without their accents, + - | = for the
// box-drawing characters, # for the shades and blocks, a blank for code 0.
char AsciiGlyphOf(uint8_t code);

class GlyphTable {
 public:
  // `utf8`: the terminal shows UTF-8; otherwise every code is shown by its
  // ASCII stand-in.
  explicit GlyphTable(bool utf8);

  bool utf8() const { return utf8_; }

  // The character that goes into a screen cell for `code`. A glyph that the
  // locale says does not take exactly one column is shown by its ASCII
  // stand-in, so a row never shifts.
  wchar_t CellChar(uint8_t code) const { return cells_[code]; }

  // The bytes that show `code` (its glyph, never a control character).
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

}  // namespace kolm::ui::term
