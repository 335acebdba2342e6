// Decoding of the bytes a terminal sends into key and mouse events.
//
// The decoder is pure: bytes go in, InputEvents come out. It keeps the
// bytes of a sequence that has not ended yet, so a sequence or a UTF-8
// character split across reads decodes as if it had come in one piece.
//
// An Esc byte may be the Esc key or the start of a sequence (an arrow key,
// a mouse report, Alt held with a letter). The decoder cannot tell until
// more bytes come or the terminal stays silent: while WaitingForMore() is
// true the caller waits a short time (kEscapeWaitMs) for more bytes and
// calls Expire() when none came.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "toolkit/terminal.h"

namespace kolm::ui {

// How long the terminal must stay silent after an Esc byte before it counts
// as the Esc key. Terminals send the rest of a sequence at once, well
// within this.
inline constexpr int kEscapeWaitMs = 25;

class KeyDecoder {
 public:
  // `utf8`: the terminal sends UTF-8. Otherwise bytes from 0xA0 up are
  // taken as ISO 8859-1 characters and 0x80 to 0x9F are dropped.
  explicit KeyDecoder(bool utf8 = true) : utf8_(utf8) {}

  // Decodes `bytes` after whatever was left over from before and returns
  // the events completed by them. Bytes that start a sequence that is not
  // complete yet are kept.
  std::vector<InputEvent> Feed(std::string_view bytes);

  // True when the kept bytes start with Esc: wait kEscapeWaitMs for more.
  bool WaitingForMore() const;

  // No more bytes came: a lone Esc is the Esc key, Esc with '[' or 'O' is
  // Alt with that character, an unfinished sequence or character is dropped.
  std::vector<InputEvent> Expire();

 private:
  // The result of decoding at the start of the kept bytes: `used` bytes
  // were consumed (0: the sequence is incomplete), possibly giving an event.
  struct Step {
    std::size_t used = 0;
    bool hasEvent = false;
    InputEvent event;
  };
  Step DecodeOne(std::string_view s) const;
  Step DecodeEscape(std::string_view s) const;
  Step DecodeCsi(std::string_view s) const;
  Step DecodeSs3(std::string_view s) const;
  Step DecodeText(std::string_view s) const;

  bool utf8_;
  std::string pending_;
  // Set after an overlong control sequence was cut off: its remaining bytes
  // are dropped up to and including its final byte.
  bool skipping_ = false;
};

}  // namespace kolm::ui
