// The text of a batch file as the interpreter runs it: its lines, and the
// parameters of a line filled in.
#pragma once

#include <vector>

#include "core/text.h"

namespace kolm {

// The line with %0 ... %9 replaced by the parameters (nothing for one not
// given) and %% by %; %NAME% stands for a variable of the DOS environment,
// of which this interpreter keeps none, and is dropped.
Text ExpandParameters(const Text& line, const std::vector<Text>& parameters);

// The lines of a batch file: up to a Ctrl+Z, each without its CR LF.
std::vector<Text> BatchLines(Text content);

}  // namespace kolm
