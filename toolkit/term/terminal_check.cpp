#include "toolkit/term/terminal_check.h"

#include <curses.h>
#include <sys/ioctl.h>
#include <term.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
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

// Descriptions that each of those packages holds (and ncurses-base, which
// every system has, does not): where one of them is found, the package's
// descriptions are installed. Debian 12's packages hold all of these.
struct PackageDescriptions {
  std::string_view package;
  std::array<std::string_view, 4> held;  // empty ones unused
};
constexpr PackageDescriptions kPackageDescriptions[] = {
    {"ncurses-term", {"alacritty", "st-256color", "putty", "konsole"}},
    {"kitty-terminfo", {"xterm-kitty"}},
    {"foot-terminfo", {"foot", "foot-direct"}},
};

// Curses keeps a screen's size in 16 bits. (Not "lines" and "columns" for
// names here: term.h makes them macros.)
constexpr long kMostSide = 32767;
// Curses and the toolkit each keep whole copies of the screen, some 85
// bytes a cell together: 4,194,304 cells take about 350 MB, four times an
// 8K display filled with a 4x8 font. A size beyond that is no terminal's.
constexpr long kMostCells = 4194304;

// LINES or COLUMNS as curses reads it: a number above 0 that is the whole
// value (decimal, octal or hex, as strtol with base 0 reads it) and fits
// an int; anything else curses ignores.
std::optional<long> SizeSetting(const char* value) {
  if (value == nullptr || *value == '\0') return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const long number = std::strtol(value, &end, 0);
  if (errno != 0 || end == value || *end != '\0' || number <= 0 || number > INT_MAX)
    return std::nullopt;
  return number;
}

bool HasString(const char* capability) {
  const char* value = tigetstr(capability);
  return value != nullptr && value != reinterpret_cast<const char*>(-1) && *value != '\0';
}

}  // namespace

bool DescribedHere(std::string_view name) {
  const std::string wanted(name);
  int error = 0;
  TERMINAL* saved = cur_term;
  const bool found = setupterm(wanted.c_str(), STDOUT_FILENO, &error) == OK;
  TERMINAL* probed = set_curterm(saved);
  if (found) del_curterm(probed);
  return found;
}

std::string UnknownTerminalLine(std::string_view term,
                                const std::function<bool(std::string_view)>& described) {
  bool known = false;
  std::string_view package = kMoreDescriptions;
  for (const DescriptionPackage& d : kDescriptionPackages) {
    if (d.term == term) {
      known = true;
      package = d.package;
    }
  }
  bool installed = false;
  for (const PackageDescriptions& p : kPackageDescriptions) {
    if (p.package != package) continue;
    for (const std::string_view name : p.held)
      installed = installed || (!name.empty() && described(name));
  }
  const std::string shown = "unknown terminal type \"" + ShownText(term) + "\": ";
  const std::string way = "run with TERM=xterm-256color";
  if (installed) {
    return shown + "this system has no description of it (those of Debian package " +
           std::string(package) + " are installed); " + way;
  }
  return shown + "install " + (known ? "its description" : "more terminal descriptions") +
         " (Debian package " + std::string(package) + ") or " + way;
}

std::string TerminalSizeProblem(const TerminalSizes& sizes) {
  auto usable = [](long width, long height) {
    return width <= kMostSide && height <= kMostSide && width * height <= kMostCells;
  };
  auto problem = [](long width, long height, const char* source) {
    return "the terminal size of " + std::to_string(width) + " columns by " +
           std::to_string(height) + " lines (" + source + ") is too large: at most " +
           std::to_string(kMostSide) + " of each and " + std::to_string(kMostCells) +
           " cells in all";
  };
  // The size curses starts with: LINES and COLUMNS over what the terminal
  // reports, that over the description's, then 80 x 24.
  const std::optional<long> setWidth = SizeSetting(sizes.columnsSetting);
  const std::optional<long> setHeight = SizeSetting(sizes.linesSetting);
  const bool reported = sizes.reportedColumns > 0 && sizes.reportedLines > 0;
  auto pick = [&](const std::optional<long>& set, int reportedSide, int described, int otherwise) {
    if (set) return *set;
    if (reportedSide > 0) return static_cast<long>(reportedSide);
    return static_cast<long>(described > 0 ? described : otherwise);
  };
  const long width = pick(setWidth, sizes.reportedColumns, sizes.describedColumns, 80);
  const long height = pick(setHeight, sizes.reportedLines, sizes.describedLines, 24);
  if (!usable(width, height)) {
    return problem(width, height,
                   setWidth || setHeight ? "as LINES and COLUMNS set it"
                   : reported            ? "as the terminal reports it"
                                         : "as the description of the terminal gives it");
  }
  // The screen follows the size the terminal reports once it runs.
  if (reported && !usable(sizes.reportedColumns, sizes.reportedLines))
    return problem(sizes.reportedColumns, sizes.reportedLines, "as the terminal reports it");
  return {};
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
  TerminalSizes sizes;
  sizes.linesSetting = std::getenv("LINES");
  sizes.columnsSetting = std::getenv("COLUMNS");
  sizes.describedLines = tigetnum("lines");
  sizes.describedColumns = tigetnum("cols");
  TERMINAL* checked = set_curterm(saved);
  del_curterm(checked);
  if (!addressable) return "the terminal \"" + name + "\" cannot position the cursor";
  if (!isatty(STDIN_FILENO)) return "standard input is not a terminal";
  if (!isatty(STDOUT_FILENO)) return "standard output is not a terminal";
  winsize reported{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &reported) == 0) {
    sizes.reportedLines = reported.ws_row;
    sizes.reportedColumns = reported.ws_col;
  }
  return TerminalSizeProblem(sizes);
}

bool RefuseUnusableTerminal(const char* program) {
  const std::string problem = TerminalProblem();
  if (problem.empty()) return false;
  std::fprintf(stderr, "%s: %s\n", program, problem.c_str());
  return true;
}

}  // namespace kolm::ui
