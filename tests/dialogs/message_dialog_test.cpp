// The message dialog: sizing to the text, the two button layouts, the keys.
#include <gtest/gtest.h>

#include "dialog_fixture.h"
#include "dialogs/form_names.h"

namespace kolm::test {
namespace {

// A one-line message wide enough for both buttons.
const Text kLine = "Die Datei KOLM-HLP.TXT fehlt auf der Diskette."_cp;

struct Geometry {
  int labelWidth, labelHeight;
  int formWidth, formHeight;
  int buttonTop, continueLeft, exitLeft;
};

class MessageDialogTest : public DialogTest {
 protected:
  // Checks the form while it waits for the user, then answers with `answer`.
  void ExpectWaiting(const Geometry& g, bool exitShown, const std::string& golden,
                     InputEvent answer) {
    h_.terminal.Expect([=, this](const ui::Snapshot& screen) {
      ui::Form& form = h_.ui.Form(message_form::kName);
      EXPECT_EQ(form.Caption(), h_.ctx.manifest.DialogCaption);
      const ui::Control& label = form.Control(message_form::kLblMessage);
      EXPECT_EQ(label.Width(), g.labelWidth);
      EXPECT_EQ(label.Height(), g.labelHeight);
      EXPECT_EQ(label.Left(), 2);
      EXPECT_EQ(label.Top(), 1);
      EXPECT_EQ(form.Width(), g.formWidth);
      EXPECT_EQ(form.Height(), g.formHeight);
      const ui::Control& proceed = form.Control(message_form::kCmdContinue);
      EXPECT_EQ(proceed.Top(), g.buttonTop);
      EXPECT_EQ(proceed.Left(), g.continueLeft);
      EXPECT_TRUE(proceed.Cancel());
      EXPECT_FALSE(proceed.Default());
      const ui::Control& leave = form.Control(message_form::kCmdExit);
      EXPECT_EQ(leave.Visible(), exitShown);
      if (exitShown) {
        EXPECT_EQ(leave.Top(), g.buttonTop);
        EXPECT_EQ(leave.Left(), g.exitLeft);
      }
      EXPECT_EQ(form.Focus(), &proceed);
      EXPECT_EQ(h_.ui.Screen().MousePointer(), ui::kPointerDefault);
      // The caller's variable is written only when the dialog has ended.
      EXPECT_EQ(result_, "untouched");
      ExpectGolden(screen, golden);
      return answer;
    });
  }

  Text result_ = "untouched";
};

TEST_F(MessageDialogTest, WelcomeTextWithBothButtonsAndEscMeaningContinue) {
  const Manifest& m = h_.ctx.manifest;
  // 57 x 14: the final line break of the text counts one more row.
  ExpectWaiting({57, 14, 64, 20, 15, 18, 32}, true, "message_welcome", Press(Key::Escape));
  RunMessageDialog(h_.ctx, m.WelcomeText, m.WelcomeAlignment, result_, kTrue);
  EXPECT_EQ(result_, "continue");
  EXPECT_FALSE(h_.ui.Form(message_form::kName).Visible());
  EXPECT_EQ(h_.terminal.Pending(), 0u);
}

TEST_F(MessageDialogTest, CopyFailureTextWithTheExitButtonPressedByItsAccessKey) {
  const Text text = "Konnte Datei "_cp + h_.ctx.manifest.FileTable[1].Name + " nicht kopieren !"_cp;
  ExpectWaiting({42, 1, 49, 7, 2, 10, 24}, true, "message_copy_failure", Alt(U'b'));
  RunMessageDialog(h_.ctx, text, 0, result_, kTrue);
  EXPECT_EQ(result_, "exit");
}

TEST_F(MessageDialogTest, ClosingTextOffersOnlyContinueAndItsExitCannotBeReached) {
  const Manifest& m = h_.ctx.manifest;
  // The closing text's LF CR counts twice: 60 x 6 for five shown lines.
  ExpectWaiting({60, 6, 67, 12, 7, 26, 0}, false, "message_closing", Alt(U'b'));
  // Neither the access key of the hidden exit button nor Tab nor a click
  // where the design puts it reaches it.
  h_.terminal.Push(Press(Key::Tab));
  h_.terminal.Expect([this](const ui::Snapshot&) {
    ui::Form& form = h_.ui.Form(message_form::kName);
    EXPECT_TRUE(form.Visible());
    EXPECT_EQ(form.Focus(), &form.Control(message_form::kCmdContinue));
    // Interior row 16, column 34 of the design, in screen cells.
    return InputEvent::ClickAt(form.Left() + 1 + 34 + 5, form.Top() + 1 + 16 + 1);
  });
  h_.terminal.Push(Press(Key::Enter));
  RunMessageDialog(h_.ctx, m.ClosingText, m.ClosingAlignment, result_, kFalse);
  EXPECT_EQ(result_, "continue");
  EXPECT_EQ(h_.terminal.Pending(), 0u);
}

struct AnswerCase {
  const char* name;
  int16_t showExit;
  std::vector<InputEvent> keys;
  const char* result;
};

class MessageAnswerTest : public DialogTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(MessageAnswerTest, GivesTheResultWordOfTheButtonPressed) {
  Text result = "untouched";
  for (const InputEvent& key : GetParam().keys) h_.terminal.Push(key);
  RunMessageDialog(h_.ctx, kLine, 0, result, GetParam().showExit);
  EXPECT_EQ(result, GetParam().result);
  EXPECT_EQ(h_.terminal.Pending(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, MessageAnswerTest,
    ::testing::Values(
        AnswerCase{"EscWithExit", kTrue, {Press(Key::Escape)}, "continue"},
        AnswerCase{"EscWithoutExit", kFalse, {Press(Key::Escape)}, "continue"},
        AnswerCase{"EnterOnTheFocusedContinue", kTrue, {Press(Key::Enter)}, "continue"},
        AnswerCase{"TabThenEnterOnExit", kTrue, {Press(Key::Tab), Press(Key::Enter)}, "exit"},
        AnswerCase{"AltW", kTrue, {Alt(U'w')}, "continue"},
        AnswerCase{"AltB", kTrue, {Alt(U'B')}, "exit"},
        // Any non-zero flag shows the exit button.
        AnswerCase{"FlagOneShowsExit", 1, {Alt(U'b')}, "exit"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MessageDialogTest, ClicksOnTheButtons) {
  Text result;
  for (const char* button : {message_form::kCmdContinue, message_form::kCmdExit}) {
    h_.terminal.Expect([this, button](const ui::Snapshot&) {
      ui::Form& form = h_.ui.Form(message_form::kName);
      const ui::Control& c = form.Control(button);
      return InputEvent::ClickAt(form.Left() + 1 + c.Left() + 2, form.Top() + 1 + c.Top() + 1);
    });
    RunMessageDialog(h_.ctx, kLine, 0, result, kTrue);
    EXPECT_EQ(result, ui::SameName(button, message_form::kCmdExit) ? "exit" : "continue") << button;
  }
}

TEST_F(MessageDialogTest, EveryCallStartsFromTheDesign) {
  Text result;
  h_.terminal.Push(Press(Key::Escape));
  RunMessageDialog(h_.ctx, kLine, 0, result, kFalse);
  // The exit button hidden last time is back, and the form is unloaded.
  h_.terminal.Expect([this](const ui::Snapshot&) {
    EXPECT_TRUE(h_.ui.Form(message_form::kName).Control(message_form::kCmdExit).Visible());
    EXPECT_EQ(h_.ui.Form(message_form::kName).Control(message_form::kLblMessage).Tag(), "");
    return Alt(U'b');
  });
  RunMessageDialog(h_.ctx, "Zwei"_cp + '\r' + "Zeilen"_cp, 0, result, kTrue);
  EXPECT_EQ(result, "exit");
  EXPECT_FALSE(h_.ui.Form(message_form::kName).Visible());
}

}  // namespace
}  // namespace kolm::test
