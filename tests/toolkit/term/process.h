// Running a helper program from a test, with a time limit.
#pragma once

#include <string>
#include <vector>

namespace kolm::test {

struct ProcessResult {
  bool started = false;   // false: the program could not be run
  bool timedOut = false;  // killed after the time limit
  int exitStatus = -1;    // the exit status, or -1 when ended by a signal
  int signal = 0;         // the signal that ended it
  std::string out;
  std::string err;
};

// Runs `argv` (searched in PATH) with no standard input and returns its
// output; kills it after `timeoutMs`.
ProcessResult RunProcess(const std::vector<std::string>& argv, int timeoutMs = 10000);

}  // namespace kolm::test
