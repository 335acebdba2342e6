// What a terminal offers to draw the lines, shades and blocks that the
// locale's character set lacks (ISO-8859-1 and ASCII have none of them):
// its alternate character set, the line-drawing set of the VT100 that most
// terminals copy, and reverse video.
//
// The description names the characters of the alternate set it has by
// their VT100 letters ('q' the horizontal line, 'l' the upper left corner,
// 'a' the checkerboard, ...; curses' ACS_* names them the same way), each
// with the byte the terminal wants for it (acsc), and the sequences that
// switch to the set and back (smacs, rmacs) and that make it available
// first where the terminal needs that (enacs).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "toolkit/term/modes.h"

namespace kolm::ui::term {

class LineGraphics {
 public:
  // A terminal with neither: every glyph the locale lacks is shown by its
  // ASCII stand-in.
  LineGraphics() = default;
  // From a terminal description. A description without acsc, smacs or
  // rmacs has no usable alternate set.
  explicit LineGraphics(const CapabilityLookup& capability);

  // The byte the terminal shows the alternate set's character `letter`
  // with, 0 where its set lacks it.
  char ByteOf(char letter) const;
  bool Has(char letter) const { return ByteOf(letter) != 0; }
  const std::string& enable() const { return enable_; }
  const std::string& on() const { return on_; }
  const std::string& off() const { return off_; }
  // Whether the terminal can swap a cell's colours (rev), which shows a
  // full block as a blank.
  bool reverseVideo() const { return reverseVideo_; }

 private:
  std::array<char, 128> bytes_{};
  std::string enable_;
  std::string on_;
  std::string off_;
  bool reverseVideo_ = false;
};

// The letter of the alternate set's character that stands for CP437 code
// `code` on a terminal with `graphics`, or 0 where there is none: the
// single lines and corners as themselves, the double and the mixed ones as
// their single twins (the set has no double lines), the three shades as
// the checkerboard, the full block as the block, and a few signs (arrows,
// the diamond, degree, plus-minus, the dot, less and greater or equal, pi,
// the pound sign) as theirs.
char AlternateLetterOf(uint8_t code, const LineGraphics& graphics);

}  // namespace kolm::ui::term
