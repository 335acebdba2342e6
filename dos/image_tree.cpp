/*
 * Walks a DOS path down an image one name at a time, and turns a directory entry into the form a
 * listing shows. The walk goes one directory deeper with each name but the last.
 */
#include "dos/image_tree.h"

#include "dos/names.h"

namespace kolm::dos {

ImagePlace WalkImage(const FatImage& image, const std::vector<Text>& names, Last last, Op op) {
  ImagePlace place;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const bool isLast = i + 1 == names.size();
    const Text& name = names[i];
    std::optional<FatEntry> found;
    // A device name is never looked up, so it counts as missing even where the image holds an
    // entry of that name.
    if (!IsDeviceName(name)) found = image.Find(place.parent, name);
    if (!found) {
      if (!isLast || last == Last::Directory) Fail(Cause::PathNotFound, op);
      if (last == Last::Entry) Fail(Cause::NotFound, op);
      if (IsDeviceName(name)) Fail(Cause::Denied, op);
      place.names.push_back(DosUpper(name));
      return place;
    }
    place.names.push_back(found->name);
    if (!isLast) {
      if (!found->IsDirectory()) Fail(Cause::PathNotFound, op);
      // The next name is looked up in this directory; an empty path never gets here and yields the
      // root.
      place.parent = FatDirectory::Of(*found);
      continue;
    }
    if (last == Last::Directory && !found->IsDirectory()) Fail(Cause::PathNotFound, op);
    place.entry = std::move(found);
  }
  return place;
}

DirEntry DirEntryOf(const FatEntry& entry) {
  return {entry.name, entry.IsDirectory(), entry.IsDirectory() ? 0 : int64_t{entry.size},
          FileStamp{entry.time, entry.date, std::nullopt}};
}

}  // namespace kolm::dos
