#include "dialogs/dialogs.h"
#include "dialogs/form_names.h"
#include "dialogs/forms.h"
#include "toolkit/toolkit.h"

namespace kolm {

// The entry of a directory in frmPath with the proposal selected. The
// continue handler (forms.cpp) validates the entry and closes the dialog
// only on a valid path, so `chosen` holds a validated path after
// "continue" and the empty Tag of a fresh form after "exit".
void RunPathDialog(Context& ctx, const Text& caption, const Text& message, const Text& prompt,
                   const Text& defaultDrive, const Text& defaultPath, Text& chosen, Text& result) {
  Trap& trap = ctx.trap;
  auto form = [&]() -> ui::Form& { return ctx.ui.Form(path_form::kName); };
  auto control = [&](const char* name) -> ui::Control& { return form().Control(name); };

  trap.Run([&] { ctx.ui.Screen().SetMousePointer(ui::kPointerBusy); });
  trap.Run([&] { ctx.ui.LoadForm(path_form::kName); });
  trap.Run([&] { form().SetCaption(caption); });
  trap.Run([&] { control(path_form::kLblMessage).SetCaption(message); });
  trap.Run([&] { control(path_form::kLblPrompt).SetCaption(prompt); });
  trap.Run([&] { control(path_form::kLblinDrive).SetTag(defaultDrive); });
  // The whole proposal selected: the first keystroke replaces it.
  trap.Run([&] { control(path_form::kTxtPath).SetText(defaultPath); });
  trap.Run([&] { control(path_form::kTxtPath).SetSelStart(0); });
  trap.Run(
      [&] { control(path_form::kTxtPath).SetSelLength(static_cast<int>(defaultPath.size())); });
  trap.Run([&] { PlaceFormCentred(ctx, form()); });
  trap.Run([&] { ctx.ui.Screen().SetMousePointer(ui::kPointerDefault); });
  trap.Run([&] { ctx.ui.ShowModal(form()); });
  trap.Run([&] { chosen = control(path_form::kLbloutPath).Tag(); });
  trap.Run([&] { result = control(path_form::kLblMessage).Tag(); });
  trap.Run([&] { ctx.ui.UnloadForm(path_form::kName); });
}

}  // namespace kolm
