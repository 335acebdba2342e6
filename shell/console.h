// The plain text output the command interpreter writes to. The installer
// adapts its text screen to it; tests record what is written.
#pragma once

#include "core/text.h"

namespace kolm {

class Console {
 public:
  virtual ~Console() = default;

  // Writes CP437 text at the output position; lines end with "\r\n".
  virtual void Write(const Text& text) = 0;

  // Writes CP437 text with every byte shown as its screen glyph: nothing in
  // it ends the line or acts as a control (text from outside, such as the
  // name of an archive's entry, within a line of the interpreter's own).
  virtual void WriteGlyphs(const Text& text) = 0;

  // Clears the screen (CLS): blank, output position at the top left.
  virtual void Clear() = 0;

  // The host descriptor that a started host program writes its standard
  // output and error to directly, or -1 to capture the program's output
  // through a pipe and pass it to Write.
  virtual int PassthroughFd() { return -1; }
};

}  // namespace kolm
