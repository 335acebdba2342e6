#include "dialogs/dialogs.h"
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
  auto form = [&]() -> ui::Form& { return ctx.ui.Form("frmPath"); };
  auto control = [&](const char* name) -> ui::Control& { return form().Control(name); };

  trap.Run([&] { ctx.ui.Screen().SetMousePointer(ui::kPointerBusy); });
  trap.Run([&] { ctx.ui.LoadForm("frmPath"); });
  trap.Run([&] { form().SetCaption(caption); });
  trap.Run([&] { control("LblMessage").SetCaption(message); });
  trap.Run([&] { control("LblPrompt").SetCaption(prompt); });
  trap.Run([&] { control("LblinDrive").SetTag(defaultDrive); });
  // The whole proposal selected: the first keystroke replaces it.
  trap.Run([&] { control("TxtPath").SetText(defaultPath); });
  trap.Run([&] { control("TxtPath").SetSelStart(0); });
  trap.Run([&] { control("TxtPath").SetSelLength(static_cast<int>(defaultPath.size())); });
  trap.Run([&] { PlaceFormCentred(ctx, form()); });
  trap.Run([&] { ctx.ui.Screen().SetMousePointer(ui::kPointerDefault); });
  trap.Run([&] { ctx.ui.ShowModal(form()); });
  trap.Run([&] { chosen = control("LbloutPath").Tag(); });
  trap.Run([&] { result = control("LblMessage").Tag(); });
  trap.Run([&] { ctx.ui.UnloadForm("frmPath"); });
}

}  // namespace kolm
