/*
 * Converts between UTF-8 and CP437 and does DOS-style text work on CP437 bytes. One table of 256
 * glyphs serves both directions: indexed by code on the way out, and inverted once into a hash map
 * for the way in. Incoming text passes through DecodeUtf8 and Cp437Of one character at a time and
 * is refused as a whole at the first that fails. Codes 1 to 31 and 127 have two readings, as
 * controls or as glyphs, and the functions differ in which they take.
 */
#include "core/text.h"

#include <array>
#include <stdexcept>
#include <unordered_map>

namespace kolm {
namespace {

// The screen glyph of every CP437 code.
constexpr std::array<char32_t, 256> kGlyphs = {
    U' ',
    U'\u263A',
    U'\u263B',
    U'\u2665',
    U'\u2666',
    U'\u2663',
    U'\u2660',
    U'\u2022',
    U'\u25D8',
    U'\u25CB',
    U'\u25D9',
    U'\u2642',
    U'\u2640',
    U'\u266A',
    U'\u266B',
    U'\u263C',
    U'\u25BA',
    U'\u25C4',
    U'\u2195',
    U'\u203C',
    U'\u00B6',
    U'\u00A7',
    U'\u25AC',
    U'\u21A8',
    U'\u2191',
    U'\u2193',
    U'\u2192',
    U'\u2190',
    U'\u221F',
    U'\u2194',
    U'\u25B2',
    U'\u25BC',
    U' ',
    U'!',
    U'"',
    U'#',
    U'$',
    U'%',
    U'&',
    U'\'',
    U'(',
    U')',
    U'*',
    U'+',
    U',',
    U'-',
    U'.',
    U'/',
    U'0',
    U'1',
    U'2',
    U'3',
    U'4',
    U'5',
    U'6',
    U'7',
    U'8',
    U'9',
    U':',
    U';',
    U'<',
    U'=',
    U'>',
    U'?',
    U'@',
    U'A',
    U'B',
    U'C',
    U'D',
    U'E',
    U'F',
    U'G',
    U'H',
    U'I',
    U'J',
    U'K',
    U'L',
    U'M',
    U'N',
    U'O',
    U'P',
    U'Q',
    U'R',
    U'S',
    U'T',
    U'U',
    U'V',
    U'W',
    U'X',
    U'Y',
    U'Z',
    U'[',
    U'\\',
    U']',
    U'^',
    U'_',
    U'`',
    U'a',
    U'b',
    U'c',
    U'd',
    U'e',
    U'f',
    U'g',
    U'h',
    U'i',
    U'j',
    U'k',
    U'l',
    U'm',
    U'n',
    U'o',
    U'p',
    U'q',
    U'r',
    U's',
    U't',
    U'u',
    U'v',
    U'w',
    U'x',
    U'y',
    U'z',
    U'{',
    U'|',
    U'}',
    U'~',
    U'\u2302',
    // 0x80
    U'\u00C7',
    U'\u00FC',
    U'\u00E9',
    U'\u00E2',
    U'\u00E4',
    U'\u00E0',
    U'\u00E5',
    U'\u00E7',
    U'\u00EA',
    U'\u00EB',
    U'\u00E8',
    U'\u00EF',
    U'\u00EE',
    U'\u00EC',
    U'\u00C4',
    U'\u00C5',
    U'\u00C9',
    U'\u00E6',
    U'\u00C6',
    U'\u00F4',
    U'\u00F6',
    U'\u00F2',
    U'\u00FB',
    U'\u00F9',
    U'\u00FF',
    U'\u00D6',
    U'\u00DC',
    U'\u00A2',
    U'\u00A3',
    U'\u00A5',
    U'\u20A7',
    U'\u0192',
    // 0xA0
    U'\u00E1',
    U'\u00ED',
    U'\u00F3',
    U'\u00FA',
    U'\u00F1',
    U'\u00D1',
    U'\u00AA',
    U'\u00BA',
    U'\u00BF',
    U'\u2310',
    U'\u00AC',
    U'\u00BD',
    U'\u00BC',
    U'\u00A1',
    U'\u00AB',
    U'\u00BB',
    U'\u2591',
    U'\u2592',
    U'\u2593',
    U'\u2502',
    U'\u2524',
    U'\u2561',
    U'\u2562',
    U'\u2556',
    U'\u2555',
    U'\u2563',
    U'\u2551',
    U'\u2557',
    U'\u255D',
    U'\u255C',
    U'\u255B',
    U'\u2510',
    // 0xC0
    U'\u2514',
    U'\u2534',
    U'\u252C',
    U'\u251C',
    U'\u2500',
    U'\u253C',
    U'\u255E',
    U'\u255F',
    U'\u255A',
    U'\u2554',
    U'\u2569',
    U'\u2566',
    U'\u2560',
    U'\u2550',
    U'\u256C',
    U'\u2567',
    U'\u2568',
    U'\u2564',
    U'\u2565',
    U'\u2559',
    U'\u2558',
    U'\u2552',
    U'\u2553',
    U'\u256B',
    U'\u256A',
    U'\u2518',
    U'\u250C',
    U'\u2588',
    U'\u2584',
    U'\u258C',
    U'\u2590',
    U'\u2580',
    // 0xE0
    U'\u03B1',
    U'\u00DF',
    U'\u0393',
    U'\u03C0',
    U'\u03A3',
    U'\u03C3',
    U'\u00B5',
    U'\u03C4',
    U'\u03A6',
    U'\u0398',
    U'\u03A9',
    U'\u03B4',
    U'\u221E',
    U'\u03C6',
    U'\u03B5',
    U'\u2229',
    U'\u2261',
    U'\u00B1',
    U'\u2265',
    U'\u2264',
    U'\u2320',
    U'\u2321',
    U'\u00F7',
    U'\u2248',
    U'\u00B0',
    U'\u2219',
    U'\u00B7',
    U'\u221A',
    U'\u207F',
    U'\u00B2',
    U'\u25A0',
    U'\u00A0',
};

// Built on the first call. Walking down from 255 lets the lowest code win where glyphs coincide.
// Code 0 is left out because its glyph is the blank, whose entry has to stay with 32.
const std::unordered_map<char32_t, uint8_t>& ReverseTable() {
  static const auto table = [] {
    std::unordered_map<char32_t, uint8_t> t;
    for (int code = 255; code >= 1; --code) t[kGlyphs[code]] = static_cast<uint8_t>(code);
    // Characters that CP437 shares with a look-alike.
    t[U'\u03B2'] = 0xE1;  // Greek beta, the same glyph as sharp s
    // These extra keys work one way only: Greek mu becomes 0xE6, but 0xE6 goes back out as the
    // micro sign.
    t[U'\u03BC'] = 0xE6;  // Greek mu, the same glyph as the micro sign
    t[U'\u2126'] = 0xEA;  // ohm sign
    t[U'\u2205'] = 0xED;  // empty set
    t[U'\u220A'] = 0xEE;  // small element of
    return t;
  }();
  return table;
}

}  // namespace

// pos must lie inside s. The lead byte tells how many continuation bytes follow, and each of them
// adds six bits: C3 BC starts with 3 and ends as 3 * 64 + 0x3C = 0xFC, the ü. After a failure out
// may hold a partial value.
bool DecodeUtf8(std::string_view s, std::size_t& pos, char32_t& out) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  int extra;
  if (b0 < 0x80) {
    out = b0;
    extra = 0;
  } else if ((b0 & 0xE0) == 0xC0) {
    out = b0 & 0x1F;
    extra = 1;
  } else if ((b0 & 0xF0) == 0xE0) {
    out = b0 & 0x0F;
    extra = 2;
  } else if ((b0 & 0xF8) == 0xF0) {
    out = b0 & 0x07;
    extra = 3;
  } else {
    return false;
  }
  // The last byte of the sequence sits at pos + extra, so that index has to exist before the loop
  // reads it.
  if (extra > 0 && pos + extra >= s.size()) return false;
  for (int i = 1; i <= extra; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) return false;
    out = (out << 6) | (b & 0x3F);
  }
  // The smallest value that needs each length. C0 80 decodes to 0, below the 0x80 required for two
  // bytes, and is refused, so a character has just one accepted spelling.
  static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  if (out < kMin[extra] || out > 0x10FFFF || (out >= 0xD800 && out <= 0xDFFF)) return false;
  pos += extra + 1;
  return true;
}

// The inverse of DecodeUtf8 but without its range checks, so the caller has to pass a valid
// character. U+2500 takes the three-byte branch and gives E2 94 80.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

char32_t GlyphOf(uint8_t code) {
  return kGlyphs[code];
}

std::optional<uint8_t> Cp437Of(char32_t ch) {
  // Controls must bypass the table, which knows their codes only by glyph: U+000A stays 10 here,
  // while U+25D9, the glyph of code 10, reaches the same code through the table.
  if (ch < 0x80) return static_cast<uint8_t>(ch);
  const auto& table = ReverseTable();
  auto it = table.find(ch);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

std::optional<Text> TryCp437(std::string_view utf8) {
  Text out;
  // Enough for any input, since a character takes at least one UTF-8 byte and gives one CP437
  // byte: "Müll" shrinks from five bytes to four.
  out.reserve(utf8.size());
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    char32_t c;
    if (!DecodeUtf8(utf8, pos, c)) return std::nullopt;
    auto code = Cp437Of(c);
    if (!code) return std::nullopt;
    out += static_cast<char>(*code);
  }
  return out;
}

Text Cp437(std::string_view utf8) {
  auto text = TryCp437(utf8);
  if (!text) throw std::invalid_argument("text not representable in CP437: " + std::string(utf8));
  return *text;
}

std::string Utf8Of(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // The unsigned type matters: where char is signed, codes from 0x80 up would become negative
  // indexes into the table.
  for (unsigned char c : text) {
    // A carriage return leaves as 0x0D here, whereas GlyphsOf turns the same byte into the note
    // U+266A. A note read in by Cp437 therefore comes out of this function as a carriage return.
    if (c < 0x20 || c == 0x7F)
      out += static_cast<char>(c);
    else
      AppendUtf8(out, kGlyphs[c]);
  }
  return out;
}

std::string GlyphsOf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) AppendUtf8(out, kGlyphs[c]);
  return out;
}

// Several small letters share one plain capital (à, â and á all become A), so the change cannot be
// undone.
uint8_t DosUpper(uint8_t ch) {
  if (ch >= 'a' && ch <= 'z') return static_cast<uint8_t>(ch - 'a' + 'A');
  switch (ch) {
    case 0x81:
      return 0x9A;  // ü Ü
    case 0x82:
      return 0x90;  // é É
    case 0x83:
      return 'A';  // â
    case 0x84:
      return 0x8E;  // ä Ä
    case 0x85:
      return 'A';  // à
    case 0x86:
      return 0x8F;  // å Å
    case 0x87:
      return 0x80;  // ç Ç
    case 0x88:
      return 'E';  // ê
    case 0x89:
      return 'E';  // ë
    case 0x8A:
      return 'E';  // è
    case 0x8B:
      return 'I';  // ï
    case 0x8C:
      return 'I';  // î
    case 0x8D:
      return 'I';  // ì
    case 0x91:
      return 0x92;  // æ Æ
    case 0x93:
      return 'O';  // ô
    case 0x94:
      return 0x99;  // ö Ö
    case 0x95:
      return 'O';  // ò
    case 0x96:
      return 'U';  // û
    case 0x97:
      return 'U';  // ù
    case 0x98:
      return 'Y';  // ÿ
    case 0xA0:
      return 'A';  // á
    case 0xA1:
      return 'I';  // í
    case 0xA2:
      return 'O';  // ó
    case 0xA3:
      return 'U';  // ú
    case 0xA4:
      return 0xA5;  // ñ Ñ
    // Capitals, digits and codes with no capital listed above, such as 0xE1 (ß), stay as they are.
    default:
      return ch;
  }
}

Text DosUpper(std::string_view text) {
  Text out(text);
  for (auto& c : out) c = static_cast<char>(DosUpper(static_cast<uint8_t>(c)));
  return out;
}

Text BasicStr(int64_t value) {
  // Negating in unsigned arithmetic also covers the lowest int64_t, whose magnitude of 2^63 does
  // not fit the signed type.
  const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : value;
  return (value < 0 ? "-" : " ") + std::to_string(magnitude);
}

}  // namespace kolm
