// How the 16 colours of the text-mode palette are shown on a terminal with
// 16, 8 or no colours.
#pragma once

#include <cstdint>

namespace kolm::ui::term {

enum class ColourDepth {
  Mono,     // no colours: attributes only
  Eight,    // curses colours 0 to 7
  Sixteen,  // curses colours 0 to 15
};

// The depth a terminal offers, from curses' has_colors() and COLORS.
ColourDepth DepthOf(bool hasColours, int colours);

// The curses colour of palette colour `dos` (0 to 15). The orders differ:
// the palette has blue at 1 and red at 4, curses red at 1 and blue at 4;
// palette 6 (brown) is curses 3 (dark yellow); 8 and up are the bright
// twins in both.
int CursesColourOf(int dos);

// What a cell with attribute `attr` (see ui::Attr) is drawn with.
struct CellStyle {
  int fore = -1;  // curses colours, -1 without colours
  int back = -1;
  bool bold = false;
  bool reverse = false;
  bool operator==(const CellStyle&) const = default;
};

// Sixteen: both colours as they are. Eight: a bright foreground becomes
// bold on its dark twin, a bright background folds to its dark twin.
// Mono: reverse video where the background is lighter than the
// foreground (forms, buttons and selections against the dark desktop and
// dark-on-light text), bold for a bright foreground.
CellStyle StyleOf(uint8_t attr, ColourDepth depth);

}  // namespace kolm::ui::term
