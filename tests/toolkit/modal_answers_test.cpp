// Answers given in place of the user: the toolkit asks them where a modal
// form or message box would wait for input, presses what they give as a
// click would, and never reads the terminal.
#include "toolkit/modal_answers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "toolkit/scripted_terminal.h"
#include "toolkit/test_form.h"
#include "toolkit/toolkit.h"

namespace kolm::ui {
namespace {

using ::testing::ElementsAre;

// Answers from two functions, each call of the form's recorded.
class AnswersFromFunctions : public ModalAnswers {
 public:
  // Has no default, unlike box: a test sets it, directly or through AnswerInTurn, before it shows
  // a modal form, since calling an empty std::function throws std::bad_function_call.
  std::function<Control*(Form&)> form;
  std::function<int()> box = [] { return AnswerOk; };
  int formsAsked = 0;
  struct Box {
    Text text;
    int buttons;
    Text title;
  };
  std::vector<Box> boxes;

  Control* AnswerForm(Form& f) override {
    // Counted before the call, so a form function that reads formsAsked sees 1 during the first
    // question.
    ++formsAsked;
    return form(f);
  }
  int AnswerMessageBox(const Text& text, int buttons, const Text& title) override {
    boxes.push_back({text, buttons, title});
    return box();
  }
};

class ModalAnswersTest : public ::testing::Test {
 protected:
  ModalAnswersTest() : term_(60, 20), ui_(term_) {
    // Makes a handler that logs its name. With hide set it also hides the form, which ends
    // ShowModal; without it the form stays open and the answers are asked again.
    auto record = [this](const char* what, bool hide) {
      return [this, what, hide] {
        log_.push_back(what);
        if (hide) ui_.HideForm(form());
      };
    };
    ui_.RegisterForm(fixtures::TestFormDesign(),
                     {{"cmdOk", record("ok", true)},
                      {"cmdCancel", record("cancel", true)},
                      {"ChkOption", record("check", false)},
                      {"cmdInfo", [this] {
                         // Runs inside the press of cmdInfo, so the box is asked about while the
                         // form's own question is still being handled. The log entry follows only
                         // once the box has its answer.
                         const int answer = ui_.MessageBox("Hinweis\rzweite Zeile"_cp, infoButtons_,
                                                           "Info-Titel"_cp);
                         log_.push_back("answer " + std::to_string(answer));
                       }}});
    ui_.SetModalAnswers(&answers_);
  }

  Form& form() { return ui_.Form("frmTest"); }
  // Answers the form with the controls named, one per question, in turn.
  void AnswerInTurn(std::vector<std::string> names) {
    // The names are copied into the closure and next lives there too, so the position carries over
    // from one question to the next, and each call of AnswerInTurn starts again at the first name.
    answers_.form = [names, next = std::size_t{0}](Form& f) mutable -> Control* {
      // With the names used up the answer is null, which ends ShowModal with InputClosed, so a
      // form asked too often fails the test instead of looping.
      if (next >= names.size()) return nullptr;
      const std::string& name = names[next++];
      // The check box is looked up by name and index 1, the other controls by name alone.
      return name == "ChkOption" ? &f.Control(name, 1) : &f.Control(name);
    };
  }

  ScriptedTerminal term_;  // with no script: reading input would fail the test
  Toolkit ui_;
  AnswersFromFunctions answers_;
  std::vector<std::string> log_;
  int infoButtons_ = ButtonsOkCancel;
};

TEST_F(ModalAnswersTest, TheAnswerIsPressedAndTheFormsHandlerEndsTheDisplay) {
  AnswerInTurn({"cmdOk"});
  ui_.ShowModal(form());
  EXPECT_THAT(log_, ElementsAre("ok"));
  EXPECT_EQ(answers_.formsAsked, 1);
  EXPECT_EQ(term_.Waits(), 0) << "no input was read";
  EXPECT_FALSE(term_.Presents().empty()) << "the form was drawn all the same";
}

TEST_F(ModalAnswersTest, AFormThatStaysOpenIsAskedAgainWithTheFocusOnThePressedControl) {
  Control* focusAtSecondQuestion = nullptr;
  answers_.form = [&](Form& f) -> Control* {
    // The first question presses the check box, whose handler leaves the form open; the second
    // records the focus and then ends the display.
    if (answers_.formsAsked == 1) return &f.Control("ChkOption", 1);
    focusAtSecondQuestion = f.Focus();
    return &f.Control("cmdCancel");
  };
  ui_.ShowModal(form());
  EXPECT_THAT(log_, ElementsAre("check", "cancel"));
  // The handler only logs, so the changed value comes from the press itself, as with a click.
  EXPECT_EQ(form().Control("ChkOption", 1).Value(), 0) << "the check box was toggled";
  EXPECT_EQ(focusAtSecondQuestion, &form().Control("ChkOption", 1));
}

TEST_F(ModalAnswersTest, AMessageBoxIsHandedItsTextButtonsAndTitle) {
  struct Case {
    int buttons;
    // given is what the answers return, answer what MessageBox hands to its caller; they differ
    // only in the last case.
    int given;
    int answer;
  } cases[] = {
      {ButtonsOkCancel, AnswerOk, AnswerOk},
      {ButtonsOkCancel, AnswerCancel, AnswerCancel},
      {ButtonsOk, AnswerCancel, AnswerOk},  // the box has no other button
  };
  for (const Case& c : cases) {
    log_.clear();
    answers_.boxes.clear();
    infoButtons_ = c.buttons;
    answers_.box = [&c] { return c.given; };
    // Two questions a round: cmdInfo opens the box and leaves the form open, then cmdOk hides it.
    AnswerInTurn({"cmdInfo", "cmdOk"});
    ui_.ShowModal(form());
    EXPECT_THAT(log_, ElementsAre("answer " + std::to_string(c.answer), "ok"));
    ASSERT_EQ(answers_.boxes.size(), 1u);
    EXPECT_EQ(answers_.boxes[0].text, "Hinweis\rzweite Zeile");
    EXPECT_EQ(answers_.boxes[0].buttons, c.buttons);
    EXPECT_EQ(answers_.boxes[0].title, "Info-Titel");
    // The count runs 2, 4, 6 over the rounds; a box that also went through AnswerForm would make
    // it 3 in the first.
    EXPECT_EQ(answers_.formsAsked % 2, 0) << "the box is not handed over as a form";
    ui_.UnloadForm(form());
  }
  // The last round's box function is still set and gives AnswerCancel, which a box with only an OK
  // button turns into AnswerOk. Its captured case is an element of cases and so still alive here.
  EXPECT_EQ(ui_.MessageBox("Allein"_cp, ButtonsOk, "T"_cp), AnswerOk) << "also with no form below";
  EXPECT_EQ(term_.Waits(), 0);
}

TEST_F(ModalAnswersTest, AnAnswerTheUserCouldNotPressEndsTheDisplayAsTheEndOfInput) {
  struct Case {
    const char* name;
    std::function<Control*(Form&)> answer;
  } cases[] = {
      {"no answer", [](Form&) -> Control* { return nullptr; }},
      {"a label", [](Form& f) { return &f.Control("lblTitle"); }},
      {"a text box", [](Form& f) { return &f.Control("TxtName"); }},
      {"a hidden button",
       [](Form& f) {
         // Hidden while the question is being answered, so the check has to look at the control's
         // state after the answer is given, not when the form was shown.
         f.Control("cmdInfo").SetVisible(false);
         return &f.Control("cmdInfo");
       }},
      {"a disabled button",
       [](Form& f) {
         f.Control("cmdOk").SetEnabled(false);
         return &f.Control("cmdOk");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    answers_.form = c.answer;
    EXPECT_THROW(ui_.ShowModal(form()), InputClosed);
    EXPECT_TRUE(log_.empty());
    // Unloading drops the changes an answer made to the controls. Without it cmdOk would still be
    // disabled in the last case and the second display could not end with it.
    ui_.UnloadForm(form());
    // The form is no longer modal: it can be shown again.
    AnswerInTurn({"cmdOk"});
    ui_.ShowModal(form());
    EXPECT_THAT(log_, ElementsAre("ok"));
    log_.clear();
    ui_.UnloadForm(form());
  }
}

TEST_F(ModalAnswersTest, AControlOfAnotherFormIsNoAnswer) {
  // The same design under another name, so both forms have a visible, enabled cmdOk and only the
  // form it belongs to rules the answer out.
  FormDesign other = fixtures::TestFormDesign();
  other.Name = "frmOther";
  ui_.RegisterForm(other, {{"cmdOk", [this] { log_.push_back("other ok"); }}});
  answers_.form = [this](Form&) { return &ui_.Form("frmOther").Control("cmdOk"); };
  EXPECT_THROW(ui_.ShowModal(form()), InputClosed);
  EXPECT_TRUE(log_.empty());
}

}  // namespace
}  // namespace kolm::ui
