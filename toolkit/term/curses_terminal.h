// The real terminal: ncursesw for output, raw reads of standard input for
// keys and mouse clicks.
//
// A program uses it like this:
//
//   if (ui::RefuseUnusableTerminal("kolminst")) return 2;  // nothing drawn yet
//   ui::TerminalGuard guard;     // restores when an exception leaves main
//   ui::CursesTerminal terminal;  // full-screen from here on
//
// Signals, exit() and std::terminate restore the terminal by themselves
// (restore.h). Present writes only the cells that changed since the last
// one. On the text screen (ClearText, WriteText, PassthroughFd) the
// terminal is back in its normal modes on its normal screen, and what was
// written there stays after the program ends; the next Present returns to
// full-screen mode.
#pragma once

#include <deque>
#include <optional>
#include <string>

#include "toolkit/term/colour_map.h"
#include "toolkit/term/glyph_table.h"
#include "toolkit/term/key_decoder.h"
#include "toolkit/term/modes.h"
#include "toolkit/terminal.h"

// curses' SCREEN, kept out of this header so that curses' macros stay out
// of every file that includes it.
struct screen;

namespace kolm::ui {

class CursesTerminal final : public Terminal {
 public:
  // Takes over the terminal on standard input and output and enters
  // full-screen mode. Sets LC_CTYPE from the environment to learn the
  // terminal's character set (UTF-8 or another one, see glyph_table.h).
  // Arms the restoring (see restore.h). Throws
  // std::runtime_error when the terminal cannot be used (check with
  // RefuseUnusableTerminal first).
  CursesTerminal();
  ~CursesTerminal() override;
  CursesTerminal(const CursesTerminal&) = delete;
  CursesTerminal& operator=(const CursesTerminal&) = delete;

  int Width() const override { return width_; }
  int Height() const override { return height_; }
  void PollSize() override;
  void Present(const CellGrid& grid, const Cursor& cursor) override;
  InputEvent NextEvent() override;
  void Bell() override;
  void ClearText() override;
  void WriteText(std::string_view cp437) override;
  void WriteGlyphs(std::string_view cp437) override;
  int PassthroughFd() override;

  // What the terminal was found to offer.
  bool utf8() const { return glyphs_.utf8(); }
  term::ColourDepth depth() const { return depth_; }
  bool sgrMouse() const { return modes_->sgrMouse(); }

 private:
  void EnterFullScreen();
  void LeaveFullScreen();
  // Takes the size from the terminal and resizes curses' screen to it.
  void SyncSize();
  void WriteCell(int x, int y, Cell cell);
  void WriteRaw(const std::string& bytes);
  void ReadInput();
  // Takes in what the signal handlers reported (a resize, a return from a
  // stop) without waiting.
  void Wakened();
  // Full-screen mode was entered behind curses' back (after a stop, after
  // RestoreTerminal), which hid the cursor: curses and the next Present,
  // which shows it again where it belongs, learn it.
  void LearnCursorHidden();

  screen* screen_ = nullptr;
  std::string codeset_;
  term::GlyphTable glyphs_;
  KeyDecoder decoder_;
  term::ColourDepth depth_ = term::ColourDepth::Mono;
  std::optional<term::ModeList> modes_;
  std::string clearText_;

  int width_ = 0;
  int height_ = 0;
  bool sizeChanged_ = false;
  // What the terminal shows, to write only the cells that change; invalid
  // (force_) after a resize or a return from the text screen.
  CellGrid shown_;
  bool force_ = true;
  bool cursorVisible_ = false;

  std::deque<InputEvent> events_;
  bool closed_ = false;
};

}  // namespace kolm::ui
