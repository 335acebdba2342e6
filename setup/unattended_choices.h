// The answers the command line gives an unattended installation, checked
// against the built-in manifest before anything is read.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/manifest.h"
#include "core/text.h"
#include "setup/command_line.h"

namespace kolm {

struct UnattendedChoices {
  // Typed into the source and the target question in place of the
  // proposal (CP437); nothing: the proposal stands.
  std::optional<Text> source;
  std::optional<Text> target;
  // Ticked (non-zero) or not for each component 1..ComponentCount, element
  // 0 unused; empty: every component, as the options dialog proposes.
  std::vector<int16_t> components;
  // A copy failure is answered "Weiter" (go on without the file) rather
  // than "Beenden".
  bool skipFailed = false;
};

// The unattended answers of `line`. Throws CommandLineError for a PATH
// that could not be typed into the path dialog (a character CP437 lacks,
// a control character), and for a LIST with an empty or unknown
// component. A component is its number (1 to ComponentCount) or the name
// of one of its files in the file table, case ignored.
UnattendedChoices UnattendedChoicesOf(const CommandLine& line, const Manifest& manifest);

}  // namespace kolm
