// The directories of an image drive behind DOS paths: the walk from the
// image's root along the names of a path, as host_tree.h walks a folder.
// Names are looked up as DOS looks them up (upper-cased, hidden and system
// entries included); a device name denotes no entry, as on a folder drive.
#pragma once

#include <optional>
#include <vector>

#include "core/text.h"
#include "dos/failures.h"
#include "dos/fat_image.h"
#include "dos/paths.h"
#include "dos/values.h"

namespace kolm::dos {

struct ImagePlace {
  FatDirectory parent;            // the directory that holds the entry (the root for the root)
  std::optional<FatEntry> entry;  // the entry; nothing for the root and for a new name
  std::vector<Text> names;        // as the image stores them; a new name upper-cased

  bool IsRoot() const { return names.empty(); }
  // The directory a walk to a directory ends in.
  FatDirectory Directory() const { return entry ? FatDirectory::Of(*entry) : FatDirectory::Root(); }
};

// Follows the names from the image's root; every name but the last must be
// a directory. Throws Failure as the walk of a folder does: a directory on
// the way that is missing (or no directory) PathNotFound, a missing last
// entry NotFound (as a directory PathNotFound), a device name as a new name
// Denied; a directory that cannot be read 57.
ImagePlace WalkImage(const FatImage& image, const std::vector<Text>& names, Last last, Op op);

// An entry of the image as a listing shows it, with its FAT stamp.
DirEntry DirEntryOf(const FatEntry& entry);

}  // namespace kolm::dos
