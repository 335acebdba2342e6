#include "shell/interpreter_host.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace kolm {
namespace {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

bool MakePipe(Fd& readEnd, Fd& writeEnd) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  readEnd.Reset(fds[0]);
  writeEnd.Reset(fds[1]);
  return true;
}

// Between fork and execve only async-signal-safe calls are made.
[[noreturn]] void StartChild(const char* program, char* const* argv, const char* directory,
                             int inputFd, int outputFd, int reportFd) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD})
    sigaction(sig, &dfl, nullptr);
  if ((inputFd >= 0 && ::dup2(inputFd, 0) < 0) || ::dup2(outputFd, 1) < 0 ||
      ::dup2(outputFd, 2) < 0 || ::chdir(directory) != 0) {
    const int e = errno;
    [[maybe_unused]] const ssize_t w = ::write(reportFd, &e, sizeof e);
    ::_exit(127);
  }
  ::execve(program, argv, environ);
  const int e = errno;
  [[maybe_unused]] const ssize_t w = ::write(reportFd, &e, sizeof e);
  ::_exit(127);
}

int WaitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 0;
  }
  return status;
}

// Passes the child's output on until the pipe ends. A child that has ended
// while something it started still holds the pipe open does not keep us
// waiting: what is there is read, the rest is dropped.
void PumpOutput(int fd, pid_t pid, int& status, bool& reaped,
                const std::function<void(std::string_view)>& output) {
  char buffer[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, 200);
    if (ready < 0 && errno != EINTR) return;
    if (ready > 0) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) {
        if (output) output(std::string_view(buffer, static_cast<std::size_t>(n)));
        continue;
      }
      if (n == 0 || errno != EINTR) return;
      continue;
    }
    if (ready == 0 && !reaped && ::waitpid(pid, &status, WNOHANG) == pid) reaped = true;
    if (reaped) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
      ssize_t n;
      while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
        if (output) output(std::string_view(buffer, static_cast<std::size_t>(n)));
      }
      return;
    }
  }
}

}  // namespace

HostRun RunHostProgram(const std::filesystem::path& program, const std::vector<std::string>& argv,
                       const std::filesystem::path& directory, int outputFd,
                       const std::function<void(std::string_view)>& output) {
  HostRun run;
  std::vector<std::string> args = argv;
  if (args.empty()) args.push_back(program.string());
  std::vector<char*> argp;
  for (auto& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);
  const std::string programText = program.string();
  const std::string directoryText = directory.string();

  Fd reportRead, reportWrite, outRead, outWrite, input;
  if (!MakePipe(reportRead, reportWrite)) {
    run.error = errno;
    return run;
  }
  const bool capture = outputFd < 0;
  if (capture) {
    if (!MakePipe(outRead, outWrite)) {
      run.error = errno;
      return run;
    }
    input.Reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  }

  const pid_t pid = ::fork();
  if (pid < 0) {
    run.error = errno;
    return run;
  }
  if (pid == 0) {
    StartChild(programText.c_str(), argp.data(), directoryText.c_str(), input.get(),
               capture ? outWrite.get() : outputFd, reportWrite.get());
  }
  reportWrite.Reset();
  outWrite.Reset();
  input.Reset();

  int childError = 0;
  ssize_t n;
  while ((n = ::read(reportRead.get(), &childError, sizeof childError)) < 0 && errno == EINTR) {
  }
  if (n == static_cast<ssize_t>(sizeof childError)) {
    run.error = childError;
    run.status = WaitFor(pid);
    return run;
  }
  run.started = true;
  bool reaped = false;
  if (capture) PumpOutput(outRead.get(), pid, run.status, reaped, output);
  if (!reaped) run.status = WaitFor(pid);
  return run;
}

}  // namespace kolm
