/*
 * Takes the installation through its steps in a fixed order and leaves through FailureEnding when
 * the user exits or a check fails. The steps hand their results on in the Context: the two path
 * questions settle SourcePath and TargetPath, the component step ComponentChosen, and CopyFiles
 * matches these against the manifest's file table. Device and screen calls made here run inside
 * ctx.trap, whose mode decides whether a failure is noted or stops the program.
 */
#include "setup/installation.h"

#include <string>

#include "dialogs/dialogs.h"
#include "dialogs/form_names.h"
#include "dos/dos.h"
#include "services/services.h"
#include "shell/interpreter.h"
#include "toolkit/toolkit.h"

namespace kolm {
namespace {

constexpr char kCR = '\r';

// Any other result, an empty one included, counts as going on.
bool IsExit(const Text& result) {
  return result == "exit";
}

// What the copy engine reports goes to the status form and then to the
// watcher, which so sees the gauge as the form shows it.
class WatchedProgress : public CopyProgress {
 public:
  // Keeps only a reference and a pointer, so both objects must outlive it; a null watcher leaves
  // the form alone informed.
  WatchedProgress(CopyProgress& status, CopyProgress* watcher)
      : status_(status), watcher_(watcher) {}
  void ShowSource(const Text& caption) override {
    status_.ShowSource(caption);
    if (watcher_ != nullptr) watcher_->ShowSource(caption);
  }
  void ShowTarget(const Text& caption) override {
    status_.ShowTarget(caption);
    if (watcher_ != nullptr) watcher_->ShowTarget(caption);
  }
  void Advance(int32_t bytes) override {
    // The form comes first because ProgressLines reads the gauge from the Context; told earlier,
    // it would print the percentage from before this step.
    status_.Advance(bytes);
    if (watcher_ != nullptr) watcher_->Advance(bytes);
  }
  void Piece(PieceStep step, std::size_t bytes) override {
    status_.Piece(step, bytes);
    if (watcher_ != nullptr) watcher_->Piece(step, bytes);
  }

 private:
  CopyProgress& status_;
  CopyProgress* watcher_;
};

void ShowMessage(Context& ctx, const Text& text) {
  ctx.trap.Run([&] { ctx.ui.MessageBox(text, ui::ButtonsOk, ctx.manifest.DialogCaption); });
}

// The one ending for every refusal and every failure the installation
// checks. The status form, when it is still shown, goes after the message.
InstallationEnding FailureEnding(Context& ctx, bool statusShown) {
  ShowMessage(ctx, "Das Programm wurde auf Ihrem System nicht ordnungsgemäß installiert. "_cp +
                       kCR + "          Führen Sie das Installationsprogramm erneut aus!"_cp);
  // Only a stop during CopyFiles passes true, as the earlier refusals come before
  // OpenStatusDialog.
  if (statusShown) ctx.trap.Run([&] { ctx.ui.UnloadForm(status_form::kName); });
  ctx.trap.Run([&] { ctx.ui.ClearTextScreen(); });
  return InstallationEnding::FailureEnding;
}

// Asks for the source directory until it can be entered. Returns false when
// the user chose exit.
bool AskSource(Context& ctx, const Text& startDrive, const Text& startDirectory) {
  const Manifest& m = ctx.manifest;
  for (;;) {
    Text result;
    RunPathDialog(ctx, m.DialogCaption, "   Geben Sie das Quellverzeichnis mit den Dateien ein!"_cp,
                  SourcePrompt(), startDrive, startDirectory, ctx.SourcePath, result);
    if (IsExit(result)) return false;

    // In this mode a failure is kept in LastFailure instead of being thrown, so the user can be
    // asked again.
    ctx.trap.SetMode(TrapMode::Skip);
    Text& source = ctx.SourcePath;
    if (source.size() > 3 && source.back() == '\\') source.pop_back();
    // Both changes are always attempted; the later failure is the one shown.
    ctx.trap.Run([&] { ctx.dos.SelectDrive(source.substr(0, 1)); });
    ctx.trap.Run([&] { ctx.dos.ChangeDirectory(source); });
    if (ctx.trap.LastFailure() != 0) {
      ShowMessage(ctx, FailureText(ctx.trap.LastFailure()) + ": " + source);
      // Without this the old number would still be there after the next answer and refuse a good
      // directory.
      ctx.trap.ClearLastFailure();
      continue;
    }
    ctx.trap.SetMode(TrapMode::Off);
    // File names are appended directly to this path later, so it must end in a backslash. The
    // empty test comes first because back() needs at least one character.
    if (source.empty() || source.back() != '\\') source += '\\';
    return true;
  }
}

bool EnoughSpace(Context& ctx) {
  const Manifest& m = ctx.manifest;
  Text driveName = DosUpper(ctx.TargetPath.substr(0, 1));
  const int32_t freeBytes = QueryDriveFreeBytes(ctx, driveName);
  if (freeBytes >= m.RequiredBytes) return true;
  // Taken in 64 bits so that no free count can overflow it; with 700000 needed and 500000 free,
  // 200000 is reported.
  const int64_t missing = static_cast<int64_t>(m.RequiredBytes) - freeBytes;
  ShowMessage(
      ctx, "Im Laufwerk "_cp + driveName + kCR +
               " ist nicht genügend Plattenspeicher vorhanden. Zur Installation werden noch "_cp +
               std::to_string(missing) + " Byte benötigt."_cp);
  return false;
}

// Copies the chosen files disk by disk; between disks asks for the next
// one. Returns false when the user stops the installation.
bool CopyFiles(Context& ctx, CopyProgress* watcher) {
  const Manifest& m = ctx.manifest;
  StatusProgress status(ctx);
  WatchedProgress progress(status, watcher);
  const int diskCount = m.DiskCount;
  // Disk is the outermost loop, so a component spread over several disks is copied in parts and
  // each disk is asked for once.
  for (int disk = 1; disk <= diskCount; ++disk) {
    const int componentCount = m.ComponentCount;
    for (int component = 1; component <= componentCount; ++component) {
      if (ctx.ComponentChosen[component] == 0) continue;
      const int fileCount = m.FileCount;
      for (int row = 1; row <= fileCount; ++row) {
        const FileEntry& file = m.FileTable[row];
        if (file.Component != component || file.Disk != disk) continue;
        // Zero means the file was not copied. Unless the user then chooses exit, the file is left
        // out and the loop goes on.
        if (TransferFile(ctx, progress, ctx.SourcePath, ctx.TargetPath, file.Name) != 0) continue;
        Text result;
        RunMessageDialog(ctx, "Konnte Datei "_cp + file.Name + " nicht kopieren !"_cp, 0, result,
                         kTrue);
        if (IsExit(result)) return false;
      }
    }
    if (m.DiskCount > 1) {
      Text nextDiskFile;
      for (int row = 1; row <= m.FileCount; ++row) {
        // The first file listed for the next disk, chosen or not, is what AwaitDisk is given to
        // look for. With two disks, the round for disk 2 searches for disk 3, finds no row, leaves
        // the name empty and so asks for nothing.
        if (m.FileTable[row].Disk == disk + 1) {
          nextDiskFile = m.FileTable[row].Name;
          break;
        }
      }
      if (!nextDiskFile.empty() &&
          AwaitDisk(ctx, static_cast<int16_t>(disk + 1), ctx.SourcePath + nextDiskFile) == 0)
        return false;
    }
  }
  return true;
}

}  // namespace

const Text& SourcePrompt() {
  static const Text prompt = " Quellverzeichnis:"_cp;
  return prompt;
}

const Text& TargetPrompt() {
  static const Text prompt = "Zielverzeichnis:"_cp;
  return prompt;
}

InstallationEnding RunInstallation(Context& ctx, CommandInterpreter& interpreter,
                                   CopyProgress* copyWatcher) {
  const Manifest& m = ctx.manifest;
  // Read with the trap off, like every statement up to the source question.
  const Text startDirectory = ctx.trap.Value([&] { return ctx.dos.CurrentDirectory(); }, Text());
  // The first two characters, such as C: from C:\KOLM-DAT. Both values are taken before AskSource
  // changes the current drive and directory.
  const Text startDrive = startDirectory.substr(0, 2);

  Text result;
  RunMessageDialog(ctx, m.WelcomeText, m.WelcomeAlignment, result, kTrue);
  if (IsExit(result)) return FailureEnding(ctx, false);

  if (!AskSource(ctx, startDrive, startDirectory)) return FailureEnding(ctx, false);

  RunPathDialog(
      ctx, m.DialogCaption,
      "Geben Sie das Zielverzeichnis für "_cp + m.ProductTitle +
          " ein! Falls das Verzeichnis noch nicht existiert, wird es für Sie erstellt."_cp,
      TargetPrompt(), m.DefaultDrive, m.DefaultDirectory, ctx.TargetPath, result);
  if (IsExit(result)) return FailureEnding(ctx, false);

  // Comes before the directory chain, so a refusal for lack of space leaves no new directories
  // behind.
  if (!EnoughSpace(ctx)) return FailureEnding(ctx, false);

  // A copy, so that TargetPath stays as CopyFiles needs it whatever happens to the argument.
  Text chain = ctx.TargetPath;
  if (BuildDirectoryChain(ctx, chain) == 0) return FailureEnding(ctx, false);

  if (m.ComponentCount != 0) {
    ctx.ComponentChosen.assign(m.ComponentCount + 1, 0);
    RunOptionsDialog(ctx, m.DialogCaption, m.ComponentCount, m.ComponentText, m.ComponentPrompt,
                     result);
    if (IsExit(result)) return FailureEnding(ctx, false);
  }

  OpenStatusDialog(ctx, m.DialogCaption, m.RequiredBytes);
  if (!CopyFiles(ctx, copyWatcher)) return FailureEnding(ctx, true);
  // The copied files need not add up to RequiredBytes, least of all when some were left out, so a
  // last step of the full amount takes the gauge to its end.
  AdvanceGauge(ctx, m.RequiredBytes);
  ctx.trap.Run([&] { ctx.ui.UnloadForm(status_form::kName); });

  // The result is not looked at: the files are in place, and the completion that this text
  // announces follows in any case.
  RunMessageDialog(ctx, m.ClosingText, m.ClosingAlignment, result, kFalse);
  RunCompletion(ctx, interpreter);
  return InstallationEnding::Completed;
}

}  // namespace kolm
