#include "toolkit/term/curses_terminal.h"

#include <curses.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <term.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "toolkit/term/restore.h"
#include "toolkit/term/terminal_check.h"

namespace kolm::ui {
namespace {

constexpr Cell kBlank{' ', Attr(7, 0)};

}  // namespace

CursesTerminal::CursesTerminal()
    : codeset_(term::EnvironmentCodeset()), glyphs_(codeset_), decoder_(glyphs_.utf8()) {
  const std::string problem = TerminalProblem();
  if (!problem.empty()) throw std::runtime_error(problem);
  // The signal handlers go in before curses: curses then leaves those
  // signals alone.
  term::ArmRestore();
  term::SetHeldErrorsCharset(glyphs_);
  std::fflush(stdout);
  screen_ = newterm(nullptr, stdout, stdin);
  if (screen_ == nullptr) {
    term::DisarmRestore();
    throw std::runtime_error("the terminal cannot be set up for full-screen use");
  }
  set_term(screen_);
  cbreak();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  // No keypad() and no meta(): the key decoder reads the bytes itself, the
  // keypad's mode is switched from the mode list below, and the meta mode
  // is never touched (see modes.h).
  // Input is read here, not by curses: its check for pending input must
  // not hold back output.
  typeahead(-1);
  scrollok(stdscr, FALSE);
  leaveok(stdscr, TRUE);
  curs_set(0);
  if (has_colors()) {
    start_color();
    // Every cell names its own colours; the terminal's defaults stand for
    // "no colour", which spares the colour reset after each update.
    use_default_colors();
  }
  depth_ = term::DepthOf(has_colors(), COLORS);
  // What the locale's set lacks comes from the terminal's line graphics,
  // which its description (loaded only now) tells.
  glyphs_ = term::GlyphTable(codeset_, term::LineGraphics(term::CapabilityOf));

  clearText_ = term::CapabilityOf("clear");
  if (clearText_.empty()) clearText_ = "\x1b[H\x1b[2J";
  // Without rmcup, leaving clears the screen as the text screen does.
  modes_.emplace([this](const char* name) {
    return std::strcmp(name, "clear") == 0 ? clearText_ : term::CapabilityOf(name);
  });
  term::SetSequences(modes_->AllOff(), modes_->AllOn());
  term::SaveProgramModes();
  term::MarkFullScreen(true);
  width_ = COLS;
  height_ = LINES;
  SyncSize();
  wnoutrefresh(stdscr);
  doupdate();
  WriteRaw(modes_->OwnOn());
}

CursesTerminal::~CursesTerminal() {
  // After RestoreTerminal the terminal is back already; curses' own
  // leaving would only write its sequences a second time.
  if (term::FullScreenMarked()) LeaveFullScreen();
  delscreen(screen_);
  term::DisarmRestore();
}

void CursesTerminal::WriteRaw(const std::string& bytes) {
  std::fflush(stdout);
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = write(STDOUT_FILENO, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // the terminal is gone; the input side reports it
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
}

void CursesTerminal::SyncSize() {
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    width_ = ws.ws_col;
    height_ = ws.ws_row;
  }
  if (!term::FullScreenMarked()) {
    sizeChanged_ = true;  // curses follows when full-screen mode is entered again
    return;
  }
  sizeChanged_ = false;
  if (width_ != COLS || height_ != LINES) {
    resizeterm(height_, width_);
    clearok(curscr, TRUE);
    force_ = true;
  }
}

void CursesTerminal::EnterFullScreen() {
  if (isendwin()) {
    // The refresh after endwin() puts curses' modes and screen back.
    term::MarkFullScreen(true);
  } else {
    // RestoreTerminal left full-screen mode behind curses' back, and curses
    // still believes it is in: the modes come back as after a stop.
    term::ReenterFullScreen();
    LearnCursorHidden();
  }
  clearok(curscr, TRUE);
  force_ = true;
  SyncSize();
}

void CursesTerminal::LearnCursorHidden() {
  // curses would skip hiding a cursor it believes hidden already, so it is
  // told only where it believes the cursor shown; the terminal has it
  // hidden either way, and nothing flashes.
  if (cursorVisible_) curs_set(0);
  cursorVisible_ = false;
}

void CursesTerminal::LeaveFullScreen() {
  WriteRaw(modes_->OwnOff());
  endwin();
  std::fflush(stdout);
  term::MarkFullScreen(false);
  term::DrainInput();
}

void CursesTerminal::WriteCell(int x, int y, Cell cell) {
  const term::CellStyle style = term::StyleOf(cell.attr, depth_);
  const term::CellGlyph& glyph = glyphs_.Cell(cell.ch);
  attr_t attrs = A_NORMAL;
  if (style.bold) attrs |= A_BOLD;
  if (style.reverse != glyph.reverse) attrs |= A_REVERSE;
  if (glyph.alternate) attrs |= A_ALTCHARSET;
  int pair = 0;
  if (style.fore >= 0) {
    pair = alloc_pair(style.fore, style.back);
    if (pair < 0) pair = 0;
  }
  const wchar_t text[2] = {glyph.ch, L'\0'};
  cchar_t out;
  setcchar(&out, text, attrs, static_cast<short>(pair), &pair);
  mvwadd_wchnstr(stdscr, y, x, &out, 1);
}

void CursesTerminal::Present(const CellGrid& grid, const Cursor& cursor) {
  const bool entering = !term::FullScreenMarked();
  if (entering) EnterFullScreen();
  if (sizeChanged_) SyncSize();
  if (shown_.width() != width_ || shown_.height() != height_) {
    shown_.Resize(width_, height_);
    force_ = true;
  }
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      const Cell cell = grid.Contains(x, y) ? grid.at(x, y) : kBlank;
      Cell& shown = shown_.at(x, y);
      if (force_ || shown != cell) {
        WriteCell(x, y, cell);
        shown = cell;
      }
    }
  }
  force_ = false;
  const bool showCursor =
      cursor.visible && cursor.x >= 0 && cursor.y >= 0 && cursor.x < width_ && cursor.y < height_;
  if (showCursor) {
    leaveok(stdscr, FALSE);
    wmove(stdscr, cursor.y, cursor.x);
  } else {
    leaveok(stdscr, TRUE);
  }
  if (showCursor != cursorVisible_) {
    curs_set(showCursor ? 1 : 0);
    cursorVisible_ = showCursor;
  }
  wnoutrefresh(stdscr);
  doupdate();
  if (entering) WriteRaw(modes_->OwnOn());
}

void CursesTerminal::PollSize() {
  Wakened();
}

void CursesTerminal::Wakened() {
  char bytes[64];
  bool woken = false;
  bool resumed = false;
  for (;;) {
    const ssize_t n = read(term::WakeFd(), bytes, sizeof bytes);
    if (n > 0) {
      woken = true;
      resumed = resumed || std::memchr(bytes, 'C', static_cast<std::size_t>(n)) != nullptr;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  if (!woken) return;  // no signal came since the last look
  const int oldWidth = width_, oldHeight = height_;
  SyncSize();
  if (resumed && term::FullScreenMarked()) {
    // The terminal showed the shell while the program was stopped: repaint
    // all.
    clearok(curscr, TRUE);
    force_ = true;
    LearnCursorHidden();
  }
  if (resumed || width_ != oldWidth || height_ != oldHeight) {
    InputEvent event;
    event.kind = InputEvent::Kind::Resize;
    events_.push_back(event);
  }
}

void CursesTerminal::ReadInput() {
  char bytes[4096];
  const ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
  if (n > 0) {
    for (const InputEvent& e : decoder_.Feed(std::string_view(bytes, static_cast<std::size_t>(n))))
      events_.push_back(e);
    return;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  // End of input, or the terminal hung up.
  for (const InputEvent& e : decoder_.Expire()) events_.push_back(e);
  InputEvent closed;
  closed.kind = InputEvent::Kind::Closed;
  events_.push_back(closed);
  closed_ = true;
}

InputEvent CursesTerminal::NextEvent() {
  // On the text screen the terminal is in its normal modes; keys are read
  // one by one and unechoed while waiting here.
  const bool textScreen = !term::FullScreenMarked();
  if (textScreen && events_.empty() && !closed_) term::UseProgramModes(true);
  while (events_.empty()) {
    if (closed_) {
      InputEvent closed;
      closed.kind = InputEvent::Kind::Closed;
      if (textScreen) term::UseProgramModes(false);
      return closed;
    }
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {term::WakeFd(), POLLIN, 0}};
    const int timeout = decoder_.WaitingForMore() ? kEscapeWaitMs : -1;
    const int ready = poll(fds, 2, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      // Waiting itself fails: there is no input to be had any more.
      InputEvent closed;
      closed.kind = InputEvent::Kind::Closed;
      events_.push_back(closed);
      closed_ = true;
      break;
    }
    if (ready == 0) {
      for (const InputEvent& e : decoder_.Expire()) events_.push_back(e);
      continue;
    }
    if (fds[1].revents & POLLIN) Wakened();
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) ReadInput();
  }
  if (textScreen) term::UseProgramModes(false);
  const InputEvent event = events_.front();
  events_.pop_front();
  return event;
}

void CursesTerminal::Bell() {
  if (term::FullScreenMarked()) {
    beep();
  } else {
    WriteRaw("\a");
  }
}

void CursesTerminal::ClearText() {
  if (term::FullScreenMarked()) LeaveFullScreen();
  WriteRaw(clearText_);
  term::ReplayHeldErrors();
}

void CursesTerminal::WriteText(std::string_view cp437) {
  if (term::FullScreenMarked()) LeaveFullScreen();
  term::ReplayHeldErrors();
  WriteRaw(glyphs_.TextBytes(cp437));
}

void CursesTerminal::WriteGlyphs(std::string_view cp437) {
  if (term::FullScreenMarked()) LeaveFullScreen();
  term::ReplayHeldErrors();
  WriteRaw(glyphs_.GlyphBytes(cp437));
}

int CursesTerminal::PassthroughFd() {
  if (term::FullScreenMarked()) LeaveFullScreen();
  term::ReplayHeldErrors();
  std::fflush(stdout);
  return STDOUT_FILENO;
}

}  // namespace kolm::ui
