// The copy of one distribution file: names shown, bytes moved in the fixed
// piece sizes, gauge advanced, stamp carried over.
#include "services/copy_engine.h"

#include <algorithm>
#include <limits>

#include "core/failure.h"
#include "dos/dos.h"
#include "services/directories.h"
#include "services/drive_queries.h"
#include "toolkit/toolkit.h"

namespace kolm {
namespace {

// The first piece is what is left over after the whole blocks; each block
// then travels as two pieces.
constexpr int64_t kBlockBytes = 32768;
constexpr std::size_t kPieceBytes = 16384;

// A label breaks its line at line feed followed by carriage return.
const Text kLabelBreak = "\n\r";

void AppendBackslash(Text& directory) {
  if (directory.empty() || directory.back() != '\\') directory += '\\';
}

// Both paths name one existing file, whatever their spelling.
bool SameFile(Context& ctx, const Text& source, const Text& target) {
  const auto a = ctx.dos.FileIdentity(source);
  const auto b = ctx.dos.FileIdentity(target);
  return a && b && *a == *b;
}

// The gauge counts in signed 32 bits; a longer file fills it all the same.
int32_t GaugeBytes(int64_t length) {
  return static_cast<int32_t>(std::min<int64_t>(length, std::numeric_limits<int32_t>::max()));
}

// Closes whatever is open and gives the pointer back; the copy failed.
int16_t FailureExit(Context& ctx) {
  ctx.trap.Run([&] { ctx.dos.CloseAll(); });
  ctx.trap.Run([&] { ctx.ui.Screen().SetMousePointer(ui::kPointerDefault); });
  return kFalse;
}

}  // namespace

int16_t TransferFile(Context& ctx, CopyProgress& progress, Text sourceDir, Text targetDir,
                     const Text& name) {
  ctx.trap.Run([&] { ctx.ui.Screen().SetMousePointer(ui::kPointerBusy); });
  AppendBackslash(sourceDir);
  AppendBackslash(targetDir);
  const Text source = sourceDir + name;
  const Text target = targetDir + name;

  ctx.trap.Run([&] { progress.ShowSource("Quelldatei: "_cp + kLabelBreak + DosUpper(source)); });
  ctx.trap.Run([&] { progress.ShowTarget("Zieldatei: "_cp + kLabelBreak + DosUpper(target)); });

  if (!ProbeFileExists(ctx, source)) {
    ctx.trap.Run([&] {
      ctx.ui.MessageBox(FailureText(kPathFileAccessError) + ": \"" + source + "\"", ui::ButtonsOk,
                        ctx.manifest.DialogCaption);
    });
    return FailureExit(ctx);
  }

  // From here on every failure, also one of the stamp copy, ends the copy
  // without a message.
  bool copied = false;
  Trap::Own([&] {
    const int in = ctx.dos.FreeFileNumber();
    ctx.dos.Open(in, source, dos::OpenMode::BinaryRead);
    const int64_t length = ctx.dos.Length(in);

    // Source and target are one file (the same directory given twice, or
    // two spellings of it): it is already where it belongs. Creating the
    // target would empty it, so it is left alone and counts as copied.
    if (SameFile(ctx, source, target)) {
      ctx.dos.Close(in);
      progress.Advance(GaugeBytes(length));
      ctx.ui.Screen().SetMousePointer(ui::kPointerDefault);
      copied = true;
      return;
    }

    // Create the target, or cut an existing one to nothing, then open it
    // for raw writing from its start.
    int out = ctx.dos.FreeFileNumber();
    ctx.dos.Open(out, target, dos::OpenMode::Output);
    ctx.dos.Close(out);
    out = ctx.dos.FreeFileNumber();
    ctx.dos.Open(out, target, dos::OpenMode::Binary);
    ctx.dos.ExpectLength(out, length);

    const int64_t blocks = length / kBlockBytes;
    const auto rest = static_cast<std::size_t>(length % kBlockBytes);
    // The transfer buffer holds one piece, at most the first one's 32,767
    // bytes; each piece is read into it and written from it. It is a window
    // on the source's read-ahead, which the target's write-behind holds as
    // it is: no byte is copied between the host's read and its write.
    const auto movePiece = [&](std::size_t bytes) {
      const dos::Window piece = ctx.dos.ReadWindow(in, bytes);
      progress.Piece(CopyProgress::PieceStep::Read, bytes);
      ctx.dos.Write(out, piece);
      progress.Piece(CopyProgress::PieceStep::Written, bytes);
    };
    if (rest > 0) movePiece(rest);
    for (int64_t piece = 0; piece < 2 * blocks; ++piece) movePiece(kPieceBytes);

    ctx.dos.Close(in);
    ctx.dos.Close(out);
    progress.Advance(GaugeBytes(length));
    CloneFileTimes(ctx, source, target);
    ctx.ui.Screen().SetMousePointer(ui::kPointerDefault);
    copied = true;
  });
  return copied ? kTrue : FailureExit(ctx);
}

}  // namespace kolm
