// Turning host output (UTF-8, "\n" line ends) into console text (CP437,
// "\r\n" line ends).
#pragma once

#include <string>
#include <string_view>

#include "core/text.h"

namespace kolm {

// CP437 of a UTF-8 text; characters CP437 lacks and malformed bytes become
// "?". Control characters stay what they are.
Text Cp437Lossy(std::string_view utf8);

// Converts a host program's output as it arrives in pieces: a UTF-8
// sequence or a "\r\n" split between two pieces is put together again, a
// lone "\n" becomes "\r\n".
class OutputTranslator {
 public:
  // The console text of the next piece; may hold back an incomplete UTF-8
  // sequence at its end.
  Text Feed(std::string_view bytes);
  // What is left at the end of the output, and whether the output ended
  // within a line.
  Text Finish();
  bool AtLineStart() const { return atLineStart_; }

 private:
  std::string pending_;  // an incomplete UTF-8 sequence
  bool lastWasCr_ = false;
  bool atLineStart_ = true;
};

}  // namespace kolm
