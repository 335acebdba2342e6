/*
 * Collects the ending signals that are not ignored into one set, from which the descriptor, the
 * blocking and Pending all work until the destructor restores the earlier mask.
 */
#include "shell/held_signals.h"

#include <sys/signalfd.h>
#include <unistd.h>

#include <initializer_list>

namespace kolm {

HeldEndingSignals::HeldEndingSignals() {
  sigemptyset(&held_);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction now {};
    if (::sigaction(sig, nullptr, &now) != 0) continue;
    const bool ignored = (now.sa_flags & SA_SIGINFO) == 0 && now.sa_handler == SIG_IGN;
    if (!ignored) sigaddset(&held_, sig);
  }
  fd_ = ::signalfd(-1, &held_, SFD_CLOEXEC | SFD_NONBLOCK);
  // Emptied, the set makes the block below change nothing, so without a descriptor to poll the
  // signals keep their normal effect.
  if (fd_ < 0) sigemptyset(&held_);
  ::sigprocmask(SIG_BLOCK, &held_, &previous_);
}

HeldEndingSignals::~HeldEndingSignals() {
  if (fd_ >= 0) ::close(fd_);
  ::sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

bool HeldEndingSignals::Pending() const {
  sigset_t pending;
  if (::sigpending(&pending) != 0) return false;
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
    if (sigismember(&held_, sig) && sigismember(&pending, sig)) return true;
  return false;
}

}  // namespace kolm
