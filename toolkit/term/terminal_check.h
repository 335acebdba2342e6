// The check, before anything is drawn, that the terminal can run the
// full-screen interface.
#pragma once

#include <string>
#include <string_view>

namespace kolm::ui {

// Empty when standard input and output are a terminal whose description
// (TERM) is known and can position the cursor; otherwise one line that
// says what is wrong, without a line end. TERM=dumb, an unknown TERM and a
// description without cursor addressing are refused.
std::string TerminalProblem();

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
