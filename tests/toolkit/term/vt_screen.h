// A small model of a VT100-like screen that turns the bytes a program wrote
// back into the characters it shows, for golden screens read from a pty.
// It knows what curses writes to the terminals the tests name (xterm, the
// Linux console, the VT100): cursor positioning, erasing, repeating, the
// scrolling region, and the character sets: ESC ( and ESC ) designate G0
// and G1 ('0' the line-drawing set, anything else the normal one), SO and
// SI shift between them. A character shown from the line-drawing set is
// mapped back through the terminal's acsc to its VT100 letter and then to
// the glyph that letter stands for. Attributes and modes are passed over.
// Header-only.
//
//   VtScreen screen(80, 25, acsc, VtScreen::Bytes::Latin1);
//   screen.Feed(output);
//   screen.Dump();  // the rows, then where the line-drawing set was used
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"

namespace kolm::test {

// The glyph of the VT100 line-drawing set's character `letter` (and of the
// few letters curses adds to it), '?' for a letter it does not define.
inline char32_t LineDrawingGlyphOf(char letter) {
  struct Entry {
    char letter;
    char32_t glyph;
  };
  static constexpr Entry kEntries[] = {
      {'`', U'◆'}, {'a', U'▒'}, {'f', U'°'}, {'g', U'±'}, {'h', U'░'}, {'j', U'┘'}, {'k', U'┐'},
      {'l', U'┌'}, {'m', U'└'}, {'n', U'┼'}, {'o', U'⎺'}, {'p', U'⎻'}, {'q', U'─'}, {'r', U'⎼'},
      {'s', U'⎽'}, {'t', U'├'}, {'u', U'┤'}, {'v', U'┴'}, {'w', U'┬'}, {'x', U'│'}, {'y', U'≤'},
      {'z', U'≥'}, {'{', U'π'}, {'|', U'≠'}, {'}', U'£'}, {'~', U'·'}, {',', U'←'}, {'+', U'→'},
      {'-', U'↑'}, {'.', U'↓'}, {'0', U'█'},
  };
  for (const Entry& e : kEntries)
    if (e.letter == letter) return e.glyph;
  return U'?';
}

class VtScreen {
 public:
  // How the bytes of the normal set are read: ASCII only (a byte beyond it
  // shows as U+FFFD) or ISO-8859-1.
  enum class Bytes { Ascii, Latin1 };

  VtScreen(int width, int height, std::string_view acsc, Bytes bytes)
      : width_(width),
        height_(height),
        bytes_(bytes),
        cells_(static_cast<std::size_t>(width) * height),
        bottom_(height - 1) {
    for (std::size_t i = 0; i + 1 < acsc.size(); i += 2)
      letters_[static_cast<unsigned char>(acsc[i + 1])] = acsc[i];
  }

  void Feed(std::string_view out) {
    for (std::size_t i = 0; i < out.size(); ++i) {
      const auto b = static_cast<unsigned char>(out[i]);
      if (b == 0x1B && i + 1 < out.size()) {
        i = Escape(out, i);
      } else if (b == '\r') {
        x_ = 0;
      } else if (b == '\n') {
        LineFeed();
      } else if (b == '\b') {
        x_ = std::max(0, x_ - 1);
      } else if (b == '\t') {
        x_ = std::min(width_ - 1, (x_ / 8 + 1) * 8);
      } else if (b == 0x0E || b == 0x0F) {
        shifted_ = b == 0x0E;
        CountSwitch();
      } else if (b >= 0x20 && b != 0x7F) {
        Print(b);
      }
    }
  }

  // How often the output switched the shown set to the line-drawing one,
  // how many cells it drew from it, and whether it is still the shown set.
  int switches() const { return switches_; }
  bool LineDrawing() const { return shifted_ ? g1Drawing_ : g0Drawing_; }
  int AlternateCells() const {
    int n = 0;
    for (const Cell& c : cells_) n += c.alternate ? 1 : 0;
    return n;
  }

  // The rows as UTF-8 text, then, after a line "== alternate set ==", the
  // same rows with '*' where the cell came from the line-drawing set and
  // '.' elsewhere.
  std::string Dump() const {
    std::string out;
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) AppendUtf8(out, At(x, y).ch);
      out += '\n';
    }
    out += "== alternate set ==\n";
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) out += At(x, y).alternate ? '*' : '.';
      out += '\n';
    }
    return out;
  }

 private:
  struct Cell {
    char32_t ch = U' ';
    bool alternate = false;
  };

  Cell& At(int x, int y) { return cells_[static_cast<std::size_t>(y) * width_ + x]; }
  const Cell& At(int x, int y) const { return cells_[static_cast<std::size_t>(y) * width_ + x]; }

  void Print(unsigned char b) {
    Cell cell;
    // The set's own characters are 0x5F to 0x7E; the terminal's acsc may
    // name others (the Linux console's block at '0').
    if (LineDrawing() && (letters_[b] != 0 || (b >= 0x5F && b <= 0x7E))) {
      cell.ch = LineDrawingGlyphOf(letters_[b] != 0 ? letters_[b] : static_cast<char>(b));
      cell.alternate = true;
    } else if (b < 0x80 || bytes_ == Bytes::Latin1) {
      cell.ch = b;
    } else {
      cell.ch = U'\uFFFD';
    }
    if (x_ >= width_) {  // the wrap pending at the right margin
      x_ = 0;
      LineFeed();
    }
    At(x_, y_) = cell;
    last_ = cell;
    ++x_;
  }

  void LineFeed() {
    if (y_ == bottom_) {
      Scroll(top_, bottom_, 1);
    } else if (y_ < height_ - 1) {
      ++y_;
    }
  }

  // Moves rows first..last up by n (down for a negative n), blank rows
  // coming in.
  void Scroll(int first, int last, int n) {
    for (int k = 0; k < std::abs(n); ++k) {
      if (n > 0) {
        for (int y = first; y < last; ++y)
          for (int x = 0; x < width_; ++x) At(x, y) = At(x, y + 1);
        Clear(0, last, width_ - 1, last);
      } else {
        for (int y = last; y > first; --y)
          for (int x = 0; x < width_; ++x) At(x, y) = At(x, y - 1);
        Clear(0, first, width_ - 1, first);
      }
    }
  }

  // Blanks from (x0, y0) to (x1, y1), row by row.
  void Clear(int x0, int y0, int x1, int y1) {
    for (int y = y0; y <= y1; ++y)
      for (int x = (y == y0 ? x0 : 0); x <= (y == y1 ? x1 : width_ - 1); ++x) At(x, y) = Cell{};
  }

  // Handles the sequence that starts with the ESC at `at`; returns the
  // offset of its last byte.
  std::size_t Escape(std::string_view out, std::size_t at) {
    const char kind = out[at + 1];
    if ((kind == '(' || kind == ')') && at + 2 < out.size()) {
      const bool drawing = out[at + 2] == '0';
      if (kind == '(') {
        g0Drawing_ = drawing;
      } else {
        g1Drawing_ = drawing;
      }
      CountSwitch();
      return at + 2;
    }
    if (kind == 'M') {  // reverse index
      if (y_ == top_) {
        Scroll(top_, bottom_, -1);
      } else if (y_ > 0) {
        --y_;
      }
      return at + 1;
    }
    if (kind == 'D') {
      LineFeed();
      return at + 1;
    }
    if (kind == '7') {
      savedX_ = x_;
      savedY_ = y_;
      return at + 1;
    }
    if (kind == '8') {
      x_ = savedX_;
      y_ = savedY_;
      return at + 1;
    }
    if (kind != '[') return at + 1;  // ESC = and ESC >, and what is not used here
    std::size_t end = at + 2;
    while (end < out.size() && static_cast<unsigned char>(out[end]) >= 0x20 &&
           static_cast<unsigned char>(out[end]) < 0x40)
      ++end;
    if (end >= out.size()) return out.size() - 1;
    Csi(out.substr(at + 2, end - at - 2), out[end]);
    return end;
  }

  void CountSwitch() {
    const bool now = LineDrawing();
    if (now && !wasDrawing_) ++switches_;
    wasDrawing_ = now;
  }

  void Csi(std::string_view params, char final) {
    if (!params.empty() && (params[0] == '?' || params[0] == '>')) return;  // modes
    std::vector<int> p;
    int value = -1;
    for (const char c : params) {
      if (c >= '0' && c <= '9') {
        value = (value < 0 ? 0 : value * 10) + (c - '0');
      } else if (c == ';') {
        p.push_back(value);
        value = -1;
      }
    }
    p.push_back(value);
    auto arg = [&](std::size_t i, int fallback) {
      return i < p.size() && p[i] > 0 ? p[i] : fallback;
    };
    auto clampX = [&](int x) { return std::clamp(x, 0, width_ - 1); };
    auto clampY = [&](int y) { return std::clamp(y, 0, height_ - 1); };
    switch (final) {
      case 'H':
      case 'f':
        y_ = clampY(arg(0, 1) - 1);
        x_ = clampX(arg(1, 1) - 1);
        break;
      case 'A':
        y_ = clampY(y_ - arg(0, 1));
        break;
      case 'B':
        y_ = clampY(y_ + arg(0, 1));
        break;
      case 'C':
        x_ = clampX(x_ + arg(0, 1));
        break;
      case 'D':
        x_ = clampX(std::min(x_, width_ - 1) - arg(0, 1));
        break;
      case 'G':
        x_ = clampX(arg(0, 1) - 1);
        break;
      case 'd':
        y_ = clampY(arg(0, 1) - 1);
        break;
      case 'J': {
        const int mode = p[0] < 0 ? 0 : p[0];
        if (mode == 0) Clear(std::min(x_, width_ - 1), y_, width_ - 1, height_ - 1);
        if (mode == 1) Clear(0, 0, std::min(x_, width_ - 1), y_);
        if (mode == 2) Clear(0, 0, width_ - 1, height_ - 1);
        break;
      }
      case 'K': {
        const int mode = p[0] < 0 ? 0 : p[0];
        const int x = std::min(x_, width_ - 1);
        if (mode == 0) Clear(x, y_, width_ - 1, y_);
        if (mode == 1) Clear(0, y_, x, y_);
        if (mode == 2) Clear(0, y_, width_ - 1, y_);
        break;
      }
      case 'X': {
        const int x = std::min(x_, width_ - 1);
        Clear(x, y_, std::min(width_ - 1, x + arg(0, 1) - 1), y_);
        break;
      }
      case 'b':  // the last character again
        for (int k = 0; k < arg(0, 1); ++k) {
          if (x_ >= width_) {
            x_ = 0;
            LineFeed();
          }
          At(x_, y_) = last_;
          ++x_;
        }
        break;
      case '@': {
        const int n = arg(0, 1);
        for (int x = width_ - 1; x >= x_ + n; --x) At(x, y_) = At(x - n, y_);
        Clear(x_, y_, std::min(width_ - 1, x_ + n - 1), y_);
        break;
      }
      case 'P': {
        const int n = arg(0, 1);
        for (int x = x_; x < width_; ++x) At(x, y_) = x + n < width_ ? At(x + n, y_) : Cell{};
        break;
      }
      case 'L':
        if (y_ >= top_ && y_ <= bottom_) Scroll(y_, bottom_, -arg(0, 1));
        break;
      case 'M':
        if (y_ >= top_ && y_ <= bottom_) Scroll(y_, bottom_, arg(0, 1));
        break;
      case 'r':
        top_ = clampY(arg(0, 1) - 1);
        bottom_ = clampY(arg(1, height_) - 1);
        x_ = 0;
        y_ = 0;
        break;
      default:
        break;  // attributes (m) and the rest
    }
  }

  int width_;
  int height_;
  Bytes bytes_;
  std::vector<Cell> cells_;
  std::array<char, 256> letters_{};
  int x_ = 0;
  int y_ = 0;
  int savedX_ = 0;
  int savedY_ = 0;
  int top_ = 0;
  int bottom_;
  bool g0Drawing_ = false;
  bool g1Drawing_ = false;
  bool shifted_ = false;
  bool wasDrawing_ = false;
  int switches_ = 0;
  Cell last_;
};

}  // namespace kolm::test
