/*
 * Stands in for a real terminal: it plays back queued input and records what it is shown. Push,
 * Type, PushResize and Expect queue steps, and NextEvent runs the front one with the latest
 * Snapshot, so a step can examine the screen at the moment the program waits for input. Present
 * stores whole screens, whereas WriteText and WriteGlyphs collect lines in a separate text log.
 */
#include "toolkit/scripted_terminal.h"

#include "toolkit/screen_dump.h"

namespace kolm::ui {
namespace {

// Decodes UTF-8 leniently (a malformed byte stands for itself).
std::u32string CodePoints(std::string_view utf8) {
  std::u32string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    // The shift leaves just the lead byte's payload bits. For E2 96 92, `extra` is 2 and the mask
    // 0x0F, so c goes from 0x2 to 0x96 to 0x2592.
    char32_t c = extra == 0 ? b : b & (0x3F >> extra);
    std::size_t j = 1;
    // Stops at the end of the string if a sequence is cut short. As j starts at 1, the outer loop
    // always moves on.
    for (; j <= static_cast<std::size_t>(extra) && i + j < utf8.size(); ++j)
      c = (c << 6) | (static_cast<unsigned char>(utf8[i + j]) & 0x3F);
    out.push_back(c);
    i += j;
  }
  return out;
}

}  // namespace

std::string Snapshot::Row(int y) const {
  std::string out;
  for (int x = 0; x < grid.width(); ++x)
    out += GlyphsOf(Text(1, static_cast<char>(grid.at(x, y).ch)));
  return out;
}

std::optional<Snapshot::Where> Snapshot::Find(std::string_view utf8) const {
  const std::u32string wanted = CodePoints(utf8);
  if (wanted.empty()) return Where{0, 0};
  for (int y = 0; y < grid.height(); ++y) {
    // A match must fit in one row: 5 characters on a width of 80 are tried up to column 75.
    for (int x = 0; x + static_cast<int>(wanted.size()) <= grid.width(); ++x) {
      bool match = true;
      for (std::size_t i = 0; i < wanted.size() && match; ++i)
        match = GlyphOf(grid.at(x + static_cast<int>(i), y).ch) == wanted[i];
      if (match) return Where{x, y};
    }
  }
  return std::nullopt;
}

ScriptedTerminal::ScriptedTerminal(int width, int height) : width_(width), height_(height) {}

void ScriptedTerminal::Push(InputEvent event) {
  script_.push_back([event](const Snapshot&) { return event; });
}

void ScriptedTerminal::Push(std::initializer_list<InputEvent> events) {
  for (const InputEvent& e : events) Push(e);
}

void ScriptedTerminal::Expect(Step step) {
  script_.push_back(std::move(step));
}

void ScriptedTerminal::Type(std::string_view utf8) {
  for (char32_t c : CodePoints(utf8)) Push(InputEvent::Typed(c));
}

void ScriptedTerminal::Resize(int width, int height) {
  width_ = width;
  height_ = height;
  // The new size holds at once, and the flag makes NextEvent report it ahead of the script.
  // Several calls before one wait give a single event.
  resized_ = true;
}

void ScriptedTerminal::PushResize(int width, int height) {
  // The size changes only when this step is reached. It captures `this`, so the terminal must stay
  // in place while the step is queued.
  script_.push_back([this, width, height](const Snapshot&) {
    width_ = width;
    height_ = height;
    InputEvent e;
    e.kind = InputEvent::Kind::Resize;
    return e;
  });
}

Snapshot ScriptedTerminal::Current() const {
  if (presents_.empty()) return Snapshot{CellGrid(width_, height_), Cursor{}};
  return presents_.back();
}

void ScriptedTerminal::Present(const CellGrid& grid, const Cursor& cursor) {
  fullScreen_ = true;
  ++presentCount_;
  // Without keepAll_ only the latest screen is held, though presentCount_ still counts them all.
  if (!keepAll_) presents_.clear();
  presents_.push_back(Snapshot{grid, cursor});
}

InputEvent ScriptedTerminal::NextEvent() {
  ++waits_;
  if (resized_) {
    resized_ = false;
    InputEvent e;
    e.kind = InputEvent::Kind::Resize;
    return e;
  }
  // The exception carries the last screen's rows, to show where the script ran out.
  if (script_.empty()) throw ScriptExhausted(DumpText(Current().grid));
  // Taken off the queue before it runs, so a step may itself queue more.
  Step step = std::move(script_.front());
  script_.pop_front();
  return step(Current());
}

void ScriptedTerminal::ClearText() {
  fullScreen_ = false;
  partialOpen_ = false;
  if (!keepAll_) textLog_.clear();
  // With keepAll_ the older lines stay in the log and the screen starts after them; otherwise the
  // log is empty and this is 0.
  textScreenStart_ = textLog_.size();
  ++textClears_;
}

void ScriptedTerminal::WriteText(std::string_view cp437) {
  fullScreen_ = false;
  for (std::size_t i = 0; i < cp437.size(); ++i) {
    const char c = cp437[i];
    if (c == '\r' && i + 1 < cp437.size() && cp437[i + 1] == '\n') continue;
    // A line is opened only when something arrives for it, so "a\n" leaves one line and "a\n\n"
    // two.
    if (!partialOpen_) {
      textLog_.emplace_back();
      partialOpen_ = true;
    }
    if (c == '\n')
      partialOpen_ = false;
    else
      textLog_.back().push_back(c);
  }
}

void ScriptedTerminal::WriteGlyphs(std::string_view cp437) {
  fullScreen_ = false;
  if (cp437.empty()) return;
  if (!partialOpen_) {
    textLog_.emplace_back();
    partialOpen_ = true;
  }
  // Appends the bytes untouched, so codes 10 and 13 count as characters here and do not end the
  // line.
  textLog_.back().append(cp437);
}

std::vector<Text> ScriptedTerminal::TextScreen() const {
  return std::vector<Text>(textLog_.begin() + static_cast<std::ptrdiff_t>(textScreenStart_),
                           textLog_.end());
}

}  // namespace kolm::ui
