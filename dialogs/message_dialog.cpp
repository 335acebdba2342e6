#include "core/numeric.h"
#include "dialogs/dialogs.h"
#include "dialogs/form_names.h"
#include "dialogs/forms.h"
#include "toolkit/toolkit.h"

namespace kolm {

// The message in frmMessage, the form sized to the text and the buttons in
// the row below it. Each statement runs through the main module's trap;
// every statement names the form afresh, so one that was passed over after
// a failure leaves the next to load it again if need be.
void RunMessageDialog(Context& ctx, const Text& text, int16_t alignment, Text& result,
                      int16_t showExit) {
  Trap& trap = ctx.trap;
  auto form = [&]() -> ui::Form& { return ctx.ui.Form(message_form::kName); };
  auto label = [&]() -> ui::Control& { return form().Control(message_form::kLblMessage); };
  auto proceed = [&]() -> ui::Control& { return form().Control(message_form::kCmdContinue); };
  auto leave = [&]() -> ui::Control& { return form().Control(message_form::kCmdExit); };

  trap.Run([&] { ctx.ui.LoadForm(message_form::kName); });
  trap.Run([&] { form().SetCaption(ctx.manifest.DialogCaption); });
  trap.Run([&] { label().SetCaption(text); });
  trap.Run([&] { label().SetAlignment(alignment); });
  trap.Run([&] { label().SetHeight(form().TextHeight(label().Caption())); });
  trap.Run([&] { label().SetWidth(form().TextWidth(label().Caption())); });
  trap.Run([&] { label().SetLeft(2); });
  trap.Run([&] { label().SetTop(1); });
  trap.Run([&] { form().SetWidth(label().Width() + 7); });
  trap.Run([&] { form().SetHeight(label().Height() + 6); });

  if (showExit != kFalse) {
    trap.Run([&] { proceed().SetTop(form().ScaleHeight() - 3); });
    trap.Run([&] {
      const int diff = form().ScaleWidth() - leave().Width() - proceed().Width() - 3;
      proceed().SetLeft(ToInt16(diff / Single(2.0)));
    });
    trap.Run([&] { proceed().SetCancel(true); });
    trap.Run([&] { leave().SetTop(form().ScaleHeight() - 3); });
    trap.Run([&] { leave().SetLeft(proceed().Left() + proceed().Width() + 2); });
  } else {
    trap.Run([&] { proceed().SetTop(form().ScaleHeight() - 3); });
    trap.Run([&] {
      const int diff = form().ScaleWidth() - proceed().Width();
      proceed().SetLeft(ToInt16(diff / Single(2.0)));
    });
    trap.Run([&] { proceed().SetCancel(true); });
    // The exit button stays where the design puts it. For a short text
    // that is below the interior; for a tall one it could show up inside
    // it, so it is hidden, which also keeps its access key and the mouse
    // from reaching it.
    trap.Run([&] { leave().SetVisible(false); });
  }

  trap.Run([&] { PlaceFormCentred(ctx, form()); });
  trap.Run([&] { ctx.ui.ShowModal(form()); });
  trap.Run([&] { result = label().Tag(); });
  trap.Run([&] { ctx.ui.UnloadForm(message_form::kName); });
}

}  // namespace kolm
