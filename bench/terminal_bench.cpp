// The real kolminst binary on a pseudo-terminal (80 x 25, TERM=xterm-256color,
// a UTF-8 locale), measured from outside:
//
//   start-up     time from starting the program to the complete first
//                dialog in its output (its buttons and every cell of the
//                desktop fill); median of the runs
//   memory       peak resident size of a whole installation of the sample,
//                driven with Enter at every dialog (wait4 and
//                getrusage(RUSAGE_CHILDREN), ru_maxrss)
//   gauge step   bytes written to the terminal per copied file (its names
//                and the gauge): the copy of eight equal files against a
//                copy of none, the difference divided by eight
//
//   terminal_bench [--runs N] [--binary PATH]
//
// The program waits for input whenever its output has been quiet for a
// moment; every installation is checked for its result (exit status, the
// summary, the installed files), so a figure never comes from a run that
// went wrong.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/pty_child.h"
#include "core/manifest.h"
#include "core/text.h"
#include "dialogs/dialogs.h"
#include "dos/dos.h"
#include "dos/drives.h"
#include "setup/fill_manifest.h"
#include "setup/installation.h"
#include "setup/text_console.h"
#include "shell/interpreter.h"
#include "tests/support/temp_folder.h"
#include "toolkit/scripted_terminal.h"
#include "toolkit/toolkit.h"
#include "tools/sample_distribution.h"

#ifndef KOLMINST_BINARY
#define KOLMINST_BINARY "kolminst"
#endif

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using kolm::bench::kColumns;
using kolm::bench::kRows;
using kolm::bench::PtyChild;

const std::string kFillGlyph = "\u2592";  // the desktop's shade character

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

using kolm::test::TempFolder;

std::size_t Count(const std::string& haystack, const std::string& needle) {
  std::size_t n = 0;
  for (auto at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + needle.size()))
    ++n;
  return n;
}

// A distribution on a: and an empty c: below one temporary folder.
struct Drives {
  TempFolder folder;
  fs::path a() const { return folder.path() / "a"; }
  fs::path c() const { return folder.path() / "c"; }
  Drives() {
    fs::create_directories(a());
    fs::create_directories(c());
    kolm::sample::WriteSample(a());
  }
};

// The screen at a wait of the installer rendered in process with its own
// forms: the first wait after the given answers.
kolm::ui::Snapshot InProcessScreen(const std::vector<kolm::ui::InputEvent>& answers) {
  Drives drives;
  kolm::dos::DriveTable table;
  table.roots[0] = drives.a();
  table.roots[2] = drives.c();
  table.startDrive = 'A';
  table.startDirectory = "\\";
  kolm::ui::ScriptedTerminal terminal(kColumns, kRows);
  kolm::dos::Dos dos(table);
  kolm::ui::Toolkit ui(terminal);
  kolm::Context ctx(dos, ui);
  kolm::FillManifest(ctx.manifest, ui.Desktop());
  kolm::RegisterForms(ctx);
  kolm::TextScreenConsole console(ui);
  kolm::CommandInterpreter interpreter(dos, console);
  for (const kolm::ui::InputEvent& answer : answers) terminal.Push(answer);
  try {
    kolm::RunInstallation(ctx, interpreter);
  } catch (const kolm::ui::ScriptExhausted&) {
    return terminal.Current();  // the wait after the last answer
  }
  throw std::runtime_error("the installation in process ended before its wait");
}

const kolm::ui::InputEvent kEnter = kolm::ui::InputEvent::Press(kolm::ui::Key::Enter);

// How many desktop cells the first dialog leaves showing.
std::size_t DesktopCellsOfFirstScreen() {
  const kolm::ui::Snapshot screen = InProcessScreen({});
  std::size_t cells = 0;
  for (int y = 0; y < kRows; ++y)
    for (int x = 0; x < kColumns; ++x) cells += screen.At(x, y).ch == 177 ? 1 : 0;
  return cells;
}

// Mouse clicks (SGR reports, press and release) on every ticked box of the
// options dialog.
std::string ClicksOnEveryTickedBox() {
  const kolm::ui::Snapshot options = InProcessScreen({kEnter, kEnter, kEnter});
  std::string clicks;
  for (int y = 0; y < kRows; ++y) {
    const std::string row = options.Row(y);
    if (row.find("[X]") == std::string::npos) continue;
    int x = 0;
    while (x + 2 < kColumns && !(options.At(x, y).ch == '[' && options.At(x + 1, y).ch == 'X')) ++x;
    const std::string at = std::to_string(x + 2) + ";" + std::to_string(y + 1);
    clicks += "\x1b[<0;" + at + "M\x1b[<0;" + at + "m";
  }
  return clicks;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void StartUp(const std::string& binary, int runs) {
  const std::size_t fill = DesktopCellsOfFirstScreen();
  const auto complete = [fill](const std::string& out) {
    // The buttons' access keys have a colour of their own: "B" + "eenden".
    return out.find("Weiter") != std::string::npos && out.find("eenden") != std::string::npos &&
           Count(out, kFillGlyph) >= fill;
  };
  std::vector<double> times;
  Drives drives;
  for (int run = 0; run <= runs; ++run) {  // run 0 warms the caches
    PtyChild child(binary, drives.a(), drives.folder.path());
    const auto shown = child.WaitFor(complete, "its first dialog");
    if (run > 0) times.push_back(Ms(shown - child.started()));
    child.Stop();
    child.Finish(nullptr);
  }
  std::printf("start-up to the complete first dialog (%zu desktop cells), %d runs:\n", fill, runs);
  std::printf("  median %.1f ms, fastest %.1f ms, slowest %.1f ms   (target: 30 ms or less)\n",
              Median(times), *std::min_element(times.begin(), times.end()),
              *std::max_element(times.begin(), times.end()));
}

// Presses Enter at every wait until the program ends; its exit status.
int EnterToTheEnd(PtyChild& child, rusage* usage) {
  for (int presses = 0; presses < 12 && child.WaitQuiet(); ++presses) child.Send("\r");
  return child.Finish(usage);
}

void CheckInstalled(const Drives& drives, const std::string& output, int status,
                    const std::vector<std::string>& names) {
  if (status != 0) throw std::runtime_error("the installer ended with " + std::to_string(status));
  if (output.find("erfolgreich abgeschlossen") == std::string::npos)
    throw std::runtime_error("the installer left no summary");
  for (const std::string& name : names)
    if (!fs::exists(drives.c() / "KOLM-DAT" / name))
      throw std::runtime_error(name + " was not installed");
}

std::vector<std::string> PackageFiles(const kolm::Manifest& m) {
  std::vector<std::string> names;
  for (int k = 1; k <= m.FileCount; ++k) {
    std::string name = m.FileTable[k].Name;
    name.erase(name.find_last_not_of(' ') + 1);
    names.push_back(name);
  }
  return names;
}

void Memory(const std::string& binary, const kolm::Manifest& manifest, int runs) {
  std::vector<double> peaks;
  for (int run = 0; run < runs; ++run) {
    Drives drives;
    PtyChild child(binary, drives.a(), drives.folder.path());
    rusage usage{};
    const int status = EnterToTheEnd(child, &usage);
    CheckInstalled(drives, child.output(), status, PackageFiles(manifest));
    peaks.push_back(static_cast<double>(usage.ru_maxrss));
  }
  rusage children{};
  ::getrusage(RUSAGE_CHILDREN, &children);
  std::printf("peak resident size of a whole installation of the sample, %d runs:\n", runs);
  std::printf(
      "  wait4 ru_maxrss median %.0f KiB (%.2f MiB), largest %.0f KiB;"
      " RUSAGE_CHILDREN ru_maxrss %ld KiB   (target: 6 MiB or less)\n",
      Median(peaks), Median(peaks) / 1024, *std::max_element(peaks.begin(), peaks.end()),
      children.ru_maxrss);
}

// Bytes from the answer to the options dialog to the closing message, with
// the components left ticked or all cleared first.
std::size_t CopyPhaseBytes(const std::string& binary, const kolm::Manifest& m, bool copyAll) {
  Drives drives;
  // Every file of the package gets an equal share of the required bytes,
  // so that each copied file moves the gauge by the same amount.
  const std::size_t share = static_cast<std::size_t>(m.RequiredBytes / m.FileCount);
  const std::vector<std::string> names = PackageFiles(m);
  for (const std::string& name : names) {
    std::ofstream out(drives.a() / name, std::ios::binary | std::ios::trunc);
    out << std::string(share, 'K');
  }

  PtyChild child(binary, drives.a(), drives.folder.path());
  for (int dialog = 0; dialog < 3; ++dialog) {  // welcome, source, target
    if (!child.WaitQuiet()) throw std::runtime_error("the installer ended early");
    child.Send("\r");
  }
  if (!child.WaitQuiet()) throw std::runtime_error("the installer ended early");
  if (!copyAll) {
    child.Send(ClicksOnEveryTickedBox());
    if (!child.WaitQuiet()) throw std::runtime_error("the installer ended early");
  }
  const std::size_t before = child.output().size();
  child.Send("\x1bw");  // Alt+W: "Weiter"
  if (!child.WaitQuiet()) throw std::runtime_error("the installer ended early");
  const std::size_t bytes = child.output().size() - before;
  if (child.output().find("abgeschlossen", before) == std::string::npos)
    throw std::runtime_error("the closing message did not follow the copy");

  const int status = EnterToTheEnd(child, nullptr);
  CheckInstalled(drives, child.output(), status, copyAll ? names : std::vector<std::string>{});
  if (!copyAll && fs::exists(drives.c() / "KOLM-DAT" / names.front()))
    throw std::runtime_error("a file was copied with every component cleared");
  return bytes;
}

void GaugeStep(const std::string& binary, const kolm::Manifest& m) {
  const std::size_t all = CopyPhaseBytes(binary, m, true);
  const std::size_t none = CopyPhaseBytes(binary, m, false);
  const double perFile =
      (static_cast<double>(all) - static_cast<double>(none)) / static_cast<double>(m.FileCount);
  std::printf("bytes written per gauge step (%d equal files of %d bytes):\n", m.FileCount,
              m.RequiredBytes / m.FileCount);
  std::printf(
      "  copy phase %zu bytes with every file, %zu with none: %.0f bytes per file"
      "   (target: 150 or less)\n",
      all, none, perFile);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    std::string binary = KOLMINST_BINARY;
    int runs = 21;
    for (int k = 1; k < argc; ++k) {
      const std::string arg = argv[k];
      if (arg == "--runs" && k + 1 < argc) {
        runs = std::max(1, std::stoi(argv[++k]));
      } else if (arg == "--binary" && k + 1 < argc) {
        binary = argv[++k];
      } else {
        std::fprintf(stderr, "usage: terminal_bench [--runs N] [--binary PATH]\n");
        return 2;
      }
    }
    binary = fs::absolute(binary).string();
    kolm::Manifest manifest;
    kolm::ui::DesktopSettings desktop;
    kolm::FillManifest(manifest, desktop);

    std::printf("binary: %s\n", binary.c_str());
    StartUp(binary, runs);
    Memory(binary, manifest, 5);
    GaugeStep(binary, manifest);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "terminal_bench: %s\n", e.what());
    return 1;
  }
}
