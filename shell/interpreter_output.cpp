#include "shell/interpreter_output.h"

#include <cstdint>

namespace kolm {
namespace {

// Length of the UTF-8 sequence a lead byte starts, or 0 for a byte that
// cannot start one.
int SequenceLength(uint8_t lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return lead >= 0xC2 ? 2 : 0;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return lead <= 0xF4 ? 4 : 0;
  return 0;
}

bool IsContinuation(uint8_t b) {
  return (b & 0xC0) == 0x80;
}

// Decodes complete sequences of `in` into CP437; stops before an incomplete
// sequence at the end when `keepTail` is set and returns where it stopped.
std::size_t Decode(std::string_view in, bool keepTail, Text& out) {
  std::size_t i = 0;
  while (i < in.size()) {
    const auto lead = static_cast<uint8_t>(in[i]);
    const int len = SequenceLength(lead);
    if (len == 0) {
      out += '?';
      ++i;
      continue;
    }
    if (len == 1) {
      out += static_cast<char>(lead);
      ++i;
      continue;
    }
    int have = 1;
    while (have < len && i + have < in.size() &&
           IsContinuation(static_cast<uint8_t>(in[i + have]))) {
      ++have;
    }
    if (have < len) {
      if (keepTail && i + have == in.size()) return i;  // wait for the rest
      out += '?';
      i += have;
      continue;
    }
    char32_t ch = lead & (0x7F >> len);
    for (int k = 1; k < len; ++k) ch = (ch << 6) | (static_cast<uint8_t>(in[i + k]) & 0x3F);
    const auto code = Cp437Of(ch);
    out += code && *code >= 0x80 ? static_cast<char>(*code) : '?';
    i += len;
  }
  return i;
}

}  // namespace

Text Cp437Lossy(std::string_view utf8) {
  Text out;
  Decode(utf8, false, out);
  return out;
}

Text OutputTranslator::Feed(std::string_view bytes) {
  pending_.append(bytes);
  Text decoded;
  const std::size_t used = Decode(pending_, true, decoded);
  pending_.erase(0, used);
  Text out;
  for (char c : decoded) {
    if (c == '\n' && !lastWasCr_) out += '\r';
    out += c;
    lastWasCr_ = c == '\r';
    atLineStart_ = c == '\n';
  }
  return out;
}

Text OutputTranslator::Finish() {
  Text out;
  if (!pending_.empty()) {
    out.assign(pending_.size(), '?');
    pending_.clear();
    atLineStart_ = false;
    lastWasCr_ = false;
  }
  return out;
}

}  // namespace kolm
