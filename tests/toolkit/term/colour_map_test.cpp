#include "toolkit/term/colour_map.h"

#include <gtest/gtest.h>

#include "toolkit/terminal.h"

namespace kolm::ui::term {
namespace {

// curses colours: 0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta,
// 6 cyan, 7 white; 8 to 15 the bright ones in the same order.
TEST(ColourMap, PaletteToCursesOrder) {
  const int expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (int dos = 0; dos < 16; ++dos) EXPECT_EQ(CursesColourOf(dos), expected[dos]) << dos;
}

TEST(ColourMap, DepthOfTheTerminal) {
  EXPECT_EQ(DepthOf(false, 256), ColourDepth::Mono);
  EXPECT_EQ(DepthOf(true, 2), ColourDepth::Mono);
  EXPECT_EQ(DepthOf(true, 8), ColourDepth::Eight);
  EXPECT_EQ(DepthOf(true, 15), ColourDepth::Eight);
  EXPECT_EQ(DepthOf(true, 16), ColourDepth::Sixteen);
  EXPECT_EQ(DepthOf(true, 256), ColourDepth::Sixteen);
}

struct StyleCase {
  int fore, back;
  ColourDepth depth;
  CellStyle style;
};

class ColourStyles : public ::testing::TestWithParam<StyleCase> {};

TEST_P(ColourStyles, Maps) {
  const StyleCase& c = GetParam();
  const CellStyle got = StyleOf(Attr(c.fore, c.back), c.depth);
  EXPECT_EQ(got.fore, c.style.fore);
  EXPECT_EQ(got.back, c.style.back);
  EXPECT_EQ(got.bold, c.style.bold);
  EXPECT_EQ(got.reverse, c.style.reverse);
}

constexpr auto k16 = ColourDepth::Sixteen;
constexpr auto k8 = ColourDepth::Eight;
constexpr auto kMono = ColourDepth::Mono;

INSTANTIATE_TEST_SUITE_P(
    Attributes, ColourStyles,
    ::testing::Values(
        // 16 colours: as they are, in curses order
        StyleCase{7, 1, k16, {7, 4, false, false}},    // desktop: light grey on blue
        StyleCase{15, 4, k16, {15, 1, false, false}},  // title bar: white on red
        StyleCase{0, 7, k16, {0, 7, false, false}},    // form
        StyleCase{14, 6, k16, {11, 3, false, false}},  // yellow on brown
        StyleCase{9, 12, k16, {12, 9, false, false}},  // light blue on light red
        // 8 colours: bright foreground bold on its dark twin, bright
        // background folded
        StyleCase{15, 4, k8, {7, 1, true, false}}, StyleCase{7, 1, k8, {7, 4, false, false}},
        StyleCase{0, 9, k8, {0, 4, false, false}}, StyleCase{14, 6, k8, {3, 3, true, false}},
        StyleCase{8, 15, k8, {0, 7, true, false}},
        // no colours: reverse where the background is the lighter one
        StyleCase{0, 7, kMono, {-1, -1, false, true}},   // form, button
        StyleCase{1, 7, kMono, {-1, -1, false, true}},   // blue text on a form
        StyleCase{7, 0, kMono, {-1, -1, false, false}},  // selection inside a form
        StyleCase{7, 1, kMono, {-1, -1, false, false}},  // desktop
        StyleCase{15, 4, kMono, {-1, -1, true, false}},  // title bar
        StyleCase{15, 7, kMono, {-1, -1, true, false}},  // white on grey: the white is lighter
        StyleCase{0, 15, kMono, {-1, -1, false, true}}));

}  // namespace
}  // namespace kolm::ui::term
