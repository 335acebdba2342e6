/*
 * Asks the terminal description for its sequences once, in the ModeList constructor, and from then
 * on only joins the stored strings. CapabilityOf fits the lookup the constructor takes, but needs
 * curses' description set up first. On and Off walk one list in opposite directions, so the last
 * mode switched on is the first switched off.
 */
#include "toolkit/term/modes.h"

#include <curses.h>
#include <term.h>

namespace kolm::ui::term {
namespace {

// tputs hands the expanded bytes to a plain function, one at a time.
std::string* expandTarget = nullptr;
int AppendChar(int c) {
  expandTarget->push_back(static_cast<char>(c));
  return c;
}

}  // namespace

std::string CapabilityOf(const char* name) {
  const char* value = tigetstr(name);
  // tigetstr returns null for an absent capability and -1 for a name that is no string capability.
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  std::string out;
  // The target is shared by all calls, so two threads must not expand capabilities at once.
  expandTarget = &out;
  tputs(value, 1, AppendChar);
  expandTarget = nullptr;
  return out;
}

ModeList::ModeList(const CapabilityLookup& capability) : attributesOff_(capability("sgr0")) {
  // Most descriptions leave the alternate character set in their sgr0; the
  // others get its way back here, so no line-drawing stays switched on.
  const std::string rmacs = capability("rmacs");
  // An empty rmacs is found at position 0, so nothing is appended.
  if (attributesOff_.find(rmacs) == std::string::npos) attributesOff_ += rmacs;
  const std::string rmcup = capability("rmcup");
  modes_.push_back(
      {"alternate screen", capability("smcup"), rmcup.empty() ? capability("clear") : rmcup, true});
  modes_.push_back({"hidden cursor", capability("civis"), capability("cnorm"), true});
  modes_.push_back({"keypad application mode", capability("smkx"), capability("rmkx"), false});
  const std::string kmous = capability("kmous");
  if (kmous.empty()) return;
  // rfind from position 0 matches only a prefix.
  sgrMouse_ = kmous.rfind("\x1b[<", 0) == 0 || capability("XM").find("1006") != std::string::npos;
  modes_.push_back({"mouse click reports", "\x1b[?1000h", "\x1b[?1000l", false});
  if (sgrMouse_) modes_.push_back({"SGR mouse encoding", "\x1b[?1006h", "\x1b[?1006l", false});
}

std::string ModeList::On(bool ownOnly) const {
  std::string out;
  for (const TerminalMode& mode : modes_)
    if (!(ownOnly && mode.byCurses)) out += mode.on;
  return out;
}

std::string ModeList::Off(bool ownOnly) const {
  std::string out;
  for (auto it = modes_.rbegin(); it != modes_.rend(); ++it)
    if (!(ownOnly && it->byCurses)) out += it->off;
  return out;
}

std::string ModeList::AllOn() const {
  return On(false);
}
std::string ModeList::AllOff() const {
  return attributesOff_ + Off(false);
}
std::string ModeList::OwnOn() const {
  return On(true);
}
std::string ModeList::OwnOff() const {
  // Unlike AllOff, this leaves out the attribute reset.
  return Off(true);
}

}  // namespace kolm::ui::term
