// kolminst: the installer of KOLM-DAT 2.3.
//
// With no arguments it installs; --help and --version answer without
// touching the terminal or a drive (setup/command_line.h), and
// --unattended installs with no terminal at all (setup/unattended.h). It
// reads no setting of its own; KOLMINST_DRIVES only maps DOS drive letters
// onto host folders. Everything that can refuse the start (the command
// line, the unpacking helper, the drive setting, the terminal) is checked
// before the first screen is drawn, each with one line on standard error
// and status 2.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/shown_text.h"
#include "dialogs/dialogs.h"
#include "dos/dos.h"
#include "dos/drives.h"
#include "setup/command_line.h"
#include "setup/fill_manifest.h"
#include "setup/installation.h"
#include "setup/output_stream.h"
#include "setup/text_console.h"
#include "setup/unattended.h"
#include "setup/unattended_choices.h"
#include "shell/interpreter.h"
#include "shell/unpack_helper.h"
#include "toolkit/headless_terminal.h"
#include "toolkit/term/curses_terminal.h"
#include "toolkit/term/glyph_table.h"
#include "toolkit/term/restore.h"
#include "toolkit/term/terminal_check.h"
#include "toolkit/toolkit.h"

namespace {

constexpr const char* kProgram = "kolminst";

// Writes "kolminst: <line>" to standard error. The line may hold outside
// text (paths, the setting, what a library says), so it is shown through
// ShownText; parts escaped before stay as they are.
void Say(const std::string& line) {
  std::fprintf(stderr, "%s: %s\n", kProgram, kolm::ShownText(line).c_str());
}

int Fail(const std::string& line) {
  Say(line);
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

namespace kolm {
namespace {

// Everything one installation runs on, over the terminal given.
struct Installer {
  Installer(ui::Terminal& terminal, dos::DriveTable drives, const std::filesystem::path& helper)
      : toolkit(terminal),
        dos(std::move(drives)),
        ctx(dos, toolkit),
        console(toolkit),
        interpreter(dos, console) {
    FillManifest(ctx.manifest, toolkit.Desktop());
    RegisterForms(ctx);
    interpreter.SetUnpackHelper(helper);
    // The terminal's signal path ends the helper too, should an ending
    // signal get through while it runs.
    interpreter.SetHelperWatch(ui::term::SetChildToEnd);
  }
  ui::Toolkit toolkit;
  dos::Dos dos;
  Context ctx;
  TextScreenConsole console;
  CommandInterpreter interpreter;
};

// The lines that say why an image drive is not ready ("drive A: is not
// ready, the image ... is not usable: ..."), without the program's name.
std::vector<std::string> ImageProblems(const Installer& installer) {
  return installer.dos.drives().ImageProblems();
}

// The installation without a terminal: nothing of it is drawn, the text
// screen goes to standard output, its messages to standard error, and the
// terminal's modes and signals are left as they are. Output that does not
// arrive ends it with kNotInstalled (StatusWithOutput).
int InstallUnattended(dos::DriveTable drives, const std::filesystem::path& helper,
                      const UnattendedChoices& choices) {
  OutputStream text(STDOUT_FILENO, "standard output");
  OutputStream messages(STDERR_FILENO, "standard error");
  int status = kUnexpectedError;
  try {
    ui::HeadlessTerminal terminal(text);
    Installer installer(terminal, std::move(drives), helper);
    for (const std::string& problem : ImageProblems(installer))
      WriteLine(messages, std::string(kProgram) + ": " + problem);
    status = RunUnattendedInstallation(installer.ctx, installer.interpreter, choices, messages);
  } catch (const OutputLost&) {
    status = kNotInstalled;
  } catch (const std::exception& error) {
    try {
      WriteLine(messages, std::string(kProgram) + ": " + error.what());
    } catch (const OutputLost&) {
    }
  }
  return StatusWithOutput(status, text, messages);
}

// Writes what --help or --version answers to standard output: status 0,
// or 1 with one line on standard error where it could not be written.
int Answer(const std::string& answer) {
  OutputStream out(STDOUT_FILENO, "standard output");
  out << answer << std::flush;
  if (!out.Lost()) return 0;
  Say(out.LossLine());
  return 1;
}

// A standard stream that is closed gets /dev/null, before anything else is
// opened: otherwise the first files and directories the installation
// opens would take its number, and what is meant for the stream would go
// to them.
void OpenClosedStandardStreams() {
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

}  // namespace
}  // namespace kolm

int main(int argc, char** argv) {
  using namespace kolm;

  CommandLine line;
  try {
    const std::vector<const char*> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    line = ParseCommandLine(args);
  } catch (const CommandLineError& error) {
    return Fail(error.what());
  }
  // The answers of an unattended installation are checked against the
  // built-in manifest before anything is read.
  std::optional<UnattendedChoices> unattended;
  if (line.unattended && line.action == CommandLine::Action::Install) {
    Manifest manifest;
    ui::DesktopSettings desktop;
    FillManifest(manifest, desktop);
    try {
      unattended = UnattendedChoicesOf(line, manifest);
    } catch (const CommandLineError& error) {
      return Fail(error.what());
    }
  }
  switch (line.action) {
    case CommandLine::Action::ShowHelp:
      return Answer(UsageText());
    case CommandLine::Action::ShowVersion:
      return Answer(VersionText());
    case CommandLine::Action::Install:
      break;
  }
  OpenClosedStandardStreams();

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
  if (unattended) return InstallUnattended(std::move(drives), *helper, *unattended);
  if (ui::RefuseUnusableTerminal(kProgram)) return 2;

  int status = 0;
  try {
    ui::CursesTerminal terminal;
    ui::TerminalGuard guard;
    Installer installer(terminal, std::move(drives), *helper);
    // Held back while the screen is shown, and written after it.
    for (const std::string& problem : ImageProblems(installer)) Say(problem);
    installer.dos.SetBell([&terminal] { terminal.Bell(); });
    try {
      // Both endings end with status 0.
      RunInstallation(installer.ctx, installer.interpreter);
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
    Say(error.what());
    status = 1;
  }
  ui::RestoreTerminal();
  return status;
}
