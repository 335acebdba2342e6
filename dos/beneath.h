// Opening host paths beneath a directory descriptor, a drive's root, so
// that no path leaves that directory, whatever symbolic links it meets.
//
// The kernel does this itself with openat2 and RESOLVE_BENEATH. Where that
// call is missing or refused (an old kernel, a container's system-call
// filter), the path is walked one name at a time: every name is opened
// relative to the directory before it without following links, and each
// link met on the way is read (readlinkat) and resolved by the walk itself.
// Whether the kernel answers is asked once per process. Both ways give the
// same results:
// - an absolute path, and ".." above the directory, fail with EXDEV;
// - a link is followed while it stays beneath the directory (an absolute
//   link, or one that climbs above the directory, fails with EXDEV; more
//   than 40 links on one path fail with ELOOP);
// - O_NOFOLLOW refuses a link as the last name with ELOOP (with O_PATH it
//   opens the link itself; with O_DIRECTORY it fails with ENOTDIR), unless
//   the path ends in '/', which makes the last name a directory to follow;
// - O_CREAT | O_EXCL fails with EEXIST on any existing last name, a link
//   (even a dangling one) included;
// - O_CLOEXEC is always added.
#pragma once

#include <sys/types.h>

#include <string_view>

namespace kolm::dos {

enum class Resolution {
  Kernel,  // openat2 with RESOLVE_BENEATH
  Walk,    // one name at a time
};

// The way paths are resolved: Kernel where the kernel has openat2 and lets
// it be called, else Walk.
Resolution ActiveResolution();
// Whether the kernel's way can be used here.
bool KernelResolutionAvailable();
// Makes every later resolution take the walk (true) or the usual way
// (false); lets the tests run the same cases both ways.
void ForceWalk(bool walk);

// Opens `relative` (host names joined by '/', empty for `dir` itself)
// beneath the directory `dir` with the flags (and the mode) of openat.
// Returns the new descriptor, or -1 with errno set.
int OpenBeneath(int dir, std::string_view relative, int flags, mode_t mode = 0);

}  // namespace kolm::dos
