// Search patterns and directory listings.
#include <sys/stat.h>

#include "core/failure.h"
#include "dos/dos.h"
#include "dos/names.h"
#include "dos/resolver.h"

namespace kolm::dos {
namespace {

// The visible entries of a walked directory with their status; entries
// that lead out of the drive or nowhere are left out, as DOS cannot see
// them.
template <typename Visit>
void ForEachEntry(const HostPlace& place, Visit&& visit) {
  std::error_code error;
  const std::vector<HostEntry> entries = VisibleEntries(place.entry.get(), error);
  if (error) FailErrno(error.value(), Op::Listing);
  for (const HostEntry& entry : entries) {
    const auto st = StatBelow(place, place.entry.get(), place.relative, entry.hostName);
    if (st && visit(entry, *st)) return;
  }
}

}  // namespace

Text Dos::FindFirst(const Text& pattern) {
  const Resolver paths = Paths();
  DosLocation location = paths.Locate(pattern, Op::Listing);
  HostFd root = OpenRoot(table_, location.drive, Op::Listing);
  if (!location.endsInName) return {};  // a directory names no file
  const Text wanted = location.names.back();
  location.names.pop_back();
  Text found;
  try {
    const HostPlace place = Walk(std::move(root), location.names, Last::Directory, Op::Listing);
    ForEachEntry(place, [&](const HostEntry& entry, const struct stat& st) {
      if (!MatchesPattern(wanted, entry.name) || !S_ISREG(st.st_mode)) return false;
      found = entry.name;
      return true;
    });
  } catch (const Failure&) {
    return {};  // a directory on the way that is missing or unreadable holds nothing
  }
  return found;
}

std::vector<DirEntry> Dos::ListDirectory(const Text& path) {
  const HostPlace place = Paths().Place(path, Last::Directory, Op::Listing);
  std::vector<DirEntry> listing;
  ForEachEntry(place, [&](const HostEntry& entry, const struct stat& st) {
    if (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)) {
      listing.push_back({entry.name, S_ISDIR(st.st_mode), st.st_size, StampOf(st.st_mtim)});
    }
    return false;
  });
  return listing;
}

}  // namespace kolm::dos
