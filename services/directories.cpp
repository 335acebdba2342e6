// The target directory chain and the file probe.
#include "services/directories.h"

#include "core/failure.h"
#include "dos/dos.h"
#include "toolkit/toolkit.h"

namespace kolm {
namespace {

void SetPointer(Context& ctx, int shape) {
  ctx.trap.Run([&] { ctx.ui.Screen().SetMousePointer(shape); });
}

// Clears the last failure number, runs the statement through the trap and
// tells whether it went through without a failure.
template <typename Statement>
bool Succeeds(Context& ctx, Statement&& statement) {
  ctx.trap.ClearLastFailure();
  ctx.trap.Run(std::forward<Statement>(statement));
  return ctx.trap.LastFailure() == 0;
}

}  // namespace

int16_t BuildDirectoryChain(Context& ctx, Text& path) {
  SetPointer(ctx, ui::kPointerBusy);
  if (path.empty() || path.back() != '\\') path += '\\';
  ctx.trap.SetMode(TrapMode::Skip);

  const auto fail = [&] {
    SetPointer(ctx, ui::kPointerDefault);
    ctx.trap.Run([&] {
      ctx.ui.MessageBox("Zielverzeichnis kann nicht erstellt werden."_cp, ui::ButtonsOk,
                        ctx.manifest.DialogCaption);
    });
    return kFalse;
  };

  if (!Succeeds(ctx, [&] { ctx.dos.SelectDrive(path); })) return fail();
  ctx.trap.Run([&] { ctx.dos.ChangeDirectory("\\"); });  // a failure shows at the first level

  // Levels lie between the backslash after the drive and each following
  // one; every level is made and entered relative to the one before.
  std::size_t left = 2;
  std::size_t right = path.find('\\', 3);
  while (right != Text::npos) {
    const Text name = path.substr(left + 1, right - left - 1);
    // An existing level (or an entry of its name) is refused with access
    // denied; entering it decides.
    if (!Succeeds(ctx, [&] { ctx.dos.MakeDirectory(name); }) &&
        ctx.trap.LastFailure() != kPathFileAccessError) {
      return fail();
    }
    if (!Succeeds(ctx, [&] { ctx.dos.ChangeDirectory(name); })) return fail();
    left = right;
    right = path.find('\\', left + 1);
  }

  SetPointer(ctx, ui::kPointerDefault);
  return kTrue;
}

int16_t ProbeFileExists(Context& ctx, const Text& file) {
  const int number = ctx.trap.Value([&] { return ctx.dos.FreeFileNumber(); }, 0);
  ctx.trap.SetMode(TrapMode::Skip);
  const bool opened = Succeeds(ctx, [&] { ctx.dos.Open(number, file, dos::OpenMode::Input); });
  ctx.trap.Run([&] { ctx.dos.Close(number); });
  return opened ? kTrue : kFalse;
}

}  // namespace kolm
