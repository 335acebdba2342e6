// The path dialog: the proposal, validation on continue, the invalid-entry
// round trip and exit.
#include <gtest/gtest.h>

#include "dialog_fixture.h"
#include "dialogs/form_names.h"

namespace kolm::test {
namespace {

class PathDialogTest : public DialogTest {
 protected:
  ui::Form& Path() { return h_.ui.Form(path_form::kName); }

  // The target question as the installation asks it.
  void AskTarget(const Text& drive = "C:"_cp) {
    const Manifest& m = h_.ctx.manifest;
    RunPathDialog(
        h_.ctx, m.DialogCaption,
        "Geben Sie das Zielverzeichnis für "_cp + m.ProductTitle +
            " ein! Falls das Verzeichnis noch nicht existiert, wird es für Sie erstellt."_cp,
        "Zielverzeichnis:"_cp, drive, m.DefaultDirectory, chosen_, result_);
  }
  // The source question, proposing the start directory A:\.
  void AskSource() {
    RunPathDialog(h_.ctx, h_.ctx.manifest.DialogCaption,
                  "   Geben Sie das Quellverzeichnis mit den Dateien ein!"_cp,
                  " Quellverzeichnis:"_cp, "A:"_cp, "A:\\"_cp, chosen_, result_);
  }

  // Both start with a word the dialog does not produce, so a test can tell a value not yet written
  // from one written as empty.
  Text chosen_ = "untouched";
  Text result_ = "untouched";
};

TEST_F(PathDialogTest, TargetProposalSelectedAndEnterAcceptsIt) {
  h_.terminal.Expect([this](const ui::Snapshot& screen) {
    ui::Form& form = Path();
    const ui::Control& entry = form.Control(path_form::kTxtPath);
    EXPECT_EQ(entry.Text(), "C:\\KOLM-DAT");
    EXPECT_EQ(entry.SelStart(), 0);
    // The whole proposal is selected, 11 characters, so the first key typed replaces it and Enter
    // accepts it as it stands.
    EXPECT_EQ(entry.SelLength(), 11);
    EXPECT_EQ(form.Focus(), &entry);
    EXPECT_EQ(form.Control(path_form::kLblinDrive).Tag(), "C:");
    // The form is 65 by 13: (80 - 65) / 2 = 7.5 goes to the even 8, and (21.25 - 13) / 2 = 4.125
    // goes to 4.
    EXPECT_EQ(form.Left(), 8);
    EXPECT_EQ(form.Top(), 4);
    EXPECT_EQ(chosen_, "untouched");
    ExpectGolden(screen, "path_target");
    return Press(Key::Enter);
  });
  AskTarget();
  EXPECT_EQ(result_, "continue");
  EXPECT_EQ(chosen_, "C:\\KOLM-DAT\\");
  EXPECT_FALSE(Path().Visible());
  EXPECT_EQ(h_.terminal.Pending(), 0u);
}

TEST_F(PathDialogTest, InvalidEntryIsReportedRewrittenAndKeptAsTypedForCorrection) {
  // A blank at each end shows whether the entry is kept exactly as typed, and the name has nine
  // letters, one more than a DOS name allows. The first blank is sent on its own because it has to
  // replace the selected proposal; Type sends the rest.
  const Text typed = " c:\\abcdefghi "_cp;
  h_.terminal.Expect([](const ui::Snapshot& screen) {
    ExpectGolden(screen, "path_source");
    return InputEvent::Typed(U' ');  // the first keystroke replaces the proposal
  });
  h_.terminal.Type("c:\\abcdefghi ");
  h_.terminal.Expect([&, this](const ui::Snapshot&) {
    EXPECT_EQ(Path().Control(path_form::kTxtPath).Text(), typed);
    return Press(Key::Enter);
  });
  h_.terminal.Expect([this](const ui::Snapshot& screen) {
    ui::Form& box = Top();
    EXPECT_EQ(box.Caption(), h_.ctx.manifest.DialogCaption);
    // Trimmed and closed with a backslash before the name was refused.
    EXPECT_EQ(box.Control(ui::message_box::kLblText).Caption(),
              "Ungültige Pfadangabe: c:\\abcdefghi\\"_cp);
    ExpectGolden(screen, "path_invalid_message");
    return Press(Key::Enter);
  });
  h_.terminal.Expect([&, this](const ui::Snapshot& screen) {
    ui::Form& form = Path();
    EXPECT_EQ(&Top(), &form);
    const ui::Control& entry = form.Control(path_form::kTxtPath);
    EXPECT_EQ(entry.Text(), typed);
    EXPECT_EQ(entry.SelStart(), 0);
    EXPECT_EQ(entry.SelLength(), static_cast<int>(typed.size()));
    EXPECT_EQ(form.Focus(), &entry);
    // A refused entry leaves nothing in the label that carries the accepted path.
    EXPECT_EQ(form.Control(path_form::kLbloutPath).Tag(), "");
    ExpectGolden(screen, "path_invalid_again");
    // The backslash overwrites the selected entry, leaving "\Kolm" after the next keys. Without a
    // drive of its own it gets "A:" in front and a backslash at the end.
    return InputEvent::Typed(U'\\');  // replaces the selected entry
  });
  h_.terminal.Type("Kolm");
  h_.terminal.Push(Press(Key::Enter));
  AskSource();
  EXPECT_EQ(result_, "continue");
  // The default drive completes the entry; the case stays as typed.
  EXPECT_EQ(chosen_, "A:\\Kolm\\");
  EXPECT_EQ(h_.terminal.Pending(), 0u);
}

TEST_F(PathDialogTest, ExitEmptiesTheChosenPath) {
  h_.terminal.Push(Alt(U'b'));
  AskTarget();
  EXPECT_EQ(result_, "exit");
  EXPECT_EQ(chosen_, "");
}

TEST_F(PathDialogTest, ExitAfterARefusedEntryStillEmptiesTheChosenPath) {
  h_.terminal.Type("Q:\\KOLM");  // drive Q does not exist
  // The first Enter submits the path and the second closes the message. Focus is then back on the
  // entry, so two Tabs pass the continue button and reach exit, as the form's tab order has it.
  h_.terminal.Push({Press(Key::Enter), Press(Key::Enter), Press(Key::Tab), Press(Key::Tab),
                    Press(Key::Enter)});  // box closed, focus to "&Beenden", pressed
  AskTarget();
  EXPECT_EQ(result_, "exit");
  EXPECT_EQ(chosen_, "");
  EXPECT_EQ(h_.terminal.Pending(), 0u);
}

// A default drive without its colon makes the check fail even for a good entry. Two message boxes
// follow one Enter, first about the drive and then about the path, so the script needs an answer
// for each before it can leave the dialog.
TEST_F(PathDialogTest, MalformedDefaultDriveShowsBothMessages) {
  h_.terminal.Push(Press(Key::Enter));  // the proposal as it stands
  h_.terminal.Expect([this](const ui::Snapshot&) {
    EXPECT_NE(Top().Control(ui::message_box::kLblText).Caption().find("Vorgabelaufwerk"),
              Text::npos);
    return Press(Key::Enter);
  });
  h_.terminal.Expect([this](const ui::Snapshot&) {
    // The path appears here without a closing backslash, unlike the refused entry in the test
    // above, so this check fails before the entry is completed.
    EXPECT_EQ(Top().Control(ui::message_box::kLblText).Caption(),
              "Ungültige Pfadangabe: C:\\KOLM-DAT"_cp);
    return Press(Key::Enter);
  });
  h_.terminal.Push(Alt(U'b'));
  AskTarget("C"_cp);
  EXPECT_EQ(result_, "exit");
  EXPECT_EQ(chosen_, "");
  EXPECT_EQ(h_.terminal.Pending(), 0u);
}

}  // namespace
}  // namespace kolm::test
