/*
 * Turns cp437 text into UTF-8 on a stream and reports the input as closed whenever an event is
 * asked for.
 */
#include "toolkit/headless_terminal.h"

#include <string>

#include "core/text.h"

namespace kolm::ui {

InputEvent HeadlessTerminal::NextEvent() {
  InputEvent closed;
  closed.kind = InputEvent::Kind::Closed;
  return closed;
}

void HeadlessTerminal::WriteText(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (const char c : cp437) {
    if (c == '\r' || c == '\n') {
      // The second byte of a CR LF or LF CR pair ends nothing more.
      const bool partner = lineEnd_ != 0 && lineEnd_ != c;
      lineEnd_ = partner ? 0 : c;
      if (!partner) out += '\n';
      continue;
    }
    lineEnd_ = 0;
    if (c == '\t') {
      out += c;
    } else {
      AppendUtf8(out, GlyphOf(static_cast<uint8_t>(c)));
    }
  }
  text_ << out << std::flush;
}

void HeadlessTerminal::WriteGlyphs(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (const char c : cp437) AppendUtf8(out, GlyphOf(static_cast<uint8_t>(c)));
  if (!cp437.empty()) lineEnd_ = 0;
  text_ << out << std::flush;
}

}  // namespace kolm::ui
