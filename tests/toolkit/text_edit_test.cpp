/*
 * Checks the editing functions on a bare EditState, with no form or screen involved. The first
 * test runs a table in which each row applies one edit to its own state and compares text and
 * selection. The second carries a single state through scrolling and clicks, so its steps depend
 * on their order.
 */
#include "toolkit/text_edit.h"

#include <gtest/gtest.h>

#include <functional>

namespace kolm::ui {
namespace {

TEST(TextEdit, KeysOnTextAndSelection) {
  struct Case {
    const char* name;
    EditState before;
    // Wrapping the call in a lambda gives every row one signature, although TypeChar also takes a
    // character.
    std::function<void(EditState&)> edit;
    Text text;
    // With selLength 0, selStart is the caret; the stale row's 5, 3 on "AB" is cut to 2, 0, so 'C'
    // lands at the end and the caret at 3.
    int selStart, selLength;
  } cases[] = {
      {"typing replaces the selection",
       {"C:\\KOLM", 0, 7},
       [](EditState& s) { TypeChar(s, 'D'); },
       "D",
       1,
       0},
      {"typing inserts at the caret",
       {"AC", 1, 0},
       [](EditState& s) { TypeChar(s, 'B'); },
       "ABC",
       2,
       0},
      {"backspace removes the selection",
       {"ABCD", 1, 2},
       [](EditState& s) { DeleteBack(s); },
       "AD",
       1,
       0},
      {"backspace before the caret",
       {"ABC", 2, 0},
       [](EditState& s) { DeleteBack(s); },
       "AC",
       1,
       0},
      {"backspace at the start", {"ABC", 0, 0}, [](EditState& s) { DeleteBack(s); }, "ABC", 0, 0},
      {"delete after the caret", {"ABC", 1, 0}, [](EditState& s) { DeleteForward(s); }, "AC", 1, 0},
      {"delete at the end", {"ABC", 3, 0}, [](EditState& s) { DeleteForward(s); }, "ABC", 3, 0},
      {"delete removes the selection",
       {"ABCD", 0, 4},
       [](EditState& s) { DeleteForward(s); },
       "",
       0,
       0},
      {"left collapses to the start",
       {"ABCD", 1, 2},
       [](EditState& s) { MoveLeft(s); },
       "ABCD",
       1,
       0},
      {"right collapses to the end",
       {"ABCD", 1, 2},
       [](EditState& s) { MoveRight(s); },
       "ABCD",
       3,
       0},
      {"left stops at the start", {"AB", 0, 0}, [](EditState& s) { MoveLeft(s); }, "AB", 0, 0},
      {"right stops at the end", {"AB", 2, 0}, [](EditState& s) { MoveRight(s); }, "AB", 2, 0},
      {"home", {"ABCD", 2, 1}, [](EditState& s) { MoveHome(s); }, "ABCD", 0, 0},
      {"end", {"ABCD", 0, 2}, [](EditState& s) { MoveEnd(s); }, "ABCD", 4, 0},
      {"a stale selection is cut to the text",
       {"AB", 5, 3},
       [](EditState& s) { TypeChar(s, 'C'); },
       "ABC",
       3,
       0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EditState s = c.before;
    c.edit(s);
    EXPECT_EQ(s.text, c.text);
    EXPECT_EQ(s.selStart, c.selStart);
    EXPECT_EQ(s.selLength, c.selLength);
  }
}

TEST(TextEdit, ScrollKeepsTheCaretInView) {
  EditState s{Text(30, 'x'), 30, 0, 0};
  KeepCaretVisible(s, 10);
  EXPECT_EQ(s.scroll, 21);  // cells 21..29 and the caret cell after them
  MoveHome(s);
  KeepCaretVisible(s, 10);
  EXPECT_EQ(s.scroll, 0);
  s.selStart = 15;
  KeepCaretVisible(s, 10);
  // The view moves just far enough to put the caret in its last cell: 15 - 10 + 1 = 6.
  EXPECT_EQ(s.scroll, 6);
  // Shortening the text pulls the view back so no cells stay empty.
  s.text.resize(12);
  // The resize leaves selStart at 15, beyond the 12 characters left, so it is set by hand.
  s.selStart = 12;
  // Cells 11..20 already show the caret at 12, so only the pull back can change this scroll.
  s.scroll = 11;
  KeepCaretVisible(s, 10);
  // Twelve characters and the caret cell make 13 cells, less the 10 in view.
  EXPECT_EQ(s.scroll, 3);
  // A click lands on the character under it.
  PlaceCaret(s, 4);
  // The cell counts from the left edge of the view: scroll 3 + 4 = 7.
  EXPECT_EQ(s.selStart, 7);
  PlaceCaret(s, 40);
  // 3 + 40 = 43 lies past the text and is cut to its length.
  EXPECT_EQ(s.selStart, 12);
}

}  // namespace
}  // namespace kolm::ui
