// Making and removing entries on a held parent, checked against the root.
//
// What is left open, for want of beneath forms of mkdirat, unlinkat and
// rmdir in the kernel and of an open that makes its last name beneath:
// - A parent renamed out of the drive between the check of RemoveEntryAt
//   and its unlinkat loses the entry there, outside, where the rename put
//   it: the entry that was to go, in the folder it now lies in.
// - A directory or file made outside is removed by name, after openat has
//   shown the name still to hold it. A racer that swaps another empty
//   directory (or another file) in between has that one removed in its
//   place; one that fills the new directory first makes the removal fail,
//   and the directory stays where the parent went, holding what the racer
//   put in it (the make still fails). Against a racer that only renames,
//   nothing made is left outside once MakeDirectoryAt or CreateFileAt
//   returns. A parent renamed away after the check takes the new entry
//   along, as it takes every entry it holds.
#include "dos/host_changes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "dos/host_steps.h"
#include "dos/host_tree.h"

namespace kolm::dos {
namespace {

// A look at an entry itself: a link is the link, not what it leads to.
constexpr int kEntryLook = O_PATH | O_NOFOLLOW | O_CLOEXEC;

// The entry the name in the held parent denotes now.
std::optional<FileId> InParent(const HostPlace& place) {
  const HostFd entry(::openat(place.parent(), place.hostName.c_str(), kEntryLook));
  return HostIdentity(entry.get());
}

// Removes the entry that was made (`flags` of unlinkat), while the name in
// the held parent still denotes it; an entry of that name that is not the
// one made is never removed.
void TakeBack(const HostPlace& place, const FileId& made, int flags) {
  if (InParent(place) != made) return;
  [[maybe_unused]] const int left = ::unlinkat(place.parent(), place.hostName.c_str(), flags);
}

// Keeps the entry just made on the held parent only where the root leads
// to it under its path; else the parent was renamed away (out of the drive,
// as likely as not) between the walk and the making, and the entry is taken
// back and the change fails as for a path not found.
void KeepOnlyBeneath(const HostPlace& place, const std::optional<FileId>& made, int removeFlags,
                     Op op) {
  const HostFd fromRoot = OpenBelow(place, place.relative, O_PATH | O_NOFOLLOW);
  if (made && HostIdentity(fromRoot.get()) == made) return;
  if (made) TakeBack(place, *made, removeFlags);
  Fail(Cause::PathNotFound, op);
}

}  // namespace

void MakeDirectoryAt(const HostPlace& place) {
  ReachHostStep(HostStep::Changing, place.relative);
  if (::mkdirat(place.parent(), place.hostName.c_str(), 0777) != 0) {
    FailErrno(errno, Op::Directory);
  }
  KeepOnlyBeneath(place, InParent(place), AT_REMOVEDIR, Op::Directory);
}

HostFd CreateFileAt(const HostPlace& place, int flags) {
  ReachHostStep(HostStep::Changing, place.relative);
  HostFd file(::openat(place.parent(), place.hostName.c_str(),
                       flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!file) FailErrno(errno, Op::Open);
  KeepOnlyBeneath(place, HostIdentity(file.get()), 0, Op::Open);
  return file;
}

void RemoveEntryAt(const HostPlace& place, int flags, Op op) {
  ReachHostStep(HostStep::Changing, place.relative);
  const HostFd parent = OpenBelow(place, ParentRelative(place), O_PATH | O_DIRECTORY);
  const std::optional<FileId> held = HostIdentity(place.parent());
  if (!held || HostIdentity(parent.get()) != held) Fail(Cause::PathNotFound, op);
  if (::unlinkat(place.parent(), place.hostName.c_str(), flags) != 0) FailErrno(errno, op);
}

}  // namespace kolm::dos
