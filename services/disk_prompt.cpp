// The prompt for the next distribution diskette.
#include "services/disk_prompt.h"

#include <string>

#include "dos/dos.h"
#include "toolkit/toolkit.h"

namespace kolm {
namespace {

// Whether the expected file is listed; a listing that fails finds nothing.
bool Listed(Context& ctx, const Text& expectedFile) {
  const Text found = ctx.trap.Value([&] { return ctx.dos.FindFirst(expectedFile); }, Text{});
  return ctx.trap.LastFailure() == 0 && !found.empty();
}

}  // namespace

int16_t AwaitDisk(Context& ctx, int16_t disk, const Text& expectedFile) {
  ctx.trap.SetMode(TrapMode::Skip);
  if (Listed(ctx, expectedFile)) return kTrue;

  const Text request = "   Bitte legen Sie Diskette "_cp + std::to_string(disk) + " ein!";
  for (;;) {
    ctx.trap.Run([&] { ctx.dos.Bell(); });
    // A message box that cannot be shown cannot be answered either: that
    // ends the prompt like "Abbrechen" rather than ringing on forever.
    const int answer = ctx.trap.Value(
        [&] { return ctx.ui.MessageBox(request, ui::ButtonsOkCancel, ctx.manifest.DialogCaption); },
        static_cast<int>(ui::AnswerCancel));
    if (answer == ui::AnswerCancel) return kFalse;
    ctx.trap.ClearLastFailure();
    if (Listed(ctx, expectedFile)) return kTrue;
  }
}

}  // namespace kolm
