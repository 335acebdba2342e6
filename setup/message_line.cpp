#include "setup/message_line.h"

namespace kolm {

std::string MessageLine(const Text& text) {
  auto isBreak = [](char c) { return c == '\r' || c == '\n'; };
  Text line;
  line.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!isBreak(text[i])) {
      line += text[i];
      continue;
    }
    // A CR LF or LF CR pair is one break.
    if (i + 1 < text.size() && isBreak(text[i + 1]) && text[i + 1] != text[i]) ++i;
    if (i + 1 < text.size()) line += ' ';
  }
  return GlyphsOf(line);
}

}  // namespace kolm
