/*
 * Holds one hook for the whole process; while it is empty, reaching a step does nothing.
 */
#include "dos/host_steps.h"

#include <utility>

namespace kolm::dos {
namespace {

HostStepHook hook;

}  // namespace

void SetHostStepHook(HostStepHook newHook) {
  hook = std::move(newHook);
}

void ReachHostStep(HostStep step, const std::string& relative) {
  if (hook) hook(step, relative);
}

}  // namespace kolm::dos
