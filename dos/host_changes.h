// Changes to the host directory that holds the entry of a walked place:
// making a directory or a new file in it and removing an entry from it.
//
// The kernel resolves paths beneath the drive's root for opening
// (beneath.h), but not as one step with making the last name: a parent
// renamed out of the drive between its lookup and the making gets the new
// entry outside. mkdirat and unlinkat act on a directory descriptor that
// the walk opened a moment before, which may have gone the same way. So
// each change checks against the root: a directory or file is made on the
// held parent and then looked up again from the root, and is taken back
// when the two are not the same entry; an entry is removed only after the
// parent, looked up again from the root, proves to be the one held.
#pragma once

#include "dos/failures.h"
#include "dos/host_fd.h"

namespace kolm::dos {

struct HostPlace;

// Makes the directory the place names (walked with Last::Name). Fails as
// mkdirat does; where the new directory is not the one the root now leads
// to under its path (its parent went out of the drive), it is removed again
// and the make fails with PathNotFound.
void MakeDirectoryAt(const HostPlace& place);

// Makes the regular file the place names (walked with Last::Name), which
// must not exist, and opens it with `flags` (access and open flags; never
// following a link, exclusive). Fails with Op::Open numbers as openat does;
// a file that the root does not lead to under its path is removed again and
// the open fails with PathNotFound.
HostFd CreateFileAt(const HostPlace& place, int flags);

// Removes the entry the place names from its parent (`flags` of unlinkat:
// 0 or AT_REMOVEDIR). PathNotFound when the root no longer leads to the
// held parent; else fails as unlinkat does.
void RemoveEntryAt(const HostPlace& place, int flags, Op op);

}  // namespace kolm::dos
