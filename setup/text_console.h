// The command interpreter's output on the installer's plain text screen.
#pragma once

#include "shell/console.h"
#include "toolkit/toolkit.h"

namespace kolm {

class TextScreenConsole : public Console {
 public:
  explicit TextScreenConsole(ui::Toolkit& ui) : ui_(ui) {}
  void Write(const Text& text) override { ui_.terminal().WriteText(text); }
  void WriteGlyphs(const Text& text) override { ui_.terminal().WriteGlyphs(text); }
  void Clear() override { ui_.ClearTextScreen(); }
  int PassthroughFd() override { return ui_.terminal().PassthroughFd(); }

 private:
  ui::Toolkit& ui_;
};

}  // namespace kolm
