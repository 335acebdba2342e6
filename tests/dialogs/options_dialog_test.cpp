// The options dialog: one ticked box per component, the widened form, the
// button row, the help box and the states handed back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog_fixture.h"
#include "dialogs/form_names.h"

namespace kolm::test {
namespace {

class OptionsDialogTest : public DialogTest {
 protected:
  ui::Form& Options() { return h_.ui.Form(option_form::kName); }

  // Clicks into the middle of a check box's row.
  InputEvent ClickOn(int element) {
    ui::Form& form = Options();
    const ui::Control& box = form.Control(option_form::kChkOption, element);
    // Turns positions inside the form into screen cells: the added 1 steps over the border, and 3
    // more columns land within the box. The result is right only once the dialog has placed the
    // form and its boxes, so call this from inside an Expect callback.
    return InputEvent::ClickAt(form.Left() + 1 + box.Left() + 3, form.Top() + 1 + box.Top());
  }

  void Run(Text& result) {
    const Manifest& m = h_.ctx.manifest;
    RunOptionsDialog(h_.ctx, m.DialogCaption, m.ComponentCount, m.ComponentText, m.ComponentPrompt,
                     result);
  }

  // Sizes the array that receives the states, with one element more than there are components
  // because element 0 is unused. Call it before the dialog runs. The fill value shows afterwards
  // which elements were written.
  void DimensionChosen(int count, int16_t fill = kFalse) {
    h_.ctx.ComponentChosen.assign(static_cast<std::size_t>(count) + 1, fill);
  }
};

TEST_F(OptionsDialogTest, EightComponentsAllTickedFocusOnTheFirstAndEnterContinues) {
  DimensionChosen(8);
  h_.terminal.Expect([this](const ui::Snapshot& screen) {
    ui::Form& form = Options();
    EXPECT_EQ(form.Caption(), h_.ctx.manifest.DialogCaption);
    EXPECT_EQ(form.Tag(), h_.ctx.manifest.ComponentPrompt);
    // Each box is 59 wide, its 55 characters of text plus 4. The form adds 8 columns for 67, and
    // its height is 10 rows plus one for each of the 8 components.
    EXPECT_EQ(form.Width(), 67);
    EXPECT_EQ(form.Height(), 18);
    // (80 - 67) / 2 = 6.5 goes to the even 6. For Top, (25 * 0.85 - 18) / 2 = 1.625 goes to 2.
    EXPECT_EQ(form.Left(), 6);
    EXPECT_EQ(form.Top(), 2);
    for (int i = 1; i <= 8; ++i) {
      const ui::Control& box = form.Control(option_form::kChkOption, i);
      EXPECT_TRUE(box.Visible()) << i;
      EXPECT_EQ(box.Value(), 1) << i;
      EXPECT_EQ(box.Caption(), h_.ctx.manifest.ComponentText[i]) << i;
      EXPECT_EQ(box.Width(), 59) << i;
      EXPECT_EQ(box.Left(), 4) << i;
      EXPECT_EQ(box.Top(), 2 + i) << i;
    }
    const char* buttons[] = {option_form::kCmdContinue, option_form::kCmdExit,
                             option_form::kCmdHelp};
    // The row starts at (67 - 40) / 2 = 13.5, rounded to the even 14, and each button follows 14
    // columns after the one before: 14, 28, 42.
    for (int b = 0; b < 3; ++b) {
      EXPECT_EQ(form.Control(buttons[b]).Top(), 13) << buttons[b];
      EXPECT_EQ(form.Control(buttons[b]).Left(), 14 + 14 * b) << buttons[b];
    }
    EXPECT_EQ(form.Focus(), &form.Control(option_form::kChkOption, 1));
    EXPECT_EQ(form.Control(option_form::kChkOption, 1).TabIndex(), 0);
    EXPECT_EQ(h_.ui.Screen().MousePointer(), ui::kPointerDefault);
    ExpectGolden(screen, "options_components");
    return Press(Key::Enter);
  });
  Text result = "untouched";
  Run(result);
  EXPECT_EQ(result, "continue");
  // The array was filled with kFalse, so each kTrue must have been written by the dialog.
  std::vector<int16_t> expected(9, kTrue);
  expected[0] = kFalse;  // element 0 is not used
  EXPECT_EQ(h_.ctx.ComponentChosen, expected);
  EXPECT_FALSE(Options().Visible());
}

TEST_F(OptionsDialogTest, ExitStillHandsBackTheBoxesAsTheUserLeftThem) {
  DimensionChosen(8);
  h_.terminal.Push(InputEvent::Typed(U' '));  // the focused first box
  // The click is worked out inside the callback because the boxes get their places only while the
  // dialog runs. Space unticks box 1, the clicks untick 3 and 5, and box 8 is clicked twice and
  // ends up ticked.
  h_.terminal.Expect([this](const ui::Snapshot&) { return ClickOn(3); });
  h_.terminal.Expect([this](const ui::Snapshot&) { return ClickOn(8); });
  h_.terminal.Expect([this](const ui::Snapshot&) { return ClickOn(8); });  // ticked again
  h_.terminal.Expect([this](const ui::Snapshot&) { return ClickOn(5); });
  h_.terminal.Push(Alt(U'b'));
  Text result;
  Run(result);
  EXPECT_EQ(result, "exit");
  // Elements 2, 4, 6, 7 and 8 changed from the kFalse fill to kTrue, which proves that the states
  // are written on exit as well as on continue.
  EXPECT_EQ(h_.ctx.ComponentChosen, (std::vector<int16_t>{kFalse, kFalse, kTrue, kFalse, kTrue,
                                                          kFalse, kTrue, kTrue, kTrue}));
}

TEST_F(OptionsDialogTest, HelpShowsThePromptAndChangesNothing) {
  DimensionChosen(8);
  h_.terminal.Push(InputEvent::Typed(U' '));  // untick the first box
  h_.terminal.Push(Alt(U'h'));
  h_.terminal.Expect([this](const ui::Snapshot& screen) {
    ui::Form& box = Top();
    EXPECT_EQ(box.Caption(), "Hilfe: Installationsoptionen"_cp);
    EXPECT_EQ(box.Control(ui::message_box::kLblText).Caption(), h_.ctx.manifest.ComponentPrompt);
    ExpectGolden(screen, "options_help");
    return Press(Key::Enter);
  });
  // Esc closes just the help box. The next wait finds the options form on top again, with its size
  // and its cleared first tick unchanged.
  h_.terminal.Push(Alt(U'h'));  // once more, closed with Esc this time
  h_.terminal.Push(Press(Key::Escape));
  h_.terminal.Expect([this](const ui::Snapshot&) {
    ui::Form& form = Options();
    EXPECT_EQ(&Top(), &form);
    EXPECT_EQ(form.Width(), 67);
    EXPECT_EQ(form.Height(), 18);
    EXPECT_EQ(form.Control(option_form::kChkOption, 1).Value(), 0);
    for (int i = 2; i <= 8; ++i)
      EXPECT_EQ(form.Control(option_form::kChkOption, i).Value(), 1) << i;
    return Alt(U'w');
  });
  Text result;
  Run(result);
  EXPECT_EQ(result, "continue");
  EXPECT_EQ(h_.ctx.ComponentChosen[1], kFalse);
  EXPECT_EQ(h_.ctx.ComponentChosen[2], kTrue);
  EXPECT_EQ(h_.terminal.Pending(), 0u);
}

// Expected layout for a list of caption lengths. A box is its text plus 4 columns. If the widest
// box exceeds the form's 50 columns, the form becomes that box, capped at 70, plus 8, and the
// buttons start at (form width - 40) / 2. Otherwise the form and the buttons keep their columns
// from the design.
struct ShapeCase {
  const char* name;
  std::vector<int> textLengths;  // one component per entry
  int formWidth, formHeight;
  int buttonTop;
  int continueLeft, exitLeft, helpLeft;
};

class OptionsShapeTest : public OptionsDialogTest,
                         public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(OptionsShapeTest, FormAndButtonsFollowTheWidestBox) {
  const ShapeCase& c = GetParam();
  const int count = static_cast<int>(c.textLengths.size());
  // Starts with one unused entry, so that component i sits at texts[i] while its length is
  // textLengths[i - 1].
  std::vector<Text> texts(1);
  for (int length : c.textLengths) texts.push_back(Text(static_cast<std::size_t>(length), 'x'));
  DimensionChosen(count, 7);  // 7: not written
  h_.terminal.Expect([&, this](const ui::Snapshot&) {
    ui::Form& form = Options();
    EXPECT_EQ(form.Width(), c.formWidth);
    EXPECT_EQ(form.Height(), c.formHeight);
    EXPECT_EQ(form.Control(option_form::kCmdContinue).Top(), c.buttonTop);
    EXPECT_EQ(form.Control(option_form::kCmdExit).Top(), c.buttonTop);
    EXPECT_EQ(form.Control(option_form::kCmdHelp).Top(), c.buttonTop);
    EXPECT_EQ(form.Control(option_form::kCmdContinue).Left(), c.continueLeft);
    EXPECT_EQ(form.Control(option_form::kCmdExit).Left(), c.exitLeft);
    EXPECT_EQ(form.Control(option_form::kCmdHelp).Left(), c.helpLeft);
    // The boxes keep their own width, also beyond the cap.
    for (int i = 1; i <= count; ++i)
      EXPECT_EQ(form.Control(option_form::kChkOption, i).Width(), c.textLengths[i - 1] + 4) << i;
    // One past the last component there must be no box. With no components, that index is 1, which
    // the design itself supplies, so the lookup succeeds and FailureOf gives 0.
    EXPECT_EQ(FailureOf([&] { form.Control(option_form::kChkOption, count + 1); }),
              count == 0 ? 0 : ui::kControlElementMissing);
    if (count == 0) {
      EXPECT_FALSE(form.Control(option_form::kChkOption, 1).Visible());
    }
    return Press(Key::Enter);
  });
  Text result;
  RunOptionsDialog(h_.ctx, "Titel"_cp, static_cast<int16_t>(count), texts, "Hilfe"_cp, result);
  EXPECT_EQ(result, "continue");
  std::vector<int16_t> expected(static_cast<std::size_t>(count) + 1, kTrue);
  // Element 0 keeps the fill value, since the dialog writes from element 1 on. With no components
  // this is the whole array.
  expected[0] = 7;
  EXPECT_EQ(h_.ctx.ComponentChosen, expected);
}

// Height and button row grow by one for each component after the first: 11 and 6 for one, 12 and 7
// for two, 13 and 8 for three. In the capped case the widest box is 84, so the form is 70 + 8 = 78
// and the buttons start at (78 - 40) / 2 = 19.
INSTANTIATE_TEST_SUITE_P(Widths, OptionsShapeTest,
                         ::testing::Values(
                             // No component: no box shows, nothing is written.
                             ShapeCase{"NoComponent", {}, 50, 11, 6, 4, 18, 32},
                             // One component makes no element: layout height, buttons at row 6.
                             ShapeCase{"OneManifestWideText", {55}, 67, 11, 6, 14, 28, 42},
                             // A box exactly as wide as the form does not widen it.
                             ShapeCase{"WidestEqualsForm", {46, 10}, 50, 12, 7, 4, 18, 32},
                             // 59 wide: (59 - 40) / 2 = 9.5 goes to the even 10.
                             ShapeCase{"WidestOneMore", {47, 10}, 59, 12, 7, 10, 24, 38},
                             ShapeCase{"HalfDown", {49}, 61, 11, 6, 10, 24, 38},  // 10.5 -> 10
                             ShapeCase{"HalfUp", {51}, 63, 11, 6, 12, 26, 40},    // 11.5 -> 12
                             // The widening stops at 70 + 8 columns.
                             ShapeCase{"Capped", {80, 20, 20}, 78, 13, 8, 19, 33, 47}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kolm::test
