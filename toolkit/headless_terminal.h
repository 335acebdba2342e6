// The back-end for a run without a terminal: the toolkit places and shows
// its forms as ever, and draws none of them, since nothing would show them.
// There is no input; a run on it needs modal answers (modal_answers.h). The
// plain text screen becomes a stream of UTF-8 lines.
#pragma once

#include <ostream>
#include <string_view>

#include "toolkit/terminal.h"

namespace kolm::ui {

class HeadlessTerminal final : public Terminal {
 public:
  // The plain text screen goes to `text`, which must outlive the terminal.
  explicit HeadlessTerminal(std::ostream& text, int width = 80, int height = 25)
      : text_(text), width_(width), height_(height) {}

  int Width() const override { return width_; }
  int Height() const override { return height_; }
  void Present(const CellGrid&, const Cursor&) override {}
  bool ShowsGrid() const override { return false; }
  // There is nothing to wait for: the input has ended.
  InputEvent NextEvent() override;
  void Bell() override {}
  // A stream cannot be cleared: what was written stays, and the next text
  // follows it.
  void ClearText() override { lineEnd_ = 0; }
  // CP437 text as UTF-8, flushed at once: "\r\n", "\n\r" and a lone "\r"
  // or "\n" end a line with "\n", TAB stays, and every other code is its
  // screen glyph (code 0 a blank), so no control character, and thus no
  // escape sequence, reaches the stream.
  void WriteText(std::string_view cp437) override;
  // Every code as its screen glyph, TAB and line ends included.
  void WriteGlyphs(std::string_view cp437) override;

 private:
  std::ostream& text_;
  int width_;
  int height_;
  char lineEnd_ = 0;  // the line-end byte just written, whose partner is due
};

}  // namespace kolm::ui
