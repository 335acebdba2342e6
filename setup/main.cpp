// kolminst: the installer of KOLM-DAT 2.3.
//
// With no arguments it installs; --help and --version answer without
// touching the terminal or a drive (setup/command_line.h). It reads no
// setting of its own; KOLMINST_DRIVES only maps DOS drive letters onto host
// folders. Everything that can refuse the start (the command line, the
// unpacking helper, the drive setting, the terminal) is checked before the
// first screen is drawn, each with one line on standard error and status 2.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "core/context.h"
#include "dialogs/dialogs.h"
#include "dos/dos.h"
#include "dos/drives.h"
#include "setup/command_line.h"
#include "setup/fill_manifest.h"
#include "setup/installation.h"
#include "setup/text_console.h"
#include "shell/interpreter.h"
#include "shell/unpack_helper.h"
#include "toolkit/term/curses_terminal.h"
#include "toolkit/term/glyph_table.h"
#include "toolkit/term/restore.h"
#include "toolkit/term/terminal_check.h"
#include "toolkit/toolkit.h"

namespace {

constexpr const char* kProgram = "kolminst";

int Fail(const std::string& line) {
  std::fprintf(stderr, "%s: %s\n", kProgram, line.c_str());
  return 2;
}

// "/a/kolminst-unpack, /b/kolminst-unpack or /c/kolminst-unpack"
std::string PlacesLooked() {
  const auto places = kolm::UnpackHelperPlaces();
  std::string text;
  for (std::size_t i = 0; i < places.size(); ++i) {
    if (i > 0) text += i + 1 == places.size() ? " or " : ", ";
    text += places[i].string();
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kolm;

  CommandLine line;
  try {
    const std::vector<const char*> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    line = ParseCommandLine(args);
  } catch (const CommandLineError& error) {
    return Fail(error.what());
  }
  switch (line.action) {
    case CommandLine::Action::ShowHelp:
      std::fputs(UsageText().c_str(), stdout);
      return 0;
    case CommandLine::Action::ShowVersion:
      std::puts(VersionLine().c_str());
      return 0;
    case CommandLine::Action::Install:
      break;
  }

  // Without its helper the installation would end without the spectra.
  const auto helper = FindUnpackHelper();
  if (!helper) {
    return Fail("the unpacking helper is missing: no kolminst-unpack at " + PlacesLooked());
  }

  dos::DriveTable drives;
  try {
    drives = dos::DriveTable::FromSetting(std::getenv("KOLMINST_DRIVES"),
                                          std::filesystem::current_path(),
                                          dos::HomeDirectory(std::getenv("HOME")));
  } catch (const dos::DriveConfigError& error) {
    return Fail(error.what());
  } catch (const std::filesystem::filesystem_error& error) {
    return Fail(error.what());
  }
  if (ui::RefuseUnusableTerminal(kProgram)) return 2;

  int status = 0;
  try {
    ui::CursesTerminal terminal;
    ui::TerminalGuard guard;
    ui::Toolkit toolkit(terminal);
    // Standard error is held back now, and shows after the screen is left.
    for (const std::string& problem : drives.ImageProblems()) {
      std::fprintf(stderr, "%s: %s\n", kProgram, problem.c_str());
    }
    dos::Dos dos(std::move(drives));
    dos.SetBell([&terminal] { terminal.Bell(); });
    Context ctx(dos, toolkit);
    FillManifest(ctx.manifest, toolkit.Desktop());
    RegisterForms(ctx);
    TextScreenConsole console(toolkit);
    CommandInterpreter interpreter(dos, console);
    interpreter.SetUnpackHelper(*helper);
    try {
      RunInstallation(ctx, interpreter);
    } catch (const FatalStop& stop) {
      ui::RestoreTerminal();
      std::fprintf(stderr, "%s: Fehler %d: %s\n", kProgram, stop.number(),
                   ui::term::InEnvironmentCharset(FailureText(stop.number())).c_str());
      status = 255;
    }
  } catch (const ui::InputClosed&) {
    ui::RestoreTerminal();
    std::fprintf(stderr, "%s: the terminal's input has ended; nothing more was done\n", kProgram);
    status = 1;
  } catch (const std::exception& error) {
    ui::RestoreTerminal();
    std::fprintf(stderr, "%s: %s\n", kProgram, error.what());
    status = 1;
  }
  ui::RestoreTerminal();
  return status;
}
