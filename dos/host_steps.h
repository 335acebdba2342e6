// Known points inside the host operations of a folder drive, at which a
// test may change the host (swap an entry, rename a folder away) to show
// what the operation does then. Nothing happens at them by default.
#pragma once

#include <functional>
#include <string>

namespace kolm::dos {

enum class HostStep {
  Opening,   // a file was looked at and is about to be opened
  Changing,  // the parent of an entry was walked to; a directory or a new
             // file is about to be made there or an entry removed
};

// Called at each step with the host path below the drive's root of the
// entry concerned; an empty function clears it. For tests.
using HostStepHook = std::function<void(HostStep step, const std::string& relative)>;
void SetHostStepHook(HostStepHook hook);

// Calls the hook, where one is set.
void ReachHostStep(HostStep step, const std::string& relative);

}  // namespace kolm::dos
