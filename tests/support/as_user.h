// Running part of a test as an unprivileged user, in a child process: for
// what the host refuses to a user who does not own a file.
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <functional>

namespace kolm::test {

// The user and group the child runs as ("nobody" on most systems).
inline constexpr uid_t kUnprivilegedUser = 65534;
inline constexpr gid_t kUnprivilegedGroup = 65534;

// Whether this process may start a child as another user (only root may).
inline bool CanRunAsAnotherUser() {
  return ::geteuid() == 0;
}

// Runs `body` in a child process as the unprivileged user and returns the
// child's exit status: what `body` returned (0 to 255), 254 when it threw,
// 253 when the user could not be taken on, -1 when the child did not end
// normally. Nothing the child does reaches the parent but files.
inline int ExitStatusAsUnprivilegedUser(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kUnprivilegedGroup) != 0 ||
        ::setuid(kUnprivilegedUser) != 0) {
      ::_exit(253);
    }
    int status = 254;
    try {
      status = body();
    } catch (const std::exception&) {
    }
    ::_exit(status);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Runs `body` where file permissions bind: directly for an ordinary user,
// as the unprivileged user in a child process for root. Returns what
// `body` returned (or the child's status as above).
inline int WherePermissionsBind(const std::function<int()>& body) {
  return CanRunAsAnotherUser() ? ExitStatusAsUnprivilegedUser(body) : body();
}

}  // namespace kolm::test
