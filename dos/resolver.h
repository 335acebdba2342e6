// DOS paths of one Dos object resolved against its drive table and current
// directories: first as text, then on the host or in the drive's image.
#pragma once

#include <array>

#include "dos/drives.h"
#include "dos/fat_image.h"
#include "dos/host_tree.h"
#include "dos/image_drive.h"
#include "dos/paths.h"

namespace kolm::dos {

class Resolver {
 public:
  Resolver(const DriveTable& table, int currentDrive, const std::array<Text, 26>& directories)
      : table_(table), currentDrive_(currentDrive), directories_(directories) {}

  // The path as text: drive (which must exist) and names from the root.
  DosLocation Locate(const Text& path, Op op) const {
    DosLocation location = LocateDosPath(path, currentDrive_, directories_, op);
    if (!table_.drives[location.drive]) Fail(Cause::MissingDrive, op);
    return location;
  }

  // The image of an image drive, or nullptr for a folder drive. An image
  // that is not usable is a drive that is not ready.
  const FatImage* Image(int drive, Op op) const {
    const auto* image = dynamic_cast<const ImageDrive*>(table_.drives[drive].get());
    if (image == nullptr) return nullptr;
    if (image->image() == nullptr) Fail(Cause::NotReady, op);
    return image->image();
  }

  // The path on the host, beneath the drive's root opened afresh; the drive
  // must be ready. An image drive's path is not on the host: its file is no
  // folder, so it is not ready here.
  HostPlace Place(const DosLocation& location, Last last, Op op) const {
    return Walk(OpenRoot(table_, location.drive, op), location.names, last, op);
  }
  HostPlace Place(const Text& path, Last last, Op op) const {
    return Place(Locate(path, op), last, op);
  }

 private:
  const DriveTable& table_;
  int currentDrive_;
  const std::array<Text, 26>& directories_;
};

}  // namespace kolm::dos
