/*
 * Builds the designs of the four dialog forms, answers the clicks on their buttons and centres
 * loaded forms on the screen. RegisterForms hands the designs and handlers to the toolkit and has
 * to run before a driver loads a form. In a modal dialog the handlers answer the driver through
 * Tags: they store a result word in the Tag of the message label and hide the form, and the driver
 * goes on from there.
 */
#include "dialogs/forms.h"

#include "dialogs/dialogs.h"
#include "dialogs/form_names.h"
#include "services/path_validation.h"
#include "toolkit/text_layout.h"
#include "toolkit/toolkit.h"

namespace kolm {

using ui::ControlDesign;
using ui::ControlKind;
using ui::FormDesign;

// Every control below is enabled, has an empty Tag and the colours 0 on 7
// unless its entry says otherwise (a command button uses only its
// background). A MousePointer of 0 on a control shows its container's.

FormDesign MessageFormDesign() {
  // These sizes are a starting point. RunMessageDialog fits the label to its text, makes the form
  // 7 wider and 6 higher than the label and moves the buttons: a label of 40 x 3 gives a form of
  // 47 x 9. Without an exit button the driver hides CmdExit and leaves it where it is placed here.
  return FormDesign{
      .Name = message_form::kName,
      .Caption = "Installationsprogramm"_cp,
      .Left = 12,
      .Top = 2,
      .Width = 61,
      .Height = 22,
      .BorderStyle = ui::kBorderDoubleFixed,
      .MousePointer = ui::kPointerUpArrow,
      .ForeColor = 0,
      .BackColor = 7,
      .PersistentImage = false,
      .Controls =
          {
              ControlDesign{.Name = message_form::kCmdContinue,
                            .Kind = ControlKind::CommandButton,
                            .Left = 14,
                            .Top = 16,
                            .Width = 12,
                            .Height = 3,
                            .Caption = "&Weiter"_cp,
                            .TabIndex = 1,
                            .TabStop = true,
                            .Default = false,
                            .Cancel = false},
              ControlDesign{.Name = message_form::kCmdExit,
                            .Kind = ControlKind::CommandButton,
                            .Left = 34,
                            .Top = 16,
                            .Width = 12,
                            .Height = 3,
                            .Caption = "&Beenden"_cp,
                            .TabIndex = 2,
                            .TabStop = true},
              ControlDesign{.Name = message_form::kLblMessage,
                            .Kind = ControlKind::Label,
                            .Left = 2,
                            .Top = 1,
                            .Width = 55,
                            .Height = 15,
                            .Caption = "lblMessage"_cp,
                            .TabIndex = 0,
                            .Alignment = ui::kAlignLeft},
          },
  };
}

// Laid out for one component. The buttons' row agrees with the driver's rule, form height - button
// height - 2, here 11 - 3 - 2 = 6, so change these values together. Each further box adds a row:
// three components give height 13, boxes on rows 3 to 5 and buttons at row 8.
FormDesign OptionFormDesign() {
  // The buttons are 12 wide with gaps of 2, hence Left 4, 18 and 32. The driver keeps these gaps
  // when it widens the form: a widest box of 60 gives width 68 and buttons at (68 - 36 - 4) / 2 =
  // 14, then 28 and 42. The check box is itself element 1 and stays invisible until the driver
  // shows it, so a count of 0 shows none.
  return FormDesign{
      .Name = option_form::kName,
      .Caption = "Installationsoptionen"_cp,
      .Left = 15,
      .Top = 6,
      .Width = 50,
      .Height = 11,
      .BorderStyle = ui::kBorderDoubleFixed,
      .MousePointer = ui::kPointerUpDown,
      .ForeColor = 0,
      .BackColor = 7,
      .PersistentImage = false,
      .Controls =
          {
              ControlDesign{.Name = option_form::kCmdExit,
                            .Kind = ControlKind::CommandButton,
                            .Left = 18,
                            .Top = 6,
                            .Width = 12,
                            .Height = 3,
                            .Caption = "&Beenden"_cp,
                            .TabIndex = 2,
                            .TabStop = true},
              ControlDesign{.Name = option_form::kCmdHelp,
                            .Kind = ControlKind::CommandButton,
                            .Left = 32,
                            .Top = 6,
                            .Width = 12,
                            .Height = 3,
                            .Caption = "&Hilfe"_cp,
                            .TabIndex = 3,
                            .TabStop = true},
              ControlDesign{.Name = option_form::kLblMessage,
                            .Kind = ControlKind::Label,
                            .Left = 4,
                            .Top = 1,
                            .Width = 40,
                            .Height = 1,
                            .Caption = "Geben Sie die Installationsoptionen an:"_cp,
                            .TabIndex = 0,
                            .Alignment = ui::kAlignLeft},
              // The template of the check boxes: the driver makes one
              // element per component from it.
              ControlDesign{.Name = option_form::kChkOption,
                            .Index = 1,
                            .Kind = ControlKind::CheckBox,
                            .Left = 4,
                            .Top = 3,
                            .Width = 41,
                            .Height = 1,
                            .Caption = ""_cp,
                            .TabIndex = 4,
                            .Visible = false,
                            .TabStop = true,
                            .Value = 1},
              ControlDesign{.Name = option_form::kCmdContinue,
                            .Kind = ControlKind::CommandButton,
                            .Left = 4,
                            .Top = 6,
                            .Width = 12,
                            .Height = 3,
                            .Caption = "&Weiter"_cp,
                            .TabIndex = 1,
                            .TabStop = true,
                            .Default = true},
          },
  };
}

// The border of TxtPath puts its text on row 5, one below its Top, which is why LblPrompt has Top
// 5. The prompt is right-aligned so that a shorter text still ends next to the entry, with columns
// 18 to 20 left free between them.
FormDesign PathFormDesign() {
  return FormDesign{
      .Name = path_form::kName,
      .Caption = "Pfad"_cp,
      .Left = 10,
      .Top = 6,
      .Width = 65,
      .Height = 13,
      .BorderStyle = ui::kBorderDoubleFixed,
      .MousePointer = ui::kPointerUpArrow,
      .ForeColor = 1,
      .BackColor = 7,
      .PersistentImage = false,
      .Controls =
          {
              ControlDesign{.Name = path_form::kTxtPath,
                            .Kind = ControlKind::TextBox,
                            .Left = 21,
                            .Top = 4,
                            .Width = 40,
                            .Height = 3,
                            .Text = ""_cp,
                            .TabIndex = 0,
                            .TabStop = true,
                            .BorderStyle = ui::kBorderSingle},
              ControlDesign{.Name = path_form::kLblMessage,
                            .Kind = ControlKind::Label,
                            .Left = 2,
                            .Top = 1,
                            .Width = 59,
                            .Height = 3,
                            .Caption = "lblMessage"_cp,
                            .TabIndex = 3,
                            .Alignment = ui::kAlignLeft},
              // Carries the default drive from the driver to the
              // continue handler.
              ControlDesign{.Name = path_form::kLblinDrive,
                            .Kind = ControlKind::Label,
                            .Left = 1,
                            .Top = 8,
                            .Width = 12,
                            .Height = 1,
                            .Caption = "inDrive"_cp,
                            .TabIndex = 5,
                            .Visible = false},
              // Carries the validated path back to the driver.
              ControlDesign{.Name = path_form::kLbloutPath,
                            .Kind = ControlKind::Label,
                            .Left = 1,
                            .Top = 9,
                            .Width = 12,
                            .Height = 1,
                            .Caption = "outPath"_cp,
                            .TabIndex = 6,
                            .Visible = false},
              ControlDesign{.Name = path_form::kCmdExit,
                            .Kind = ControlKind::CommandButton,
                            .Left = 38,
                            .Top = 8,
                            .Width = 12,
                            .Height = 3,
                            .Caption = "&Beenden"_cp,
                            .TabIndex = 2,
                            .TabStop = true},
              // Ends at interior column 17, on the text row of TxtPath.
              ControlDesign{.Name = path_form::kLblPrompt,
                            .Kind = ControlKind::Label,
                            .Left = 0,
                            .Top = 5,
                            .Width = 18,
                            .Height = 1,
                            .Caption = "Zielverzeichnis:"_cp,
                            .TabIndex = 4,
                            .Alignment = ui::kAlignRight},
              ControlDesign{.Name = path_form::kCmdContinue,
                            .Kind = ControlKind::CommandButton,
                            .Left = 14,
                            .Top = 8,
                            .Width = 12,
                            .Height = 3,
                            .Caption = "&Weiter"_cp,
                            .TabIndex = 1,
                            .TabStop = true,
                            .Default = true},
          },
  };
}

// Unlike the other three forms this one has no button and is shown modeless, so copying goes on
// while it is open and no result word comes back from it.
FormDesign StatusFormDesign() {
  // LblPercent has the gauge as its Container, so its Left and Top count from the gauge's
  // interior. Four columns just hold "100%", and Left 14 leaves 14 of the 33 columns before it and
  // 15 after it. A new gauge width needs a new Left here.
  return FormDesign{
      .Name = status_form::kName,
      .Caption = "Status"_cp,
      .Left = 18,
      .Top = 6,
      .Width = 39,
      .Height = 15,
      .BorderStyle = ui::kBorderSingle,
      .MousePointer = ui::kPointerBusy,
      .ForeColor = 0,
      .BackColor = 7,
      .PersistentImage = true,
      .Controls =
          {
              ControlDesign{.Name = status_form::kLblCopyFrom,
                            .Kind = ControlKind::Label,
                            .Left = 2,
                            .Top = 1,
                            .Width = 37,
                            .Height = 2,
                            .Caption = "lblCopyFrom"_cp,
                            .TabIndex = 0,
                            .Alignment = ui::kAlignLeft},
              ControlDesign{.Name = status_form::kLblCopyTo,
                            .Kind = ControlKind::Label,
                            .Left = 2,
                            .Top = 4,
                            .Width = 36,
                            .Height = 2,
                            .Caption = "lblCopyTo"_cp,
                            .TabIndex = 1,
                            .Alignment = ui::kAlignLeft},
              // The gauge: an interior of 33 x 1 cells.
              ControlDesign{.Name = status_form::kPicStatus,
                            .Kind = ControlKind::PictureBox,
                            .Left = 1,
                            .Top = 7,
                            .Width = 35,
                            .Height = 3,
                            .TabIndex = 3,
                            .TabStop = true,
                            .ForeColor = 1,
                            .BackColor = 7,
                            .BorderStyle = ui::kBorderDouble,
                            .PersistentImage = true},
              // Lies on the gauge, interior columns 14 to 17.
              ControlDesign{.Name = status_form::kLblPercent,
                            .Kind = ControlKind::Label,
                            .Container = status_form::kPicStatus,
                            .Left = 14,
                            .Top = 0,
                            .Width = 4,
                            .Height = 1,
                            .Caption = "0%"_cp,
                            .TabIndex = 4,
                            .ForeColor = 15,
                            .BackColor = 7},
              // Carries the total byte count in its Tag.
              ControlDesign{.Name = status_form::kLblTotal,
                            .Kind = ControlKind::Label,
                            .Left = 1,
                            .Top = 12,
                            .Width = 15,
                            .Height = 1,
                            .Caption = "Gesamt: "_cp,
                            .TabIndex = 2,
                            .Visible = false},
              ControlDesign{.Name = status_form::kBezeichnung1,
                            .Kind = ControlKind::Label,
                            .Left = 1,
                            .Top = 11,
                            .Width = 19,
                            .Height = 1,
                            .Caption = "Kopiere Dateien ..."_cp,
                            .TabIndex = 5,
                            .ForeColor = 4,
                            .BackColor = 7},
          },
  };
}

namespace {

// The forms' own code modules. Their statements run without a trap of
// their own: setting a Tag, hiding the form and showing a message box are
// not expected to fail.

// SETUPMSG: both buttons store the result word and end the modal display.
ui::ClickHandlers MessageHandlers(Context& ctx) {
  // Makes one handler per result word. The handler keeps only the pointer `word`, so the string
  // must live as long as the handler does; the literals passed below do.
  auto answer = [&ctx](const char* word) {
    return [&ctx, word] {
      // Looked up at click time, because the handlers are made before the form is even registered.
      ui::Form& form = ctx.ui.Form(message_form::kName);
      // Must come before the hiding, which lets the driver go on and read this Tag.
      form.Control(message_form::kLblMessage).SetTag(Cp437(word));
      // Hidden, not unloaded: the driver still has to read the label. A form loaded afresh from
      // the design would have an empty Tag.
      ctx.ui.HideForm(form);
    };
  };
  // If the display ended without either button, the Tag would still be empty and the driver would
  // return an empty result.
  return {{message_form::kCmdContinue, answer("continue")},
          {message_form::kCmdExit, answer("exit")}};
}

// SETUPOPT: continue and exit store the result word; help shows the
// prompt the driver left in the form's Tag and keeps the dialog open.
ui::ClickHandlers OptionHandlers(Context& ctx) {
  // The check boxes are not read here. The driver does that after the modal display, for exit too,
  // so its caller has to look at the result word before using the choice.
  auto answer = [&ctx](const char* word) {
    return [&ctx, word] {
      ui::Form& form = ctx.ui.Form(option_form::kName);
      // The result goes to the label's Tag because the form's own Tag holds the help text.
      form.Control(option_form::kLblMessage).SetTag(Cp437(word));
      ctx.ui.HideForm(form);
    };
  };
  // Neither hides the form nor sets the result, so the dialog goes on with the boxes as they were.
  auto help = [&ctx] {
    ui::Form& form = ctx.ui.Form(option_form::kName);
    ctx.ui.MessageBox(form.Tag(), ui::ButtonsOk, "Hilfe: Installationsoptionen"_cp);
  };
  return {{option_form::kCmdContinue, answer("continue")},
          {option_form::kCmdExit, answer("exit")},
          {option_form::kCmdHelp, help}};
}

// SETUPPTH: continue closes the dialog only on a path that passes the
// validation; exit always closes it.
ui::ClickHandlers PathHandlers(Context& ctx) {
  auto proceed = [&ctx] {
    ui::Form& form = ctx.ui.Form(path_form::kName);
    ui::Control& entry = form.Control(path_form::kTxtPath);
    // A copy, since the validation may rewrite its argument. On success the driver gets the
    // rewritten path, not the typed one.
    Text path = entry.Text();
    // The handler is registered before the driver runs and takes no arguments, so the default
    // drive reaches it through this Tag.
    const Text drive = form.Control(path_form::kLblinDrive).Tag();
    if (IsValidPath(ctx, path, drive) != kFalse) {
      // Path and result word must both be in place before the form is hidden.
      form.Control(path_form::kLbloutPath).SetTag(path);
      form.Control(path_form::kLblMessage).SetTag("continue"_cp);
      ctx.ui.HideForm(form);
      // Without this return a valid path would run on into the error message.
      return;
    }
    // The message shows the path as the validation rewrote it; the entry
    // keeps what the user typed, selected for correction.
    ctx.ui.MessageBox("Ungültige Pfadangabe: "_cp + path, ui::ButtonsOk, form.Caption());
    // No Tag was set and the form is still shown, so the user can try again or leave.
    entry.SetFocus();
    entry.SetSelStart(0);
    // Measured on the entry, not on `path`, whose length may differ after the validation. Twelve
    // typed characters are selected from 0 with length 12; an empty entry gives length 0.
    entry.SetSelLength(static_cast<int>(entry.Text().size()));
  };
  // Leaves the Tag of LbloutPath alone. It is still empty from the design, as a rejected path does
  // not set it either, so no path goes out with "exit".
  auto leave = [&ctx] {
    ui::Form& form = ctx.ui.Form(path_form::kName);
    form.Control(path_form::kLblMessage).SetTag("exit"_cp);
    ctx.ui.HideForm(form);
  };
  return {{path_form::kCmdContinue, proceed}, {path_form::kCmdExit, leave}};
}

}  // namespace

// The handlers hold `ctx` by reference, so it must stay alive for as long as a dialog can be
// shown.
void RegisterForms(Context& ctx) {
  ctx.ui.RegisterForm(MessageFormDesign(), MessageHandlers(ctx));
  ctx.ui.RegisterForm(OptionFormDesign(), OptionHandlers(ctx));
  ctx.ui.RegisterForm(PathFormDesign(), PathHandlers(ctx));
  // SETUPSTS binds no handler: the status form only shows progress.
  ctx.ui.RegisterForm(StatusFormDesign());
}

// Call this once the form has its final size, as the position is worked out from it. The drivers
// wrap the call in a Trap::Run of their own: in Skip mode the inner runs have already absorbed a
// failure and the outer one reports success, while a FatalStop is no Failure and passes through
// it.
void PlaceFormCentred(Context& ctx, ui::Form& form) {
  ui::Screen& screen = ctx.ui.Screen();
  // One Run per statement, so that in Skip mode a failed SetTop still lets the form be centred
  // horizontally and the pointer be reset. A single Run around them all would drop every step
  // after the failure.
  ctx.trap.Run([&] { screen.SetMousePointer(ui::kPointerBusy); });
  ctx.trap.Run([&] { form.SetTop(ui::CentredTop(screen.Height(), form.Height())); });
  ctx.trap.Run([&] { form.SetLeft(ui::CentredLeft(screen.Width(), form.Width())); });
  ctx.trap.Run([&] { form.SetPlacement(ui::PlaceCentred); });
  // Sets the default and does not restore an earlier pointer, so a caller that had made it busy
  // finds it default afterwards.
  ctx.trap.Run([&] { screen.SetMousePointer(ui::kPointerDefault); });
}

}  // namespace kolm
