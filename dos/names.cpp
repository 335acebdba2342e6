/*
 * Tests, cuts and compares DOS names as strings of one-byte characters, keeping no state, so the
 * functions can be called in any order. A strict check for complete names and a looser one for
 * search patterns share the control-character test but use different lists of refused characters.
 * Host names are converted to CP437 before the strict check and the device check, while pattern
 * matching turns both sides into a fixed 11-character form and compares them position by position.
 */
#include "dos/names.h"

#include <array>

namespace kolm::dos {
namespace {

// Lacks * and ?, which a pattern may hold, and the full stop and blank, which are refused by their
// place in the name instead.
constexpr std::string_view kRefusedInListing = "\"+,:;<=>[]|";
constexpr std::string_view kRefusedInName = "\"*+,./:;<=>?[\\]| ";

bool IsControl(char c) {
  // Without the cast, CP437 letters from 0x80 up would be negative where char is signed and would
  // count as control characters.
  return static_cast<unsigned char>(c) < 0x20;
}

bool IsDosPart(std::string_view part, std::size_t minLength, std::size_t maxLength) {
  if (part.size() < minLength || part.size() > maxLength) return false;
  for (char c : part) {
    if (IsControl(c) || kRefusedInName.find(c) != std::string_view::npos) return false;
  }
  return true;
}

bool IsDotName(std::string_view name) {
  return name == "." || name == "..";
}

// The 11 characters of a name or pattern as a DOS directory entry holds
// them: the name blank-padded to 8, the extension to 3, upper-cased, and
// every * turned into ? up to the end of its part.
std::array<char, 11> EntryFormOf(std::string_view name) {
  std::array<char, 11> form;
  form.fill(' ');
  const std::size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos ? "" : name.substr(dot + 1);
  auto fill = [&form](std::string_view part, std::size_t from, std::size_t width) {
    for (std::size_t i = 0; i < width && i < part.size(); ++i) {
      if (part[i] == '*') {
        // What follows the * in its part is lost: "AB*C" gives AB and six question marks.
        for (std::size_t j = i; j < width; ++j) form[from + j] = '?';
        return;
      }
      form[from + i] = static_cast<char>(DosUpper(static_cast<uint8_t>(part[i])));
    }
  };
  fill(base, 0, 8);
  fill(ext, 8, 3);
  return form;
}

}  // namespace

bool IsDosName(std::string_view name) {
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return IsDosPart(name, 1, 8);
  // "README." fails here because its extension is empty, and "A.B.C" because the second full stop
  // falls into the extension part.
  return IsDosPart(name.substr(0, dot), 1, 8) && IsDosPart(name.substr(dot + 1), 1, 3);
}

bool IsRefusedInListing(std::string_view name) {
  for (char c : name) {
    if (IsControl(c) || kRefusedInListing.find(c) != std::string_view::npos) return true;
  }
  if (IsDotName(name)) return false;
  if (!name.empty() && (name.front() == ' ' || name.front() == '.')) return true;
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return false;
  return dot > 8 || name.find('.', dot + 1) != std::string_view::npos;
}

bool IsDeviceName(std::string_view name) {
  static constexpr std::array<std::string_view, 12> kDevices = {
      "CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};
  const Text base = DosUpper(Text(name.substr(0, name.find('.'))));
  for (std::string_view device : kDevices) {
    if (base == device) return true;
  }
  return false;
}

Text CutTo83(std::string_view name) {
  if (IsDotName(name)) return Text(name);
  const std::size_t dot = name.find('.');
  // Without a full stop dot is npos, so the minimum is 8.
  Text cut(name.substr(0, std::min<std::size_t>(dot, 8)));
  if (dot != std::string_view::npos) {
    const std::string_view ext = name.substr(dot + 1, 3);
    if (!ext.empty()) cut += '.' + Text(ext);
  }
  return cut;
}

std::optional<Text> VisibleNameOf(const std::string& hostName) {
  auto name = TryCp437(hostName);
  // The lengths are checked on the converted name, so a letter of two UTF-8 bytes counts as one of
  // the 8 characters.
  if (!name || !IsDosName(*name) || IsDeviceName(*name)) return std::nullopt;
  return name;
}

bool MatchesPattern(std::string_view pattern, std::string_view name) {
  const auto want = EntryFormOf(pattern);
  const auto have = EntryFormOf(name);
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (want[i] != '?' && want[i] != have[i]) return false;
  }
  return true;
}

}  // namespace kolm::dos
