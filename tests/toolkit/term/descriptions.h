// Terminal descriptions for the code that reads capabilities: a made-up
// one from a table, or a real one of the system's terminfo.
#pragma once

#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>

#include "toolkit/term/modes.h"

namespace kolm::test {

inline ui::term::CapabilityLookup DescriptionOf(std::map<std::string, std::string> caps) {
  return [caps = std::move(caps)](const char* name) {
    const auto it = caps.find(name);
    return it == caps.end() ? std::string() : it->second;
  };
}

// What `read` makes of the system's description of `term` (set up for the
// call and dropped again), or nothing where there is none here.
template <typename Read>
auto FromSystemDescription(const char* term, const Read& read)
    -> std::optional<decltype(read(ui::term::CapabilityLookup()))> {
  int error = 0;
  TERMINAL* saved = cur_term;
  if (setupterm(term, STDOUT_FILENO, &error) != OK) {
    set_curterm(saved);
    return std::nullopt;
  }
  auto result = read(ui::term::CapabilityLookup(ui::term::CapabilityOf));
  del_curterm(set_curterm(saved));
  return result;
}

}  // namespace kolm::test
