// Runs a program to its end as the benchmarks of the real binary do: in a
// given folder and environment, its standard output into a file and its
// error discarded; the time from its start to its end, its exit status and
// its peak resident size.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace kolm::bench {

// This process's environment without the installer's own settings, and
// with the drives A: at `a` and C: at `c`.
inline std::vector<std::string> InstallerEnvironment(const std::filesystem::path& a,
                                                     const std::filesystem::path& c) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string(*e).rfind("KOLMINST_", 0) != 0) env.emplace_back(*e);
  }
  env.push_back("KOLMINST_DRIVES=A=" + a.string() + ";C=" + c.string());
  return env;
}

struct ProcessRun {
  double seconds = 0;
  int status = 0;    // the exit status, -1 for a program ended by a signal
  long peakKiB = 0;  // ru_maxrss of the program (wait4)
};

// `argv[0]` is looked up in the PATH of `env` where it holds no slash.
inline ProcessRun RunProcess(std::vector<std::string> argv, std::vector<std::string> env,
                             const std::filesystem::path& cwd, const std::filesystem::path& out) {
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("cannot fork");
  if (pid == 0) {
    const int output = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int none = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (output < 0 || none < 0 || ::chdir(cwd.c_str()) != 0 || ::dup2(output, 1) < 0 ||
        ::dup2(none, 2) < 0) {
      ::_exit(127);
    }
    ::execvpe(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) throw std::runtime_error("wait4 failed");
  }
  ProcessRun run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.peakKiB = usage.ru_maxrss;
  return run;
}

}  // namespace kolm::bench
