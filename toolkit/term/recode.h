// UTF-8 text recoded for a terminal whose character set is not UTF-8, by
// table look-ups alone: no allocation, no locale or iconv call, so that the
// signal handlers may recode what standard error held back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "toolkit/term/glyph_table.h"

namespace kolm::ui::term {

class Utf8Recoder {
 public:
  // Passes everything through unchanged.
  Utf8Recoder() = default;
  // For the terminal that `glyphs` shows: each character that is a CP437
  // glyph as that table shows it (in the terminal's set, or its ASCII
  // stand-in), every other character beyond ASCII as '?'. ASCII, and bytes
  // that are no UTF-8, go through unchanged. With a UTF-8 table, everything
  // does.
  explicit Utf8Recoder(const GlyphTable& glyphs);

  // Recodes from the start of `in` into `out` (at least 8 bytes) as far as
  // both allow; `written` is set to the bytes written. Returns the bytes of
  // `in` consumed: a character cut off at the end of `in` is left for the
  // next call (or for the caller to pass on when no more comes).
  std::size_t Recode(const char* in, std::size_t length, char* out, std::size_t capacity,
                     std::size_t& written) const;

 private:
  struct Entry {
    char32_t ch = 0;
    uint8_t length = 0;
    char bytes[7] = {};
  };
  const Entry* Find(char32_t ch) const;

  bool identity_ = true;
  std::array<Entry, 256> entries_{};  // sorted by ch
  std::size_t count_ = 0;
};

}  // namespace kolm::ui::term
