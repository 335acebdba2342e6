// A drive whose entry in the drive table names a regular file: a FAT12 or
// FAT16 image (fat_image.h). The file is opened for reading once, when the
// table is made, and read through that one descriptor from then on; it is
// never opened again by its name.
//
// The drive shows exactly what the image holds: its 8.3 names, attributes,
// FAT stamps, volume label and free space, listings in the directory's own
// order (hidden and system entries are opened by name but never listed).
// It is read only: every change, and every open that writes, makes the
// checks DOS makes first and then fails as on a write-protected diskette.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "dos/drive.h"
#include "dos/fat_image.h"

namespace kolm::dos {

struct ImagePlace;

class ImageDrive final : public Drive {
 public:
  // The image open on `fd` (a regular file opened for reading; the caller
  // keeps its descriptor). An image that does not check out is kept as
  // unusable, with the reason.
  explicit ImageDrive(int fd);
  // An image that could not even be opened.
  static std::shared_ptr<ImageDrive> Unusable(std::string reason);

  // The image, or nullptr when it is not usable: the drive is not ready.
  const FatImage* image() const { return image_ ? &*image_ : nullptr; }
  // Why the image is not usable; empty when it is.
  std::string Problem() const override { return problem_; }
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
  std::string problem_;
  uint64_t device_ = 0;  // the host file's, for the identities of its entries
  uint64_t inode_ = 0;
};

// The image drive of a path that names a regular file (links followed), or
// nothing when it names anything else: such an entry is a folder drive
// (not ready unless it is a folder). The path is looked at without opening
// what it names (a device is never opened), and a regular file is then
// opened for reading through that very look, not by its name again.
std::shared_ptr<ImageDrive> OpenImageDrive(const std::filesystem::path& path);

}  // namespace kolm::dos
