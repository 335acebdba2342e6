// The check, before anything is drawn, that the terminal can run the
// full-screen interface.
#pragma once

#include <string>
#include <string_view>

namespace kolm::ui {

// Empty when standard input and output are a terminal whose description
// (TERM) is known and can position the cursor, of a size that can be
// drawn (TerminalSizeProblem); otherwise one line that says what is wrong,
// without a line end. TERM=dumb, an unknown TERM and a description without
// cursor addressing are refused.
std::string TerminalProblem();

// What decides the size of the screen.
struct TerminalSizes {
  const char* linesSetting = nullptr;    // LINES, or nullptr where unset
  const char* columnsSetting = nullptr;  // COLUMNS
  int reportedLines = 0;                 // what the terminal reports (TIOCGWINSZ), 0 for nothing
  int reportedColumns = 0;
  int describedLines = 0;  // the description's lines and cols, 0 or less for none
  int describedColumns = 0;
};

// Empty when the screen can be drawn at its size, else the line that says
// why not. The size is the one curses starts with (LINES and COLUMNS where
// they hold a number above 0, else what the terminal reports, else the
// description's, else 80 x 24) and the one the terminal reports, which the
// screen follows once it runs: each side at most 32767 (curses keeps it in
// 16 bits), and at most 4,194,304 cells.
std::string TerminalSizeProblem(const TerminalSizes& sizes);

// The line for a TERM without a description here: it names the way out,
// the Debian package that holds the description where one is known
// (xterm-kitty, foot, alacritty, st-256color), else ncurses-term, or
// running with TERM=xterm-256color. TERM shows through ShownText.
std::string UnknownTerminalLine(std::string_view term);

// Checks the terminal; when it is refused, writes "<program>: <problem>"
// as one line to standard error and returns true (the caller then exits
// with status 2).
bool RefuseUnusableTerminal(const char* program);

}  // namespace kolm::ui
