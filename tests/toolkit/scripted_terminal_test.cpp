/*
 * Checks the scripted terminal, which hands out queued events and records what is shown, together
 * with the text dump of a screen and the comparison with a golden file. Events and steps are
 * queued first; NextEvent then takes them in turn, running a step on the latest presented screen
 * and returning the event the step gives. Presented grids and text output are recorded apart. The
 * golden test switches between comparing and writing through an environment variable, which is
 * cleared again after the test, as is its directory.
 */
#include "toolkit/scripted_terminal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "toolkit/screen_dump.h"

namespace kolm::ui {
namespace {

TEST(ScriptedTerminal, ARunDryScriptFailsAtOnce) {
  ScriptedTerminal term(10, 2);
  term.Push(InputEvent::Press(Key::Tab));
  EXPECT_EQ(term.NextEvent(), InputEvent::Press(Key::Tab));
  try {
    term.NextEvent();
    FAIL() << "no exception";
  } catch (const ScriptExhausted& e) {
    EXPECT_NE(std::string(e.what()).find("no further event"), std::string::npos);
  }
  // The call that found the script empty counts as a wait too.
  EXPECT_EQ(term.Waits(), 2);
}

TEST(ScriptedTerminal, StepsSeeTheLastPresentedScreenAndResizeComesFirst) {
  ScriptedTerminal term(4, 1);
  CellGrid grid(4, 1);
  // 0xDB is the full block of code page 437; in column 1 of 4 it gives the row " █  " in UTF-8.
  grid.Put(1, 0, Cell{0xDB, Attr(1, 7)});
  term.Present(grid, Cursor{true, 2, 0});
  term.Expect([](const Snapshot& s) {
    EXPECT_EQ(s.Row(0), " █  ");
    EXPECT_EQ(s.Find("█"), (Snapshot::Where{1, 0}));
    EXPECT_TRUE(s.cursor.visible);
    return InputEvent::Typed(U'x');
  });
  // Queued after the step, yet delivered before it. Nothing is presented in between, so the step
  // still sees the 4-column grid.
  term.Resize(6, 2);
  EXPECT_EQ(term.NextEvent().kind, InputEvent::Kind::Resize);
  EXPECT_EQ(term.Width(), 6);
  EXPECT_EQ(term.NextEvent(), InputEvent::Typed(U'x'));
  EXPECT_EQ(term.Presents().size(), 1u);
}

TEST(ScriptedTerminal, RecordsTheTextScreenAsLinesAndCountsBells) {
  ScriptedTerminal term;
  term.WriteText("eins\r\nzw");
  // Completes the "zw" left open by the write before; a bare \n ends a line just as \r\n does.
  term.WriteText("ei\n");
  // Empties the text screen but not the log, so "eins" and "zwei" remain only in TextLog.
  term.ClearText();
  term.WriteText("drei\r\n\r\n");
  term.Bell();
  EXPECT_EQ(term.TextLog(), (std::vector<Text>{"eins", "zwei", "drei", ""}));
  EXPECT_EQ(term.TextScreen(), (std::vector<Text>{"drei", ""}));
  EXPECT_EQ(term.TextClears(), 1);
  EXPECT_EQ(term.Bells(), 1);
  EXPECT_FALSE(term.FullScreen());
}

// A terminal that lives across many runs keeps no record that grows.
TEST(ScriptedTerminal, KeepingOnlyTheLatestHoldsOneScreenAndTheCurrentText) {
  ScriptedTerminal term(3, 1);
  term.KeepOnlyTheLatest();
  CellGrid grid(3, 1);
  for (int k = 0; k < 1000; ++k) {
    grid.Put(0, 0, Cell{static_cast<uint8_t>('a' + k % 26), Attr(7, 0)});
    term.Present(grid, Cursor{});
    term.ClearText();
    term.WriteText("eins\r\nzwei\r\n");
  }
  EXPECT_EQ(term.Presents().size(), 1u);
  // The count goes on although the older screens are dropped.
  EXPECT_EQ(term.PresentCount(), 1000u);
  EXPECT_EQ(term.Current().Row(0), "l  ");  // the 1000th: 999 % 26 is 11
  // In this mode a clear empties the log as well, so only the last round's two lines are left.
  EXPECT_EQ(term.TextLog(), (std::vector<Text>{"eins", "zwei"}));
  EXPECT_EQ(term.TextScreen(), (std::vector<Text>{"eins", "zwei"}));
  EXPECT_EQ(term.TextClears(), 1000);
}

TEST(ScreenDump, RowsThenColoursThenCursor) {
  CellGrid grid(3, 2);
  grid.Put(0, 0, Cell{0xC9, Attr(15, 4)});
  // Character 0 is dumped as a blank, but its colours 0 on 7 still appear in the second column of
  // the colour rows. Cells never put show as blanks in 7 on 0.
  grid.Put(1, 0, Cell{0, Attr(0, 7)});
  grid.Put(2, 1, Cell{0x84, Attr(10, 1)});
  EXPECT_EQ(DumpScreen(grid, Cursor{}),
            "╔  \n"
            "  ä\n"
            "== foreground ==\n"
            "F07\n"
            "77A\n"
            "== background ==\n"
            "470\n"
            "001\n"
            "== cursor ==\n"
            "hidden\n");
  // A visible cursor is written as column, then row.
  EXPECT_NE(DumpScreen(grid, Cursor{true, 2, 1}).find("== cursor ==\n2 1\n"), std::string::npos);
}

class GoldenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep tests that run at the same time out of each other's directory.
    dir_ = std::filesystem::temp_directory_path() /
           ("kolm-golden-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
  }
  void TearDown() override {
    unsetenv("KOLM_UPDATE_GOLDEN");
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
};

TEST_F(GoldenTest, MissingDifferentAndUpdated) {
  // Neither dir_ nor "sub" exists yet, so the update below has to create the directories as well.
  const auto file = dir_ / "sub" / "screen.txt";
  GoldenResult missing = MatchGolden("a\nb\n", file);
  EXPECT_FALSE(missing);
  EXPECT_NE(missing.message.find("KOLM_UPDATE_GOLDEN=1"), std::string::npos);

  setenv("KOLM_UPDATE_GOLDEN", "1", 1);
  EXPECT_TRUE(MatchGolden("a\nb\n", file));
  unsetenv("KOLM_UPDATE_GOLDEN");
  EXPECT_TRUE(MatchGolden("a\nb\n", file));

  GoldenResult differs = MatchGolden("a\nc\n", file);
  EXPECT_FALSE(differs);
  EXPECT_NE(differs.message.find("line 2:\n  expected: b\n  actual:   c"), std::string::npos)
      << differs.message;
  std::ifstream in(file);
  std::stringstream kept;
  kept << in.rdbuf();
  EXPECT_EQ(kept.str(), "a\nb\n") << "comparing never rewrites the file";
}

}  // namespace
}  // namespace kolm::ui
