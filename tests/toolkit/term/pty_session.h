// A program on pseudo-terminals, every byte it writes recorded: output and
// input on one pty, or input on a pty of its own, so that the input can end
// (or hang up) while the output is still read; or on one pty as the
// foreground job of a job-control shell in miniature, so that Ctrl+Z stops
// it and the test sees the terminal as it is while the program is stopped.
// Header-only; every wait ends only a hang (kHangGuard).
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
    // One pty; the program is the foreground job of a session leader that
    // does what a shell with job control does (its own process group, the
    // terminal's foreground) and reports when the program stops, but puts
    // no terminal modes back itself. A program that is the session leader
    // could not be stopped: the kernel discards a stop signal's stop in an
    // orphaned process group.
    SharedAsJob,
  };

  PtySession(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const std::filesystem::path& cwd, Input input = Input::Shared, int width = 80,
             int height = 25) {
    const bool shared = input == Input::Shared || input == Input::SharedAsJob;
    outMaster_ = OpenMaster();
    if (!shared) inMaster_ = OpenMaster();
    if (outMaster_ < 0 || (!shared && inMaster_ < 0)) return;
    winsize size{};
    size.ws_col = static_cast<unsigned short>(width);
    size.ws_row = static_cast<unsigned short>(height);
    ioctl(outMaster_, TIOCSWINSZ, &size);
    const std::string outName = ptsname(outMaster_);
    const std::string inName = shared ? outName : ptsname(inMaster_);
    const std::string controlling = input == Input::OwnControlling ? inName : outName;
    // Held open here too, so that reading the output never ends before the
    // program has opened its side, nor loses what it wrote last.
    outSlave_ = open(outName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // The modes the program finds at its start.
    tcgetattr(outSlave_, &startModes_);
    const bool asJob = input == Input::SharedAsJob;
    int report[2] = {-1, -1}, command[2] = {-1, -1};
    if (asJob && (pipe2(report, O_CLOEXEC) != 0 || pipe2(command, O_CLOEXEC) != 0)) return;

    // Everything the child needs is made before the fork.
    std::vector<std::string> args = argv, vars = env;
    std::vector<char*> argPtrs, envPtrs;
    for (std::string& a : args) argPtrs.push_back(a.data());
    for (std::string& v : vars) envPtrs.push_back(v.data());
    argPtrs.push_back(nullptr);
    envPtrs.push_back(nullptr);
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
      const int out = controlling == outName ? ctty : open(outName.c_str(), O_RDWR | O_NOCTTY);
      const int in = controlling == inName ? ctty : open(inName.c_str(), O_RDWR | O_NOCTTY);
      if (ctty < 0 || out < 0 || in < 0) _exit(126);
      ioctl(ctty, TIOCSCTTY, 0);
      if (asJob) RunAsJob(ctty, report[1], command[0]);
      dup2(in, STDIN_FILENO);
      dup2(out, STDOUT_FILENO);
      dup2(out, STDERR_FILENO);
      for (int fd = 3; fd < 256; ++fd) close(fd);
      const rlimit noCore{0, 0};  // SIGQUIT would dump a core
      setrlimit(RLIMIT_CORE, &noCore);
      if (chdir(folder.c_str()) != 0) _exit(126);
      execve(argPtrs[0], argPtrs.data(), envPtrs.data());
      _exit(127);
    }
    started_ = pid_ > 0;
    if (asJob) {
      close(report[1]);
      close(command[0]);
      report_ = report[0];
      command_ = command[1];
      JobReport first{};
      started_ = started_ && ReadReport(first) && first.kind == 'P';
      job_ = first.value;
    }
  }

  ~PtySession() {
    if (job_ > 0) kill(job_, SIGKILL);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : {outMaster_, inMaster_, outSlave_, report_, command_})
      if (fd >= 0) close(fd);
  }
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  bool started() const { return started_; }
  // The program's process (not the session leader's, for a job).
  int pid() const { return job_ > 0 ? job_ : pid_; }
  const std::string& output() const { return output_; }
  // The terminal modes the program found at its start, and those the
  // terminal has now.
  const termios& startModes() const { return startModes_; }
  termios modes() const {
    termios now{};
    tcgetattr(outMaster_, &now);  // the master reads the modes of its slave
    return now;
  }

  // Reads everything the program wrote so far: a mark written to the pty
  // here comes out behind it, and is taken out of the output again.
  bool Sync() {
    if (outSlave_ < 0) return false;
    const std::string mark = "<kolm-sync-" + std::to_string(++syncs_) + ">";
    const std::size_t from = output_.size();
    if (write(outSlave_, mark.data(), mark.size()) != static_cast<ssize_t>(mark.size()))
      return false;
    if (!WaitFor(mark, from)) return false;
    output_.erase(output_.find(mark, from), mark.size());
    return true;
  }

  // For a job: waits until the program stopped and returns the signal that
  // stopped it, nothing when it did not stop in time or ended.
  std::optional<int> WaitStopped() {
    const auto deadline = Clock::now() + kHangGuard;
    while (Clock::now() < deadline) {
      pollfd p{report_, POLLIN, 0};
      if (poll(&p, 1, 0) == 1) {
        JobReport r{};
        if (!ReadReport(r) || r.kind != 'S') return std::nullopt;
        return r.value;
      }
      if (!Pump(10) && ended_) return std::nullopt;
    }
    return std::nullopt;
  }
  // For a stopped job: continues it, as the terminal's foreground again
  // (as fg does) or in the background (as bg does).
  void ContinueJob(bool foreground = true) {
    const char c = foreground ? 'f' : 'b';
    if (write(command_, &c, 1) != 1) ended_ = true;
  }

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
  // started) waits for its input, as test::WaitForInputWait, and then
  // everything it wrote before (Sync).
  std::optional<ProcessLook> WaitForInputWait(pid_t program, const ProcessLook* after = nullptr) {
    std::optional<ProcessLook> look = test::WaitForInputWait(program, after, [this] { Pump(2); });
    if (look && !Sync()) look.reset();
    return look;
  }
  std::optional<ProcessLook> WaitForInputWait(const ProcessLook* after = nullptr) {
    return WaitForInputWait(pid(), after);
  }

  // Types into the input's pty.
  void Send(const std::string& bytes) {
    const int fd = inMaster_ >= 0 ? inMaster_ : outMaster_;
    if (write(fd, bytes.data(), bytes.size()) < 0) ended_ = true;
  }
  // Closes the input's own pty: the program's input ends (or, where it is
  // the controlling terminal, hangs up).
  void CloseInput() {
    if (inMaster_ >= 0) close(inMaster_);
    inMaster_ = -1;
  }
  void Signal(int sig) { kill(pid(), sig); }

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
        if (outSlave_ >= 0) close(outSlave_);
        outSlave_ = -1;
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

  struct JobReport {
    char kind;  // 'P': the job's process id; 'S': it stopped, with the signal
    int value;
  };

  bool ReadReport(JobReport& r) {
    pollfd p{report_, POLLIN, 0};
    const int limit = static_cast<int>(std::chrono::milliseconds(kHangGuard).count());
    if (poll(&p, 1, limit) != 1) return false;
    return read(report_, &r, sizeof r) == static_cast<ssize_t>(sizeof r);
  }

  // Makes the calling process (the child, a session leader) the leader of
  // a job: the program starts in a process group of its own as the
  // terminal's foreground; the leader reports when it stops, continues it
  // on command and ends with its status (128 + n when signal n ended it).
  // Returns only in the job's process, which goes on to run the program.
  static void RunAsJob(int ctty, int report, int command) {
    // As a shell does: the leader itself is never stopped by the terminal.
    signal(SIGTTOU, SIG_IGN);
    signal(SIGTTIN, SIG_IGN);
    signal(SIGTSTP, SIG_IGN);
    const pid_t job = fork();
    if (job == 0) {
      setpgid(0, 0);
      tcsetpgrp(ctty, getpid());
      // Ignored signals would stay ignored in the program.
      signal(SIGTTOU, SIG_DFL);
      signal(SIGTTIN, SIG_DFL);
      signal(SIGTSTP, SIG_DFL);
      return;
    }
    if (job < 0) _exit(126);
    setpgid(job, job);
    tcsetpgrp(ctty, job);
    const JobReport started{'P', job};
    if (write(report, &started, sizeof started) < 0) _exit(126);
    for (;;) {
      int status = 0;
      if (waitpid(job, &status, WUNTRACED) != job) _exit(126);
      if (WIFSTOPPED(status)) {
        // The terminal goes back to the leader while the job is stopped.
        tcsetpgrp(ctty, getpgrp());
        const JobReport stopped{'S', WSTOPSIG(status)};
        char c = 0;
        if (write(report, &stopped, sizeof stopped) < 0 || read(command, &c, 1) != 1) _exit(126);
        if (c == 'f') tcsetpgrp(ctty, job);
        kill(-job, SIGCONT);
        continue;
      }
      _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
  }

  // Reads what comes within `timeoutMs`; false when nothing came.
  bool Pump(int timeoutMs) {
    if (outMaster_ < 0 || ended_) return false;
    pollfd p{outMaster_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    char buffer[65536];
    const ssize_t n = read(outMaster_, buffer, sizeof buffer);
    if (n > 0) {
      output_.append(buffer, static_cast<std::size_t>(n));
      return true;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    ended_ = true;
    return false;
  }

  int outMaster_ = -1;
  int inMaster_ = -1;
  int outSlave_ = -1;
  pid_t pid_ = -1;
  pid_t job_ = -1;
  int report_ = -1;
  int command_ = -1;
  int syncs_ = 0;
  termios startModes_{};
  bool started_ = false;
  bool ended_ = false;
  std::string output_;
};

}  // namespace kolm::test
