// A host file as the source of an open file.
#include "dos/host_file.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <iterator>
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

// File systems that write a long file markedly faster into blocks reserved
// for it first, as measured with a copy of 512 MiB from the page cache: on
// ext4 (one magic for ext2, ext3 and ext4) writing into the reserved range
// skips the delayed allocation of every page, 1.2 to 1.5 times as fast.
// tmpfs is slower with it (it fills the range with pages at once and the
// writes then copy into them), and on copy-on-write file systems a reserve
// is no promise; every other file system writes as it always does.
constexpr decltype(statfs::f_type) kReservingFileSystems[] = {EXT4_SUPER_MAGIC};

bool ReservingSpeedsUpWrites(int fd) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return false;
  return std::find(std::begin(kReservingFileSystems), std::end(kReservingFileSystems), fs.f_type) !=
         std::end(kReservingFileSystems);
}

class HostSource final : public ByteSource {
 public:
  explicit HostSource(HostFd fd) : fd_(std::move(fd)) {}
  ~HostSource() override {
    if (fd_) GiveBackReserve();
  }
  HostSource(const HostSource&) = delete;
  HostSource& operator=(const HostSource&) = delete;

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

  // The blocks are reserved beyond the end (the length stays as it is).
  // A reserve that fails (a disk too full for it) may still have taken part
  // of the range, which the writes then fill first; it goes back as well.
  void ExpectLength(int64_t length) noexcept override {
    if (length <= reserved_ || !ReservingSpeedsUpWrites(fd_.get())) return;
    [[maybe_unused]] const int failed = ::fallocate(fd_.get(), FALLOC_FL_KEEP_SIZE, 0, length);
    reserved_ = length;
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
    GiveBackReserve();  // cutting the file sets its last-write time
    const timespec times[2] = {{0, UTIME_OMIT}, HostTimeOfStamp(stamp)};
    [[maybe_unused]] const int refused = ::futimens(fd_.get(), times);
  }

  int Close() noexcept override {
    GiveBackReserve();
    if (::close(fd_.release()) != 0) return TransferFailureOf(errno);
    return 0;
  }

  int HostDescriptor() const override { return fd_.get(); }

 private:
  // What is reserved beyond a file left shorter than it was expected to
  // become is let go by cutting the file at its own length, which keeps
  // every byte; a file that reached the length has nothing left over.
  void GiveBackReserve() noexcept {
    if (reserved_ == 0) return;
    struct stat st {};
    if (::fstat(fd_.get(), &st) == 0 && st.st_size < reserved_) {
      [[maybe_unused]] const int refused = ::ftruncate(fd_.get(), st.st_size);
    }
    reserved_ = 0;
  }

  HostFd fd_;
  int64_t reserved_ = 0;  // the length blocks are reserved for, 0 for none
};

}  // namespace

std::unique_ptr<ByteSource> HostFileSource(HostFd fd) {
  return std::make_unique<HostSource>(std::move(fd));
}

}  // namespace kolm::dos
