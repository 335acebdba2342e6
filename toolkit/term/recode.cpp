#include "toolkit/term/recode.h"

#include <algorithm>

#include "core/text.h"

namespace kolm::ui::term {
namespace {

// The length of the UTF-8 sequence a lead byte starts, 0 for a byte that
// starts none.
std::size_t SequenceLength(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The character of a complete sequence of `n` bytes, or nothing (0) for a
// malformed one: a byte that does not continue it, an overlong form, a
// surrogate or a value beyond Unicode.
char32_t CharacterOf(const char* s, std::size_t n) {
  static constexpr char32_t kLeadBits[] = {0, 0, 0x1F, 0x0F, 0x07};
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  char32_t ch = static_cast<unsigned char>(s[0]) & kLeadBits[n];
  for (std::size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(s[k]);
    if ((b & 0xC0) != 0x80) return 0;
    ch = (ch << 6) | (b & 0x3F);
  }
  if (ch < kSmallest[n] || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) return 0;
  return ch;
}

}  // namespace

Utf8Recoder::Utf8Recoder(const GlyphTable& glyphs) : identity_(glyphs.utf8()) {
  if (identity_) return;
  for (int code = 0; code < 256; ++code) {
    const char32_t ch = GlyphOf(static_cast<uint8_t>(code));
    const std::string& bytes = glyphs.Bytes(static_cast<uint8_t>(code));
    if (ch < 0x80 || bytes.size() > sizeof(Entry::bytes)) continue;
    Entry& e = entries_[count_++];
    e.ch = ch;
    e.length = static_cast<uint8_t>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), e.bytes);
  }
  std::sort(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(count_),
            [](const Entry& a, const Entry& b) { return a.ch < b.ch; });
}

const Utf8Recoder::Entry* Utf8Recoder::Find(char32_t ch) const {
  const Entry* end = entries_.data() + count_;
  const Entry* at = std::lower_bound(entries_.data(), end, ch,
                                     [](const Entry& e, char32_t c) { return e.ch < c; });
  return at != end && at->ch == ch ? at : nullptr;
}

std::size_t Utf8Recoder::Recode(const char* in, std::size_t length, char* out, std::size_t capacity,
                                std::size_t& written) const {
  std::size_t i = 0;
  written = 0;
  while (i < length && capacity - written >= sizeof(Entry::bytes)) {
    const auto lead = static_cast<unsigned char>(in[i]);
    const std::size_t n = identity_ || lead < 0x80 ? 0 : SequenceLength(lead);
    if (n == 0) {
      out[written++] = in[i++];  // ASCII, or a byte that is no UTF-8
      continue;
    }
    if (i + n > length) break;  // cut off: wait for the rest
    const char32_t ch = CharacterOf(in + i, n);
    if (ch == 0) {
      out[written++] = in[i++];
      continue;
    }
    if (const Entry* e = Find(ch)) {
      std::copy(e->bytes, e->bytes + e->length, out + written);
      written += e->length;
    } else {
      out[written++] = '?';
    }
    i += n;
  }
  return i;
}

}  // namespace kolm::ui::term
