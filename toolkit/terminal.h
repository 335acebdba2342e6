// The screen the forms toolkit draws on, and the back-end that shows it.
//
// The toolkit draws into a CellGrid (a CP437 byte and a colour attribute per
// cell). A Terminal presents the grid and delivers input events. There are
// two back-ends: the real terminal and a scripted one for tests; nothing
// above this interface knows which one runs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kolm::ui {

// Colour attribute of a cell: foreground in the low nibble, background in
// the high nibble, both indices of the 16-colour text-mode palette
// (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 light grey,
// 8 dark grey, 9 light blue, ..., 14 yellow, 15 bright white).
constexpr uint8_t Attr(int fore, int back) {
  return static_cast<uint8_t>((fore & 15) | ((back & 15) << 4));
}
constexpr int ForeOf(uint8_t attr) {
  return attr & 15;
}
constexpr int BackOf(uint8_t attr) {
  return attr >> 4;
}

struct Cell {
  uint8_t ch = ' ';  // CP437 code; 0 shows as a blank
  uint8_t attr = Attr(7, 0);
  bool operator==(const Cell&) const = default;
};

class CellGrid {
 public:
  CellGrid() = default;
  CellGrid(int width, int height) { Resize(width, height); }

  int width() const { return width_; }
  int height() const { return height_; }
  void Resize(int width, int height) {
    width_ = width < 0 ? 0 : width;
    height_ = height < 0 ? 0 : height;
    cells_.assign(static_cast<std::size_t>(width_) * height_, Cell{});
  }
  bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
  Cell& at(int x, int y) { return cells_[static_cast<std::size_t>(y) * width_ + x]; }
  const Cell& at(int x, int y) const { return cells_[static_cast<std::size_t>(y) * width_ + x]; }
  // Writes a cell if it lies on the grid; cells off the grid are dropped.
  void Put(int x, int y, Cell cell) {
    if (Contains(x, y)) at(x, y) = cell;
  }
  void Fill(Cell cell) { cells_.assign(cells_.size(), cell); }
  bool operator==(const CellGrid&) const = default;

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<Cell> cells_;
};

struct Cursor {
  bool visible = false;
  int x = 0;
  int y = 0;
  bool operator==(const Cursor&) const = default;
};

enum class Key {
  None,
  Char,  // a typed character: see InputEvent::ch / unicode
  Enter,
  Tab,
  BackTab,
  Escape,
  Backspace,
  Delete,
  Insert,
  Left,
  Right,
  Up,
  Down,
  Home,
  End,
  PageUp,
  PageDown,
};

struct InputEvent {
  enum class Kind {
    Key,     // a key press: key, ch, unicode, alt
    Click,   // a left mouse click at column x, row y
    Resize,  // the terminal changed its size
    Closed,  // input has ended (end of file, hang-up): no further events
  };
  Kind kind = Kind::Key;
  Key key = Key::None;
  char32_t unicode = 0;  // the character typed, for Key::Char
  bool alt = false;      // Alt held (or Esc pressed just before the key)
  int x = 0;
  int y = 0;

  static InputEvent Press(Key key, bool alt = false) {
    InputEvent e;
    e.key = key;
    e.alt = alt;
    return e;
  }
  static InputEvent Typed(char32_t c, bool alt = false) {
    InputEvent e;
    e.key = Key::Char;
    e.unicode = c;
    e.alt = alt;
    return e;
  }
  static InputEvent ClickAt(int x, int y) {
    InputEvent e;
    e.kind = Kind::Click;
    e.x = x;
    e.y = y;
    return e;
  }
  bool operator==(const InputEvent&) const = default;
};

class Terminal {
 public:
  virtual ~Terminal() = default;

  // The terminal's size in cells.
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  // Takes in a change of size the terminal has signalled since it was last
  // asked, without waiting for input: a resize while no event loop runs
  // (the copy) shows at the next repaint. Width and Height give the new
  // size afterwards.
  virtual void PollSize() {}

  // Shows the grid (full-screen mode; entered again if the plain text screen
  // was in use). The grid has the terminal's size at the time it was drawn.
  virtual void Present(const CellGrid& grid, const Cursor& cursor) = 0;
  // Whether Present shows the grid at all. The toolkit draws no grid for a
  // back-end that would show none of it.
  virtual bool ShowsGrid() const { return true; }

  // Waits for the next input event.
  virtual InputEvent NextEvent() = 0;

  virtual void Bell() = 0;

  // The screen-wide mouse pointer shape (0 default, 11 busy, ...): a hint
  // the back-end may show.
  virtual void SetMousePointer(int shape) { (void)shape; }

  // --- The plain text screen behind the forms ---

  // Leaves full-screen mode (if in it) and clears the normal screen; the
  // output position goes to the top-left corner.
  virtual void ClearText() = 0;
  // Writes CP437 text at the output position; "\r\n" or "\n" ends a line,
  // the screen scrolls at its bottom. Leaves full-screen mode first.
  virtual void WriteText(std::string_view cp437) = 0;
  // Writes CP437 text as WriteText does, but every byte shows as its
  // screen glyph (code 0 as a blank): none ends a line or is obeyed as a
  // control. For text from outside within a line of the program's own,
  // such as the name of an archive's entry.
  virtual void WriteGlyphs(std::string_view cp437) = 0;
  // A descriptor to which a child process may write its output directly,
  // or -1 when output must be captured and passed through WriteText.
  virtual int PassthroughFd() { return -1; }
};

}  // namespace kolm::ui
