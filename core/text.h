// Text in DOS code page 437.
//
// Every text the installer works with is a byte string in code page 437: one
// byte per character, so a length is a character count and an index is a
// column. Texts are written in the source as UTF-8 literals and converted to
// CP437 once, with Cp437() or the _cp suffix; conversion back to Unicode
// happens only where text leaves the program (the terminal, host file names).
//
// Layer core/: the ground every other folder stands on (CP437 text, the
// escaping of outside text in messages, the rounding rules, failure numbers
// and their texts, the trap, the context of one run). It includes nothing
// of the project's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kolm {

// A CP437 byte string.
using Text = std::string;

// The Unicode character that CP437 code `code` shows as on a text screen.
// Code 0 shows as a blank; codes 1 to 31 and 127 are the screen glyphs
// (smileys, arrows, the house), not control characters.
char32_t GlyphOf(uint8_t code);

// The CP437 code of a Unicode character, or nothing if CP437 has no such
// character. Codes below 128 (control characters included) map to themselves.
std::optional<uint8_t> Cp437Of(char32_t ch);

// Converts UTF-8 to CP437. Control characters (CR, LF, TAB, ...) stay what
// they are. Returns nothing if the input is not valid UTF-8 or holds a
// character CP437 cannot represent.
std::optional<Text> TryCp437(std::string_view utf8);

// As TryCp437 for texts written in the source; an unrepresentable literal is
// a programming error and throws std::invalid_argument.
Text Cp437(std::string_view utf8);

// Decodes the UTF-8 sequence at `pos` into `out` and moves `pos` past it;
// false, with `pos` left where it was, for a malformed one: a byte that
// starts or continues none, a sequence cut off, an overlong form, a
// surrogate or a value beyond Unicode.
bool DecodeUtf8(std::string_view s, std::size_t& pos, char32_t& out);

// Appends the UTF-8 bytes of a Unicode character.
void AppendUtf8(std::string& out, char32_t ch);
inline std::string Utf8Encoded(char32_t ch) {
  std::string out;
  AppendUtf8(out, ch);
  return out;
}

// Converts CP437 to UTF-8 for showing or naming on the host. Control codes
// below 32 and 127 stay control characters (a host file name or a line of
// output keeps its CR, LF, TAB).
std::string Utf8Of(std::string_view text);

// Converts CP437 to UTF-8 with every code shown as its screen glyph
// (GlyphOf), code 0 as a blank.
std::string GlyphsOf(std::string_view text);

// DOS upper-casing of one CP437 character: a to z become A to Z; the small
// accented letters become their capitals where CP437 has them (ä Ä, ö Ö,
// ü Ü, é É, å Å, æ Æ, ç Ç, ñ Ñ) and the plain capital letter otherwise
// (à A, ê E, ÿ Y, ...), as the DOS upper-case table for CP437 does.
uint8_t DosUpper(uint8_t ch);
Text DosUpper(std::string_view text);

// Decimal text of a number as the DOS BASIC STR$ writes it: a blank for a
// value that is not negative, a minus sign otherwise, then the digits.
Text BasicStr(int64_t value);

inline namespace literals {
// "Wählen Sie"_cp is the CP437 text of the UTF-8 literal.
inline Text operator""_cp(const char* utf8, std::size_t n) {
  return Cp437(std::string_view(utf8, n));
}
}  // namespace literals

}  // namespace kolm
