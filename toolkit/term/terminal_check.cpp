#include "toolkit/term/terminal_check.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/shown_text.h"

namespace kolm::ui {
namespace {

// Debian packages that hold the descriptions of terminals common elsewhere
// (other desktops, logins over ssh); ncurses-term holds most others.
struct DescriptionPackage {
  std::string_view term;
  std::string_view package;
};
constexpr DescriptionPackage kDescriptionPackages[] = {
    {"alacritty", "ncurses-term"},
    {"st-256color", "ncurses-term"},
    {"xterm-kitty", "kitty-terminfo"},
    {"foot", "foot-terminfo"},
};
constexpr std::string_view kMoreDescriptions = "ncurses-term";

bool HasString(const char* capability) {
  const char* value = tigetstr(capability);
  return value != nullptr && value != reinterpret_cast<const char*>(-1) && *value != '\0';
}

}  // namespace

std::string UnknownTerminalLine(std::string_view term) {
  std::string_view what = "more terminal descriptions";
  std::string_view package = kMoreDescriptions;
  for (const DescriptionPackage& d : kDescriptionPackages) {
    if (d.term == term) {
      what = "its description";
      package = d.package;
    }
  }
  return "unknown terminal type \"" + ShownText(term) + "\": install " + std::string(what) +
         " (Debian package " + std::string(package) + ") or run with TERM=xterm-256color";
}

std::string TerminalProblem() {
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') {
    return "TERM is not set; a terminal that can position the cursor is needed";
  }
  const std::string name = ShownText(term);
  int error = 0;
  TERMINAL* saved = cur_term;
  if (setupterm(term, STDOUT_FILENO, &error) != OK) {
    set_curterm(saved);
    if (error == 1) return "the terminal \"" + name + "\" cannot position the cursor";
    if (error == 0) return UnknownTerminalLine(term);
    return "no terminal descriptions found (for TERM \"" + name + "\")";
  }
  const bool addressable = HasString("cup");
  TERMINAL* checked = set_curterm(saved);
  del_curterm(checked);
  if (!addressable) return "the terminal \"" + name + "\" cannot position the cursor";
  if (!isatty(STDIN_FILENO)) return "standard input is not a terminal";
  if (!isatty(STDOUT_FILENO)) return "standard output is not a terminal";
  return {};
}

bool RefuseUnusableTerminal(const char* program) {
  const std::string problem = TerminalProblem();
  if (problem.empty()) return false;
  std::fprintf(stderr, "%s: %s\n", program, problem.c_str());
  return true;
}

}  // namespace kolm::ui
