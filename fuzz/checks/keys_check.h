// Property check of the key and mouse decoding.
//
// Input: byte 0 the mode (bit 0: the terminal sends UTF-8, bit 1: raw
// bytes instead of a token stream), byte 1 how the bytes are split into
// reads (0: all in one), the rest the bytes or the tokens.
//
// Token stream: each input byte (with the next two for a click) becomes a
// printable character (ASCII or beyond), a key's sequence, Alt with a
// letter, or a click; the bytes of all tokens, fed in reads of any size,
// must give exactly the tokens' events: no typed character lost, none
// invented, no key or click missed or doubled.
//
// Raw bytes: anything goes, and every event must be well-formed (a typed
// character is a Unicode scalar value and no control, a click lies on the
// screen's side of 0). Without an Esc the events do not depend on how the
// bytes were split, and the typed characters are exactly the well-formed
// characters of the bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "fuzz/checks/findings.h"
#include "toolkit/term/key_decoder.h"

namespace kolm::fuzz {

using kolm::Utf8Encoded;

inline std::string Described(const ui::InputEvent& e) {
  switch (e.kind) {
    case ui::InputEvent::Kind::Click:
      return "click " + std::to_string(e.x) + "," + std::to_string(e.y);
    case ui::InputEvent::Kind::Resize:
      return "resize";
    case ui::InputEvent::Kind::Closed:
      return "closed";
    case ui::InputEvent::Kind::Key:
      break;
  }
  std::string out = e.alt ? "alt+" : "";
  if (e.key == ui::Key::Char) return out + "char U+" + std::to_string(e.unicode);
  return out + "key " + std::to_string(static_cast<int>(e.key));
}

inline std::string Described(const std::vector<ui::InputEvent>& events) {
  std::string out = "[";
  for (const ui::InputEvent& e : events) out += (out.size() > 1 ? ", " : "") + Described(e);
  return out + "]";
}

// Feeds the bytes in reads whose sizes come from `split` (0: one read),
// then lets the terminal fall silent.
inline std::vector<ui::InputEvent> Decoded(std::string_view bytes, bool utf8, uint8_t split) {
  ui::KeyDecoder decoder(utf8);
  std::vector<ui::InputEvent> events;
  const auto take = [&](std::vector<ui::InputEvent> more) {
    events.insert(events.end(), more.begin(), more.end());
  };
  uint32_t x = split;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t n = bytes.size() - pos;
    if (split != 0) {
      x = x * 1103515245u + 12345u;
      n = std::min<std::size_t>(n, 1 + (x >> 16) % 7);
    }
    take(decoder.Feed(bytes.substr(pos, n)));
    pos += n;
  }
  take(decoder.Expire());
  return events;
}

struct KeyToken {
  const char* bytes;
  ui::InputEvent event;
};

inline const std::vector<KeyToken>& KeyTokens() {
  using ui::InputEvent;
  using ui::Key;
  static const std::vector<KeyToken> tokens = {
      {"\x1b[A", InputEvent::Press(Key::Up)},
      {"\x1bOA", InputEvent::Press(Key::Up)},
      {"\x1b[B", InputEvent::Press(Key::Down)},
      {"\x1b[C", InputEvent::Press(Key::Right)},
      {"\x1bOD", InputEvent::Press(Key::Left)},
      {"\x1b[H", InputEvent::Press(Key::Home)},
      {"\x1b[1~", InputEvent::Press(Key::Home)},
      {"\x1b[F", InputEvent::Press(Key::End)},
      {"\x1b[4~", InputEvent::Press(Key::End)},
      {"\x1b[3~", InputEvent::Press(Key::Delete)},
      {"\x1b[2~", InputEvent::Press(Key::Insert)},
      {"\x1b[5~", InputEvent::Press(Key::PageUp)},
      {"\x1b[6~", InputEvent::Press(Key::PageDown)},
      {"\x1b[Z", InputEvent::Press(Key::BackTab)},
      {"\x1b[1;3D", InputEvent::Press(Key::Left, true)},
      {"\x1b[1;5C", InputEvent::Press(Key::Right)},
      {"\x1bOM", InputEvent::Press(Key::Enter)},
      {"\r", InputEvent::Press(Key::Enter)},
      {"\t", InputEvent::Press(Key::Tab)},
      {"\x7f", InputEvent::Press(Key::Backspace)},
      {"\x08", InputEvent::Press(Key::Backspace)},
      {"\x1b[15~", InputEvent{}},        // F5: no key of the installer
      {"\x1b[?1;2c", InputEvent{}},      // a terminal's answer, no key
      {"\x1b[<0;5;7m", InputEvent{}},    // a button release
      {"\x1b[<64;5;7M", InputEvent{}},   // the wheel
      {"\x1b[<35;10;2M", InputEvent{}},  // motion
  };
  return tokens;
}

// Characters beyond ASCII: what the UTF-8 terminal may send, and the
// Latin-1 ones for a terminal that sends single bytes.
inline char32_t WideCharacter(uint8_t b, bool utf8) {
  static constexpr char32_t kUtf8[] = {0xE4,     0xF6,   0xFC,   0xC4,   0xD6,   0xDC,   0xDF,
                                       0xE9,     0xA0,   0x20AC, 0x2500, 0x2591, 0x4E2D, 0x1F600,
                                       0x10FFFF, 0xFFFD, 0x85,   0xFF,   0x100};
  static constexpr char32_t kLatin1[] = {0xE4, 0xF6, 0xFC, 0xC4, 0xD6, 0xDC, 0xDF,
                                         0xE9, 0xA0, 0xFF, 0xB5, 0xA7, 0xBF, 0xC0};
  return utf8 ? kUtf8[b % (sizeof kUtf8 / sizeof kUtf8[0])]
              : kLatin1[b % (sizeof kLatin1 / sizeof kLatin1[0])];
}

inline void CheckTokenStream(Findings& f, std::string_view tokens, bool utf8, uint8_t split) {
  std::string bytes;
  std::vector<ui::InputEvent> expected;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const auto b = static_cast<uint8_t>(tokens[i]);
    switch (b >> 5) {
      case 0:
      case 1:
      case 2:
      case 3: {  // printable ASCII
        const char32_t c = 0x20 + b % 95;
        bytes += static_cast<char>(c);
        expected.push_back(ui::InputEvent::Typed(c));
        break;
      }
      case 4: {  // a character beyond ASCII
        const char32_t c = WideCharacter(b & 31, utf8);
        bytes += utf8 ? Utf8Encoded(c) : std::string(1, static_cast<char>(c));
        expected.push_back(ui::InputEvent::Typed(c));
        break;
      }
      case 5: {  // a key
        const KeyToken& key = KeyTokens()[(b & 31) % KeyTokens().size()];
        bytes += key.bytes;
        if (key.event.key != ui::Key::None) expected.push_back(key.event);
        break;
      }
      case 6: {  // Alt with a letter or digit
        const char c = (b & 31) < 26 ? static_cast<char>('a' + (b & 31))
                                     : static_cast<char>('0' + (b & 31) - 26);
        bytes += '\x1b';
        bytes += c;
        expected.push_back(ui::InputEvent::Typed(static_cast<char32_t>(c), true));
        break;
      }
      case 7: {  // a left click, SGR or X10
        const int x = i + 1 < tokens.size() ? static_cast<uint8_t>(tokens[i + 1]) : 0;
        const int y = i + 2 < tokens.size() ? static_cast<uint8_t>(tokens[i + 2]) : 0;
        i += 2;
        if (b & 1) {
          bytes += "\x1b[<0;" + std::to_string(x + 1) + ";" + std::to_string(y + 1) + "M";
          expected.push_back(ui::InputEvent::ClickAt(x, y));
        } else {
          const int cx = x % 223, cy = y % 223;
          bytes += "\x1b[M ";
          bytes += static_cast<char>(33 + cx);
          bytes += static_cast<char>(33 + cy);
          expected.push_back(ui::InputEvent::ClickAt(cx, cy));
        }
        break;
      }
    }
  }
  const std::vector<ui::InputEvent> got = Decoded(bytes, utf8, split);
  f.Expect(got == expected, "the bytes " + Escaped(bytes) + (utf8 ? " (UTF-8)" : " (Latin-1)") +
                                " split by " + std::to_string(split) + " gave " + Described(got) +
                                ", expected " + Described(expected));
}

// The characters a terminal's bytes hold: well-formed UTF-8 sequences (or
// Latin-1 bytes from 0xA0) and printable ASCII; everything else skipped a
// byte at a time. Control bytes give no character.
inline std::vector<char32_t> CharactersOf(std::string_view bytes, bool utf8) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto b0 = static_cast<uint8_t>(bytes[i]);
    if (b0 < 0x80) {
      if (b0 >= 0x20 && b0 != 0x7F) out.push_back(b0);
      ++i;
      continue;
    }
    if (!utf8) {
      if (b0 >= 0xA0) out.push_back(b0);
      ++i;
      continue;
    }
    const int length = b0 >= 0xF8 ? 1 : b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 1;
    bool good = length > 1 && i + length <= bytes.size();
    char32_t value = b0 & (0x7F >> length);
    for (int k = 1; good && k < length; ++k) {
      const auto b = static_cast<uint8_t>(bytes[i + k]);
      good = (b & 0xC0) == 0x80;
      value = (value << 6) | (b & 0x3F);
    }
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (good && value >= kLeast[length] && value <= 0x10FFFF &&
        !(value >= 0xD800 && value <= 0xDFFF)) {
      out.push_back(value);
      i += length;
    } else {
      ++i;
    }
  }
  return out;
}

inline void CheckRawBytes(Findings& f, std::string_view bytes, bool utf8, uint8_t split) {
  const std::vector<ui::InputEvent> got = Decoded(bytes, utf8, split);
  const std::string shown = " for " + Escaped(bytes) + (utf8 ? " (UTF-8)" : " (Latin-1)") +
                            " split by " + std::to_string(split);
  for (const ui::InputEvent& e : got) {
    if (e.kind == ui::InputEvent::Kind::Click) {
      f.Expect(e.x >= 0 && e.y >= 0, "a click left of or above the screen" + shown);
    } else if (e.key == ui::Key::Char) {
      const char32_t c = e.unicode;
      f.Expect(
          c >= 0x20 && c != 0x7F && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF),
          "a typed character that is no printable scalar value: U+" + std::to_string(c) + shown);
      if (!utf8) f.Expect(c < 0x80 || c >= 0xA0, "a Latin-1 control typed" + shown);
    } else {
      f.Expect(e.kind == ui::InputEvent::Kind::Key && e.key != ui::Key::None && e.unicode == 0,
               "an event of no kind: " + Described(e) + shown);
    }
  }
  if (bytes.find('\x1b') != std::string_view::npos) return;
  f.Expect(got == Decoded(bytes, utf8, 0), "the events depend on how the bytes were split" + shown +
                                               ": " + Described(got) + " against " +
                                               Described(Decoded(bytes, utf8, 0)));
  std::vector<char32_t> typed;
  for (const ui::InputEvent& e : got)
    if (e.kind == ui::InputEvent::Kind::Key && e.key == ui::Key::Char) typed.push_back(e.unicode);
  f.Expect(typed == CharactersOf(bytes, utf8), "typed characters lost or invented" + shown);
}

inline Findings CheckKeyDecoding(std::string_view data) {
  Findings f;
  const uint8_t mode = data.size() > 0 ? static_cast<uint8_t>(data[0]) : 1;
  const uint8_t split = data.size() > 1 ? static_cast<uint8_t>(data[1]) : 0;
  const std::string_view rest = data.size() > 2 ? data.substr(2) : std::string_view();
  const bool utf8 = (mode & 1) != 0;
  if (mode & 2)
    CheckRawBytes(f, rest, utf8, split);
  else
    CheckTokenStream(f, rest, utf8, split);
  return f;
}

}  // namespace kolm::fuzz
