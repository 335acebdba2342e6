// Search patterns and directory listings.
#include <sys/stat.h>

#include "core/failure.h"
#include "dos/dos.h"
#include "dos/image_tree.h"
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

// The first ordinary file of an image directory that matches, in the
// directory's order, as DOS searches it; a listing leaves hidden and system
// entries out already.
Text FirstInImage(const FatImage& image, const std::vector<Text>& directory, const Text& wanted) {
  const FatDirectory dir = WalkImage(image, directory, Last::Directory, Op::Listing).Directory();
  for (const FatEntry& entry : image.List(dir)) {
    if (!entry.IsDirectory() && MatchesPattern(wanted, entry.name)) return entry.name;
  }
  return {};
}

}  // namespace

Text Dos::FindFirst(const Text& pattern) {
  const Resolver paths = Paths();
  DosLocation location = paths.Locate(pattern, Op::Listing);
  const FatImage* image = paths.Image(location.drive, Op::Listing);
  HostFd root = image != nullptr ? HostFd() : OpenRoot(table_, location.drive, Op::Listing);
  if (!location.endsInName) return {};  // a directory names no file
  const Text wanted = location.names.back();
  location.names.pop_back();
  Text found;
  try {
    if (image != nullptr) return FirstInImage(*image, location.names, wanted);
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
  const Resolver paths = Paths();
  const DosLocation location = paths.Locate(path, Op::Listing);
  std::vector<DirEntry> listing;
  if (const FatImage* image = paths.Image(location.drive, Op::Listing)) {
    const ImagePlace place = WalkImage(*image, location.names, Last::Directory, Op::Listing);
    for (const FatEntry& entry : image->List(place.Directory()))
      listing.push_back(DirEntryOf(entry));
    return listing;
  }
  const HostPlace place = paths.Place(location, Last::Directory, Op::Listing);
  ForEachEntry(place, [&](const HostEntry& entry, const struct stat& st) {
    if (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)) {
      listing.push_back({entry.name, S_ISDIR(st.st_mode), st.st_size, StampOf(st.st_mtim)});
    }
    return false;
  });
  return listing;
}

}  // namespace kolm::dos
