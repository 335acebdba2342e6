// A FAT image file as a drive.
#include "dos/image_drive.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <system_error>

#include "dos/image_file.h"
#include "dos/image_tree.h"
#include "dos/partition_table.h"

namespace kolm::dos {
namespace {

std::string HostError(int error) {
  return std::error_code(error, std::generic_category()).message();
}

// Whether the host refuses to open a file for writing because the user may
// not write it (its mode, its owner, a read-only file system): the image
// is then write-protected, as a diskette with its tab open is.
bool MayNotWrite(int error) {
  return error == EACCES || error == EPERM || error == EROFS;
}

}  // namespace

FatStamp PresentFatStamp() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const FileStamp stamp = StampOf(now);
  return {stamp.time, stamp.date};
}

ImageDrive::ImageDrive(int fd, const ImageOpening& opening, FatClock clock)
    : clock_(std::move(clock)) {
  struct stat st {};
  if (::fstat(fd, &st) == 0) {
    device_ = st.st_dev;
    inode_ = st.st_ino;
  }
  try {
    image_.emplace(fd, opening);
  } catch (const UnusablePartition&) {
    throw;
  } catch (const UnusableImage& refused) {
    problem_ = refused.reason();
    return;
  }
  writer_ = std::make_shared<FatWriter>(*image_, clock_);
  if (opening.writable && !image_->Writable()) writeProblem_ = image_->WriteRefusal();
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

// A host program works in a host folder; a directory of an image is none,
// so DOS's refusal is access denied, whether the image is written or not.
HostFd ImageDrive::OpenWorkingDirectory(const std::vector<Text>& names) {
  Walk(names, Last::Directory, Op::Directory);
  Fail(Cause::Denied, Op::Directory);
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

// Each open and each change refuses first what DOS refuses before it
// writes (a missing path, the root or a directory as a file, an existing
// name for MD, the kept directories for RD); the writer then carries it
// out, or refuses it as write-protected where the image is not written.

std::unique_ptr<ByteSource> ImageDrive::Open(const std::vector<Text>& names, OpenMode mode) {
  const FatImage& image = Image(Op::Open);
  const ImagePlace place = WalkImage(image, names, Last::Name, Op::Open);
  if (place.IsRoot() || (place.entry && place.entry->IsDirectory())) Fail(Cause::Denied, Op::Open);
  if (!Writes(mode)) {
    if (!place.entry) Fail(Cause::NotFound, Op::Open);
    EntryStamper stamper = [writer = writer_, parent = place.parent, entry = *place.entry](
                               const FatStamp& stamp) { writer->SetStamp(parent, entry, stamp); };
    return ImageFileSource(image.OpenFile(*place.entry), DirEntryOf(*place.entry).stamp,
                           std::move(stamper));
  }
  // A file made or cut to 0 holds the present stamp; one opened as it is
  // keeps its own until it is written.
  const FatStamp now = clock_();
  FileStamp stamp{now.time, now.date, std::nullopt};
  std::unique_ptr<FatWriteFile> file;
  if (!place.entry) {
    file = writer_->CreateFile(place.parent, place.names.back());
  } else {
    const bool truncate = mode == OpenMode::Output;
    file = writer_->OpenFile(place.parent, *place.entry, truncate);
    if (!truncate) stamp = DirEntryOf(*place.entry).stamp;
  }
  return ImageWriteSource(std::move(file), stamp, clock_);
}

void ImageDrive::MakeDirectory(const std::vector<Text>& names) {
  const ImagePlace place = Walk(names, Last::Name, Op::Directory);
  if (place.IsRoot() || place.entry) Fail(Cause::Denied, Op::Directory);  // it exists
  writer_->MakeDirectory(place.parent, place.names.back());
}

void ImageDrive::RemoveDirectory(const std::vector<Text>& names, const KeptDirectory& kept) {
  const ImagePlace place = Walk(names, Last::Directory, Op::Directory);
  if (kept(place.names)) Fail(Cause::Denied, Op::Directory);
  writer_->RemoveDirectory(place.parent, *place.entry);
}

void ImageDrive::DeleteFile(const std::vector<Text>& names) {
  const ImagePlace place = Walk(names, Last::Entry, Op::Directory);
  if (place.IsRoot() || place.entry->IsDirectory()) Fail(Cause::Denied, Op::Directory);
  writer_->DeleteFile(place.parent, *place.entry);
}

std::optional<HostFd> LookAtImageFile(const std::filesystem::path& path) {
  HostFd look(::open(path.c_str(), O_PATH | O_CLOEXEC));
  struct stat st {};
  if (!look || ::fstat(look.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return look;
}

std::shared_ptr<ImageDrive> OpenImageDrive(const HostFd& look, const ImageSetting& setting) {
  // Opening the looked-at file through its descriptor's entry in /proc
  // reaches that very file, whatever has become of its name since; the
  // host checks the user's access to it as for any open.
  const std::string self = "/proc/self/fd/" + std::to_string(look.get());
  std::string writeProblem;
  HostFd file;
  if (setting.writing != ImageWriting::Never) {
    file = HostFd(::open(self.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY));
    const int error = errno;
    if (!file && (setting.writing == ImageWriting::Asked || !MayNotWrite(error)))
      writeProblem = "it cannot be opened for writing: " + HostError(error);
  }
  if (!file) file = HostFd(::open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!file)
    return ImageDrive::Unusable("the image cannot be opened for reading: " + HostError(errno));
  const bool writable = (::fcntl(file.get(), F_GETFL) & O_ACCMODE) == O_RDWR;
  auto drive = std::make_shared<ImageDrive>(
      file.get(), ImageOpening{.partition = setting.partition, .writable = writable});
  if (!writeProblem.empty()) drive->SetWriteProblem(std::move(writeProblem));
  return drive;
}

std::shared_ptr<ImageDrive> OpenImageDrive(const std::filesystem::path& path,
                                           const ImageSetting& setting) {
  const std::optional<HostFd> look = LookAtImageFile(path);
  if (!look) return nullptr;
  return OpenImageDrive(*look, setting);
}

}  // namespace kolm::dos
