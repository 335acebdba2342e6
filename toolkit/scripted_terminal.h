// A terminal for tests: fixed size, every presented screen recorded, and
// input taken from a script that sees the current screen at each wait.
//
//   ScriptedTerminal term(80, 25);
//   term.Expect([](const Snapshot& s) {          // look at the screen ...
//     EXPECT_NE(s.Find("Weiter"), std::nullopt);
//     return InputEvent::Press(Key::Tab);        // ... and answer
//   });
//   term.Push(InputEvent::Press(Key::Enter));    // or just answer
//
// When the script runs dry at a wait, NextEvent throws ScriptExhausted
// (with the screen in its message), so no test can hang.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/text.h"
#include "toolkit/terminal.h"

namespace kolm::ui {

// One presented screen.
struct Snapshot {
  CellGrid grid;
  Cursor cursor;

  // Row y as UTF-8 glyphs (code 0 as a blank).
  std::string Row(int y) const;
  // The column and row where the UTF-8 text first appears, if it does.
  struct Where {
    int x;
    int y;
    bool operator==(const Where&) const = default;
  };
  std::optional<Where> Find(std::string_view utf8) const;
  const Cell& At(int x, int y) const { return grid.at(x, y); }
};

class ScriptExhausted : public std::runtime_error {
 public:
  explicit ScriptExhausted(const std::string& screen)
      : std::runtime_error("the script has no further event; the screen was:\n" + screen) {}
};

class ScriptedTerminal : public Terminal {
 public:
  using Step = std::function<InputEvent(const Snapshot&)>;

  explicit ScriptedTerminal(int width = 80, int height = 25);

  // --- The script ---
  void Push(InputEvent event);
  void Push(std::initializer_list<InputEvent> events);
  void Expect(Step step);
  // Types each character of the UTF-8 text as a key press.
  void Type(std::string_view utf8);
  std::size_t Pending() const { return script_.size(); }

  // Changes the size; the next wait delivers a Resize event first.
  void Resize(int width, int height);
  // A step of the script: at that wait the terminal changes its size (as
  // when the user drags the window while a dialog waits), and the event is
  // the Resize.
  void PushResize(int width, int height);

  // Keeps only the last presented screen and the lines of the text screen
  // since it was last cleared, instead of everything: for a terminal that
  // lives across many runs (a fuzzer's fixture), whose record would
  // otherwise grow with every run.
  void KeepOnlyTheLatest() { keepAll_ = false; }

  // --- What the program did ---
  // Every presented screen, oldest first (only the last one after
  // KeepOnlyTheLatest); their number is counted either way.
  const std::vector<Snapshot>& Presents() const { return presents_; }
  std::size_t PresentCount() const { return presentCount_; }
  // The last presented screen (an empty one of the terminal's size if none).
  Snapshot Current() const;
  int Bells() const { return bells_; }
  int Waits() const { return waits_; }
  int MousePointer() const { return mousePointer_; }
  // The plain text screen: every line written, and those since the last clear.
  const std::vector<Text>& TextLog() const { return textLog_; }
  std::vector<Text> TextScreen() const;
  int TextClears() const { return textClears_; }
  bool FullScreen() const { return fullScreen_; }

  // --- Terminal ---
  int Width() const override { return width_; }
  int Height() const override { return height_; }
  void Present(const CellGrid& grid, const Cursor& cursor) override;
  InputEvent NextEvent() override;
  void Bell() override { ++bells_; }
  void SetMousePointer(int shape) override { mousePointer_ = shape; }
  void ClearText() override;
  void WriteText(std::string_view cp437) override;
  // The bytes go into the text log's line as they are, none ending it.
  void WriteGlyphs(std::string_view cp437) override;

 private:
  int width_;
  int height_;
  bool resized_ = false;
  std::deque<Step> script_;
  bool keepAll_ = true;
  std::vector<Snapshot> presents_;
  std::size_t presentCount_ = 0;
  int bells_ = 0;
  int waits_ = 0;
  int mousePointer_ = 0;
  bool fullScreen_ = false;
  std::vector<Text> textLog_;
  std::size_t textScreenStart_ = 0;
  int textClears_ = 0;
  Text partialLine_;
  bool partialOpen_ = false;
};

}  // namespace kolm::ui
