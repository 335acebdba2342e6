// A message of the installer as one line of a log: for the unattended
// installation's standard error.
#pragma once

#include <string>

#include "core/text.h"

namespace kolm {

// The CP437 text as one line of UTF-8, without a line end: each line break
// inside it (CR LF, LF CR, a lone CR or LF) becomes one blank, one at its
// end is dropped, and every other code is its screen glyph (code 0 a
// blank), so the line holds no control character.
std::string MessageLine(const Text& text);

}  // namespace kolm
