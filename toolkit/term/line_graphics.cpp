#include "toolkit/term/line_graphics.h"

#include <string_view>

namespace kolm::ui::term {
namespace {

// The alternate set's letters for the box-drawing codes 179 to 218 (│ ┤ ╡
// ╢ ╖ ╕ ╣ ║ ╗ ╝ ╜ ╛ ┐ └ ┴ ┬ ├ ─ ┼ ╞ ╟ ╚ ╔ ╩ ╦ ╠ ═ ╬ ╧ ╨ ╤ ╥ ╙ ╘ ╒ ╓ ╫ ╪ ┘ ┌):
// each line or corner by the single one of its shape.
constexpr int kFirstBoxCode = 179;
constexpr std::string_view kBoxLetters = "xuuukkuxkjjjkmvwtqnttmlvwtqnvvwwmmllnnjl";

struct Sign {
  uint8_t code;
  char letter;
};
constexpr Sign kSigns[] = {
    {176, 'a'}, {177, 'a'}, {178, 'a'},             // ░ ▒ ▓: the checkerboard
    {219, '0'},                                     // █
    {4, '`'},                                       // ♦
    {24, '-'},  {25, '.'},  {26, '+'},  {27, ','},  // ↑ ↓ → ←
    {156, '}'},                                     // £
    {227, '{'},                                     // π
    {241, 'g'}, {242, 'z'}, {243, 'y'},             // ± ≥ ≤
    {248, 'f'}, {249, '~'}, {250, '~'},             // ° ∙ ·
};

}  // namespace

LineGraphics::LineGraphics(const CapabilityLookup& capability)
    : enable_(capability("enacs")),
      on_(capability("smacs")),
      off_(capability("rmacs")),
      reverseVideo_(!capability("rev").empty()) {
  if (on_.empty() || off_.empty()) return;
  // Pairs of the VT100 letter and the terminal's byte for it.
  const std::string acsc = capability("acsc");
  for (std::size_t i = 0; i + 1 < acsc.size(); i += 2) {
    const auto letter = static_cast<unsigned char>(acsc[i]);
    const auto byte = static_cast<unsigned char>(acsc[i + 1]);
    // Only printable ASCII, either way: a byte outside would be a control
    // (or, beyond ASCII, a character of the locale's set).
    if (letter > 0x20 && letter < 0x7F && byte > 0x20 && byte < 0x7F) {
      bytes_[letter] = static_cast<char>(byte);
    }
  }
}

char LineGraphics::ByteOf(char letter) const {
  const auto index = static_cast<unsigned char>(letter);
  return index < bytes_.size() ? bytes_[index] : 0;
}

char AlternateLetterOf(uint8_t code, const LineGraphics& graphics) {
  char letter = 0;
  if (code >= kFirstBoxCode && code < kFirstBoxCode + kBoxLetters.size()) {
    letter = kBoxLetters[code - kFirstBoxCode];
  } else {
    for (const Sign& s : kSigns)
      if (s.code == code) letter = s.letter;
  }
  return letter != 0 && graphics.Has(letter) ? letter : 0;
}

}  // namespace kolm::ui::term
