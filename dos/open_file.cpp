// The buffered file handle: read ahead, write behind, stamp at close.
#include "dos/open_file.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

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

}  // namespace

Dos::OpenFile::OpenFile(int fd, bool writable, std::size_t bufferBytes)
    : fd_(fd), writable_(writable), capacity_(std::max<std::size_t>(bufferBytes, 1)) {}

Dos::OpenFile::~OpenFile() {
  if (fd_ >= 0) ::close(fd_);
  if (buffer_ != nullptr) ::munmap(buffer_, capacity_);
}

void Dos::OpenFile::CheckUsable() const {
  if (failure_ != 0) throw Failure(failure_);
}

char* Dos::OpenFile::Buffer() {
  if (buffer_ == nullptr) {
    void* pages =
        ::mmap(nullptr, capacity_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) throw std::bad_alloc();
    buffer_ = static_cast<char*>(pages);
  }
  return buffer_;
}

void Dos::OpenFile::Read(std::span<char> into) {
  CheckUsable();
  if (direction_ == Direction::Writing) Flush();
  direction_ = Direction::Reading;
  std::size_t done = 0;
  while (done < into.size()) {
    const std::size_t wanted = into.size() - done;
    if (begin_ == end_) {
      // A request as large as the buffer goes to the host directly: reading
      // it ahead would only copy it once more.
      if (wanted >= capacity_) {
        const std::size_t got = ReadHost(into.data() + done, wanted);
        if (got == 0) Fail(Cause::Device, Op::Transfer);  // the file ends before
        done += got;
        continue;
      }
      begin_ = end_ = 0;
      end_ = ReadHost(Buffer(), capacity_);
      if (end_ == 0) Fail(Cause::Device, Op::Transfer);
    }
    const std::size_t n = std::min(wanted, end_ - begin_);
    std::memcpy(into.data() + done, buffer_ + begin_, n);
    begin_ += n;
    done += n;
  }
}

void Dos::OpenFile::Write(std::string_view bytes) {
  CheckUsable();
  if (!writable_) Fail(Cause::Other, Op::Transfer);
  if (direction_ == Direction::Reading) DropReadAhead();
  direction_ = Direction::Writing;
  while (!bytes.empty()) {
    // Nothing pending and a whole buffer's worth: straight to the host.
    if (end_ == 0 && bytes.size() >= capacity_) {
      WriteHost(bytes.data(), bytes.size());
      return;
    }
    const std::size_t n = std::min(bytes.size(), capacity_ - end_);
    std::memcpy(Buffer() + end_, bytes.data(), n);
    end_ += n;
    bytes.remove_prefix(n);
    if (end_ == capacity_) Flush();
  }
}

int64_t Dos::OpenFile::Length() {
  CheckUsable();
  Flush();
  struct stat st;
  if (::fstat(fd_, &st) != 0) FailErrno(errno, Op::Transfer);
  return st.st_size;
}

void Dos::OpenFile::Sync() {
  CheckUsable();
  Flush();
  DropReadAhead();
}

int Dos::OpenFile::Close() noexcept {
  int failure = failure_;
  if (failure == 0) {
    try {
      Flush();
    } catch (const Failure& f) {
      failure = f.number();
    }
  }
  // A stamp the host refuses to set (the file belongs to another user, a
  // file system without such times) is passed over, as DOS callers pass
  // over a failure of the stamp service.
  if (failure == 0 && stamp) {
    const timespec times[2] = {{0, UTIME_OMIT}, HostTimeOfStamp(*stamp)};
    [[maybe_unused]] const int refused = ::futimens(fd_, times);
  }
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && failure == 0) failure = TransferFailureOf(errno);
  return failure;
}

void Dos::OpenFile::Flush() {
  if (direction_ != Direction::Writing || end_ == 0) return;
  const std::size_t n = end_;
  end_ = 0;
  WriteHost(buffer_, n);
}

void Dos::OpenFile::DropReadAhead() {
  if (direction_ != Direction::Reading) return;
  const auto ahead = static_cast<off_t>(end_ - begin_);
  begin_ = end_ = 0;
  direction_ = Direction::None;
  if (ahead > 0 && ::lseek(fd_, -ahead, SEEK_CUR) < 0) FailErrno(errno, Op::Transfer);
}

std::size_t Dos::OpenFile::ReadHost(char* into, std::size_t n) {
  for (;;) {
    const ssize_t got = ::read(fd_, into, n);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) FailErrno(errno, Op::Transfer);
  }
}

void Dos::OpenFile::WriteHost(const char* from, std::size_t n) {
  while (n > 0) {
    const ssize_t put = ::write(fd_, from, n);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) FailWrite(TransferFailureOf(errno));
    if (put == 0) FailWrite(FailureOf(Cause::NoSpace, Op::Transfer));
    from += put;
    n -= static_cast<std::size_t>(put);
  }
}

void Dos::OpenFile::FailWrite(int number) {
  failure_ = number;
  end_ = 0;
  throw Failure(number);
}

}  // namespace kolm::dos
