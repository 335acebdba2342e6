// A FAT image file as a drive.
#include "dos/image_drive.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "dos/host_fd.h"
#include "dos/image_file.h"
#include "dos/image_tree.h"

namespace kolm::dos {

ImageDrive::ImageDrive(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) == 0) {
    device_ = st.st_dev;
    inode_ = st.st_ino;
  }
  try {
    image_.emplace(fd);
  } catch (const UnusableImage& refused) {
    problem_ = refused.reason();
  }
}

std::shared_ptr<ImageDrive> ImageDrive::Unusable(std::string reason) {
  std::shared_ptr<ImageDrive> drive(new ImageDrive());
  drive->problem_ = std::move(reason);
  return drive;
}

const FatImage& ImageDrive::Image(Op op) const {
  if (!image_) Fail(Cause::NotReady, op);
  return *image_;
}

ImagePlace ImageDrive::Walk(const std::vector<Text>& names, Last last, Op op) const {
  return WalkImage(Image(op), names, last, op);
}

std::vector<Text> ImageDrive::Resolve(const std::vector<Text>& names, Last last, Op op) {
  return Walk(names, last, op).names;
}

std::optional<DirEntry> ImageDrive::EntryOf(const std::vector<Text>& names) {
  const ImagePlace place = Walk(names, Last::Entry, Op::Directory);
  if (place.IsRoot()) return DirEntry{Text(), true, 0, FileStamp{}};
  return DirEntryOf(*place.entry);
}

std::optional<FileId> ImageDrive::IdentityOf(const std::vector<Text>& names) {
  const ImagePlace place = Walk(names, Last::Entry, Op::Directory);
  return FileId{device_, inode_, place.entry ? 1 + place.entry->record : 1};
}

HostFd ImageDrive::OpenWorkingDirectory(const std::vector<Text>&) {
  Image(Op::Directory);
  Fail(Cause::WriteProtected, Op::Directory);
}

// The entries of an image directory in its own order, as DOS searches it;
// the image leaves hidden and system entries out already.
void ImageDrive::List(const std::vector<Text>& directory, const Visit& visit) {
  const FatImage& image = Image(Op::Listing);
  const FatDirectory dir = WalkImage(image, directory, Last::Directory, Op::Listing).Directory();
  for (const FatEntry& entry : image.List(dir)) {
    if (visit(DirEntryOf(entry))) return;
  }
}

std::optional<Text> ImageDrive::VolumeLabel() {
  return Image(Op::Listing).VolumeLabel();
}

// An image counts the free clusters of its own FAT.
FreeSpace ImageDrive::GetFreeSpace(const VolumeProbe&) {
  return Image(Op::Transfer).GetFreeSpace();
}

std::unique_ptr<ByteSource> ImageDrive::Open(const std::vector<Text>& names, OpenMode mode) {
  const FatImage& image = Image(Op::Open);
  const ImagePlace place = WalkImage(image, names, Last::Name, Op::Open);
  if (place.IsRoot() || (place.entry && place.entry->IsDirectory())) Fail(Cause::Denied, Op::Open);
  if (Writes(mode)) Fail(Cause::WriteProtected, Op::Open);
  if (!place.entry) Fail(Cause::NotFound, Op::Open);
  return ImageFileSource(image.OpenFile(*place.entry), DirEntryOf(*place.entry).stamp);
}

// The image is not written: each change refuses what DOS refuses before it
// writes, then the write itself as a write-protected diskette does.

void ImageDrive::MakeDirectory(const std::vector<Text>& names) {
  const ImagePlace place = Walk(names, Last::Name, Op::Directory);
  if (place.IsRoot() || place.entry) Fail(Cause::Denied, Op::Directory);  // it exists
  Fail(Cause::WriteProtected, Op::Directory);
}

void ImageDrive::RemoveDirectory(const std::vector<Text>& names, const KeptDirectory& kept) {
  if (kept(Walk(names, Last::Directory, Op::Directory).names)) Fail(Cause::Denied, Op::Directory);
  Fail(Cause::WriteProtected, Op::Directory);
}

void ImageDrive::DeleteFile(const std::vector<Text>& names) {
  const ImagePlace place = Walk(names, Last::Entry, Op::Directory);
  if (place.IsRoot() || place.entry->IsDirectory()) Fail(Cause::Denied, Op::Directory);
  Fail(Cause::WriteProtected, Op::Directory);
}

std::shared_ptr<ImageDrive> OpenImageDrive(const std::filesystem::path& path) {
  // O_PATH looks at the entry without opening it: a device named here is
  // never started, a named pipe never waited on.
  const HostFd look(::open(path.c_str(), O_PATH | O_CLOEXEC));
  struct stat st {};
  if (!look || ::fstat(look.get(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  // Opening the looked-at file through its descriptor's entry in /proc
  // reaches that very file, whatever has become of its name since.
  const std::string self = "/proc/self/fd/" + std::to_string(look.get());
  const HostFd file(::open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!file) {
    const std::string error = std::error_code(errno, std::generic_category()).message();
    return ImageDrive::Unusable("the image cannot be opened for reading: " + error);
  }
  return std::make_shared<ImageDrive>(file.get());
}

}  // namespace kolm::dos
