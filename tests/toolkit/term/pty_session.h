// A program on pseudo-terminals, every byte it writes recorded: output and
// input on one pty, or input on a pty of its own, so that the input can end
// (or hang up) while the output is still read. Header-only; every wait ends
// only a hang (kHangGuard).
//
//   PtySession run({"/path/kolminst"}, {"TERM=xterm-256color", ...}, folder);
//   run.WaitFor("Beenden");
//   run.Send("\r");
//   const int status = run.Finish();   // 128 + n when ended by signal n
//   run.output();                      // everything it wrote
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/process_state.h"

namespace kolm::test {

class PtySession {
 public:
  enum class Input {
    Shared,          // one pty for everything, the controlling terminal
    OwnPty,          // input on a second pty; the output's is the controlling terminal
    OwnControlling,  // input on a second pty, which is the controlling terminal
  };

  PtySession(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const std::filesystem::path& cwd, Input input = Input::Shared, int width = 80,
             int height = 25) {
    out_master_ = OpenMaster();
    if (input != Input::Shared) in_master_ = OpenMaster();
    if (out_master_ < 0 || (input != Input::Shared && in_master_ < 0)) return;
    winsize size{};
    size.ws_col = static_cast<unsigned short>(width);
    size.ws_row = static_cast<unsigned short>(height);
    ioctl(out_master_, TIOCSWINSZ, &size);
    const std::string out_name = ptsname(out_master_);
    const std::string in_name = input == Input::Shared ? out_name : ptsname(in_master_);
    const std::string controlling = input == Input::OwnControlling ? in_name : out_name;
    // Held open here too, so that reading the output never ends before the
    // program has opened its side, nor loses what it wrote last.
    out_slave_ = open(out_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);

    // Everything the child needs is made before the fork.
    std::vector<std::string> args = argv, vars = env;
    std::vector<char*> arg_ptrs, env_ptrs;
    for (std::string& a : args) arg_ptrs.push_back(a.data());
    for (std::string& v : vars) env_ptrs.push_back(v.data());
    arg_ptrs.push_back(nullptr);
    env_ptrs.push_back(nullptr);
    const std::string folder = cwd.string();

    pid_ = fork();
    if (pid_ == 0) {
      // Every signal as at a fresh start, whatever the test was started
      // with (a background job of a shell without job control ignores
      // SIGINT and SIGQUIT, and the program rightly keeps them ignored).
      for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      setsid();
      // The controlling terminal first (the first terminal a session
      // leader opens without O_NOCTTY), then the other.
      const int ctty = open(controlling.c_str(), O_RDWR);
      const int out = controlling == out_name ? ctty : open(out_name.c_str(), O_RDWR | O_NOCTTY);
      const int in = controlling == in_name ? ctty : open(in_name.c_str(), O_RDWR | O_NOCTTY);
      if (ctty < 0 || out < 0 || in < 0) _exit(126);
      ioctl(ctty, TIOCSCTTY, 0);
      dup2(in, STDIN_FILENO);
      dup2(out, STDOUT_FILENO);
      dup2(out, STDERR_FILENO);
      for (int fd = 3; fd < 256; ++fd) close(fd);
      const rlimit no_core{0, 0};  // SIGQUIT would dump a core
      setrlimit(RLIMIT_CORE, &no_core);
      if (chdir(folder.c_str()) != 0) _exit(126);
      execve(arg_ptrs[0], arg_ptrs.data(), env_ptrs.data());
      _exit(127);
    }
    started_ = pid_ > 0;
  }

  ~PtySession() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : {out_master_, in_master_, out_slave_})
      if (fd >= 0) close(fd);
  }
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  bool started() const { return started_; }
  int pid() const { return pid_; }
  const std::string& output() const { return output_; }

  // Reads until `done` holds for the output; false when the output ended
  // first (or the program hangs: kHangGuard).
  bool WaitFor(const std::function<bool(const std::string&)>& done) {
    const auto deadline = Clock::now() + kHangGuard;
    while (!done(output_)) {
      if (ended_ || Clock::now() > deadline) return false;
      Pump(20);
    }
    return true;
  }
  bool WaitFor(const std::string& text, std::size_t from = 0) {
    return WaitFor(
        [&](const std::string& out) { return out.find(text, from) != std::string::npos; });
  }

  // Reads the output until `program` (the started program, or one it
  // started) waits for its input, as test::WaitForInputWait.
  std::optional<ProcessLook> WaitForInputWait(pid_t program, const ProcessLook* after = nullptr) {
    return test::WaitForInputWait(program, after, [this] { Pump(2); });
  }
  std::optional<ProcessLook> WaitForInputWait(const ProcessLook* after = nullptr) {
    return WaitForInputWait(pid_, after);
  }

  // Types into the input's pty.
  void Send(const std::string& bytes) {
    const int fd = in_master_ >= 0 ? in_master_ : out_master_;
    if (write(fd, bytes.data(), bytes.size()) < 0) ended_ = true;
  }
  // Closes the input's own pty: the program's input ends (or, where it is
  // the controlling terminal, hangs up).
  void CloseInput() {
    if (in_master_ >= 0) close(in_master_);
    in_master_ = -1;
  }
  void Signal(int sig) { kill(pid_, sig); }

  // Reaps the program and reads its output to the end; its exit status,
  // 128 + n when signal n ended it, -1 when it did not end (a hang).
  int Finish() {
    const auto deadline = Clock::now() + kHangGuard;
    for (;;) {
      int status = 0;
      const pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        pid_ = -1;
        // Without the test's own hold on the output's pty, reading it ends
        // (EIO) after the last byte any process wrote there.
        if (out_slave_ >= 0) close(out_slave_);
        out_slave_ = -1;
        while (!ended_ && Clock::now() < deadline) Pump(20);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (Clock::now() > deadline) return -1;
      Pump(20);
    }
  }

 private:
  using Clock = std::chrono::steady_clock;

  static int OpenMaster() {
    const int fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    if (grantpt(fd) != 0 || unlockpt(fd) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }

  // Reads what comes within `timeout_ms`; false when nothing came.
  bool Pump(int timeout_ms) {
    if (out_master_ < 0 || ended_) return false;
    pollfd p{out_master_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return false;
    char buffer[65536];
    const ssize_t n = read(out_master_, buffer, sizeof buffer);
    if (n > 0) {
      output_.append(buffer, static_cast<std::size_t>(n));
      return true;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    ended_ = true;
    return false;
  }

  int out_master_ = -1;
  int in_master_ = -1;
  int out_slave_ = -1;
  pid_t pid_ = -1;
  bool started_ = false;
  bool ended_ = false;
  std::string output_;
};

}  // namespace kolm::test
