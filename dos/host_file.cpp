// A host file as the source of an open file.
#include "dos/host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

#include "core/failure.h"
#include "dos/failures.h"

namespace kolm::dos {
namespace {

// The host time a stamp stands for: its exact time when that is the time of
// its words, else the time of the words.
timespec HostTimeOfStamp(const FileStamp& stamp) {
  if (stamp.exact) {
    const FileStamp words = StampOf(*stamp.exact);
    if (words.time == stamp.time && words.date == stamp.date) return *stamp.exact;
  }
  return HostTimeOf(stamp.time, stamp.date);
}

int TransferFailureOf(int error) {
  return FailureOf(CauseOfErrno(error), Op::Transfer);
}

class HostSource final : public ByteSource {
 public:
  explicit HostSource(HostFd fd) : fd_(std::move(fd)) {}

  std::size_t Read(char* into, std::size_t n) override {
    for (;;) {
      const ssize_t got = ::read(fd_.get(), into, n);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) FailErrno(errno, Op::Transfer);
    }
  }

  void Write(const char* from, std::size_t n) override {
    while (n > 0) {
      const ssize_t put = ::write(fd_.get(), from, n);
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) throw Failure(TransferFailureOf(errno));
      if (put == 0) throw Failure(FailureOf(Cause::NoSpace, Op::Transfer));
      from += put;
      n -= static_cast<std::size_t>(put);
    }
  }

  // As many pieces as the host takes in one writev, on after a short one.
  void WriteGathered(std::span<const iovec> pieces) override {
    std::vector<iovec> left(pieces.begin(), pieces.end());
    std::size_t first = 0;
    while (first < left.size()) {
      const int count = static_cast<int>(std::min<std::size_t>(left.size() - first, IOV_MAX));
      const ssize_t put = ::writev(fd_.get(), left.data() + first, count);
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) throw Failure(TransferFailureOf(errno));
      if (put == 0) throw Failure(FailureOf(Cause::NoSpace, Op::Transfer));
      for (auto done = static_cast<std::size_t>(put); done > 0;) {
        iovec& piece = left[first];
        const std::size_t n = std::min(done, piece.iov_len);
        piece.iov_base = static_cast<char*>(piece.iov_base) + n;
        piece.iov_len -= n;
        done -= n;
        if (piece.iov_len == 0) ++first;
      }
      while (first < left.size() && left[first].iov_len == 0) ++first;
    }
  }

  void Back(std::size_t n) override {
    if (n > 0 && ::lseek(fd_.get(), -static_cast<off_t>(n), SEEK_CUR) < 0) {
      FailErrno(errno, Op::Transfer);
    }
  }

  int64_t Length() override {
    struct stat st;
    if (::fstat(fd_.get(), &st) != 0) FailErrno(errno, Op::Transfer);
    return st.st_size;
  }

  FileStamp Stamp() override {
    struct stat st;
    if (::fstat(fd_.get(), &st) != 0) FailErrno(errno, Op::Transfer);
    return StampOf(st.st_mtim);
  }

  // A stamp the host refuses to set (the file belongs to another user, a
  // file system without such times) is passed over, as DOS callers pass
  // over a failure of the stamp service.
  void ApplyStamp(const FileStamp& stamp) noexcept override {
    const timespec times[2] = {{0, UTIME_OMIT}, HostTimeOfStamp(stamp)};
    [[maybe_unused]] const int refused = ::futimens(fd_.get(), times);
  }

  int Close() noexcept override {
    if (::close(fd_.release()) != 0) return TransferFailureOf(errno);
    return 0;
  }

  int HostDescriptor() const override { return fd_.get(); }

 private:
  HostFd fd_;
};

}  // namespace

std::unique_ptr<ByteSource> HostFileSource(HostFd fd) {
  return std::make_unique<HostSource>(std::move(fd));
}

}  // namespace kolm::dos
