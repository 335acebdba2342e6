/*
 * Drives a private tmux server from a test by running one tmux client process per request. The
 * constructor picks a socket name and starts the server, and later calls pass that same name
 * through TmuxArgv, so they reach this server and not another. Input goes in with send-keys and
 * the screen comes back with capture-pane. The program under test reacts in its own time, so a
 * caller sends first and then polls with WaitFor.
 */
#include "toolkit/term/tmux_session.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include "support/process_state.h"

namespace kolm::test {
namespace {

constexpr int kCommandTimeoutMs = 10000;

// tmux itself runs in UTF-8 (-u) and outside any tmux the tests may have
// been started in.
std::vector<std::string> TmuxArgv(const std::string& socket, const std::vector<std::string>& args) {
  // The first -u is env's and removes TMUX; the second is tmux's own. With /dev/null as its
  // configuration, no personal key bindings or options change a test.
  std::vector<std::string> argv = {"env",       "-u", "TMUX", "LC_ALL=C.UTF-8", "tmux", "-u", "-f",
                                   "/dev/null", "-L", socket};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

}  // namespace

bool TmuxSession::Available() {
  const ProcessResult r = RunProcess({"tmux", "-V"}, kCommandTimeoutMs);
  return r.started && r.exitStatus == 0;
}

TmuxSession::TmuxSession(const std::vector<std::string>& command, int width, int height) {
  static std::atomic<int> counter{0};
  // The pid separates test processes running at once, the counter the sessions within one: process
  // 812 gets kolm-term-812-0, then kolm-term-812-1.
  socket_ = "kolm-term-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  std::vector<std::string> args = {"new-session",         "-d", "-x",
                                   std::to_string(width), "-y", std::to_string(height)};
  args.insert(args.end(), command.begin(), command.end());
  const ProcessResult r = RunProcess(TmuxArgv(socket_, args), kCommandTimeoutMs);
  started_ = r.started && r.exitStatus == 0;
}

TmuxSession::~TmuxSession() {
  RunProcess(TmuxArgv(socket_, {"kill-server"}), kCommandTimeoutMs);
}

ProcessResult TmuxSession::Tmux(const std::vector<std::string>& args) {
  return RunProcess(TmuxArgv(socket_, args), kCommandTimeoutMs);
}

void TmuxSession::SendKeys(const std::vector<std::string>& keys) {
  std::vector<std::string> args = {"send-keys"};
  args.insert(args.end(), keys.begin(), keys.end());
  Tmux(args);
}

void TmuxSession::SendLiteral(const std::string& bytes) {
  // Without -l, tmux would read bytes such as "Enter" as the name of a key.
  Tmux({"send-keys", "-l", bytes});
}

std::string TmuxSession::Capture(bool escapes) {
  std::vector<std::string> args = {"capture-pane", "-p"};
  if (escapes) args.push_back("-e");
  return Tmux(args).out;
}

std::string TmuxSession::Format(const std::string& format) {
  std::string out = Tmux({"display-message", "-p", format}).out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

std::string TmuxSession::WaitFor(const std::function<bool(const std::string&)>& done,
                                 bool escapes) {
  const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
  for (;;) {
    const std::string screen = Capture(escapes);
    if (done(screen)) return screen;
    // Checked after the capture, so even a late poll looks at the screen once more before giving
    // up.
    if (std::chrono::steady_clock::now() > deadline) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string TmuxSession::WaitForText(const std::string& text) {
  return WaitFor([&](const std::string& s) { return s.find(text) != std::string::npos; });
}

int TmuxSession::ProgramPid() {
  const std::string shell = Format("#{pane_pid}");
  // pane_pid is the shell's, so the program is looked up as its child.
  return shell.empty() ? -1 : FirstChild(std::stoi(shell));
}

std::string RowWith(const std::string& screen, const std::string& text) {
  std::istringstream rows(screen);
  std::string row;
  while (std::getline(rows, row)) {
    if (row.find(text) != std::string::npos) return row;
  }
  return {};
}

}  // namespace kolm::test
