// A terminal that grows while a dialog waits: the dialog, and a message box
// over it, end up where an 80 x 25 start puts them, with what the user did
// kept; the copy's status form follows at its next repaint. Every case runs
// twice, started at 80 x 25 and started at 60 x 18 and grown, against the
// same golden screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog_fixture.h"
#include "dialogs/form_names.h"

namespace kolm::test {
namespace {

class GrownDialog : public DialogTest, public ::testing::WithParamInterface<bool> {
 protected:
  GrownDialog()
      : DialogTest(GetParam() ? HarnessOptions{.width = 60, .height = 18} : HarnessOptions{}) {}

  // Where the small terminal grows: at the next wait, before the screen
  // that is compared.
  void GrowIfSmall() {
    if (GetParam()) h_.terminal.PushResize(80, 25);
  }
  // The screen at the wait, at 80 x 25, against the golden; then `answer`.
  void ExpectFullSize(const std::string& golden, InputEvent answer) {
    h_.terminal.Expect([=](const ui::Snapshot& screen) {
      EXPECT_EQ(screen.grid.width(), 80);
      EXPECT_EQ(screen.grid.height(), 25);
      ExpectGolden(screen, golden);
      return answer;
    });
  }

  Text result_;
};

TEST_P(GrownDialog, Welcome) {
  const Manifest& m = h_.ctx.manifest;
  GrowIfSmall();
  ExpectFullSize("message_welcome", Press(Key::Enter));
  RunMessageDialog(h_.ctx, m.WelcomeText, m.WelcomeAlignment, result_, kTrue);
  EXPECT_EQ(result_, "continue");
}

TEST_P(GrownDialog, OptionsWithAClearedTick) {
  const Manifest& m = h_.ctx.manifest;
  h_.ctx.ComponentChosen.assign(9, kFalse);
  h_.terminal.Push({Press(Key::Tab), Press(Key::BackTab), InputEvent::Typed(U' ')});
  GrowIfSmall();
  ExpectFullSize("options_cleared_tick", Press(Key::Enter));
  RunOptionsDialog(h_.ctx, m.DialogCaption, m.ComponentCount, m.ComponentText, m.ComponentPrompt,
                   result_);
  EXPECT_EQ(result_, "continue");
  EXPECT_EQ(h_.ctx.ComponentChosen[1], kFalse);
  EXPECT_EQ(h_.ctx.ComponentChosen[2], kTrue);
}

TEST_P(GrownDialog, MessageBoxOverThePathDialog) {
  h_.terminal.Push(InputEvent::Typed(U' '));  // replaces the selected proposal
  h_.terminal.Type("c:\\abcdefghi ");
  h_.terminal.Push(Press(Key::Enter));
  GrowIfSmall();
  ExpectFullSize("path_invalid_message", Press(Key::Enter));
  h_.terminal.Expect([this](const ui::Snapshot&) {
    // Back in the dialog, the entry as it was typed, selected for correcting.
    const ui::Control& entry = h_.ui.Form(path_form::kName).Control(path_form::kTxtPath);
    EXPECT_EQ(entry.Text(), " c:\\abcdefghi ");
    EXPECT_EQ(entry.SelLength(), 14);
    return Alt(U'b');
  });
  Text chosen;
  RunPathDialog(h_.ctx, h_.ctx.manifest.DialogCaption,
                "   Geben Sie das Quellverzeichnis mit den Dateien ein!"_cp,
                " Quellverzeichnis:"_cp, "A:"_cp, "A:\\"_cp, chosen, result_);
  EXPECT_EQ(result_, "exit");
}

TEST_P(GrownDialog, StatusFormAtItsNextRepaint) {
  h_.ctx.trap.SetMode(TrapMode::Skip);
  OpenStatusDialog(h_.ctx, "Setup"_cp, 700000);
  AdvanceGauge(h_.ctx, 350000);
  if (GetParam()) {
    const std::size_t presents = h_.terminal.Presents().size();
    h_.terminal.Resize(80, 25);  // while files are copied: no event loop runs
    EXPECT_EQ(h_.terminal.Presents().size(), presents);
  }
  AdvanceGauge(h_.ctx, 0);
  EXPECT_EQ(h_.ctx.GaugeProgress, 16.5f);
  const ui::Snapshot& screen = h_.terminal.Current();
  ASSERT_EQ(screen.grid.width(), 80);
  ExpectGolden(screen, "status_half");
  EXPECT_EQ(h_.terminal.Waits(), 0);
}

// 80 x 24, the default size of many terminals, is enough: at every wait of
// every dialog (message boxes included), each shown form lies on the screen
// whole, its shadow too.
class EightyByTwentyFour : public DialogTest {
 protected:
  EightyByTwentyFour() : DialogTest({.width = 80, .height = 24}) {}

  // The form and its shadow (two columns right, one row down) on the screen.
  static ::testing::AssertionResult Whole(const ui::Form& form) {
    const ui::Rect cells{form.Left(), form.Top(), form.Width() + 2, form.Height() + 1};
    if (cells.Intersect({0, 0, 80, 24}) == cells) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << GlyphsOf(form.Caption()) << " at " << form.Left() << ","
                                         << form.Top() << " does not fit";
  }
  void ExpectWholeThen(InputEvent answer) {
    h_.terminal.Expect([=, this](const ui::Snapshot& screen) {
      EXPECT_EQ(screen.grid.height(), 24);
      for (const ui::Form* form : h_.ui.ZOrder())
        EXPECT_TRUE(Whole(*form)) << ui::DumpText(screen.grid);
      seen_.push_back(GlyphsOf(h_.ui.ZOrder().back()->Caption()));
      return answer;
    });
  }

  Text result_;
  std::vector<std::string> seen_;  // the top form's caption at each wait
};

TEST_F(EightyByTwentyFour, EveryDialogFits) {
  const Manifest& m = h_.ctx.manifest;
  ExpectWholeThen(Press(Key::Enter));
  RunMessageDialog(h_.ctx, m.WelcomeText, m.WelcomeAlignment, result_, kTrue);
  ExpectWholeThen(Press(Key::Enter));
  RunMessageDialog(h_.ctx, "Konnte Datei KOLM-DAT.EXE nicht kopieren !"_cp, 0, result_, kTrue);
  ExpectWholeThen(Press(Key::Enter));
  RunMessageDialog(h_.ctx, m.ClosingText, m.ClosingAlignment, result_, kFalse);

  h_.terminal.Push(InputEvent::Typed(U' '));
  h_.terminal.Type("c:\\abcdefghi");
  h_.terminal.Push(Press(Key::Enter));
  ExpectWholeThen(Press(Key::Enter));  // the message over the question
  ExpectWholeThen(Alt(U'b'));          // the question again
  Text chosen;
  RunPathDialog(
      h_.ctx, m.DialogCaption,
      "Geben Sie das Zielverzeichnis für "_cp + m.ProductTitle +
          " ein! Falls das Verzeichnis noch nicht existiert, wird es für Sie erstellt."_cp,
      "Zielverzeichnis:"_cp, "C:"_cp, m.DefaultDirectory, chosen, result_);

  h_.ctx.ComponentChosen.assign(9, kFalse);
  h_.terminal.Push(Alt(U'h'));
  ExpectWholeThen(Press(Key::Enter));  // the help box
  ExpectWholeThen(Alt(U'w'));
  RunOptionsDialog(h_.ctx, m.DialogCaption, m.ComponentCount, m.ComponentText, m.ComponentPrompt,
                   result_);
  const std::string dialog = "KOLM-DAT Version 2.3 - Installation ";
  EXPECT_EQ(seen_, (std::vector<std::string>{dialog, dialog, dialog, dialog, dialog,
                                             "Hilfe: Installationsoptionen", dialog}));

  h_.ctx.trap.SetMode(TrapMode::Skip);
  OpenStatusDialog(h_.ctx, m.DialogCaption, 700000);
  EXPECT_TRUE(Whole(h_.ui.Form(status_form::kName)));
}

INSTANTIATE_TEST_SUITE_P(Starts, GrownDialog, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "GrownFrom60x18" : "At80x25");
                         });

}  // namespace
}  // namespace kolm::test
