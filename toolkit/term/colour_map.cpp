#include "toolkit/term/colour_map.h"

#include "toolkit/terminal.h"

namespace kolm::ui::term {
namespace {

// Palette order (blue bit 0, green bit 1, red bit 2) to curses order (red
// bit 0, green bit 1, blue bit 2).
constexpr int kDarkToCurses[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Perceived lightness of each palette colour (ITU-R BT.601 weights of the
// text-mode RGB values, times 1000).
int Lightness(int dos) {
  static constexpr int kRgb[16][3] = {
      {0, 0, 0},     {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
      {170, 0, 0},   {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
      {85, 85, 85},  {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
      {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255},
  };
  const int* rgb = kRgb[dos & 15];
  return 299 * rgb[0] + 587 * rgb[1] + 114 * rgb[2];
}

}  // namespace

ColourDepth DepthOf(bool hasColours, int colours) {
  if (!hasColours || colours < 8) return ColourDepth::Mono;
  return colours >= 16 ? ColourDepth::Sixteen : ColourDepth::Eight;
}

int CursesColourOf(int dos) {
  return kDarkToCurses[dos & 7] + (dos & 8);
}

CellStyle StyleOf(uint8_t attr, ColourDepth depth) {
  const int fore = ForeOf(attr);
  const int back = BackOf(attr);
  CellStyle style;
  switch (depth) {
    case ColourDepth::Sixteen:
      style.fore = CursesColourOf(fore);
      style.back = CursesColourOf(back);
      break;
    case ColourDepth::Eight:
      style.fore = CursesColourOf(fore & 7);
      style.back = CursesColourOf(back & 7);
      style.bold = fore >= 8;
      break;
    case ColourDepth::Mono:
      style.reverse = Lightness(back) > Lightness(fore);
      style.bold = fore >= 8;
      break;
  }
  return style;
}

}  // namespace kolm::ui::term
