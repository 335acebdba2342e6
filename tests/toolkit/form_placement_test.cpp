// Placing forms anew when the screen changes its size: each shown form by
// the rule it carries, the message box laid out again; what the user has
// done on the forms stays.
#include "toolkit/form_placement.h"

#include <gtest/gtest.h>

#include <string>

#include "toolkit/placement.h"
#include "toolkit/screen_dump.h"
#include "toolkit/scripted_terminal.h"
#include "toolkit/test_form.h"
#include "toolkit/toolkit.h"

namespace kolm::ui {
namespace {

// The corner of the first double frame on the screen (a form's top left).
Snapshot::Where Corner(const Snapshot& s) {
  return s.Find("╔").value_or(Snapshot::Where{-1, -1});
}

class FormPlacementTest : public ::testing::Test {
 protected:
  FormPlacementTest() : term_(60, 18), ui_(term_) {
    ui_.RegisterForm(fixtures::TestFormDesign(),
                     {{"cmdOk", [this] { ui_.HideForm(form()); }},
                      {"cmdInfo", [this] { ui_.MessageBox(infoText_, ButtonsOkCancel, "Info"); }}});
  }
  Form& form() { return ui_.Form("frmTest"); }
  // The test form centred, as PlaceFormCentred places the installer's forms.
  Form& Centred() {
    Form& f = form();
    PlaceCentred(f, ui_.Screen().Width(), ui_.Screen().Height());
    f.SetPlacement(PlaceCentred);
    return f;
  }

  ScriptedTerminal term_;
  Toolkit ui_;
  Text infoText_ = "Hinweis";
};

TEST(CentredPlacement, RoundsHalvesToEvenWithTheSinglePrecisionFactor) {
  struct Case {
    int screenWidth, screenHeight, width, height, left, top;
  };
  for (const Case& c :
       {Case{80, 25, 39, 15, 20, 3}, Case{80, 25, 65, 13, 8, 4}, Case{80, 20, 50, 12, 15, 3},
        Case{60, 18, 50, 16, 5, 0}, Case{80, 25, 49, 22, 16, 0}, Case{20, 5, 50, 16, -15, -6}}) {
    EXPECT_EQ(CentredLeft(c.screenWidth, c.width), c.left) << c.screenWidth << " " << c.width;
    EXPECT_EQ(CentredTop(c.screenHeight, c.height), c.top) << c.screenHeight << " " << c.height;
  }
}

TEST_F(FormPlacementTest, AResizeCentresTheFormAgainAndKeepsWhatTheUserDid) {
  Form& f = Centred();
  EXPECT_EQ(f.Left(), 5);
  EXPECT_EQ(f.Top(), 0);
  // Typed into the text box, selected part of it, cleared the check box,
  // drew into the picture box, moved the focus to the Info button.
  term_.Type("abcdef");
  term_.Push({InputEvent::Press(Key::Home), InputEvent::Press(Key::Tab), InputEvent::Typed(U' '),
              InputEvent::Press(Key::Tab), InputEvent::Press(Key::Tab)});
  term_.Expect([&](const Snapshot&) {
    f.Control("TxtName").SetSelStart(1);
    f.Control("TxtName").SetSelLength(3);
    f.Control("picGauge").PrintText(Text(4, static_cast<char>(219)));
    term_.Resize(100, 40);
    return InputEvent::Press(Key::BackTab);  // after the resize: from Zurück back to Ok
  });
  term_.Expect([&](const Snapshot& s) {
    EXPECT_EQ(s.grid.width(), 100);
    EXPECT_EQ(f.Left(), CentredLeft(100, 50));
    EXPECT_EQ(f.Top(), CentredTop(40, 16));
    EXPECT_EQ(Corner(s).x, f.Left());
    EXPECT_EQ(Corner(s).y, f.Top());
    const Control& box = f.Control("TxtName");
    EXPECT_EQ(box.Text(), "abcdef");
    EXPECT_EQ(box.SelStart(), 1);
    EXPECT_EQ(box.SelLength(), 3);
    EXPECT_EQ(f.Control("ChkOption", 1).Value(), 0);
    EXPECT_EQ(f.Focus(), &f.Control("cmdOk"));
    // The picture's drawn output moved with the form.
    const ui::Placement p = PlaceControl(f, f.Control("picGauge"), {0, 0, 100, 40});
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s.At(p.interior.x + i, p.interior.y).ch, 219);
    return InputEvent::Press(Key::Enter);
  });
  ui_.ShowModal(f);
}

TEST_F(FormPlacementTest, TheMessageBoxIsLaidOutAgainForTheNewSize) {
  // Wider than a 60-column screen allows: broken into two rows there.
  infoText_ =
      "Das Verzeichnis C:\\KOLM-DAT\\ERGEBNIS kann nicht angelegt werden, bitte pr"
      "üfen Sie das Laufwerk."_cp;
  Form& f = Centred();
  term_.Push(InputEvent::Typed(U'i', true));  // Alt+I: the Info button opens the box
  term_.Expect([&](const Snapshot& s) {
    Form& box = *ui_.ActiveForm();
    EXPECT_EQ(box.Control(message_box::kLblText).Height(), 2);
    EXPECT_EQ(box.Width(), 60 - 2);
    EXPECT_FALSE(s.Find("nicht angelegt")) << "broken between the two rows";
    term_.Resize(120, 30);
    return InputEvent::Press(Key::Tab);  // to "Abbrechen"
  });
  term_.Expect([&](const Snapshot& s) {
    Form& box = *ui_.ActiveForm();
    const int width = static_cast<int>(infoText_.size()) + 4 + 2;
    EXPECT_EQ(box.Control(message_box::kLblText).Height(), 1);
    EXPECT_EQ(box.Width(), width);
    EXPECT_EQ(box.Height(), 8);
    EXPECT_EQ(box.Left(), (120 - width) / 2);
    EXPECT_EQ(box.Top(), (30 - 8) / 2);
    EXPECT_TRUE(s.Find(Utf8Of(infoText_))) << "one row";
    const auto ok = s.Find("OK");
    const auto cancel = s.Find("Abbrechen◄");  // focused, the ► cut by the narrow button
    EXPECT_TRUE(ok && cancel) << DumpText(s.grid);
    if (ok && cancel) {
      EXPECT_EQ(ok->y, box.Top() + 1 + 3 + 1) << "the buttons two rows below the one text row";
      EXPECT_EQ(cancel->y, ok->y);
    }
    // The form beneath is centred anew as well.
    EXPECT_EQ(f.Left(), CentredLeft(120, 50));
    EXPECT_EQ(f.Top(), CentredTop(30, 16));
    return InputEvent::Press(Key::Enter);
  });
  term_.Push(InputEvent::Typed(U'o', true));  // Alt+O: Ok ends the form
  ui_.ShowModal(f);
  EXPECT_EQ(term_.Pending(), 0u);
}

TEST_F(FormPlacementTest, WithoutAnEventLoopTheNextRepaintPlacesAnew) {
  Form& f = Centred();
  ui_.ShowModeless(f);
  const std::size_t presents = term_.Presents().size();
  term_.Resize(80, 25);
  EXPECT_EQ(term_.Presents().size(), presents) << "nothing shown before the repaint";
  f.Control("lblInside").SetCaption("42%");
  f.Control("lblInside").Refresh();  // a repaint of one control, as the gauge's
  const Snapshot& s = term_.Current();
  EXPECT_EQ(s.grid.width(), 80);
  EXPECT_EQ(s.grid.height(), 25);
  EXPECT_EQ(Corner(s).x, CentredLeft(80, 50));
  EXPECT_EQ(Corner(s).y, CentredTop(25, 16));
  EXPECT_TRUE(s.Find("42%"));
  EXPECT_TRUE(s.Find(" Test ")) << "the whole screen, not only the control:\n" << DumpText(s.grid);
  EXPECT_EQ(term_.Waits(), 0);
}

TEST_F(FormPlacementTest, APlacementEndsWithTheUnload) {
  Centred();
  ui_.UnloadForm(form());
  ui_.ShowModeless(form());  // at the design's place, with no rule
  term_.Resize(100, 40);
  ui_.Refresh();
  EXPECT_EQ(form().Left(), 5);
  EXPECT_EQ(form().Top(), 3);
  EXPECT_EQ(Corner(term_.Current()).x, 5);
}

}  // namespace
}  // namespace kolm::ui
