// Making and removing entries on a held parent, checked against the root.
//
// What is left open, for want of beneath forms of mkdirat, unlinkat and
// rmdir in the kernel:
// - A parent renamed out of the drive between the check of RemoveEntryAt
//   and its unlinkat loses the entry there, outside, where the rename put
//   it: the entry that was to go, in the folder it now lies in.
// - A directory made outside is removed by name, after openat has shown the
//   name still to hold that directory. A racer that swaps another empty
//   directory in between has that one removed in its place; one that fills
//   the new directory first makes the removal fail, and the directory stays
//   where the parent went, holding what the racer put in it (the make still
//   fails). Against a racer that only renames, nothing made is left outside
//   once MakeDirectoryAt returns.
#include "dos/host_changes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "dos/host_steps.h"
#include "dos/host_tree.h"

namespace kolm::dos {
namespace {

constexpr int kDirectoryLook = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The directory the name in the held parent denotes now.
std::optional<FileId> InParent(const HostPlace& place) {
  const HostFd entry(::openat(place.parent.get(), place.hostName.c_str(), kDirectoryLook));
  return HostIdentity(entry.get());
}

// Removes the directory that was made, while the name in the held parent
// still denotes it; a directory of that name that is not the one made is
// never removed.
void TakeBack(const HostPlace& place, const FileId& made) {
  if (InParent(place) != made) return;
  [[maybe_unused]] const int left =
      ::unlinkat(place.parent.get(), place.hostName.c_str(), AT_REMOVEDIR);
}

}  // namespace

void MakeDirectoryAt(const HostPlace& place) {
  ReachHostStep(HostStep::Changing, place.relative);
  if (::mkdirat(place.parent.get(), place.hostName.c_str(), 0777) != 0) {
    FailErrno(errno, Op::Directory);
  }
  const std::optional<FileId> made = InParent(place);
  const HostFd fromRoot = OpenBelow(place, place.relative, O_PATH | O_DIRECTORY | O_NOFOLLOW);
  const std::optional<FileId> reached = HostIdentity(fromRoot.get());
  if (made && reached == made) return;
  // The root does not lead to what was made: the parent was renamed away
  // (out of the drive, as likely as not) between the walk and mkdirat.
  if (made) TakeBack(place, *made);
  Fail(Cause::PathNotFound, Op::Directory);
}

void RemoveEntryAt(const HostPlace& place, int flags, Op op) {
  ReachHostStep(HostStep::Changing, place.relative);
  const HostFd parent = OpenBelow(place, ParentRelative(place), O_PATH | O_DIRECTORY);
  const std::optional<FileId> held = HostIdentity(place.parent.get());
  if (!held || HostIdentity(parent.get()) != held) Fail(Cause::PathNotFound, op);
  if (::unlinkat(place.parent.get(), place.hostName.c_str(), flags) != 0) FailErrno(errno, op);
}

}  // namespace kolm::dos
