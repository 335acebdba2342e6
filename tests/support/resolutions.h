// The ways of resolving host paths beneath a directory (dos/beneath.h) that
// this host offers, so that a test can run its cases on each: the walk
// always, the kernel's openat2 where it may be called here.
#pragma once

#include <ostream>
#include <vector>

#include "dos/beneath.h"

namespace kolm::test {

inline std::vector<dos::Resolution> AvailableResolutions() {
  std::vector<dos::Resolution> ways;
  if (dos::KernelResolutionAvailable()) ways.push_back(dos::Resolution::Kernel);
  ways.push_back(dos::Resolution::Walk);
  return ways;
}

inline const char* ResolutionName(dos::Resolution way) {
  return way == dos::Resolution::Kernel ? "kernel" : "walk";
}

// Resolves every path the given way while it lives.
class ResolvingBy {
 public:
  explicit ResolvingBy(dos::Resolution way) { dos::ForceWalk(way == dos::Resolution::Walk); }
  ~ResolvingBy() { dos::ForceWalk(false); }
  ResolvingBy(const ResolvingBy&) = delete;
  ResolvingBy& operator=(const ResolvingBy&) = delete;
};

}  // namespace kolm::test

namespace kolm::dos {

// How GoogleTest names a resolution in a parameter.
inline void PrintTo(Resolution way, std::ostream* out) {
  *out << test::ResolutionName(way);
}

}  // namespace kolm::dos
