#include "shell/unpack/confine.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

#include "dos/host_fd.h"

// Rights of later Landlock versions, for kernel headers that predate them.
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)
#endif
#ifndef LANDLOCK_ACCESS_FS_IOCTL_DEV
#define LANDLOCK_ACCESS_FS_IOCTL_DEV (1ULL << 15)
#endif

// The leak checker of an address-sanitizer build reads /proc when the
// program ends; such a build keeps reading there. A normal build has no
// such rule.
#if defined(__SANITIZE_ADDRESS__)
#define KOLM_LEAK_CHECKER_READS_PROC 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KOLM_LEAK_CHECKER_READS_PROC 1
#endif
#endif

namespace kolm::sfx {
namespace {

// Allows `rights` beneath the open directory `directory`.
bool Allow(int rules, int directory, uint64_t rights) {
  struct landlock_path_beneath_attr beneath {};
  beneath.allowed_access = rights;
  beneath.parent_fd = directory;
  return ::syscall(SYS_landlock_add_rule, rules, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0) == 0;
}

// The file-system rights a Landlock version knows, all of which the
// ruleset handles (denies unless a rule allows them): each version adds
// the next right.
uint64_t HandledRights(long version) {
  constexpr struct {
    long version;
    uint64_t last;
  } kLastRight[] = {
      {5, LANDLOCK_ACCESS_FS_IOCTL_DEV},
      {3, LANDLOCK_ACCESS_FS_TRUNCATE},
      {2, LANDLOCK_ACCESS_FS_REFER},
      {1, LANDLOCK_ACCESS_FS_MAKE_SYM},
  };
  for (const auto& row : kLastRight)
    if (version >= row.version) return (row.last << 1) - 1;
  return 0;
}

// What the helper does beneath its directory: make directories, make,
// write and truncate files, and remove or rename its temporary files
// within one directory.
constexpr uint64_t kAllowedBeneath = LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                                     LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_TRUNCATE |
                                     LANDLOCK_ACCESS_FS_REMOVE_FILE;

}  // namespace

Confinement ConfineBeneath(int directory) {
  ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
  const long version =
      ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  const uint64_t handled = version > 0 ? HandledRights(version) : 0;
  if (handled == 0) return Confinement::Unenforced;

  struct landlock_ruleset_attr ruleset {};
  ruleset.handled_access_fs = handled;
  const dos::HostFd rules(
      static_cast<int>(::syscall(SYS_landlock_create_ruleset, &ruleset, sizeof ruleset, 0)));
  if (!rules.ok()) return Confinement::Unenforced;
  if (!Allow(rules.get(), directory, kAllowedBeneath & handled)) return Confinement::Unenforced;
#ifdef KOLM_LEAK_CHECKER_READS_PROC
  const dos::HostFd proc(::open("/proc", O_PATH | O_DIRECTORY | O_CLOEXEC));
  Allow(rules.get(), proc.get(),
        (LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR) & handled);
#endif
  if (::syscall(SYS_landlock_restrict_self, rules.get(), 0) != 0) return Confinement::Unenforced;
  return Confinement::Landlock;
}

}  // namespace kolm::sfx
