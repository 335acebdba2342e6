// Fresh, empty images to be written, in the kinds people keep: a 1.44 MB
// diskette made by mformat, a 720 KB one made by mkfs.fat, and the FAT16
// partition of a 32 MB hard-disk image (table by sfdisk, file system by
// mkfs.fat); and an 8 MB volume of the largest clusters DOS writes
// (32 KiB), each opened for writing with a fixed clock; and the checks of
// what was written: fsck.fat on the volume's bytes, mtools' view of it.
//
//   if (!test::HaveWriteTools()) GTEST_SKIP() << test::kNoWriteTools;
//   test::WrittenImage image(test::TargetFormats()[0]);
//   auto file = image.writer().CreateFile(dos::FatDirectory::Root(), "A.TXT");
//   ...
//   EXPECT_EQ(image.Fsck().status, 0);
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "dos/fat_image.h"
#include "dos/fat_writer.h"
#include "support/fat_checks.h"
#include "support/mtools_images.h"
#include "support/temp_folder.h"

namespace kolm::test {

inline constexpr const char* kNoWriteTools =
    "mtools, dosfstools or fdisk is not installed; the tests of written images need them "
    "(Debian packages mtools, dosfstools, fdisk)";

inline bool HaveWriteTools() {
  return HaveMtools() && HaveFatTools();
}

// The stamp the clock of the written images gives: 3 March 2004, 10:20:30.
inline constexpr dos::FatStamp kWriteStamp{10 << 11 | 20 << 5 | 15,
                                           (2004 - 1980) << 9 | 3 << 5 | 3};

struct TargetFormat {
  const char* name;
  std::function<void(const std::filesystem::path&)> make;  // makes the image
  uint64_t volumeOffset;                                   // where its volume starts
  dos::FatKind kind;
};

inline void PrintTo(const TargetFormat& format, std::ostream* os) {
  *os << format.name;
}

inline const std::vector<TargetFormat>& TargetFormats() {
  static const std::vector<TargetFormat> formats = {
      {"Diskette144",
       [](const std::filesystem::path& image) {
         Mtools("mformat", image, {"-C", "-f", "1440", "-v", "KOLMDAT", "::"});
       },
       0, dos::FatKind::Fat12},
      {"Diskette720",
       [](const std::filesystem::path& image) {
         RunOrThrow({*SystemProgram("mkfs.fat"), "-C", "-n", "KOLMDAT", image.string(), "720"});
       },
       0, dos::FatKind::Fat12},
      {"Fat16Partition",
       [](const std::filesystem::path& image) { MakeHardDiskImage(image, {.megabytes = 32}); },
       2048 * 512, dos::FatKind::Fat16},
      {"Clusters32K",
       [](const std::filesystem::path& image) {
         RunOrThrow({*SystemProgram("mkfs.fat"), "-C", "-F", "12", "-s", "64", "-n", "KOLMDAT",
                     image.string(), "8192"});
       },
       0, dos::FatKind::Fat12},
  };
  return formats;
}

// An image file and where its volume lies in it, as the field's tools see
// it: fsck.fat on a copy of the volume's bytes, mtools on the volume.
class ImageOnDisk {
 public:
  ImageOnDisk(std::filesystem::path path, uint64_t offset)
      : path_(std::move(path)), offset_(offset) {}

  const std::filesystem::path& path() const { return path_; }
  uint64_t offset() const { return offset_; }

  // The volume's bytes, in a file of their own beside the image (fsck.fat
  // and the checks read a file system, not a partitioned disk), made anew
  // by each call.
  std::filesystem::path VolumeCopy() const {
    const std::filesystem::path copy = path_.string() + ".volume";
    CopyFilePart(path_, offset_, copy);
    return copy;
  }
  FsckReport Fsck() const { return CheckWithFsck(VolumeCopy()); }

  // An mtools program on the volume ("mdir", {"-a", "::"}).
  std::string Mtools(const std::string& tool, const std::vector<std::string>& arguments) const {
    const std::string image =
        offset_ == 0 ? path_.string() : path_.string() + "@@" + std::to_string(offset_);
    return kolm::test::Mtools(tool, image, arguments);
  }

 private:
  std::filesystem::path path_;
  uint64_t offset_;
};

// An image of a format, open for writing for as long as it lives.
class WrittenImage {
 public:
  explicit WrittenImage(const TargetFormat& format)
      : path_(folder_.path() / "target.img"), offset_(format.volumeOffset) {
    format.make(path_);
    Open();
  }
  // An image made otherwise (by hand, or a copy), whose volume starts at
  // `offset`.
  WrittenImage(const std::function<void(const std::filesystem::path&)>& make, uint64_t offset)
      : path_(folder_.path() / "target.img"), offset_(offset) {
    make(path_);
    Open();
  }
  ~WrittenImage() { Close(); }
  WrittenImage(const WrittenImage&) = delete;
  WrittenImage& operator=(const WrittenImage&) = delete;

  const std::filesystem::path& path() const { return path_; }
  const std::filesystem::path& folder() const { return folder_.path(); }
  uint64_t offset() const { return offset_; }
  dos::FatImage& image() { return *image_; }
  dos::FatWriter& writer() { return *writer_; }

  // Lets the image go (its locks with it) and opens it again, as a second
  // run of the installer would.
  void Reopen() {
    Close();
    Open();
  }
  void Close() {
    writer_.reset();
    image_.reset();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  void Open() {
    fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error("cannot open " + path_.string());
    image_.emplace(fd_, dos::ImageOpening{.writable = true});
    writer_.emplace(*image_, [] { return kWriteStamp; });
  }

  std::filesystem::path VolumeCopy() const { return OnDisk().VolumeCopy(); }
  FsckReport Fsck() const { return OnDisk().Fsck(); }
  std::string Mtools(const std::string& tool, const std::vector<std::string>& arguments) const {
    return OnDisk().Mtools(tool, arguments);
  }
  ImageOnDisk OnDisk() const { return {path_, offset_}; }

 private:
  TempFolder folder_;
  std::filesystem::path path_;
  uint64_t offset_;
  int fd_ = -1;
  std::optional<dos::FatImage> image_;
  std::optional<dos::FatWriter> writer_;
};

}  // namespace kolm::test
