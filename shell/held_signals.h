// The signals that end the installer (SIGINT, SIGTERM, SIGHUP, SIGQUIT),
// held back while a helper process works for it, so that the installer
// first ends the helper and removes the file it was writing, and only then
// ends as the signal says: with the terminal restored and status
// 128 + signal, as always.
//
// While held, a signal that comes is kept pending and makes a descriptor
// readable (signalfd), which the installer polls beside the helper's
// output; letting go puts the mask back, and a pending signal is delivered
// at that moment. A signal the installer was started with ignored (nohup)
// is not held: it would end nothing.
#pragma once

#include <signal.h>

namespace kolm {

class HeldEndingSignals {
 public:
  HeldEndingSignals();
  // Lets go: a signal that came meanwhile is delivered now.
  ~HeldEndingSignals();
  HeldEndingSignals(const HeldEndingSignals&) = delete;
  HeldEndingSignals& operator=(const HeldEndingSignals&) = delete;

  // Readable once a held signal is pending; -1 where none could be made
  // (then the signals are not held either).
  int fd() const { return fd_; }
  // Whether a held signal is pending.
  bool Pending() const;

 private:
  sigset_t held_;
  sigset_t previous_;
  int fd_ = -1;
};

}  // namespace kolm
