// The check, before anything is drawn, that the terminal can run the
// full-screen interface.
#pragma once

#include <string>

namespace kolm::ui {

// Empty when standard input and output are a terminal whose description
// (TERM) is known and can position the cursor; otherwise one line that
// says what is wrong, without a line end. TERM=dumb, an unknown TERM and a
// description without cursor addressing are refused.
std::string TerminalProblem();

// Checks the terminal; when it is refused, writes "<program>: <problem>"
// as one line to standard error and returns true (the caller then exits
// with status 2).
bool RefuseUnusableTerminal(const char* program);

}  // namespace kolm::ui
