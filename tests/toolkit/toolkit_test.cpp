/*
 * Drives a toolkit on a scripted 60 by 20 terminal and checks both what the screen shows and which
 * handlers ran. A typical test queues input with Push, Type or Expect, then enters an event loop
 * through ShowModal or MessageBox. An Expect step receives the screen as it stands at that wait,
 * checks it and returns the next input. The button handlers write to log_ and hide the form to end
 * the loop, so a script has to finish with input that closes whatever is open. Expected values
 * rest on the fixture form's design: its names, places, tab order and starting values.
 */
#include "toolkit/toolkit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/trap.h"
#include "toolkit/screen_dump.h"
#include "toolkit/scripted_terminal.h"
#include "toolkit/test_form.h"

namespace kolm::ui {
namespace {

using ::testing::ElementsAre;

// GoogleTest builds a new fixture for every TEST_F, so logs and form state do not leak between
// tests, only between the cases looped over within one. term_ is declared before ui_ because ui_
// is constructed from it and must be destroyed first.
class ToolkitTest : public ::testing::Test {
 protected:
  ToolkitTest() : term_(60, 20), ui_(term_) {
    ui_.RegisterForm(fixtures::TestFormDesign(),
                     {
                         {"cmdOk",
                          [this] {
                            log_.push_back("ok");
                            // Hiding the form is what makes ShowModal return; without it the loop
                            // would go on asking the script for input.
                            ui_.HideForm(form());
                          }},
                         {"CMDCANCEL",  // handlers are bound by name, case ignored
                          [this] {
                            log_.push_back("cancel");
                            ui_.HideForm(form());
                          }},
                         {"cmdInfo",
                          [this] {
                            log_.push_back("info");
                            // The box waits for input inside this handler, so the next scripted
                            // inputs go to the box and not to the form. The answer is logged only
                            // once the box has closed: 1 for OK, 2 for Cancel.
                            const int answer = ui_.MessageBox("Hinweis\rzweite Zeile"_cp,
                                                              infoButtons_, "Info-Titel"_cp);
                            log_.push_back("answer " + std::to_string(answer));
                          }},
                         {"ChkOption", [this] { log_.push_back("check"); }},
                     });
  }

  Form& form() { return ui_.Form("frmTest"); }
  std::string FocusName() {
    // Asks the active form, which is the message box while one is open, so the name may belong to
    // a box's button. No active form and no focused control both give "none".
    const Control* c = ui_.ActiveForm() ? ui_.ActiveForm()->Focus() : nullptr;
    return c == nullptr ? "none" : c->Name();
  }
  // A script step that records the focus at this wait, then answers.
  void RecordFocus(InputEvent then) {
    // The event is captured by value because the step runs later, at its wait, when the parameter
    // no longer exists.
    term_.Expect([this, then](const Snapshot&) {
      focusSeen_.push_back(FocusName());
      return then;
    });
  }
  // The screen position of a text (UTF-8) on the current screen.
  static Snapshot::Where At(const Snapshot& s, std::string_view utf8) {
    auto where = s.Find(utf8);
    // EXPECT is used since ASSERT needs a function returning void. A missing text is reported with
    // a dump of the screen, and the test goes on with position 0, 0.
    EXPECT_TRUE(where.has_value()) << "not on screen: " << utf8 << "\n" << DumpText(s.grid);
    return where.value_or(Snapshot::Where{0, 0});
  }

  ScriptedTerminal term_;
  Toolkit ui_;
  std::vector<std::string> log_;
  std::vector<std::string> focusSeen_;
  int infoButtons_ = ButtonsOkCancel;
};

// Focus is noted before the answer is sent, so eight waits give eight names. The fifth Tab wraps
// from cmdInfo to TxtName, the sixth reaches ChkOption, and BackTab returns to TxtName.
TEST_F(ToolkitTest, TabMovesThroughTabStopsInTabIndexOrder) {
  for (int i = 0; i < 6; ++i) RecordFocus(InputEvent::Press(Key::Tab));
  RecordFocus(InputEvent::Press(Key::BackTab));
  RecordFocus(InputEvent::Press(Key::Escape));
  ui_.ShowModal(form());
  // The label (TabIndex 0) and the picture box without tab stop are passed over.
  EXPECT_THAT(focusSeen_, ElementsAre("TxtName", "ChkOption", "cmdOk", "cmdCancel", "cmdInfo",
                                      "TxtName", "ChkOption", "TxtName"));
  EXPECT_THAT(log_, ElementsAre("cancel"));
}

TEST_F(ToolkitTest, SettingTabIndexMovesTheControlAndKeepsTheOthersInOrder) {
  // cmdCancel goes from place 4 to 0, which pushes the four controls before it up by one: cmdOk,
  // for example, from 3 to 4. The controls behind it stay, and cmdInfo keeps place 5 although it
  // is hidden next.
  form().Control("cmdCancel").SetTabIndex(0);
  form().Control("cmdInfo").SetVisible(false);
  const char* names[] = {"cmdCancel", "lblTitle", "TxtName",  "cmdOk",
                         "cmdInfo",   "picGauge", "lblInside"};
  const int places[] = {0, 1, 2, 4, 5, 6, 7};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(form().Control(names[i]).TabIndex(), places[i]) << names[i];
  // Checked apart from the table because an array element can only be reached with its index.
  EXPECT_EQ(form().Control("ChkOption", 1).TabIndex(), 3);
  // Eight controls make 7 the last place. Taking lblTitle out of place 1 lets TxtName move down
  // from 2 to 1.
  form().Control("lblTitle").SetTabIndex(99);  // past the end: the last place
  EXPECT_EQ(form().Control("lblTitle").TabIndex(), 7);
  EXPECT_EQ(form().Control("TxtName").TabIndex(), 1);

  // BackTab on the first control wraps to the end, then passes the labels, the picture box and the
  // hidden cmdInfo until it finds cmdOk.
  RecordFocus(InputEvent::Press(Key::BackTab));
  RecordFocus(InputEvent::Press(Key::Tab));
  RecordFocus(InputEvent::Press(Key::Tab));
  RecordFocus(InputEvent::Press(Key::Escape));
  ui_.ShowModal(form());
  // Focus starts on the first by TabIndex; the invisible button is skipped.
  EXPECT_THAT(focusSeen_, ElementsAre("cmdCancel", "cmdOk", "cmdCancel", "TxtName"));
}

TEST_F(ToolkitTest, EnterEscAndSpace) {
  // The keys start from the text box, which has the focus when the form opens. Two BackTabs
  // therefore wrap to cmdInfo and stop on cmdCancel, and Enter there must log "cancel" although
  // cmdOk is the default button. Each key list ends in a click that hides the form.
  struct Case {
    const char* name;
    std::vector<InputEvent> keys;
    std::vector<std::string> log;
  } cases[] = {
      {"Enter in the text box clicks the default button", {InputEvent::Press(Key::Enter)}, {"ok"}},
      {"Enter clicks the focused button",
       {InputEvent::Press(Key::BackTab), InputEvent::Press(Key::BackTab),
        InputEvent::Press(Key::Enter)},
       {"cancel"}},
      {"Esc clicks the cancel button", {InputEvent::Press(Key::Escape)}, {"cancel"}},
      {"Space toggles the focused check box",
       {InputEvent::Press(Key::Tab), InputEvent::Typed(U' '), InputEvent::Typed(U' '),
        InputEvent::Press(Key::Escape)},
       {"check", "check", "cancel"}},
      {"Space clicks the focused button",
       {InputEvent::Press(Key::Tab), InputEvent::Press(Key::Tab), InputEvent::Typed(U' ')},
       {"ok"}},
      {"Enter on the check box clicks the default button",
       {InputEvent::Press(Key::Tab), InputEvent::Press(Key::Enter)},
       {"ok"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    for (const InputEvent& e : c.keys) term_.Push(e);
    ui_.ShowModal(form());
    EXPECT_EQ(log_, c.log);
    // Nothing left over proves that the loop ended on the last key and not before it.
    EXPECT_EQ(term_.Pending(), 0u);
    // Hiding alone would carry changes over; unloading makes the next case start from the design
    // again.
    ui_.UnloadForm(form());
  }
}

TEST_F(ToolkitTest, SpaceTogglesTheValue) {
  // The Tab is needed first, since a blank sent to the text box would be typed there. The check
  // box starts ticked, so the first blank clears it to 0 and the second brings it back to 1.
  term_.Push({InputEvent::Press(Key::Tab), InputEvent::Typed(U' ')});
  term_.Expect([this](const Snapshot& s) {
    EXPECT_EQ(form().Control("ChkOption", 1).Value(), 0);
    EXPECT_TRUE(s.Find("[ ] Alpha"));
    return InputEvent::Typed(U' ');
  });
  term_.Expect([this](const Snapshot& s) {
    EXPECT_EQ(form().Control("ChkOption", 1).Value(), 1);
    EXPECT_TRUE(s.Find("[X] Alpha"));
    return InputEvent::Press(Key::Escape);
  });
  ui_.ShowModal(form());
}

TEST_F(ToolkitTest, AccessKeysWithAltAndAlone) {
  // Alt+A toggles and focuses the check box; the letter alone (focus not in
  // a text box) works as well; Alt+N on the label focuses the control after
  // it; in the text box a plain letter is typed, Alt+Z clicks "&Zurück".
  term_.Push(InputEvent::Typed(U'a', true));
  RecordFocus(InputEvent::Typed(U'A'));
  RecordFocus(InputEvent::Typed(U'n', true));
  RecordFocus(InputEvent::Typed(U'z'));
  term_.Expect([this](const Snapshot&) {
    EXPECT_EQ(form().Control("TxtName").Text(), "z");
    // Two entries at this point come from Alt+A and the plain A. A third would mean that the z had
    // clicked the cancel button instead of going into the text.
    EXPECT_TRUE(log_.size() == 2 && log_[1] == "check")
        << "no click from a letter typed in the box";
    return InputEvent::Typed(U'Z', true);
  });
  ui_.ShowModal(form());
  EXPECT_THAT(focusSeen_, ElementsAre("ChkOption", "ChkOption", "TxtName"));
  EXPECT_THAT(log_, ElementsAre("check", "check", "cancel"));
  // From 1, Alt+A clears the box and the plain A ticks it again, so two clicks end where they
  // began.
  EXPECT_EQ(form().Control("ChkOption", 1).Value(), 1);

  // A plain letter with the focus on a button clicks the button with that key.
  log_.clear();
  // Two Tabs leave the text box and reach cmdOk; without them the o would be typed as text.
  term_.Push({InputEvent::Press(Key::Tab), InputEvent::Press(Key::Tab), InputEvent::Typed(U'o')});
  ui_.ShowModal(form());
  EXPECT_THAT(log_, ElementsAre("ok"));
}

TEST_F(ToolkitTest, MouseClicksDispatchToTheControlUnderThem) {
  // Positions are read from a real paint, so the test does not repeat the design's coordinates.
  // The form must be hidden again before ShowModal can show it.
  ui_.ShowModeless(form());  // to learn where things are drawn
  const Snapshot shown = term_.Current();
  const auto check = At(shown, "Alpha");
  const auto box = At(shown, "┌──");
  const auto ok = At(shown, "Ok");
  const auto label = At(shown, "Name:");
  form().Control("TxtName").SetText("abcdef");
  ui_.HideForm(form());

  // Neither click may have an effect: one is outside the form, the other on a label, which takes
  // no focus. The log below would show any stray click.
  term_.Push({InputEvent::ClickAt(0, 0), InputEvent::ClickAt(label.x, label.y)});
  term_.Push(InputEvent::ClickAt(check.x, check.y));
  // The interior starts one cell right of the corner, so x + 1 is offset 0 and x + 4 is offset 3.
  // The caret lands there, between c and d, and the X typed next gives "abcXdef".
  term_.Push(InputEvent::ClickAt(box.x + 4, box.y + 1));  // on the 'c' of "abcdef"
  term_.Expect([this](const Snapshot& s) {
    EXPECT_EQ(FocusName(), "TxtName");
    EXPECT_EQ(form().Control("TxtName").SelStart(), 3);
    EXPECT_TRUE(s.cursor.visible);
    return InputEvent::Typed(U'X');
  });
  term_.Push(InputEvent::ClickAt(ok.x, ok.y));
  ui_.ShowModal(form());
  EXPECT_THAT(log_, ElementsAre("check", "ok"));
  // The single click on the check box took it from its designed 1 to 0.
  EXPECT_EQ(form().Control("ChkOption", 1).Value(), 0);
  EXPECT_EQ(form().Control("TxtName").Text(), "abcXdef");
}

TEST_F(ToolkitTest, TextBoxEditingAndSelection) {
  Control& box = form().Control("TxtName");
  box.SetText("C:\\KOLM-DAT\\");
  // The start has to be set before the length, because SetSelStart drops the current selection.
  box.SetSelStart(0);
  box.SetSelLength(static_cast<int>(box.Text().size()));
  term_.Expect([](const Snapshot& s) {
    // The whole proposal is selected: shown inverted (7 on 0).
    const auto at = s.Find("C:\\KOLM-DAT\\");
    EXPECT_TRUE(at);
    if (at) {
      EXPECT_EQ(s.At(at->x, at->y).attr, Attr(7, 0));
    }
    // Typing over a selection replaces all of it, so the text is now just "D".
    return InputEvent::Typed(U'D');
  });
  term_.Type(":\\ä€");  // ä is in CP437, the euro sign is not: refused with the bell
  // The text is "D:\ä" here. Code 1 is refused with the second bell, Backspace removes the ä, and
  // Home, Delete and E give "E:\" with the caret at 1. End and Left go to 2, x makes "E:x\", and
  // Right and y finish "E:x\y" with the caret at 5.
  term_.Push({InputEvent::Typed(U'\x01'), InputEvent::Press(Key::Backspace),
              InputEvent::Press(Key::Home), InputEvent::Press(Key::Delete), InputEvent::Typed(U'E'),
              InputEvent::Press(Key::End), InputEvent::Press(Key::Left), InputEvent::Typed(U'x'),
              InputEvent::Press(Key::Right), InputEvent::Typed(U'y')});
  term_.Expect([&](const Snapshot& s) {
    EXPECT_EQ(box.Text(), "E:x\\y");
    EXPECT_EQ(box.SelStart(), 5);
    EXPECT_EQ(box.SelLength(), 0);
    const auto at = At(s, "E:x\\y");
    EXPECT_EQ(s.At(at.x, at.y).attr, Attr(0, 7));
    EXPECT_TRUE(s.cursor.visible);
    // The cursor stands in the cell after the fifth character, where the next one would go.
    EXPECT_EQ(s.cursor.x, at.x + 5);
    EXPECT_EQ(s.cursor.y, at.y);
    return InputEvent::Press(Key::Escape);
  });
  ui_.ShowModal(form());
  // One bell is for the euro sign and one for code 1; refused input leaves the text as it was.
  EXPECT_EQ(term_.Bells(), 2);
}

TEST_F(ToolkitTest, LongTextScrollsHorizontally) {
  // With the caret at 30 in 20 cells, the view starts at 30 - 19 = 11, which is L. K, at offset
  // 10, is the first character scrolled out.
  const std::string typed = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";  // 30 in a 20-cell box
  term_.Type(typed);
  term_.Expect([](const Snapshot& s) {
    // The last 19 characters and the caret cell after them show.
    EXPECT_TRUE(s.Find("│LMNOPQRSTUVWXYZ0123 │"));
    EXPECT_FALSE(s.Find("K"));
    // Home puts the caret at 0, so the view must scroll back to show offsets 0 to 19, A to T.
    return InputEvent::Press(Key::Home);
  });
  term_.Expect([](const Snapshot& s) {
    EXPECT_TRUE(s.Find("│ABCDEFGHIJKLMNOPQRST│"));
    return InputEvent::Press(Key::Escape);
  });
  ui_.ShowModal(form());
  EXPECT_EQ(form().Control("TxtName").Text(), typed);
}

TEST_F(ToolkitTest, MessageBoxOnTopOfTheFormAndFocusReturns) {
  // BackTab wraps from the text box to cmdInfo, and Enter runs its handler, which opens the box.
  // The next step is thus answered from within that handler.
  term_.Push({InputEvent::Press(Key::BackTab), InputEvent::Press(Key::Enter)});
  term_.Expect([this](const Snapshot& s) {
    // The box is centred, its title bar lit, the form's no longer.
    const auto ok = At(s, "OK");
    const auto cancel = At(s, "Abbrechen");
    EXPECT_EQ(ok.y, cancel.y);
    const auto title = At(s, " Info-Titel ");
    EXPECT_EQ(s.At(title.x, title.y).attr, Attr(15, 4));
    const auto formTitle = At(s, " Test ");
    // Only the active form has the bright title, so the form below must have lost it.
    EXPECT_NE(s.At(formTitle.x, formTitle.y).attr, Attr(15, 4));
    EXPECT_TRUE(s.Find("Hinweis"));
    EXPECT_TRUE(s.Find("zweite Zeile"));
    EXPECT_EQ(FocusName(), message_box::kCmdOk) << "the first button of the box";
    EXPECT_EQ(ui_.ActiveForm()->Caption(), "Info-Titel");
    // Esc stands for Cancel here, which the handler logs as "answer 2".
    return InputEvent::Press(Key::Escape);
  });
  // This wait belongs to the form again: the focus is back on cmdInfo, and Tab goes on from there.
  RecordFocus(InputEvent::Press(Key::Tab));
  RecordFocus(InputEvent::Press(Key::Escape));
  ui_.ShowModal(form());
  EXPECT_THAT(log_, ElementsAre("info", "answer 2", "cancel"));
  EXPECT_THAT(focusSeen_, ElementsAre("cmdInfo", "TxtName"));
}

TEST_F(ToolkitTest, MessageBoxAnswers) {
  // With only an OK button, Esc has to answer OK as well. With two buttons, Tab moves to Cancel,
  // where Enter and the blank click the focused button and not the default one.
  struct Case {
    int buttons;
    std::vector<InputEvent> keys;
    int answer;
  } cases[] = {
      {ButtonsOk, {InputEvent::Press(Key::Escape)}, AnswerOk},
      {ButtonsOk, {InputEvent::Press(Key::Enter)}, AnswerOk},
      {ButtonsOkCancel, {InputEvent::Press(Key::Enter)}, AnswerOk},
      {ButtonsOkCancel, {InputEvent::Press(Key::Escape)}, AnswerCancel},
      {ButtonsOkCancel, {InputEvent::Press(Key::Tab), InputEvent::Press(Key::Enter)}, AnswerCancel},
      {ButtonsOkCancel, {InputEvent::Press(Key::Tab), InputEvent::Typed(U' ')}, AnswerCancel},
  };
  for (const auto& c : cases) {
    for (const InputEvent& e : c.keys) term_.Push(e);
    EXPECT_EQ(ui_.MessageBox("Text"_cp, c.buttons, "Titel"_cp), c.answer);
    EXPECT_EQ(term_.Pending(), 0u);
    // An answered box must be taken off the stack of forms, or it would stay active for the next
    // case.
    EXPECT_TRUE(ui_.ZOrder().empty());
  }
  // A button set outside the supported ones fails before any wait, so no input is queued for it.
  EXPECT_THROW(ui_.MessageBox("x", 2, "t"), Failure);
}

TEST_F(ToolkitTest, MessageBoxIsSizedToItsTextAndCentred) {
  term_.Expect([](const Snapshot& s) {
    // Two lines, the & shown as it is; box 4 + 26 columns of interior.
    const auto first = At(s, "Pfad/Datei R&D: \"A:\\X.EXE\"");
    const auto second = At(s, "Zeile 2");
    EXPECT_EQ(second.x, first.x) << "left-aligned";
    // The carriage return and line feed between the lines count as one break; two would put an
    // empty row here.
    EXPECT_EQ(second.y, first.y + 1);
    const auto corner = At(s, "╔");
    // One column of frame and two of margin come before the text.
    EXPECT_EQ(first.x, corner.x + 3);
    // 26 columns of text, 4 of margin and 2 of frame make 32, so the corner is at (60 - 32) / 2 =
    // 14. With 9 rows, (20 - 9) / 2 rounds down to 5.
    EXPECT_EQ(corner.x, (60 - 32) / 2);
    EXPECT_EQ(corner.y, (20 - 9) / 2);
    return InputEvent::Press(Key::Enter);
  });
  ui_.MessageBox("Pfad/Datei R&D: \"A:\\X.EXE\"\r\nZeile 2"_cp, ButtonsOk, "T"_cp);

  // A line too long for the screen is broken at blanks.
  Text words;
  for (int i = 0; i < 30; ++i) words += "wort ";
  term_.Expect([](const Snapshot& s) {
    EXPECT_TRUE(s.Find("║  wort wort"));
    // Thirty words make 150 characters. Eleven of them need 11 * 4 + 10 = 54 columns, and no row
    // may hold that many.
    for (int y = 0; y < 20; ++y)
      EXPECT_EQ(s.Row(y).find("wort wort wort wort wort wort wort wort wort wort wort"),
                std::string::npos);
    return InputEvent::Press(Key::Enter);
  });
  ui_.MessageBox(words, ButtonsOk, "T"_cp);
}

TEST_F(ToolkitTest, AMessageBoxOverAModelessFormVanishesWhenAnswered) {
  // No modal loop runs for the form, so the wait below comes from the box itself, and closing the
  // box must repaint what was under it.
  ui_.ShowModeless(form());
  term_.Expect([](const Snapshot& s) {
    EXPECT_TRUE(s.Find("Bitte legen Sie Diskette 2 ein!"));
    return InputEvent::Press(Key::Enter);
  });
  EXPECT_EQ(ui_.MessageBox("Bitte legen Sie Diskette 2 ein!"_cp, ButtonsOkCancel, "Titel"_cp),
            AnswerOk);
  // Repainted at once, without an event loop: the form alone, its title lit again.
  const Snapshot s = term_.Current();
  EXPECT_FALSE(s.Find("Diskette"));
  const auto title = At(s, " Test ");
  EXPECT_EQ(s.At(title.x, title.y).attr, Attr(15, 4));
}

TEST_F(ToolkitTest, ClicksOutsideTheTopModalFormDoNothing) {
  ui_.ShowModeless(form());
  // The position is taken while nothing covers the button, for a click made later when the box is
  // open.
  const auto ok = At(term_.Current(), "Ok");
  ui_.HideForm(form());
  term_.Push({InputEvent::Press(Key::BackTab), InputEvent::Press(Key::Enter)});
  // If this click got through, "ok" would be logged and the form hidden. Both clicks are
  // swallowed, so the following Enter answers the box with 1 and Esc then closes the form.
  term_.Push(InputEvent::ClickAt(ok.x, ok.y));  // the form's button, under the box
  term_.Push(InputEvent::ClickAt(0, 0));        // the desktop
  term_.Push({InputEvent::Press(Key::Enter), InputEvent::Press(Key::Escape)});
  ui_.ShowModal(form());
  EXPECT_THAT(log_, ElementsAre("info", "answer 1", "cancel"));
}

TEST_F(ToolkitTest, PictureBoxPrintsWithinItsInteriorOnly) {
  Form& f = form();
  Control& pic = f.Control("picGauge");
  // The cell positions below depend on an interior of 10 by 1, so the test stops here if the
  // design differs.
  ASSERT_EQ(pic.ScaleWidth(), 10);
  ASSERT_EQ(pic.ScaleHeight(), 1);
  ui_.ShowModeless(f);
  const auto frame = At(term_.Current(), "╔══════════╗");

  // A gauge string as long as the outer width: 3 blocks, then code 0.
  pic.ClearPicture();
  Text gauge(3, static_cast<char>(219));
  // The outer width is 12, so the text holds 3 blocks and 9 zero codes. The last two characters
  // fall beyond the 10 interior cells and are dropped instead of overwriting the frame.
  gauge.resize(static_cast<std::size_t>(pic.Width()), '\0');
  pic.PrintText(gauge);
  // The print position is on row 1 now, outside the one-row interior. Nothing is drawn, yet the
  // position still moves on, which is why CurrentY is 2 below.
  pic.PrintText("second row, never shown");
  f.Control("lblInside").SetCaption("9%");
  pic.Refresh();
  Snapshot s = term_.Current();
  const int x0 = frame.x + 1;
  const int y0 = frame.y + 1;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(s.At(x0 + i, y0).ch, 219);
    EXPECT_EQ(s.At(x0 + i, y0).attr, Attr(1, 7));
  }
  // Code 0 shows empty; the label lies on top; the frame is untouched.
  EXPECT_EQ(GlyphOf(s.At(x0 + 3, y0).ch), U' ');
  EXPECT_EQ(s.At(x0 + 4, y0).ch, '9');
  EXPECT_EQ(s.At(x0 + 4, y0).attr, Attr(15, 7));
  EXPECT_EQ(s.At(x0 + 10, y0).ch, 0xBA);  // ║
  EXPECT_TRUE(s.Find("╚══════════╝"));
  EXPECT_FALSE(s.Find("second"));
  EXPECT_EQ(pic.CurrentY(), 2);

  // Clearing empties the box and goes back to the top-left cell.
  pic.ClearPicture();
  pic.PrintText("AB");
  f.Refresh();
  s = term_.Current();
  EXPECT_EQ(s.At(x0, y0).ch, 'A');
  // This cell held a block before; only erasing the kept picture can have emptied it, as "AB"
  // covers just cells 0 and 1.
  EXPECT_EQ(s.At(x0 + 2, y0).ch, ' ');
  EXPECT_EQ(pic.CurrentY(), 1);
}

TEST_F(ToolkitTest, RefreshPresentsAtOnceWithoutAnEventLoop) {
  ui_.ShowModeless(form());
  // The count is taken after the first paint, so the checks below measure only what the caption
  // change and the refresh add.
  const std::size_t presents = term_.Presents().size();
  ASSERT_GE(presents, 1u);
  EXPECT_TRUE(term_.Current().Find("0%"));
  form().Control("lblInside").SetCaption("42%");
  EXPECT_EQ(term_.Presents().size(), presents) << "a property change alone does not present";
  form().Control("lblInside").Refresh();
  EXPECT_EQ(term_.Presents().size(), presents + 1);
  EXPECT_TRUE(term_.Current().Find("42%"));
  // No wait at all means that the new caption was shown without an event loop.
  EXPECT_EQ(term_.Waits(), 0);
}

TEST_F(ToolkitTest, RefreshOfAControlShowsOnlyItsCells) {
  ui_.ShowModeless(form());
  form().Control("lblTitle").SetCaption("Titel 2");
  form().Control("lblInside").SetCaption("42%");
  form().Control("lblInside").Refresh();
  // Both captions were changed before this refresh, but only the cells of the refreshed label may
  // be brought up to date.
  EXPECT_TRUE(term_.Current().Find("42%"));
  EXPECT_FALSE(term_.Current().Find("Titel 2")) << "the other label waits for its repaint";
  form().Control("lblTitle").Refresh();
  EXPECT_TRUE(term_.Current().Find("Titel 2"));
  EXPECT_TRUE(term_.Current().Find("42%"));
}

TEST_F(ToolkitTest, MissingNamesFailIntoTheTrap) {
  Trap trap;
  // In Skip mode Run returns false for a failed statement and keeps its number, so every row can
  // be tried in turn.
  trap.SetMode(TrapMode::Skip);
  struct Case {
    const char* what;
    std::function<void()> statement;
    int number;
  } cases[] = {
      {"control name", [&] { form().Control("lblNothing").SetCaption("x"); }, 730},
      {"element number", [&] { form().Control("ChkOption", 7).SetValue(0); }, 340},
      {"array without index", [&] { form().Control("chkoption"); }, 344},
      {"index on a single control", [&] { form().Control("cmdOk", 1); }, 343},
      {"element loaded twice", [&] { form().LoadElement("ChkOption", 1); }, 360},
      {"negative element", [&] { form().LoadElement("ChkOption", -1); }, 341},
      {"form name", [&] { ui_.Form("frmNothing"); }, 424},
      {"bad property value", [&] { form().Control("lblTitle").SetAlignment(3); }, 380},
      {"focus on a label", [&] { form().Control("lblTitle").SetFocus(); }, 5},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(trap.Run(c.statement)) << c.what;
    EXPECT_EQ(trap.LastFailure(), c.number) << c.what;
    // The fallback text would show that a number used by the toolkit has no message of its own.
    EXPECT_NE(FailureText(c.number), "Unbekannter Fehler") << c.what;
  }
  trap.SetMode(TrapMode::Off);
  // With the trap off, the same kind of failure is not skipped but ends in FatalStop.
  EXPECT_THROW(trap.Run([&] { form().Control("nope"); }), FatalStop);
  EXPECT_EQ(FailureText(730), "Steuerelement nicht gefunden");
  EXPECT_EQ(FailureText(76), "Pfad nicht gefunden");
}

TEST_F(ToolkitTest, ControlArrayElementsAreCopiesAndGoWithTheUnload) {
  Form& f = form();
  EXPECT_EQ(f.Control("chkoption", 1).Name(), "ChkOption");  // case ignored
  // The copy takes its look and value from the existing element, but starts invisible so that it
  // can be placed before it shows. The eight designed controls hold places 0 to 7, so it gets 8.
  Control& second = f.LoadElement("ChkOption", 2);
  EXPECT_FALSE(second.Visible());
  EXPECT_EQ(second.Caption(), "&Alpha");
  EXPECT_EQ(second.Value(), 1);
  EXPECT_EQ(second.Top(), 4);
  EXPECT_EQ(second.Width(), 20);
  EXPECT_EQ(second.TabIndex(), 8) << "a new element comes last in the tab order";
  EXPECT_EQ(&f.Control("ChkOption", 2), &second);

  ui_.UnloadForm(f);
  Trap trap;
  trap.SetMode(TrapMode::Skip);
  // The lookup finds a freshly loaded form, which has only the designed element 1, hence 340 for
  // element 2.
  EXPECT_FALSE(trap.Run([&] { form().Control("ChkOption", 2); }));
  EXPECT_EQ(trap.LastFailure(), 340);
}

TEST_F(ToolkitTest, UnloadStartsTheNextUseFromTheDesign) {
  // The reference stays usable across the unload: the form object remains and only its contents
  // return to the design.
  Form& f = form();
  f.SetCaption("geändert"_cp);
  f.SetWidth(30);
  f.Control("TxtName").SetText("abc");
  f.SetTag("tag");
  ui_.UnloadForm(f);
  EXPECT_FALSE(f.Loaded());
  EXPECT_EQ(f.Caption(), "Test");
  // Touching the unloaded form loads it afresh.
  f.SetLeft(2);
  EXPECT_TRUE(f.Loaded());
  // The width of 30 set above is gone, and setting Left has not brought it back.
  EXPECT_EQ(f.Width(), 50);
  EXPECT_EQ(f.Tag(), "");
  EXPECT_EQ(ui_.Form("FRMTEST").Control("txtname").Text(), "");
}

TEST_F(ToolkitTest, ScaleSizesAreTheInterior) {
  Form& f = form();
  // A frame takes one cell on each side: 50 by 16 outside leaves 48 by 14, and 64 by 20 leaves 62
  // by 18.
  EXPECT_EQ(f.ScaleWidth(), 48);
  EXPECT_EQ(f.ScaleHeight(), 14);
  f.SetWidth(64);
  f.SetHeight(20);
  EXPECT_EQ(f.ScaleWidth(), 62);
  EXPECT_EQ(f.ScaleHeight(), 18);
  EXPECT_EQ(f.Control("TxtName").ScaleWidth(), 20);
  EXPECT_EQ(f.Control("lblTitle").ScaleWidth(), 8);
  // A button reports its full height, as its edge does not count as a border.
  EXPECT_EQ(f.Control("cmdOk").ScaleHeight(), 3);
  // The closing return opens a third, empty line, which counts. In the width below, the tab
  // advances to column 8 and b fills the ninth.
  EXPECT_EQ(f.TextHeight("a\rb\r"), 3);
  EXPECT_EQ(ui_.TextWidth("a\tb"), 9);
}

TEST_F(ToolkitTest, ScreenObjectAndMousePointer) {
  EXPECT_EQ(ui_.Screen().Width(), 60);
  EXPECT_EQ(ui_.Screen().Height(), 20);
  form().SetMousePointer(kPointerUpArrow);
  ui_.ShowModeless(form());
  EXPECT_EQ(term_.MousePointer(), kPointerUpArrow);
  ui_.Screen().SetMousePointer(kPointerBusy);
  EXPECT_EQ(term_.MousePointer(), kPointerBusy) << "the screen's pointer overrides the form's";
  // Default on the screen object means no override, so the form's own pointer applies again until
  // the form is hidden.
  ui_.Screen().SetMousePointer(kPointerDefault);
  EXPECT_EQ(term_.MousePointer(), kPointerUpArrow);
  ui_.HideForm(form());
  EXPECT_EQ(term_.MousePointer(), kPointerDefault);
}

TEST_F(ToolkitTest, ClosedInputEndsTheLoopWithItsOwnException) {
  InputEvent closed;
  closed.kind = InputEvent::Kind::Closed;
  term_.Push(closed);
  // The end of input leaves ShowModal as an exception, without any handler having hidden the form.
  EXPECT_THROW(ui_.ShowModal(form()), InputClosed);
  // Nothing of the broken display stays modal.
  ui_.HideForm(form());
  term_.Push(InputEvent::Press(Key::Escape));
  // If the first display still counted as modal, this call would fail as already shown.
  ui_.ShowModal(form());
  EXPECT_THAT(log_, ElementsAre("cancel"));
}

TEST_F(ToolkitTest, ResizeRedrawsAtTheNewSizeAndFormsKeepTheirPlaces) {
  term_.Expect([this](const Snapshot& s) {
    EXPECT_EQ(s.grid.width(), 60);
    // The size changes while the loop is waiting, so the very next wait must already show a
    // repaint at 30 by 10.
    term_.Resize(30, 10);
    return InputEvent::Press(Key::Tab);
  });
  term_.Expect([this](const Snapshot& s) {
    EXPECT_EQ(s.grid.width(), 30);
    EXPECT_EQ(s.grid.height(), 10);
    EXPECT_EQ(form().Left(), 5);
    EXPECT_EQ(ui_.Screen().Width(), 30);
    // The form is 50 wide at column 5 and no longer fits, but it is cut at the screen's edge and
    // not moved.
    EXPECT_EQ(s.At(5, 3).ch, 0xC9) << "the corner stays where it was";
    return InputEvent::Press(Key::Escape);
  });
  ui_.ShowModal(form());
}

TEST_F(ToolkitTest, FormsBeyondTheScreenAndControlsBeyondTheInteriorAreCut) {
  Form& f = form();
  // Left, bottom and right edges all lie off the screen at once, so drawing has to clip on each of
  // them.
  f.SetLeft(-3);
  f.SetTop(15);
  f.SetWidth(200);
  // The interior has rows 0 to ScaleHeight - 1, so this is the first row that is not part of it.
  f.Control("cmdInfo").SetTop(f.ScaleHeight());  // just below the interior
  f.Control("lblTitle").SetWidth(60);            // far wider than the form
  ui_.ShowModeless(f);
  SUCCEED() << "drawn without a crash";
  f.SetLeft(5);
  f.SetTop(3);
  f.SetWidth(50);
  f.Control("lblTitle").SetCaption(Text(70, 'L'));
  f.Refresh();
  const Snapshot s = term_.Current();
  EXPECT_FALSE(s.Find("Info")) << "a control below the interior does not show";
  // At column 5 with width 50 the right frame is at 5 + 50 - 1 = 54, and 53 is the last interior
  // column.
  EXPECT_EQ(s.At(54, 5).ch, 0xBA) << "the label is cut at the interior's edge";
  EXPECT_EQ(s.At(53, 5).ch, 'L');
  ui_.HideForm(f);
  // It cannot take the focus either, nor be reached by its key.
  term_.Push({InputEvent::Press(Key::BackTab), InputEvent::Typed(U'i', true)});
  RecordFocus(InputEvent::Press(Key::Escape));
  ui_.ShowModal(f);
  EXPECT_THAT(focusSeen_, ElementsAre("cmdCancel"));
  EXPECT_THAT(log_, ElementsAre("cancel"));
}

TEST_F(ToolkitTest, TextScreenIsRefusedWhileAFormShows) {
  ui_.ShowModeless(form());
  Trap trap;
  trap.SetMode(TrapMode::Skip);
  EXPECT_FALSE(trap.Run([&] { ui_.ClearTextScreen(); }));
  EXPECT_EQ(trap.LastFailure(), 5);
  // The refusal has to come before the terminal is touched.
  EXPECT_EQ(term_.TextClears(), 0);
  ui_.UnloadForm(form());
  ui_.ClearTextScreen();
  ui_.PrintLine("Zeile eins");
  ui_.PrintLine("Größe"_cp);
  EXPECT_EQ(term_.TextClears(), 1);
  EXPECT_THAT(term_.TextScreen(), ElementsAre("Zeile eins", "Größe"_cp));
  EXPECT_FALSE(term_.FullScreen());
}

TEST_F(ToolkitTest, DefaultAndCancelAreUniquePerForm) {
  Form& f = form();
  f.Control("cmdInfo").SetDefault(true);
  EXPECT_FALSE(f.Control("cmdOk").Default());
  // Giving cmdOk the Cancel role takes it from cmdCancel, so Esc runs the cmdOk handler and logs
  // "ok".
  f.Control("cmdOk").SetCancel(true);
  EXPECT_FALSE(f.Control("cmdCancel").Cancel());
  term_.Push({InputEvent::Press(Key::Escape)});
  ui_.ShowModal(f);
  EXPECT_THAT(log_, ElementsAre("ok"));
}

TEST_F(ToolkitTest, ShowModalTwiceFails) {
  bool failed = false;
  // Registering the same design again swaps in this handler. It runs inside the outer ShowModal,
  // so the inner call meets a form that is already modal. The hide after the catch is still needed
  // to end the outer loop.
  ui_.RegisterForm(fixtures::TestFormDesign(), {{"cmdOk", [&] {
                                                   try {
                                                     ui_.ShowModal(form());
                                                   } catch (const Failure& f) {
                                                     failed = f.number() == kFormAlreadyShown;
                                                   }
                                                   ui_.HideForm(form());
                                                 }}});
  term_.Push(InputEvent::Press(Key::Enter));
  ui_.ShowModal(form());
  EXPECT_TRUE(failed);
}

TEST_F(ToolkitTest, AHandlerThatUnloadsItsFormEndsTheModalDisplay) {
  // The handler discards the form whose click is still being processed, so the loop must not use
  // its controls once the handler returns.
  ui_.RegisterForm(fixtures::TestFormDesign(), {{"cmdOk", [this] { ui_.UnloadForm(form()); }}});
  form().LoadElement("ChkOption", 2);
  term_.Push(InputEvent::Press(Key::Enter));
  ui_.ShowModal(form());
  EXPECT_TRUE(ui_.ZOrder().empty());
  EXPECT_EQ(ui_.ActiveForm(), nullptr);
  EXPECT_FALSE(term_.Current().Find("Test")) << "repainted without the form";
  // The form loads afresh here, without the element added above.
  EXPECT_THROW(form().Control("ChkOption", 2), Failure);
}

TEST_F(ToolkitTest, TestFormLooksAsDesigned) {
  Form& f = form();
  f.Control("TxtName").SetText("C:\\KOLM-DAT");
  // The Tab moves the focus to the check box, so the stored picture shows the form in that state,
  // with text in the box.
  term_.Push(InputEvent::Press(Key::Tab));
  term_.Expect([](const Snapshot& s) {
    const auto r = MatchGolden(
        DumpScreen(s), std::filesystem::path(KOLM_TEST_DATA) / "toolkit/golden/test_form.txt");
    EXPECT_TRUE(r) << r.message;
    return InputEvent::Press(Key::Escape);
  });
  ui_.ShowModal(f);
}

}  // namespace
}  // namespace kolm::ui
