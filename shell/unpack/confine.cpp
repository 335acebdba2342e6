#include "shell/unpack/confine.h"

#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "dos/host_fd.h"

// An address-sanitized build is not confined at all. Its shadow memory
// reserves terabytes of address space, which a bounded address space
// refuses, and its leak checker reads /proc when the program ends, which
// Landlock without a rule refuses. The test suite says so where it checks
// the confinement.
#if defined(__SANITIZE_ADDRESS__)
#define KOLM_ADDRESS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KOLM_ADDRESS_SANITIZED 1
#endif
#endif

namespace kolm::sfx {
#ifndef KOLM_ADDRESS_SANITIZED
namespace {

// A ruleset that handles the file-system rights of `mask`: the kernel
// refuses a mask with a right it does not know.
dos::HostFd RulesetHandling(uint64_t mask) {
  struct landlock_ruleset_attr ruleset {};
  ruleset.handled_access_fs = mask;
  return dos::HostFd(
      static_cast<int>(::syscall(SYS_landlock_create_ruleset, &ruleset, sizeof ruleset, 0)));
}

// A ruleset that handles every file-system right the running kernel knows,
// and allows none. The rights are bits from the lowest up, each Landlock
// version adding the next, so the widest mask the kernel accepts is found
// by growing it until it refuses; a kernel newer than this program's
// headers is confined as fully as one it knows.
dos::HostFd WidestRuleset() {
  dos::HostFd widest;
  for (int bits = 1; bits <= 64; ++bits) {
    const uint64_t mask = bits == 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
    dos::HostFd ruleset = RulesetHandling(mask);
    if (!ruleset) break;
    widest = std::move(ruleset);
  }
  return widest;
}

bool RestrictFileSystem() {
  const long version =
      ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  if (version <= 0) return false;
  const dos::HostFd rules = WidestRuleset();
  return rules && ::syscall(SYS_landlock_restrict_self, rules.get(), 0) == 0;
}

}  // namespace
#endif

Confinement ConfineCompletely() {
  // Also what lets an unprivileged process restrict itself with Landlock.
  ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
#ifdef KOLM_ADDRESS_SANITIZED
  return Confinement::Sanitized;
#else
  const bool landlock = RestrictFileSystem();
  // Never above a limit the process was given already.
  struct rlimit space {};
  ::getrlimit(RLIMIT_AS, &space);
  if (space.rlim_max == RLIM_INFINITY || space.rlim_max > kHelperAddressSpace) {
    space.rlim_max = kHelperAddressSpace;
  }
  space.rlim_cur = space.rlim_max;
  ::setrlimit(RLIMIT_AS, &space);
  return landlock ? Confinement::Landlock : Confinement::NoLandlock;
#endif
}

}  // namespace kolm::sfx
