#include "toolkit/term/glyph_table.h"

#include <iconv.h>
#include <langinfo.h>
#include <wchar.h>

#include <clocale>
#include <optional>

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

// Whether bytes can go to the terminal as a character: no C0 control, no
// DEL and no byte of the C1 range (0x80 to 0x9F), which terminals in an
// 8-bit character set take as controls.
bool Harmless(std::string_view bytes) {
  for (const char b : bytes) {
    const auto c = static_cast<unsigned char>(b);
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
  }
  return true;
}

// Converts UTF-8 characters into a character set with iconv.
class Converter {
 public:
  explicit Converter(std::string_view codeset)
      : cd_(iconv_open(std::string(codeset).c_str(), "UTF-8")) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // The character in the set, or nothing where the set lacks it. A
  // stateful set's shift back to its initial state is part of the result.
  std::optional<std::string> Convert(std::string utf8) {
    if (!ok()) return std::nullopt;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char out[32];
    char* inAt = utf8.data();
    std::size_t inLeft = utf8.size();
    char* outAt = out;
    std::size_t outLeft = sizeof out;
    if (iconv(cd_, &inAt, &inLeft, &outAt, &outLeft) == static_cast<std::size_t>(-1) ||
        inLeft != 0 ||
        iconv(cd_, nullptr, nullptr, &outAt, &outLeft) == static_cast<std::size_t>(-1)) {
      return std::nullopt;
    }
    return std::string(out, static_cast<std::size_t>(outAt - out));
  }

 private:
  iconv_t cd_;
};

constexpr int kFullBlock = 219;

}  // namespace

char AsciiGlyphOf(uint8_t code) {
  if (code < 32) return kLow[code];
  if (code < 127) return static_cast<char>(code);
  return kHigh[code - 127];
}

std::string EnvironmentCodeset() {
  std::setlocale(LC_CTYPE, "");
  return nl_langinfo(CODESET);
}

GlyphTable::GlyphTable(std::string_view codeset, const LineGraphics& graphics)
    : utf8_(codeset == "UTF-8"), graphics_(graphics) {
  std::optional<Converter> converter;
  if (!utf8_) converter.emplace(codeset);
  for (int code = 0; code < 256; ++code) {
    const auto c = static_cast<uint8_t>(code);
    const char ascii = AsciiGlyphOf(c);
    bytes_[code] = std::string(1, ascii);
    cells_[code] = CellGlyph{static_cast<wchar_t>(ascii)};
    const char32_t glyph = GlyphOf(c);
    if (glyph < 0x80) continue;  // the glyph is its ASCII self
    const std::optional<std::string> bytes =
        utf8_ ? Utf8Encoded(glyph) : converter->Convert(Utf8Encoded(glyph));
    // wcwidth is -1 where the locale knows nothing about the character;
    // only a known wrong width (0 or 2) makes the glyph unusable.
    const int width = ::wcwidth(static_cast<wchar_t>(glyph));
    if (bytes && !bytes->empty() && (utf8_ || Harmless(*bytes)) && width != 0 && width != 2) {
      cells_[code] = CellGlyph{static_cast<wchar_t>(glyph)};
      bytes_[code] = *bytes;
    } else if (const char letter = AlternateLetterOf(c, graphics_); letter != 0) {
      cells_[code] = CellGlyph{static_cast<wchar_t>(letter), true};
      alternateBytes_[code] = graphics_.ByteOf(letter);
    } else if (code == kFullBlock && graphics_.reverseVideo()) {
      cells_[code] = CellGlyph{L' ', false, true};
    }
  }
}

std::string GlyphTable::TextBytes(std::string_view cp437) const {
  return Bytes(cp437, true);
}

std::string GlyphTable::GlyphBytes(std::string_view cp437) const {
  return Bytes(cp437, false);
}

std::string GlyphTable::Bytes(std::string_view cp437, bool obeyControls) const {
  std::string out;
  out.reserve(cp437.size() + cp437.size() / 8);
  bool alternate = false;
  bool enabled = false;
  auto useAlternate = [&](bool on) {
    if (on == alternate) return;
    if (on && !enabled) {
      out += graphics_.enable();
      enabled = true;
    }
    out += on ? graphics_.on() : graphics_.off();
    alternate = on;
  };
  for (std::size_t i = 0; i < cp437.size(); ++i) {
    const auto c = static_cast<unsigned char>(cp437[i]);
    if (alternateBytes_[c] != 0) {
      useAlternate(true);
      out += alternateBytes_[c];
      continue;
    }
    useAlternate(false);
    switch (obeyControls ? c : 0x20) {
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
  useAlternate(false);
  return out;
}

std::string InEnvironmentCharset(std::string_view cp437) {
  return GlyphTable(EnvironmentCodeset()).TextBytes(cp437);
}

}  // namespace kolm::ui::term
