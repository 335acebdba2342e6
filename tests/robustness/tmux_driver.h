// The real installer in a terminal of its own: a tmux server on a private
// socket (tmux -f /dev/null -L ...) whose one window runs a shell command
// and stays alive behind it, so that the last screen and the exit status
// can be read. Every command has a time limit.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/process_state.h"

namespace kolm::test {

struct CommandResult {
  bool started = false;
  bool timedOut = false;
  int status = -1;  // exit status, -1 when ended by a signal
  std::string out;
};

// Runs argv (searched in PATH) with no standard input, standard output
// captured and standard error dropped; kills it after `timeoutMs`.
inline CommandResult RunCommand(const std::vector<std::string>& argv, int timeoutMs = 10000) {
  CommandResult result;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return result;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return result;
  }
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(fds[1], 1);
    ::dup2(null, 2);
    ::setpgid(0, 0);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  result.started = true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) {
      result.timedOut = true;
      ::kill(-pid, SIGKILL);
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    result.out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (result.status == 127) result.started = false;
  return result;
}

class TmuxDriver {
 public:
  static bool Available() {
    const CommandResult r = RunCommand({"tmux", "-V"});
    return r.started && r.status == 0;
  }

  // Starts `sh -c script` in a width x height window.
  TmuxDriver(const std::string& script, int width, int height) {
    static std::atomic<int> counter{0};
    socket_ = "kolm-robust-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    const CommandResult r = Tmux({"new-session", "-d", "-x", std::to_string(width), "-y",
                                  std::to_string(height), "sh", "-c", script});
    started_ = r.started && r.status == 0;
  }
  ~TmuxDriver() { Tmux({"kill-server"}); }
  TmuxDriver(const TmuxDriver&) = delete;
  TmuxDriver& operator=(const TmuxDriver&) = delete;

  bool started() const { return started_; }

  CommandResult Tmux(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"env", "-u",        "TMUX", "LC_ALL=C.UTF-8", "tmux", "-u",
                                     "-f",  "/dev/null", "-L",   socket_};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunCommand(argv);
  }
  void SendKeys(const std::string& key) { Tmux({"send-keys", key}); }
  // The visible screen; with history, also what scrolled off, wrapped rows
  // joined.
  std::string Capture(bool history = false) {
    if (history) return Tmux({"capture-pane", "-p", "-J", "-S", "-1000"}).out;
    return Tmux({"capture-pane", "-p"}).out;
  }
  std::string Format(const std::string& format) {
    std::string out = Tmux({"display-message", "-p", format}).out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }
  void Resize(int width, int height) {
    Tmux({"resize-window", "-x", std::to_string(width), "-y", std::to_string(height)});
  }

  // Polls until `done` holds for the screen; the last screen, or empty when
  // it never did (a hang).
  std::string WaitFor(const std::function<bool(const std::string&)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    for (;;) {
      const std::string screen = Capture();
      if (done(screen)) return screen;
      if (std::chrono::steady_clock::now() > deadline) return "";
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  std::string WaitForText(const std::string& text) {
    return WaitFor([&](const std::string& s) { return s.find(text) != std::string::npos; });
  }

  // The pid of the shell's child (the program), or -1.
  int ProgramPid() {
    const std::string shell = Format("#{pane_pid}");
    return shell.empty() ? -1 : FirstChild(std::stoi(shell));
  }

 private:
  std::string socket_;
  bool started_ = false;
};

}  // namespace kolm::test
