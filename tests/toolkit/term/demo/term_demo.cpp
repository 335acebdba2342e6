// A small program on the real terminal back-end: it draws the desktop, a
// bordered box with a title bar, blocks, umlauts and a button, and echoes
// every event it receives in its bottom row. Keys: q ends it (leaving a
// line on the text screen), e writes to standard error (held back until
// full-screen mode is left), u writes umlauts and box glyphs there in
// UTF-8, t shows the text screen until the next key, b rings the bell, c
// shows or hides the cursor, r restores the terminal from outside the
// terminal object (as a program does before its last message) and then
// reads a key and writes a line on the text screen, X calls exit(3) and !
// throws an exception that nothing catches (both end the program without
// unwinding to the terminal's destructor). The terminal tests drive it in
// tmux and on ptys.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "core/text.h"
#include "toolkit/term/curses_terminal.h"
#include "toolkit/term/restore.h"
#include "toolkit/term/terminal_check.h"

namespace {

using namespace kolm;
using namespace kolm::ui;

constexpr int kBoxLeft = 10, kBoxTop = 3, kBoxWidth = 50, kBoxHeight = 15;
constexpr int kButtonLeft = kBoxLeft + 19, kButtonTop = kBoxTop + 10, kButtonWidth = 12;

void PutText(CellGrid& grid, int x, int y, const Text& text, uint8_t attr) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    grid.Put(x + static_cast<int>(i), y, Cell{static_cast<uint8_t>(text[i]), attr});
  }
}

// A frame of the given CP437 corner and line codes.
void Frame(CellGrid& grid, int left, int top, int width, int height, const uint8_t codes[6],
           uint8_t attr) {
  const int right = left + width - 1, bottom = top + height - 1;
  for (int x = left + 1; x < right; ++x) {
    grid.Put(x, top, Cell{codes[1], attr});
    grid.Put(x, bottom, Cell{codes[1], attr});
  }
  for (int y = top + 1; y < bottom; ++y) {
    grid.Put(left, y, Cell{codes[3], attr});
    grid.Put(right, y, Cell{codes[3], attr});
  }
  grid.Put(left, top, Cell{codes[0], attr});
  grid.Put(right, top, Cell{codes[2], attr});
  grid.Put(left, bottom, Cell{codes[4], attr});
  grid.Put(right, bottom, Cell{codes[5], attr});
}

bool OnButton(int x, int y) {
  return x >= kButtonLeft && x < kButtonLeft + kButtonWidth && y >= kButtonTop &&
         y < kButtonTop + 3;
}

std::string KeyName(Key key) {
  switch (key) {
    case Key::Enter:
      return "Enter";
    case Key::Tab:
      return "Tab";
    case Key::BackTab:
      return "BackTab";
    case Key::Escape:
      return "Escape";
    case Key::Backspace:
      return "Backspace";
    case Key::Delete:
      return "Delete";
    case Key::Insert:
      return "Insert";
    case Key::Left:
      return "Left";
    case Key::Right:
      return "Right";
    case Key::Up:
      return "Up";
    case Key::Down:
      return "Down";
    case Key::Home:
      return "Home";
    case Key::End:
      return "End";
    case Key::PageUp:
      return "PageUp";
    case Key::PageDown:
      return "PageDown";
    default:
      return "?";
  }
}

// The echo of an event as CP437 text: "key Enter", "key Alt+b", "click 10,5",
// "resize 100x30".
Text Describe(const InputEvent& event, int width, int height) {
  switch (event.kind) {
    case InputEvent::Kind::Click:
      return "click " + std::to_string(event.x) + "," + std::to_string(event.y) +
             (OnButton(event.x, event.y) ? " button" : "");
    case InputEvent::Kind::Resize:
      return "resize " + std::to_string(width) + "x" + std::to_string(height);
    case InputEvent::Kind::Closed:
      return "closed";
    case InputEvent::Kind::Key:
      break;
  }
  Text name;
  if (event.key == Key::Char) {
    const auto code = Cp437Of(event.unicode);
    name = code && *code >= 32 ? Text(1, static_cast<char>(*code)) : Text("?");
  } else {
    name = KeyName(event.key);
  }
  return "key " + Text(event.alt ? "Alt+" : "") + name;
}

CellGrid Draw(int width, int height, const Text& status) {
  CellGrid grid(width, height);
  grid.Fill(Cell{177, Attr(7, 1)});
  const uint8_t body = Attr(0, 7);
  for (int y = kBoxTop; y < kBoxTop + kBoxHeight; ++y) {
    for (int x = kBoxLeft; x < kBoxLeft + kBoxWidth; ++x) grid.Put(x, y, Cell{' ', body});
  }
  static constexpr uint8_t kDouble[6] = {201, 205, 187, 186, 200, 188};
  static constexpr uint8_t kSingle[6] = {218, 196, 191, 179, 192, 217};
  Frame(grid, kBoxLeft, kBoxTop, kBoxWidth, kBoxHeight, kDouble, body);
  // The title bar: the top border line in white on red.
  const uint8_t title = Attr(15, 4);
  for (int x = kBoxLeft + 1; x < kBoxLeft + kBoxWidth - 1; ++x) {
    grid.Put(x, kBoxTop, Cell{205, title});
  }
  const Text caption = " Vorführung "_cp;
  PutText(grid, kBoxLeft + (kBoxWidth - static_cast<int>(caption.size())) / 2, kBoxTop, caption,
          title);
  PutText(grid, kBoxLeft + 3, kBoxTop + 2, "Umlaute: äöüÄÖÜß, Schattierung: ░▒▓"_cp, body);
  PutText(grid, kBoxLeft + 3, kBoxTop + 4, "Blöcke:"_cp, body);
  PutText(grid, kBoxLeft + 11, kBoxTop + 4, Text(30, static_cast<char>(219)), Attr(1, 7));
  PutText(grid, kBoxLeft + 3, kBoxTop + 6, "Tasten: q Ende, e Fehlerkanal, t Textschirm"_cp,
          Attr(4, 7));
  Frame(grid, kButtonLeft, kButtonTop, kButtonWidth, 3, kSingle, body);
  PutText(grid, kButtonLeft + 2, kButtonTop + 1, "Beenden", body);
  grid.Put(kButtonLeft + 2, kButtonTop + 1, Cell{'B', Attr(4, 7)});

  // The header and the echo row go over everything, also on a small screen.
  const uint8_t bar = Attr(0, 7);
  for (int x = 0; x < width; ++x) {
    grid.Put(x, 0, Cell{' ', bar});
    grid.Put(x, height - 1, Cell{' ', bar});
  }
  PutText(grid, 1, 0,
          "kolm term demo " + std::to_string(width) + "x" + std::to_string(height) + " pid " +
              std::to_string(getpid()),
          bar);
  PutText(grid, 1, height - 1, status, bar);
  return grid;
}

}  // namespace

int main() {
  if (RefuseUnusableTerminal("kolm_term_demo")) return 2;
  TerminalGuard guard;
  CursesTerminal terminal;
  int count = 0;
  Text status = "waiting for events";
  Cursor cursor{false, kBoxLeft + 3, kBoxTop + 8};
  for (;;) {
    terminal.Present(Draw(terminal.Width(), terminal.Height(), status), cursor);
    const InputEvent event = terminal.NextEvent();
    if (event.kind == InputEvent::Kind::Closed) return 0;
    ++count;
    status = "event " + std::to_string(count) + ": " +
             Describe(event, terminal.Width(), terminal.Height());
    if (event.kind != InputEvent::Kind::Key || event.key != Key::Char || event.alt) continue;
    switch (event.unicode) {
      case U'q':
        terminal.ClearText();
        terminal.WriteText("Vorführung beendet nach "_cp + std::to_string(count) +
                           " Ereignissen: ▒═█ä\r\n"_cp);
        return 0;
      case U'e':
        std::fprintf(stderr, "message from standard error\n");
        break;
      case U'u':
        std::fprintf(stderr, "Meldung für den Fehlerkanal: ▒═█\n");  // UTF-8, as the program writes
        break;
      case U'b':
        terminal.Bell();
        break;
      case U'c':
        cursor.visible = !cursor.visible;
        break;
      case U'r': {
        RestoreTerminal();
        std::fputs("restored, any key goes on\n", stdout);
        std::fflush(stdout);
        const InputEvent key = terminal.NextEvent();
        if (key.kind == InputEvent::Kind::Closed) return 0;
        const Text seen = Describe(key, terminal.Width(), terminal.Height());
        terminal.WriteText("after the restore: " + seen + "\r\n");
        status = "back after the restore: " + seen;
        break;
      }
      case U'X':
        std::exit(3);
      case U'!':
        throw std::runtime_error("an exception nothing catches");
      case U't': {
        terminal.ClearText();
        terminal.WriteText("text screen: ▒═█ä\r\nany key goes back\r\n"_cp);
        const int fd = terminal.PassthroughFd();
        const char line[] = "passthrough output\n";
        if (write(fd, line, sizeof line - 1) < 0) return 1;
        const InputEvent back = terminal.NextEvent();
        if (back.kind == InputEvent::Kind::Closed) return 0;
        status =
            "back from the text screen: " + Describe(back, terminal.Width(), terminal.Height());
        break;
      }
      default:
        break;
    }
  }
}
