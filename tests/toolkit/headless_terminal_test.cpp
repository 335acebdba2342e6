// The back-end without a terminal: nothing is shown, there is no input, and
// the plain text screen becomes UTF-8 lines with no control character.
#include "toolkit/headless_terminal.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "toolkit/test_form.h"
#include "toolkit/toolkit.h"

namespace kolm::ui {
namespace {

// What the stream holds after the pieces were written in turn.
std::string Written(const std::vector<std::string>& pieces) {
  std::ostringstream out;
  HeadlessTerminal terminal(out);
  for (const std::string& piece : pieces) terminal.WriteText(piece);
  return out.str();
}

TEST(HeadlessTerminalTest, TheTextScreenBecomesUtf8Lines) {
  struct Case {
    std::vector<std::string> cp437;
    std::string utf8;
  } cases[] = {
      {{"eins\r\nzwei\r\n"}, "eins\nzwei\n"},
      {{"eins\nzwei\n\rdrei\rvier"}, "eins\nzwei\ndrei\nvier"},
      {{"eins\r\n\r\nzwei"}, "eins\n\nzwei"},
      {{"eins\r", "\nzwei\r", "\r\n"}, "eins\nzwei\n\n"},  // a pair split between writes
      {{"\x84\x94\x81\xE1 \xDA\xC4\xBF \xB1\xDB"}, "äöüß ┌─┐ ▒█"},
      {{"a\tb"}, "a\tb"},
      // No control character gets through: each shows as its glyph.
      {{std::string("\x1b[2J\x07\x08\x00!", 8)}, "←[2J•◘ !"},
  };
  for (const Case& c : cases) EXPECT_EQ(Written(c.cp437), c.utf8) << c.utf8;
}

TEST(HeadlessTerminalTest, FormsAreDrawnAndNotShownAndThereIsNoInput) {
  std::ostringstream out;
  HeadlessTerminal terminal(out, 80, 25);
  Toolkit ui(terminal);
  ui.RegisterForm(fixtures::TestFormDesign());
  ui.ShowModeless(ui.Form("frmTest"));
  ui.Refresh();
  ui.Form("frmTest").Control("lblTitle").Refresh();
  terminal.Bell();
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(ui.Screen().Width(), 80);
  EXPECT_EQ(ui.Screen().Height(), 25);
  EXPECT_EQ(terminal.NextEvent().kind, InputEvent::Kind::Closed);
  EXPECT_EQ(terminal.PassthroughFd(), -1) << "a started program's output comes through WriteText";

  // Without answers a modal form meets the end of the input at once.
  ui.HideForm(ui.Form("frmTest"));
  EXPECT_THROW(ui.ShowModal(ui.Form("frmTest")), InputClosed);
  ui.UnloadForm("frmTest");
  ui.ClearTextScreen();
  ui.PrintLine("Zusammenfassung"_cp);
  EXPECT_EQ(out.str(), "Zusammenfassung\n") << "a clear writes nothing";
}

}  // namespace
}  // namespace kolm::ui
