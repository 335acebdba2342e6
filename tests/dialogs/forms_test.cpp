// The four form designs and their placement.
#include "dialogs/forms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog_fixture.h"
#include "dialogs/form_names.h"

namespace kolm::test {
namespace {

// One placement in character cells. The expected values fit Left = (screenWidth - formWidth) / 2
// and Top = (screenHeight * 0.85 - formHeight) / 2, with halves going to the even number. For 25
// rows and a form 15 high, Top is (21.25 - 15) / 2 = 3.125, so 3.
struct PlacementCase {
  int screenWidth;
  int screenHeight;
  int formWidth;
  int formHeight;
  int left;
  int top;
};

class PlaceFormCentredTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(PlaceFormCentredTest, CentresWithTheScaledHeightAndRoundsHalvesToEven) {
  const PlacementCase& c = GetParam();
  Harness h({.width = c.screenWidth, .height = c.screenHeight});
  h.ui.RegisterForm(
      ui::FormDesign{.Name = "frmProbe", .Width = c.formWidth, .Height = c.formHeight});
  ui::Form& form = h.ui.LoadForm("frmProbe");
  // Set to busy first, so that the default pointer expected at the end can only come from
  // PlaceFormCentred and not from the initial state.
  h.ui.Screen().SetMousePointer(ui::kPointerBusy);

  PlaceFormCentred(h.ctx, form);

  EXPECT_EQ(form.Left(), c.left);
  EXPECT_EQ(form.Top(), c.top);
  EXPECT_EQ(form.Width(), c.formWidth);
  EXPECT_EQ(form.Height(), c.formHeight);
  EXPECT_EQ(h.ui.Screen().MousePointer(), ui::kPointerDefault);
}

INSTANTIATE_TEST_SUITE_P(Examples, PlaceFormCentredTest,
                         ::testing::Values(
                             // frmStatus: 20.5 goes to 20, 3.125 to 3.
                             PlacementCase{80, 25, 39, 15, 20, 3},
                             // frmPath: 7.5 goes to 8.
                             PlacementCase{80, 25, 65, 13, 8, 4},
                             PlacementCase{80, 25, 67, 12, 6, 5},  // 6.5 -> 6, 4.625 -> 5
                             PlacementCase{80, 25, 64, 20, 8, 1},
                             PlacementCase{80, 25, 49, 22, 16, 0},  // 15.5 -> 16, -0.375 -> 0
                             // The single-precision factor lifts 2.5 a little: 3, not 2.
                             PlacementCase{80, 20, 50, 12, 15, 3},
                             // 43 and 50 rows give no half for Top; odd widths give one for Left.
                             PlacementCase{80, 43, 39, 15, 20, 11},   // 10.775
                             PlacementCase{80, 43, 67, 12, 6, 12},    // 12.275
                             PlacementCase{80, 50, 65, 15, 8, 14},    // 13.75
                             PlacementCase{80, 50, 49, 12, 16, 15},   // 15.25
                             PlacementCase{80, 50, 78, 18, 1, 12}));  // 12.25

// The pointer shapes the screen is told about while a form is centred.
class PointerLog : public ui::ScriptedTerminal {
 public:
  // Records the shape and then passes it on, so the scripted terminal still behaves as it does
  // without the log.
  void SetMousePointer(int shape) override {
    shapes.push_back(shape);
    ui::ScriptedTerminal::SetMousePointer(shape);
  }
  std::vector<int> shapes;
};

TEST(PlaceFormCentredPointerTest, BusyOnTheWayDefaultAfterwards) {
  Harness h;
  // The harness has its own terminal, which keeps no such log, so a second toolkit and context are
  // built over this one and only the harness's DOS side is reused. The declaration order matters:
  // the terminal has to outlive the toolkit, and the toolkit the context.
  PointerLog terminal;
  ui::Toolkit ui(terminal);
  Context ctx(h.dos, ui);
  ui.RegisterForm(ui::FormDesign{.Name = "frmProbe", .Width = 40, .Height = 10});
  PlaceFormCentred(ctx, ui.LoadForm("frmProbe"));
  // Compares the whole sequence, so a repeated or additional pointer change fails the test as well
  // as a missing one.
  EXPECT_EQ(terminal.shapes, (std::vector<int>{ui::kPointerBusy, ui::kPointerDefault}));
}

// What the screen does not show of the designs: focus order, the buttons
// Enter and Esc press, pointers, invisible carriers, the control array.
// The names are written out here, not taken from form_names.h, so that
// this test also keeps each name spelt as the design has it (the toolkit
// ignores case; Name() does not).
TEST(FormDesignTest, FocusOrderFollowsTheTabIndexes) {
  Harness h;
  RegisterForms(h.ctx);
  // Loads the form by name and collects Name() from its controls in tab order. Labels and the
  // picture box are part of TabOrder(), which is why they appear in the expected lists although
  // the user cannot type into them.
  auto order = [&](const char* name) {
    std::vector<std::string> names;
    for (const ui::Control* c : h.ui.LoadForm(name).TabOrder()) names.push_back(c->Name());
    return names;
  };
  EXPECT_EQ(order("frmMessage"),
            (std::vector<std::string>{"lblMessage", "cmdContinue", "CmdExit"}));
  // ChkOption comes last in the design. While the options dialog runs, its first box has TabIndex
  // 0 instead, so the driver changes this order at run time.
  EXPECT_EQ(order("frmOption"), (std::vector<std::string>{"lblMessage", "CmdContinue", "CmdExit",
                                                          "CmdHelp", "ChkOption"}));
  EXPECT_EQ(order("frmPath"),
            (std::vector<std::string>{"TxtPath", "CmdConTinue", "CmdExit", "LblMessage",
                                      "LblPrompt", "LblinDrive", "LbloutPath"}));
  EXPECT_EQ(order("frmStatus"),
            (std::vector<std::string>{"LblCopyFrom", "LblCopyTo", "LblTotal", "picStatus",
                                      "LblPercent", "Bezeichnung1"}));
}

TEST(FormDesignTest, SettingsThatTheScreenDoesNotShow) {
  Harness h;
  RegisterForms(h.ctx);
  ui::Form& message = h.ui.LoadForm("FRMMESSAGE");  // names ignore case
  EXPECT_EQ(message.MousePointer(), ui::kPointerUpArrow);
  EXPECT_FALSE(message.PersistentImage());
  // The design marks neither button. The message dialog's tests find Cancel() true on the continue
  // button during the wait, so RunMessageDialog sets it on the loaded form.
  for (const char* name : {message_form::kCmdContinue, message_form::kCmdExit}) {
    EXPECT_FALSE(message.Control(name).Default()) << name;
    EXPECT_FALSE(message.Control(name).Cancel()) << name;
  }
  EXPECT_EQ(message.Control(message_form::kLblMessage).Tag(), "");

  ui::Form& option = h.ui.LoadForm(option_form::kName);
  EXPECT_EQ(option.MousePointer(), ui::kPointerUpDown);
  EXPECT_TRUE(option.Control(option_form::kCmdContinue).Default());
  EXPECT_FALSE(option.Control(option_form::kCmdExit).Default());
  // The control array holds just element 1 in the design, hidden but already ticked. The options
  // dialog shows it for the first component and adds elements from 2 on for the others, so asking
  // for element 2 here has to fail.
  ui::Control& templateBox = option.Control(option_form::kChkOption, 1);
  EXPECT_EQ(templateBox.Kind(), ui::ControlKind::CheckBox);
  EXPECT_FALSE(templateBox.Visible());
  EXPECT_EQ(templateBox.Value(), 1);
  EXPECT_EQ(FailureOf([&] { option.Control(option_form::kChkOption, 2); }),
            ui::kControlElementMissing);

  ui::Form& path = h.ui.LoadForm(path_form::kName);
  EXPECT_EQ(path.MousePointer(), ui::kPointerUpArrow);
  EXPECT_EQ(path.ForeColor(), 1);
  EXPECT_TRUE(path.Control(path_form::kCmdContinue).Default());
  EXPECT_FALSE(path.Control(path_form::kCmdExit).Cancel());
  EXPECT_EQ(path.Control(path_form::kTxtPath).BorderStyle(), ui::kBorderSingle);
  // These two hidden labels carry values in their Tag: during the path dialog, kLblinDrive holds
  // the default drive. Both must start empty in the design.
  for (const char* name : {path_form::kLblinDrive, path_form::kLbloutPath}) {
    EXPECT_FALSE(path.Control(name).Visible()) << name;
    EXPECT_EQ(path.Control(name).Tag(), "") << name;
  }

  ui::Form& status = h.ui.LoadForm(status_form::kName);
  EXPECT_EQ(status.BorderStyle(), ui::kBorderSingle);
  EXPECT_EQ(status.MousePointer(), ui::kPointerBusy);
  EXPECT_TRUE(status.PersistentImage());
  ui::Control& gauge = status.Control(status_form::kPicStatus);
  EXPECT_TRUE(gauge.PersistentImage());
  EXPECT_EQ(gauge.BorderStyle(), ui::kBorderDouble);
  // The gauge's inner width is the full scale of the progress. In resize_test.cpp, 350000 of
  // 700000 gives a GaugeProgress of 16.5, which is half of 33, so a new width here changes that
  // number too.
  EXPECT_EQ(gauge.ScaleWidth(), 33);
  EXPECT_EQ(gauge.ScaleHeight(), 1);
  EXPECT_EQ(status.Control(status_form::kLblPercent).Container(), &gauge);
  EXPECT_FALSE(status.Control(status_form::kLblTotal).Visible());
  EXPECT_EQ(status.Control(status_form::kLblTotal).Tag(), "");
}

// Each design as loaded, centred and shown, before a driver changes it.
class DesignScreenTest : public ::testing::TestWithParam<const char*> {};

// Runs no dialog driver, so a difference from the golden screen points to the design, the centring
// or the drawing. ShowModeless returns without waiting for input, and the current screen can be
// compared straight away.
TEST_P(DesignScreenTest, LooksAsDesigned) {
  Harness h;
  FillInstallerManifest(h);
  RegisterForms(h.ctx);
  ui::Form& form = h.ui.LoadForm(GetParam());
  PlaceFormCentred(h.ctx, form);
  h.ui.ShowModeless(form);
  ExpectGolden(h.terminal.Current(), std::string(GetParam()) + "_design");
}

// The last argument names each case after its form. GoogleTest accepts only letters, digits and
// underscores there, and the names must differ.
INSTANTIATE_TEST_SUITE_P(Forms, DesignScreenTest,
                         ::testing::Values(message_form::kName, option_form::kName,
                                           path_form::kName, status_form::kName),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace kolm::test
