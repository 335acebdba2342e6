#include "shell/interpreter_host.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace kolm {

using dos::HostFd;

namespace {

bool MakePipe(HostFd& readEnd, HostFd& writeEnd) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  readEnd.Reset(fds[0]);
  writeEnd.Reset(fds[1]);
  return true;
}

// The environment for a started program: the installer's own, less the
// variables that name its working directory.
std::vector<char*> ProgramEnvironment() {
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    if (entry.starts_with("PWD=") || entry.starts_with("OLDPWD=")) continue;
    env.push_back(*e);
  }
  env.push_back(nullptr);
  return env;
}

struct ChildSetup {
  const HostProgram* program;
  char* const* argv;
  char* const* envp;
  ProgramStreams streams;
  int reportFd;
  pid_t parent;
};

// Tells the parent why the child could not start the program, and ends it.
[[noreturn]] void ReportStartFailure(int reportFd) {
  const int e = errno;
  [[maybe_unused]] const ssize_t w = ::write(reportFd, &e, sizeof e);
  ::_exit(127);
}

// The child of vfork, which shares the installer's memory until execve:
// only system calls are made, on what the parent prepared, and nothing of
// the parent's is written. It starts with every signal blocked; each one
// the installer catches goes back to its default before signals are let in
// (execve would reset it all the same), so that no handler of the
// installer runs here.
[[noreturn]] void StartChild(const ChildSetup& c) {
  const auto fail = [&] { ReportStartFailure(c.reportFd); };
  const HostProgram& p = *c.program;
  if (p.endsWithInstaller) {
    // Asked first; an installer that ended before it was asked is seen by
    // the child's new parent.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail();
    if (::getppid() != c.parent) ::_exit(127);
  }
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction current {};
    if (::sigaction(sig, nullptr, &current) != 0) continue;
    if (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN)
      ::sigaction(sig, &dfl, nullptr);
  }
  for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD})
    ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // Entered before the standard streams are set up, which may take the
  // directory's descriptor number.
  if (p.directory >= 0 && ::fchdir(p.directory) != 0) fail();
  const ProgramStreams& s = c.streams;
  if ((s.input >= 0 && ::dup2(s.input, 0) < 0) || (s.output >= 0 && ::dup2(s.output, 1) < 0) ||
      (s.error >= 0 && ::dup2(s.error, 2) < 0)) {
    fail();
  }
  for (int fd : p.inherited) {
    if (::fcntl(fd, F_SETFD, 0) != 0) fail();
  }
  if (p.file >= 0) {
    if (p.script && ::fcntl(p.file, F_SETFD, 0) != 0) fail();
    ::fexecve(p.file, c.argv, c.envp);
  } else {
    ::execve(p.path.c_str(), c.argv, c.envp);
  }
  ReportStartFailure(c.reportFd);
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

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

HostFd AboveStandardStreams(HostFd fd) {
  if (!fd || fd.get() > 2) return fd;
  return HostFd(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3));
}

int WaitForProgram(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 0;
  }
  return status;
}

StartedProgram StartHostProgram(const HostProgram& program, const ProgramStreams& streams) {
  StartedProgram started;
  std::vector<std::string> args = program.argv;
  if (args.empty()) args.push_back(program.path.string());
  std::vector<char*> argp;
  for (auto& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);
  const std::vector<char*> envp = ProgramEnvironment();

  // The program's file must outlive the standard streams set up in the
  // child; its working directory is entered before they are.
  HostProgram moved = program;
  HostFd file;
  if (moved.file >= 0 && moved.file <= 2) {
    file.Reset(::fcntl(moved.file, F_DUPFD_CLOEXEC, 3));
    moved.file = file.get();
  }

  HostFd reportRead, reportWrite;
  if (!MakePipe(reportRead, reportWrite)) {
    started.error = errno;
    return started;
  }
  const ChildSetup setup{&moved, argp.data(), envp.data(), streams, reportWrite.get(), ::getpid()};
  // vfork, not fork: the installer waits the moment until the child has
  // executed the program, and no copy of its page tables is made, nor is
  // every page it writes afterwards faulted in anew. That was most of the
  // cost of starting the unpacking helper. Every signal stays blocked
  // meanwhile (StartChild).
  sigset_t all, saved;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &saved);
  const pid_t pid = ::vfork();
  if (pid == 0) StartChild(setup);
  const int forkError = errno;
  ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  if (pid < 0) {
    started.error = forkError;
    return started;
  }
  reportWrite.Reset();

  int childError = 0;
  ssize_t n;
  while ((n = ::read(reportRead.get(), &childError, sizeof childError)) < 0 && errno == EINTR) {
  }
  if (n == static_cast<ssize_t>(sizeof childError)) {
    started.error = childError;
    WaitForProgram(pid);
    return started;
  }
  started.pid = pid;
  return started;
}

HostRun RunHostProgram(const HostProgram& program, int outputFd,
                       const std::function<void(std::string_view)>& output) {
  HostRun run;
  HostFd outRead, outWrite, input;
  const bool capture = outputFd < 0;
  if (capture) {
    if (!MakePipe(outRead, outWrite)) {
      run.error = errno;
      return run;
    }
    input.Reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  }
  const int out = capture ? outWrite.get() : outputFd;
  const StartedProgram started = StartHostProgram(program, {input.get(), out, out});
  outWrite.Reset();
  input.Reset();
  if (started.pid < 0) {
    run.error = started.error;
    return run;
  }
  run.started = true;
  bool reaped = false;
  if (capture) PumpOutput(outRead.get(), started.pid, run.status, reaped, output);
  if (!reaped) run.status = WaitForProgram(started.pid);
  return run;
}

}  // namespace kolm
