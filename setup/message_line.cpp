#include "setup/message_line.h"

namespace kolm {

std::string MessageLine(const Text& text) {
  auto isBreak = [](char c) { return c == '\r' || c == '\n'; };
  std::string line;
  line.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!isBreak(text[i])) {
      AppendUtf8(line, GlyphOf(static_cast<uint8_t>(text[i])));
      continue;
    }
    // A CR LF or LF CR pair is one break.
    if (i + 1 < text.size() && isBreak(text[i + 1]) && text[i + 1] != text[i]) ++i;
    if (i + 1 < text.size()) line += ' ';
  }
  return line;
}

}  // namespace kolm
