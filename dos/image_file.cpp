// A file of an image as the source of an open file.
#include "dos/image_file.h"

#include <optional>
#include <span>
#include <string_view>

#include "core/failure.h"
#include "dos/failures.h"

namespace kolm::dos {
namespace {

FileStamp FileStampOf(const FatStamp& stamp) {
  return {stamp.time, stamp.date, std::nullopt};
}

FatStamp FatStampOf(const FileStamp& stamp) {
  return {stamp.time, stamp.date};
}

// A stamp given to the handle waits in given_ until Close hands it to stamper_, so nothing is
// written to the entry while the file is being read.
class ImageSource final : public ByteSource {
 public:
  ImageSource(FatFile file, FileStamp stamp, EntryStamper stamper)
      : file_(std::move(file)), stamp_(stamp), stamper_(std::move(stamper)) {}

  std::size_t Read(char* into, std::size_t n) override {
    const std::size_t got = file_.Read(position_, std::span<char>(into, n));
    // Moves by what was got, not by what was asked: 100 bytes asked and 30 got add 30.
    position_ += got;
    return got;
  }

  // Never reached: the handle of a file opened for reading does not write.
  void Write(const char*, std::size_t) override { Fail(Cause::Other, Op::Transfer); }

  // n must not exceed position_, which is unsigned: 3 back from 2 would wrap to a huge offset.
  void Back(std::size_t n) override { position_ -= n; }
  int64_t Length() override { return file_.size(); }
  FileStamp Stamp() override { return stamp_; }
  void ApplyStamp(const FileStamp& stamp) noexcept override { given_ = stamp; }

  // Only Failure is caught; as this is noexcept, any other exception from the stamper would end
  // the program.
  int Close() noexcept override {
    if (!given_) return 0;
    try {
      stamper_(FatStampOf(*given_));
    } catch (const Failure&) {
      // A write-protected image, or an entry gone meanwhile: the stamp is
      // passed over as the host's refusal of one is.
    }
    return 0;
  }

  int HostDescriptor() const override { return -1; }

 private:
  FatFile file_;
  FileStamp stamp_;
  EntryStamper stamper_;
  std::optional<FileStamp> given_;
  uint64_t position_ = 0;
};

// Reads and writes share position_: after reading 10 bytes from the start, a write of 5 fills
// offsets 10 to 14 and leaves position_ at 15.
class ImageWriteTarget final : public ByteSource {
 public:
  ImageWriteTarget(std::unique_ptr<FatWriteFile> file, FileStamp stamp, FatClock clock)
      : file_(std::move(file)), stamp_(stamp), clock_(std::move(clock)) {}

  std::size_t Read(char* into, std::size_t n) override {
    const std::size_t got = file_->Read(position_, std::span<char>(into, n));
    position_ += got;
    return got;
  }

  void Write(const char* from, std::size_t n) override {
    if (n == 0) return;
    // Set before the write, so the stamp changes even when the write throws, while position_ then
    // stays put.
    stamp_ = FileStampOf(clock_());
    file_->Write(position_, std::string_view(from, n));
    position_ += n;
  }

  void Back(std::size_t n) override { position_ -= n; }
  int64_t Length() override { return file_->size(); }
  // A stamp given to the handle wins over later writes too, since given_ is never cleared.
  FileStamp Stamp() override { return given_ ? *given_ : stamp_; }

  void ApplyStamp(const FileStamp& stamp) noexcept override {
    given_ = stamp;
    file_->SetStamp(FatStampOf(stamp));
  }

  // An exception may not leave here, so a Failure becomes its number; 0 means the close succeeded.
  int Close() noexcept override {
    try {
      file_->Close();
    } catch (const Failure& failure) {
      return failure.number();
    }
    return 0;
  }

  int HostDescriptor() const override { return -1; }

 private:
  std::unique_ptr<FatWriteFile> file_;
  FileStamp stamp_;
  FatClock clock_;
  std::optional<FileStamp> given_;
  uint64_t position_ = 0;
};

}  // namespace

std::unique_ptr<ByteSource> ImageFileSource(FatFile file, FileStamp stamp, EntryStamper stamper) {
  return std::make_unique<ImageSource>(std::move(file), stamp, std::move(stamper));
}

std::unique_ptr<ByteSource> ImageWriteSource(std::unique_ptr<FatWriteFile> file, FileStamp stamp,
                                             FatClock clock) {
  return std::make_unique<ImageWriteTarget>(std::move(file), stamp, std::move(clock));
}

}  // namespace kolm::dos
