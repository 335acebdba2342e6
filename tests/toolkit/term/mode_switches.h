// Reading terminal output for the modes it switches: the private modes
// (CSI ? Pm h to set, CSI ? Pm l to reset, several Pm separated by ';') and
// the keypad's mode (ESC = application, ESC > numeric).
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace kolm::test {

struct ModeSwitch {
  std::string mode;  // "?1049", "?25", ... or "keypad"
  bool set;          // h, or ESC =
  std::size_t at;    // offset of the sequence in the output
  bool operator==(const ModeSwitch&) const = default;
};

inline void PrintTo(const ModeSwitch& s, std::ostream* os) {
  *os << s.mode << (s.set ? " set" : " reset") << " at " << s.at;
}

inline std::vector<ModeSwitch> ModeSwitches(std::string_view out) {
  std::vector<ModeSwitch> found;
  for (std::size_t i = 0; i + 1 < out.size(); ++i) {
    if (out[i] != '\x1b') continue;
    if (out[i + 1] == '=' || out[i + 1] == '>') {
      found.push_back({"keypad", out[i + 1] == '=', i});
      continue;
    }
    if (out[i + 1] != '[' || i + 2 >= out.size() || out[i + 2] != '?') continue;
    std::size_t end = i + 3;
    while (end < out.size() && ((out[end] >= '0' && out[end] <= '9') || out[end] == ';')) ++end;
    if (end == out.size() || (out[end] != 'h' && out[end] != 'l')) continue;
    const std::string_view params = out.substr(i + 3, end - i - 3);
    for (std::size_t from = 0; from <= params.size();) {
      std::size_t to = params.find(';', from);
      if (to == std::string_view::npos) to = params.size();
      if (to > from)
        found.push_back({"?" + std::string(params.substr(from, to - from)), out[end] == 'h', i});
      from = to + 1;
    }
  }
  return found;
}

// Whether a mode is set when a terminal is reset: autowrap and the visible
// cursor are, every other private mode and the application keypad are not.
inline bool SetAtReset(const std::string& mode) {
  return mode == "?7" || mode == "?25";
}

// The modes that the output up to offset `until` leaves away from their
// reset state, each with the offset where it was last switched.
inline std::map<std::string, std::size_t> ModesLeftSwitched(std::string_view out,
                                                            std::size_t until = std::string::npos) {
  std::map<std::string, ModeSwitch> last;
  for (const ModeSwitch& s : ModeSwitches(out))
    if (s.at < until) last.insert_or_assign(s.mode, s);
  std::map<std::string, std::size_t> left;
  for (const auto& [mode, s] : last)
    if (s.set != SetAtReset(mode)) left[mode] = s.at;
  return left;
}

// The modes the output switches away from their reset state at least once.
inline std::vector<std::string> ModesSwitchedOn(std::string_view out) {
  std::vector<std::string> on;
  for (const ModeSwitch& s : ModeSwitches(out)) {
    if (s.set == SetAtReset(s.mode)) continue;
    bool seen = false;
    for (const std::string& m : on) seen = seen || m == s.mode;
    if (!seen) on.push_back(s.mode);
  }
  return on;
}

}  // namespace kolm::test
