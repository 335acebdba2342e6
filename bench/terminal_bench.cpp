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

constexpr int kColumns = 80;
constexpr int kRows = 25;
const std::string kFillGlyph = "\u2592";  // the desktop's shade character
// Output quiet this long means the program waits for a key.
constexpr int kQuietMs = 250;
constexpr int kStepTimeoutMs = 20000;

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

// The installer as a child on a pseudo-terminal; everything it writes is
// kept in `output`.
class PtyChild {
 public:
  PtyChild(const std::string& binary, const fs::path& cwd, const fs::path& drives) {
    winsize size{};
    size.ws_col = kColumns;
    size.ws_row = kRows;
    // Built before the fork: the child only changes folder and executes.
    const std::string home = "HOME=" + cwd.string();
    const std::string setting =
        "KOLMINST_DRIVES=A=" + (drives / "a").string() + ";C=" + (drives / "c").string();
    const char* path = std::getenv("PATH");
    const std::string search = std::string("PATH=") + (path ? path : "/usr/bin:/bin");
    std::vector<std::string> env = {
        "TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL=C.UTF-8", home, setting, search};
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = binary;
    char* argv[] = {program.data(), nullptr};

    started_ = Clock::now();
    pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ < 0) throw std::runtime_error("forkpty failed");
    if (pid_ == 0) {
      if (::chdir(cwd.c_str()) != 0) ::_exit(126);
      ::execve(program.c_str(), argv, envp.data());
      ::_exit(127);
    }
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  ~PtyChild() {
    // A run that went wrong leaves what the program wrote, for a look.
    if (std::uncaught_exceptions() > 0) {
      const fs::path dump = fs::temp_directory_path() / "terminal_bench-output.txt";
      std::ofstream(dump, std::ios::binary) << output_;
      std::fprintf(stderr, "terminal_bench: the program's output is in %s\n", dump.c_str());
    }
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }
  PtyChild(const PtyChild&) = delete;
  PtyChild& operator=(const PtyChild&) = delete;

  const std::string& output() const { return output_; }
  Clock::time_point started() const { return started_; }
  bool ended() const { return eof_; }

  // Reads what arrives within `timeoutMs`; false when nothing came.
  bool Pump(int timeoutMs) {
    if (eof_) return false;
    pollfd p{master_, POLLIN, 0};
    const int ready = ::poll(&p, 1, timeoutMs);
    if (ready < 0 && errno != EINTR) throw std::runtime_error("poll failed");
    if (ready <= 0) return false;
    bool got = false;
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n > 0) {
        output_.append(buffer, static_cast<std::size_t>(n));
        got = true;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) break;
      eof_ = true;  // EIO: the child has closed its side
      break;
    }
    return got;
  }

  // Reads until `done` holds for the output; the time it held.
  Clock::time_point WaitFor(const std::function<bool(const std::string&)>& done, const char* what) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(kStepTimeoutMs);
    while (!done(output_)) {
      if (eof_ || Clock::now() > deadline)
        throw std::runtime_error(std::string("the installer never showed ") + what);
      Pump(50);
    }
    return Clock::now();
  }

  // Reads until the output has been quiet for kQuietMs (or the program
  // ended); false when it ended.
  bool WaitQuiet() {
    const auto deadline = Clock::now() + std::chrono::milliseconds(kStepTimeoutMs);
    while (!eof_) {
      if (!Pump(kQuietMs)) return !eof_;
      if (Clock::now() > deadline) throw std::runtime_error("the installer never stopped writing");
    }
    return false;
  }

  void Send(const std::string& keys) {
    if (::write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
      throw std::runtime_error("cannot type into the terminal");
  }

  // Reads to the end and reaps the child; its exit status.
  int Finish(rusage* usage) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(kStepTimeoutMs);
    while (!eof_ && Clock::now() < deadline) Pump(50);
    int status = 0;
    while (::wait4(pid_, &status, 0, usage) < 0)
      if (errno != EINTR) throw std::runtime_error("wait4 failed");
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  void Stop() { ::kill(pid_, SIGTERM); }

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  std::string output_;
  bool eof_ = false;
  Clock::time_point started_;
};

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
