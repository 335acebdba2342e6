// Search patterns and directory listings.
#include <sys/stat.h>

#include "core/failure.h"
#include "dos/dos.h"
#include "dos/names.h"
#include "dos/resolver.h"

namespace kolm::dos {

Text Dos::FindFirst(const Text& pattern) {
  const Resolver paths = Paths();
  DosLocation location = paths.Locate(pattern, Op::Listing);
  const std::filesystem::path root = ReadyRoot(table_, location.drive, Op::Listing);
  if (!location.endsInName) return {};  // a directory names no file
  const Text wanted = location.names.back();
  location.names.pop_back();
  std::filesystem::path dir;
  try {
    dir = Walk(root, location.names, Last::Directory, Op::Listing).path;
  } catch (const Failure&) {
    return {};  // a directory on the way that is missing or unreadable holds nothing
  }
  std::error_code error;
  for (const HostEntry& entry : VisibleEntries(dir, error)) {
    if (MatchesPattern(wanted, entry.name) && IsHostFile(dir / entry.hostName)) return entry.name;
  }
  return {};
}

std::vector<DirEntry> Dos::ListDirectory(const Text& path) {
  const std::filesystem::path dir = Paths().Place(path, Last::Directory, Op::Listing).path;
  std::error_code error;
  const std::vector<HostEntry> entries = VisibleEntries(dir, error);
  if (error) FailErrno(error.value(), Op::Listing);
  std::vector<DirEntry> listing;
  for (const HostEntry& entry : entries) {
    struct stat st;
    if (::stat((dir / entry.hostName).c_str(), &st) != 0) continue;
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
    listing.push_back({entry.name, S_ISDIR(st.st_mode), st.st_size, StampOf(st.st_mtim)});
  }
  return listing;
}

}  // namespace kolm::dos
