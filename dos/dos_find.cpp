// Search patterns, directory listings and volume labels.
#include "core/failure.h"
#include "dos/dos.h"
#include "dos/drive.h"
#include "dos/names.h"

namespace kolm::dos {

Text Dos::FindFirst(const Text& pattern) {
  DosLocation location = Locate(pattern, Op::Listing);
  Drive& drive = DriveOf(location);
  drive.CheckReady(Op::Listing);
  if (!location.endsInName) return {};  // a directory names no file
  const Text wanted = location.names.back();
  location.names.pop_back();
  Text found;
  try {
    drive.List(location.names, [&](const DirEntry& entry) {
      if (entry.directory || !MatchesPattern(wanted, entry.name)) return false;
      found = entry.name;
      return true;
    });
  } catch (const Failure&) {
    return {};  // a directory on the way that is missing or unreadable holds nothing
  }
  return found;
}

std::vector<DirEntry> Dos::ListDirectory(const Text& path) {
  const DosLocation location = Locate(path, Op::Listing);
  std::vector<DirEntry> listing;
  DriveOf(location).List(location.names, [&](const DirEntry& entry) {
    listing.push_back(entry);
    return false;
  });
  return listing;
}

std::optional<Text> Dos::VolumeLabel(char drive) {
  const DosLocation location = Locate(Text{drive, ':', '\\'}, Op::Listing);
  return DriveOf(location).VolumeLabel();
}

}  // namespace kolm::dos
