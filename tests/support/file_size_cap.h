// Caps the size of every file this process writes, for as long as the cap
// lives: a write beyond the cap fails as on a full disk (EFBIG), after
// writing what fits.
#pragma once

#include <sys/resource.h>

#include <csignal>

namespace kolm::test {

class FileSizeCap {
 public:
  explicit FileSizeCap(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    savedSignal_ = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit cap{bytes, saved_.rlim_max};
    applied_ = ::setrlimit(RLIMIT_FSIZE, &cap) == 0;
  }
  ~FileSizeCap() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, savedSignal_);
  }
  FileSizeCap(const FileSizeCap&) = delete;
  FileSizeCap& operator=(const FileSizeCap&) = delete;
  bool applied() const { return applied_; }

 private:
  rlimit saved_{};
  void (*savedSignal_)(int) = SIG_DFL;
  bool applied_ = false;
};

}  // namespace kolm::test
