#include "toolkit/term/key_decoder.h"

#include <array>

namespace kolm::ui {
namespace {

constexpr char kEsc = '\x1b';
// Longest control sequence kept whole; longer ones are dropped in pieces.
constexpr std::size_t kMaxSequence = 64;

unsigned char Byte(std::string_view s, std::size_t i) {
  return static_cast<unsigned char>(s[i]);
}
bool IsParameter(unsigned char b) {
  return b >= 0x30 && b <= 0x3F;
}
bool IsIntermediate(unsigned char b) {
  return b >= 0x20 && b <= 0x2F;
}
bool IsFinal(unsigned char b) {
  return b >= 0x40 && b <= 0x7E;
}

// The numbers of a parameter string such as "1;5" (an empty field is 0);
// values are capped so that no input can overflow them.
std::vector<int> NumbersOf(std::string_view params) {
  std::vector<int> numbers(1, 0);
  for (char c : params) {
    if (c == ';') {
      numbers.push_back(0);
    } else if (c >= '0' && c <= '9') {
      int& n = numbers.back();
      if (n < 100000) n = n * 10 + (c - '0');
    }
  }
  return numbers;
}

// Alt from the xterm modifier parameter (1 + a bit mask: 1 Shift, 2 Alt,
// 4 Control, 8 Meta).
bool AltIn(const std::vector<int>& numbers) {
  if (numbers.size() < 2 || numbers[1] < 2) return false;
  const int mask = numbers[1] - 1;
  return (mask & (2 | 8)) != 0;
}

// A mouse report with button code `b` (the bits of the X10 and SGR
// encodings: 0-2 the button, 3 release in X10, 32 motion, 64 wheel, 128
// extra buttons) is a left press?
bool IsLeftPress(int b) {
  return (b & 3) == 0 && (b & (32 | 64 | 128)) == 0;
}

// The keys CSI and SS3 sequences alike end in: the arrows, Home and End;
// Key::None for any other final byte.
Key CursorKeyOf(char finalByte) {
  static constexpr std::string_view kFinals = "ABCDHF";
  static constexpr std::array kKeys = {Key::Up,   Key::Down, Key::Right,
                                       Key::Left, Key::Home, Key::End};
  const std::size_t k = kFinals.find(finalByte);
  return k == std::string_view::npos ? Key::None : kKeys[k];
}

}  // namespace

std::vector<InputEvent> KeyDecoder::Feed(std::string_view bytes) {
  std::vector<InputEvent> events;
  for (char c : bytes) {
    if (skipping_) {
      // The tail of an overlong sequence: drop it up to its final byte, or
      // up to a byte that cannot belong to it (which is decoded normally).
      const auto b = static_cast<unsigned char>(c);
      if (IsParameter(b) || IsIntermediate(b)) continue;
      skipping_ = false;
      if (IsFinal(b)) continue;
    }
    pending_.push_back(c);
  }
  std::size_t pos = 0;
  while (pos < pending_.size()) {
    const std::string_view rest(pending_.data() + pos, pending_.size() - pos);
    Step step = DecodeOne(rest);
    if (step.used == 0) {
      if (rest.size() <= kMaxSequence) break;
      // A sequence that never ends: drop what there is and the rest of it.
      skipping_ = true;
      pos = pending_.size();
      break;
    }
    if (step.hasEvent) events.push_back(step.event);
    pos += step.used;
  }
  pending_.erase(0, pos);
  return events;
}

bool KeyDecoder::WaitingForMore() const {
  return !pending_.empty() && pending_[0] == kEsc;
}

std::vector<InputEvent> KeyDecoder::Expire() {
  std::vector<InputEvent> events;
  if (pending_ == "\x1b") {
    events.push_back(InputEvent::Press(Key::Escape));
  } else if (pending_ == "\x1b[" || pending_ == "\x1bO") {
    events.push_back(InputEvent::Typed(static_cast<char32_t>(pending_[1]), true));
  }
  pending_.clear();
  skipping_ = false;
  return events;
}

KeyDecoder::Step KeyDecoder::DecodeOne(std::string_view s) const {
  if (s[0] == kEsc) return DecodeEscape(s);
  return DecodeText(s);
}

KeyDecoder::Step KeyDecoder::DecodeText(std::string_view s) const {
  Step step;
  const unsigned char b0 = Byte(s, 0);
  step.used = 1;
  if (b0 < 0x20 || b0 == 0x7F) {
    step.hasEvent = true;
    switch (b0) {
      case '\r':
      case '\n':
        step.event = InputEvent::Press(Key::Enter);
        break;
      case '\t':
        step.event = InputEvent::Press(Key::Tab);
        break;
      case 0x08:
      case 0x7F:
        step.event = InputEvent::Press(Key::Backspace);
        break;
      default:
        // Other control keys have no meaning here.
        step.hasEvent = false;
        break;
    }
    return step;
  }
  if (b0 < 0x80) {
    step.hasEvent = true;
    step.event = InputEvent::Typed(b0);
    return step;
  }
  if (!utf8_) {
    step.hasEvent = b0 >= 0xA0;
    step.event = InputEvent::Typed(b0);
    return step;
  }
  // A UTF-8 sequence: the lead byte gives the length and the value bits;
  // the second byte's range excludes overlong forms, surrogates and values
  // above U+10FFFF.
  int extra;
  char32_t value;
  unsigned char low = 0x80, high = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    extra = 1;
    value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    extra = 2;
    value = b0 & 0x0F;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    extra = 3;
    value = b0 & 0x07;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    return step;  // a stray continuation byte or an invalid lead: dropped
  }
  for (int i = 1; i <= extra; ++i) {
    if (static_cast<std::size_t>(i) >= s.size()) {
      step.used = 0;  // the rest of the character is still to come
      return step;
    }
    const unsigned char b = Byte(s, i);
    const bool fits = i == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
    if (!fits) return step;  // malformed: drop the lead, decode on from here
    value = (value << 6) | (b & 0x3F);
  }
  step.used = static_cast<std::size_t>(extra) + 1;
  step.hasEvent = true;
  step.event = InputEvent::Typed(value);
  return step;
}

KeyDecoder::Step KeyDecoder::DecodeEscape(std::string_view s) const {
  Step step;
  if (s.size() < 2) return step;
  if (s[1] == '[') return DecodeCsi(s);
  if (s[1] == 'O') return DecodeSs3(s);
  if (s[1] == kEsc) {
    // Esc pressed twice: the first is a key of its own.
    step.used = 1;
    step.hasEvent = true;
    step.event = InputEvent::Press(Key::Escape);
    return step;
  }
  // Esc at once followed by a key: that key with Alt.
  Step inner = DecodeText(s.substr(1));
  if (inner.used == 0) return step;
  inner.used += 1;
  inner.event.alt = true;
  return inner;
}

KeyDecoder::Step KeyDecoder::DecodeCsi(std::string_view s) const {
  Step step;
  if (s.size() < 3) return step;
  if (s[2] == 'M') {
    // X10 mouse report: ESC [ M, then button, column and row, each + 32,
    // the position 1-based.
    if (s.size() < 6) return step;
    step.used = 6;
    const int b = Byte(s, 3) - 32;
    const int x = Byte(s, 4) - 33;
    const int y = Byte(s, 5) - 33;
    if (IsLeftPress(b) && x >= 0 && y >= 0) {
      step.hasEvent = true;
      step.event = InputEvent::ClickAt(x, y);
    }
    return step;
  }
  std::size_t i = 2;
  while (i < s.size() && (IsParameter(Byte(s, i)) || IsIntermediate(Byte(s, i)))) ++i;
  if (i == s.size()) return step;  // not ended yet
  if (!IsFinal(Byte(s, i))) {
    // Broken off by a byte that cannot be part of it: drop what came so
    // far and decode on from that byte.
    step.used = i;
    return step;
  }
  step.used = i + 1;
  const std::string_view params = s.substr(2, i - 2);
  const char finalByte = s[i];
  if (!params.empty() && params[0] == '<') {
    // SGR mouse report: ESC [ < button ; column ; row, M press, m release.
    const std::vector<int> n = NumbersOf(params.substr(1));
    if (finalByte == 'M' && n.size() == 3 && IsLeftPress(n[0]) && n[1] >= 1 && n[2] >= 1) {
      step.hasEvent = true;
      step.event = InputEvent::ClickAt(n[1] - 1, n[2] - 1);
    }
    return step;
  }
  for (char c : params) {
    // Private parameters (reports, answers to queries) and intermediates
    // mark sequences that are no keys.
    if (!(c == ';' || (c >= '0' && c <= '9'))) return step;
  }
  const std::vector<int> n = NumbersOf(params);
  Key key = CursorKeyOf(finalByte);
  switch (finalByte) {
    case 'Z':
      key = Key::BackTab;
      break;
    case 'M':
      // The decimal mouse report ESC [ button ; column ; row M, button + 32.
      if (n.size() == 3 && IsLeftPress(n[0] - 32) && n[1] >= 1 && n[2] >= 1) {
        step.hasEvent = true;
        step.event = InputEvent::ClickAt(n[1] - 1, n[2] - 1);
      }
      return step;
    case '~':
      switch (n[0]) {
        case 1:
        case 7:
          key = Key::Home;
          break;
        case 2:
          key = Key::Insert;
          break;
        case 3:
          key = Key::Delete;
          break;
        case 4:
        case 8:
          key = Key::End;
          break;
        case 5:
          key = Key::PageUp;
          break;
        case 6:
          key = Key::PageDown;
          break;
        default:
          break;  // function keys and others
      }
      break;
    default:
      break;
  }
  if (key != Key::None) {
    step.hasEvent = true;
    step.event = InputEvent::Press(key, AltIn(n));
  }
  return step;
}

KeyDecoder::Step KeyDecoder::DecodeSs3(std::string_view s) const {
  Step step;
  std::size_t i = 2;
  while (i < s.size() && IsParameter(Byte(s, i))) ++i;
  if (i == s.size()) return step;
  if (!IsFinal(Byte(s, i))) {
    step.used = i;
    return step;
  }
  step.used = i + 1;
  const char finalByte = s[i];
  const Key key = finalByte == 'M' ? Key::Enter : CursorKeyOf(finalByte);  // M: keypad Enter
  if (key != Key::None) {
    step.hasEvent = true;
    step.event = InputEvent::Press(key, AltIn(NumbersOf(s.substr(2, i - 2))));
    return step;
  }
  // The numeric keypad in application mode: ESC O p..y are the digits,
  // j..o and X the operators, the point and the equals sign.
  static constexpr std::string_view kKeypadFinals = "jklmnopqrstuvwxyX";
  static constexpr std::string_view kKeypadChars = "*+,-./0123456789=";
  const std::size_t k = kKeypadFinals.find(finalByte);
  if (k != std::string_view::npos) {
    step.hasEvent = true;
    step.event = InputEvent::Typed(static_cast<char32_t>(kKeypadChars[k]));
  }
  return step;
}

}  // namespace kolm::ui
