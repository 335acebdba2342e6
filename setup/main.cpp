// kolminst: the installer of KOLM-DAT 2.3.
//
// Takes no arguments and reads no setting of its own; KOLMINST_DRIVES only
// maps DOS drive letters onto host folders.
#include <langinfo.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "core/context.h"
#include "dialogs/dialogs.h"
#include "dos/dos.h"
#include "dos/drives.h"
#include "setup/fill_manifest.h"
#include "setup/installation.h"
#include "setup/text_console.h"
#include "shell/interpreter.h"
#include "toolkit/term/curses_terminal.h"
#include "toolkit/term/glyph_table.h"
#include "toolkit/term/restore.h"
#include "toolkit/term/terminal_check.h"
#include "toolkit/toolkit.h"

namespace {

constexpr const char* kProgram = "kolminst";

// A CP437 text for the normal terminal, in its character set.
std::string ForTerminal(const kolm::Text& text) {
  std::setlocale(LC_CTYPE, "");
  if (std::string(nl_langinfo(CODESET)) == "UTF-8") return kolm::Utf8Of(text);
  std::string ascii;
  for (unsigned char c : text) ascii += kolm::ui::term::AsciiGlyphOf(c);
  return ascii;
}

int Fail(const std::string& line) {
  std::fprintf(stderr, "%s: %s\n", kProgram, line.c_str());
  return 2;
}

}  // namespace

int main() {
  using namespace kolm;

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
    dos::Dos dos(std::move(drives));
    dos.SetBell([&terminal] { terminal.Bell(); });
    Context ctx(dos, toolkit);
    FillManifest(ctx.manifest, toolkit.Desktop());
    RegisterForms(ctx);
    TextScreenConsole console(toolkit);
    CommandInterpreter interpreter(dos, console);
    try {
      RunInstallation(ctx, interpreter);
    } catch (const FatalStop& stop) {
      ui::RestoreTerminal();
      std::fprintf(stderr, "%s: Fehler %d: %s\n", kProgram, stop.number(),
                   ForTerminal(FailureText(stop.number())).c_str());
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
