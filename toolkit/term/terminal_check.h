// The check, before anything is drawn, that the terminal can run the
// full-screen interface.
#pragma once

#include <functional>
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

// Whether a description of the terminal type `name` is found here, where
// curses looks for TERM's (TERMINFO, ~/.terminfo, TERMINFO_DIRS, the
// system's folders).
bool DescribedHere(std::string_view name);

// The line for a TERM without a description here. The package that would
// hold it is the Debian package known for it (xterm-kitty, foot,
// alacritty, st-256color), else ncurses-term; `described` tells whether
// that package's descriptions are here (by descriptions only it holds).
// Where they are not, the line names the package to install; where they
// are, it says that the system has no description of TERM although the
// package is installed. Either way it names running with
// TERM=xterm-256color. TERM shows through ShownText.
std::string UnknownTerminalLine(
    std::string_view term, const std::function<bool(std::string_view)>& described = DescribedHere);

// Checks the terminal; when it is refused, writes "<program>: <problem>"
// as one line to standard error and returns true (the caller then exits
// with status 2).
bool RefuseUnusableTerminal(const char* program);

}  // namespace kolm::ui
