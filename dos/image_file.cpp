// A file of an image as the source of an open file.
#include "dos/image_file.h"

#include <span>

#include "dos/failures.h"

namespace kolm::dos {
namespace {

class ImageSource final : public ByteSource {
 public:
  ImageSource(FatFile file, FileStamp stamp) : file_(std::move(file)), stamp_(stamp) {}

  std::size_t Read(char* into, std::size_t n) override {
    const std::size_t got = file_.Read(position_, std::span<char>(into, n));
    position_ += got;
    return got;
  }

  // Never reached: a file of an image is opened for reading only.
  void Write(const char*, std::size_t) override { Fail(Cause::WriteProtected, Op::Transfer); }

  void Back(std::size_t n) override { position_ -= n; }
  int64_t Length() override { return file_.size(); }
  FileStamp Stamp() override { return stamp_; }
  // An image takes no stamp; like a stamp the host refuses, it is passed over.
  void ApplyStamp(const FileStamp&) noexcept override {}
  int Close() noexcept override { return 0; }
  int HostDescriptor() const override { return -1; }

 private:
  FatFile file_;
  FileStamp stamp_;
  uint64_t position_ = 0;
};

}  // namespace

std::unique_ptr<ByteSource> ImageFileSource(FatFile file, FileStamp stamp) {
  return std::make_unique<ImageSource>(std::move(file), stamp);
}

}  // namespace kolm::dos
