// The sample distribution as drive A: and an empty C: below one temporary
// folder, the shell line that starts the installer binary in A: in a tmux
// window, reports its exit status and keeps the window open, and the start
// of an unattended installation as a child of the test, held until it
// stops itself at a stop point or ends.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_folder.h"
#include "tools/sample_distribution.h"

extern char** environ;

namespace kolm::test {

struct SampleDrives {
  TempFolder root;
  std::filesystem::path a = root.path() / "a";
  std::filesystem::path c = root.path() / "c";

  SampleDrives() {
    std::filesystem::create_directories(a);
    std::filesystem::create_directories(c);
    sample::WriteSample(a);
  }
  std::vector<std::string> Command(const std::string& term) const {
    return {"/bin/sh", "-c",
            "cd '" + a.string() + "' && TERM=" + term + " KOLMINST_DRIVES='A=" + a.string() +
                ";C=" + c.string() + "' '" KOLMINST_BINARY "'; echo EXIT=$?; exec sleep 600"};
  }

  // Starts the installer binary with --unattended in A: as a child of the
  // test: no TERM, the drives and `environment` (NAME=VALUE) on top of the
  // test's other settings (none of its own KOLMINST_ ones), standard input
  // /dev/null, standard output to the file `output`, standard error to the
  // descriptor `errors`, or to /dev/null. The child's pid, or -1.
  pid_t SpawnUnattended(const std::vector<std::string>& environment,
                        const std::filesystem::path& output = "/dev/null", int errors = -1) const {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
      if (std::strncmp(*e, "TERM=", 5) != 0 && std::strncmp(*e, "KOLMINST_", 9) != 0)
        env.emplace_back(*e);
    env.push_back("KOLMINST_DRIVES=A=" + a.string() + ";C=" + c.string());
    env.insert(env.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string binary = KOLMINST_BINARY, option = "--unattended";
    char* argv[] = {binary.data(), option.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (errors >= 0) {
      posix_spawn_file_actions_adddup2(&actions, errors, STDERR_FILENO);
    } else {
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addchdir_np(&actions, a.c_str());
    // Every signal as at a fresh start, whatever the test was started with.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], &actions, &attributes, argv, envp.data()) != 0) pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }
};

// A child installer (SampleDrives::SpawnUnattended): waited for until it
// stops itself (a stop point raises SIGSTOP) or ends; killed with SIGKILL
// where it is let go before its end.
class InstallerChild {
 public:
  explicit InstallerChild(pid_t pid) : pid_(pid) {}
  ~InstallerChild() {
    if (pid_ > 0) Kill();
  }
  InstallerChild(const InstallerChild&) = delete;
  InstallerChild& operator=(const InstallerChild&) = delete;

  bool started() const { return pid_ > 0; }
  // Waits until it stops itself or ends: true when it stopped.
  bool Stopped() {
    int status = 0;
    if (::waitpid(pid_, &status, WUNTRACED) != pid_) return false;
    if (WIFSTOPPED(status)) return WSTOPSIG(status) == SIGSTOP;
    pid_ = -1;
    exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
  }
  // Lets it go on from each stop to its end; its exit status.
  int Finish() {
    while (pid_ > 0) {
      ::kill(pid_, SIGCONT);
      Stopped();
    }
    return exit_;
  }
  // Its exit status once it has ended, else -1.
  int exit() const { return exit_; }
  void Kill() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_;
  int exit_ = -1;
};

}  // namespace kolm::test
