// A drive whose entry in the drive table names a regular file: a FAT12 or
// FAT16 image (fat_image.h), a diskette image or a partition of a hard-disk
// image. The file is opened once, when the table is made, and read and
// written through that one descriptor from then on; it is never opened
// again by its name.
//
// The drive shows exactly what the image holds: its 8.3 names, attributes,
// FAT stamps, volume label and free space, listings in the directory's own
// order (hidden and system entries are opened by name but never listed).
// Where the image is written (FatImage::Writable: opened for writing, held
// under its locks and found fit for it), every change is carried out by the
// image's writer (fat_writer.h) as DOS carries it out on a disk; where it is
// not, every change, and every open that writes, makes the checks DOS makes
// first and then fails as on a write-protected diskette (70).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "dos/drive.h"
#include "dos/fat_image.h"
#include "dos/fat_writer.h"
#include "dos/host_fd.h"

namespace kolm::dos {

struct ImagePlace;

// The FAT stamp of the present moment in local time, as DOS's clock gives
// it.
FatStamp PresentFatStamp();

class ImageDrive final : public Drive {
 public:
  // The image open on `fd` (a regular file; the caller keeps its
  // descriptor), opened as `opening` asks; new and written entries get the
  // stamps of `clock`. An image that does not check out is kept as
  // unusable, with the reason; UnusablePartition (a partition named that
  // the image does not offer) is thrown, since the setting is wrong rather
  // than the image.
  explicit ImageDrive(int fd, const ImageOpening& opening = {}, FatClock clock = PresentFatStamp);
  // An image that could not even be opened.
  static std::shared_ptr<ImageDrive> Unusable(std::string reason);

  // The image, or nullptr when it is not usable: the drive is not ready.
  const FatImage* image() const { return image_ ? &*image_ : nullptr; }
  // Why the image is not usable; empty when it is.
  std::string Problem() const override { return problem_; }
  std::string WriteProblem() const override { return writeProblem_; }
  // Records why the image is not written although that was asked.
  void SetWriteProblem(std::string problem) { writeProblem_ = std::move(problem); }
  std::optional<std::filesystem::path> HostFolder() const override { return std::nullopt; }
  void CheckReady(Op op) override { Image(op); }

  std::vector<Text> Resolve(const std::vector<Text>& names, Last last, Op op) override;
  std::optional<DirEntry> EntryOf(const std::vector<Text>& names) override;
  std::optional<FileId> IdentityOf(const std::vector<Text>& names) override;
  HostFd OpenWorkingDirectory(const std::vector<Text>& names) override;

  void List(const std::vector<Text>& directory, const Visit& visit) override;
  std::optional<Text> VolumeLabel() override;
  FreeSpace GetFreeSpace(const VolumeProbe& probe) override;

  std::unique_ptr<ByteSource> Open(const std::vector<Text>& names, OpenMode mode) override;

  void MakeDirectory(const std::vector<Text>& names) override;
  void RemoveDirectory(const std::vector<Text>& names, const KeptDirectory& kept) override;
  void DeleteFile(const std::vector<Text>& names) override;

 private:
  ImageDrive() = default;
  // The image of a usable drive; a drive that is not is not ready.
  const FatImage& Image(Op op) const;
  // The names walked from the image's root.
  ImagePlace Walk(const std::vector<Text>& names, Last last, Op op) const;

  std::optional<FatImage> image_;
  // The image's writer (it refuses with 70 where the image is not written),
  // shared with the files open for reading that give their entry a stamp.
  std::shared_ptr<FatWriter> writer_;
  FatClock clock_;
  std::string problem_;
  std::string writeProblem_;
  uint64_t device_ = 0;  // the host file's, for the identities of its entries
  uint64_t inode_ = 0;
};

// How an image entry of the drive table is to be written.
enum class ImageWriting {
  Never,      // read only, and no lock taken
  IfAllowed,  // written where the user may write the file; else write-protected
  Asked,      // written; where it cannot be, the drive says why (WriteProblem)
};

struct ImageSetting {
  ImageWriting writing = ImageWriting::Never;
  int partition = 0;  // 1 to 4, or 0: the volume at the start, else the first FAT partition
};

// A look (O_PATH) at what a drive table entry names, where that is a
// regular file (links followed): an image. Nothing for anything else (a
// folder drive, not ready unless it is a folder). The entry is looked at
// without opening what it names: a device is never opened, a named pipe
// never waited on.
std::optional<HostFd> LookAtImageFile(const std::filesystem::path& path);

// The image drive of a file looked at (LookAtImageFile), opened through
// that look and not by its name again: for reading and writing where
// `setting` asks for writing and the user may write the file, else for
// reading. Throws UnusablePartition as ImageDrive does.
std::shared_ptr<ImageDrive> OpenImageDrive(const HostFd& look, const ImageSetting& setting);

// The image drive of a path that names a regular file, read only, or
// nothing when it names anything else.
std::shared_ptr<ImageDrive> OpenImageDrive(const std::filesystem::path& path,
                                           const ImageSetting& setting = {});

}  // namespace kolm::dos
