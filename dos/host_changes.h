// Changes to the host directory that holds the entry of a walked place:
// making a directory in it and removing an entry from it.
//
// The kernel resolves paths beneath the drive's root only for opening
// (beneath.h); mkdirat and unlinkat act on a directory descriptor that the
// walk opened a moment before, and that directory may have been renamed out
// of the drive since. So each change checks against the root: a directory
// is made on the held parent and then looked up again from the root, and is
// taken back when the two are not the same directory; an entry is removed
// only after the parent, looked up again from the root, proves to be the
// one held.
#pragma once

#include "dos/failures.h"

namespace kolm::dos {

struct HostPlace;

// Makes the directory the place names (walked with Last::Name). Fails as
// mkdirat does; where the new directory is not the one the root now leads
// to under its path (its parent went out of the drive), it is removed again
// and the make fails with PathNotFound.
void MakeDirectoryAt(const HostPlace& place);

// Removes the entry the place names from its parent (`flags` of unlinkat:
// 0 or AT_REMOVEDIR). PathNotFound when the root no longer leads to the
// held parent; else fails as unlinkat does.
void RemoveEntryAt(const HostPlace& place, int flags, Op op);

}  // namespace kolm::dos
