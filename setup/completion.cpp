/*
 * Finishes an installation from inside the target directory: makes the two result directories,
 * unpacks the spectra archive when the source path is at most three characters long, then prints
 * the summary. A longer source path gets a closing note on unpacking by hand instead. The steps
 * share the DOS current directory, so their order matters, and each goes through the context's
 * trap separately.
 */
#include <array>

#include "dos/dos.h"
#include "setup/installation.h"
#include "shell/interpreter.h"
#include "toolkit/toolkit.h"

namespace kolm {
namespace {

const std::array<Text, 3>& SummaryBox() {
  static const std::array<Text, 3> box = {
      "┌───────────────────────────────────────────────────────────┐"_cp,
      "│ Installation von KOLM-DAT V2.3 erfolgreich abgeschlossen! │"_cp,
      "└───────────────────────────────────────────────────────────┘"_cp,
  };
  return box;
}

// The 58 tildes underline the first line, which is 58 characters long; change both together.
const std::array<Text, 4>& CopyNote() {
  static const std::array<Text, 4> note = {
      "Die Installation erfolgte nicht von der Originaldiskette !"_cp,
      Text(58, '~'),
      "Die Referenzspektren enthält die Datei 'KOLM-SPR.EXE' auf der Diskette !"_cp,
      "Entpacken Sie diese im Unterverzeichnis \\SPEKTRUM\\ !"_cp,
  };
  return note;
}

// The batch file that unpacks the spectra archive of the diskette into the
// current directory.
void WriteSpectraBatch(Context& ctx, const Text& archivePrefix) {
  Trap& trap = ctx.trap;
  const int number = trap.Value([&] { return ctx.dos.FreeFileNumber(); }, 1);
  trap.Run([&] { ctx.dos.Open(number, "INST-SPR.BAT", dos::OpenMode::Output); });
  // With the prefix "A:\" the last line becomes "A:\KOLM-SPR"; with an empty one it is the bare
  // "KOLM-SPR".
  for (const Text& line : {Text("@ECHO OFF"), Text("CLS"), archivePrefix + "KOLM-SPR"})
    trap.Run([&] { ctx.dos.Write(number, line + "\r\n"); });
  trap.Run([&] { ctx.dos.Close(number); });
}

}  // namespace

void RunCompletion(Context& ctx, CommandInterpreter& interpreter) {
  Trap& trap = ctx.trap;
  auto run = [&](const char* command) { trap.Run([&] { interpreter.Run(command); }); };
  auto print = [&](const Text& line) { trap.Run([&] { ctx.ui.PrintLine(line); }); };
  auto clear = [&] { trap.Run([&] { ctx.ui.ClearTextScreen(); }); };

  trap.Run([&] { ctx.dos.ChangeDirectory(ctx.TargetPath); });
  clear();
  run("MD ERGEBNIS");
  run("MD SPEKTRUM");

  Text archivePrefix;
  if (ctx.SourcePath.size() == 3) archivePrefix = ctx.SourcePath;
  if (ctx.SourcePath.size() <= 3) {
    // Must come before the batch file is written, since that is created, run and deleted by bare
    // name.
    trap.Run([&] { ctx.dos.ChangeDirectory("SPEKTRUM"); });
    WriteSpectraBatch(ctx, archivePrefix);
    run("INST-SPR");
    run("DEL INST-SPR.BAT");
    // Back to the target directory, so that DIR/W below lists it and not SPEKTRUM.
    run("CD..");
  }

  clear();
  for (const Text& line : SummaryBox()) print(line);
  print("");
  run("DIR/W");
  print("");
  print("");
  if (ctx.SourcePath.size() > 3) {
    for (const Text& line : CopyNote()) print(line);
    print("");
  }
}

}  // namespace kolm
