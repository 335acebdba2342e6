// The modes the full-screen interface switches the terminal into, each
// with its way back, in one list. Setting up, leaving and entering
// full-screen mode again, the signal handlers and the stop for Ctrl+Z all
// take their sequences from it, so no mode is switched on without the
// sequence that switches it off.
//
// Only modes the program itself switches on belong here. A mode whose
// state before the program cannot be known and that the program does not
// need is never sent: 8-bit input comes from the tty's settings and Alt
// from the Esc prefix, so the meta mode stays as the user had it.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kolm::ui::term {

struct TerminalMode {
  const char* name;  // what it is, for messages
  std::string on;    // the bytes that switch it on (may be empty: nothing to switch)
  std::string off;   // the bytes that switch it off again
  // curses switches it itself: on at set-up and on the return to
  // full-screen mode, off when it leaves (endwin). The others are the
  // program's to switch.
  bool byCurses;
};

// A string capability of the terminal description with its padding
// expanded; empty where the description lacks it.
using CapabilityLookup = std::function<std::string(const char* name)>;

// A CapabilityLookup of the description curses has set up (setupterm or
// newterm).
std::string CapabilityOf(const char* name);

class ModeList {
 public:
  // The alternate screen (smcup/rmcup; without rmcup, leaving clears the
  // screen so the forms do not stay), the hidden cursor (civis/cnorm), the
  // keypad's application mode (smkx/rmkx) and, where the description has a
  // mouse (kmous), click reporting: 1000, and 1006 for the SGR encoding
  // where the description says the terminal sends it (kmous starting
  // ESC [ <, or 1006 in XM), the X10 encoding otherwise.
  explicit ModeList(const CapabilityLookup& capability);

  const std::vector<TerminalMode>& modes() const { return modes_; }
  bool sgrMouse() const { return sgrMouse_; }

  // Every mode switched on, in the list's order.
  std::string AllOn() const;
  // The attributes reset and the normal character set back (sgr0, and
  // rmacs where sgr0 lacks it), then every mode switched off, in reverse
  // order.
  std::string AllOff() const;
  // The same for the modes the program switches itself (not curses).
  std::string OwnOn() const;
  std::string OwnOff() const;

 private:
  std::string On(bool ownOnly) const;
  std::string Off(bool ownOnly) const;

  std::vector<TerminalMode> modes_;
  std::string attributesOff_;
  bool sgrMouse_ = false;
};

}  // namespace kolm::ui::term
