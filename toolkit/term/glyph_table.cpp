#include "toolkit/term/glyph_table.h"

#include <wchar.h>

#include "core/text.h"

namespace kolm::ui::term {
namespace {

// ASCII stand-ins for the codes outside printable ASCII, 32 a row.
// 0 to 31: the screen glyphs (smileys, card suits, arrows, ...).
constexpr std::string_view kLow = " oo*****#o#mfdd*><|!PS-|^v><L-^v";
// 127 (the house) to 255: accented letters without accents, currency
// signs, box drawing (| for the verticals, - and = for the single and
// double horizontals, + for corners and crossings), shades and blocks as
// #, Greek and mathematical signs as their nearest Latin letter or sign.
constexpr std::string_view kHigh =
    "^"
    "CueaaaaceeeiiiAAEaAooouuyOUcLYPf"
    "aiounNao?--24!<>.##|++++++|+++++"
    "++++-++++++++=+++++++++++++#####"
    "aBGpSsutFOOd8fen=+><()/~o..vn2# ";

}  // namespace

char AsciiGlyphOf(uint8_t code) {
  if (code < 32) return kLow[code];
  if (code < 127) return static_cast<char>(code);
  return kHigh[code - 127];
}

GlyphTable::GlyphTable(bool utf8) : utf8_(utf8) {
  for (int code = 0; code < 256; ++code) {
    const auto c = static_cast<uint8_t>(code);
    const char ascii = AsciiGlyphOf(c);
    wchar_t cell = static_cast<wchar_t>(ascii);
    if (utf8) {
      const auto glyph = static_cast<wchar_t>(GlyphOf(c));
      // wcwidth is -1 where the locale knows nothing about the character;
      // only a known wrong width (0 or 2) makes the stand-in necessary.
      const int width = ::wcwidth(glyph);
      if (width != 0 && width != 2) cell = glyph;
    }
    cells_[code] = cell;
    bytes_[code] = cell == static_cast<wchar_t>(ascii)
                       ? std::string(1, ascii)
                       : GlyphsOf(std::string(1, static_cast<char>(c)));
  }
}

std::string GlyphTable::TextBytes(std::string_view cp437) const {
  std::string out;
  out.reserve(cp437.size() + cp437.size() / 8);
  for (std::size_t i = 0; i < cp437.size(); ++i) {
    const auto c = static_cast<unsigned char>(cp437[i]);
    switch (c) {
      case '\r':
        if (i + 1 < cp437.size() && cp437[i + 1] == '\n') {
          out += "\r\n";
          ++i;
        } else {
          out += '\r';
        }
        break;
      case '\n':
        out += "\r\n";
        break;
      case '\a':
      case '\b':
      case '\t':
        out += static_cast<char>(c);
        break;
      default:
        out += bytes_[c];
        break;
    }
  }
  return out;
}

}  // namespace kolm::ui::term
