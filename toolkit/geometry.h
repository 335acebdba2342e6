// Rectangles of screen cells.
#pragma once

#include <algorithm>

namespace kolm::ui {

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  bool Empty() const { return width <= 0 || height <= 0; }
  int Right() const { return x + width; }    // one past the last column
  int Bottom() const { return y + height; }  // one past the last row
  bool Contains(int cx, int cy) const {
    return cx >= x && cy >= y && cx < Right() && cy < Bottom();
  }
  Rect Intersect(const Rect& o) const {
    const int left = std::max(x, o.x);
    const int top = std::max(y, o.y);
    const int right = std::min(Right(), o.Right());
    const int bottom = std::min(Bottom(), o.Bottom());
    return {left, top, std::max(0, right - left), std::max(0, bottom - top)};
  }
  // The rectangle without a border of `n` cells on every side.
  Rect Inset(int n) const {
    return {x + n, y + n, std::max(0, width - 2 * n), std::max(0, height - 2 * n)};
  }
  bool operator==(const Rect&) const = default;
};

}  // namespace kolm::ui
