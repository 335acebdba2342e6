// The real kolminst as a child on a pseudo-terminal, driven from outside as
// a user would: what it writes is kept, keys are typed into it, and its
// end is reaped with its resource usage. For the benchmarks of the real
// binary.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kolm::bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kColumns = 80;
constexpr int kRows = 25;
// Output quiet this long means the program waits for a key.
constexpr int kQuietMs = 250;
constexpr int kStepTimeoutMs = 20000;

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
      const fs::path dump = fs::temp_directory_path() / "pty_child-output.txt";
      std::ofstream(dump, std::ios::binary) << output_;
      std::fprintf(stderr, "the program's output is in %s\n", dump.c_str());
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

}  // namespace kolm::bench
