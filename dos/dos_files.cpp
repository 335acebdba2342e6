// Numbered files, their handles and their stamps.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/failure.h"
#include "dos/dos.h"
#include "dos/host_tree.h"
#include "dos/open_file.h"
#include "dos/resolver.h"

namespace kolm::dos {

namespace {

constexpr int kFirstNumber = 1;
constexpr int kLastNumber = 255;

int FlagsOf(OpenMode mode) {
  switch (mode) {
    case OpenMode::Input:
    case OpenMode::BinaryRead:
      return O_RDONLY;
    case OpenMode::Output:
      return O_WRONLY | O_CREAT | O_TRUNC;
    case OpenMode::Binary:
      return O_RDWR | O_CREAT;
  }
  return O_RDONLY;
}

bool Writes(OpenMode mode) {
  return (FlagsOf(mode) & O_ACCMODE) != O_RDONLY;
}

// The host time a stamp stands for: its exact time when that is the time of
// its words, else the time of the words.
timespec HostTimeOfStamp(const FileStamp& stamp) {
  if (stamp.exact) {
    const FileStamp words = StampOf(*stamp.exact);
    if (words.time == stamp.time && words.date == stamp.date) return *stamp.exact;
  }
  return HostTimeOf(stamp.time, stamp.date);
}

// Closes the descriptor after giving it its recorded stamp; returns the
// errno of the close, or 0. A stamp the host refuses to set (the file
// belongs to another user, a file system without such times) is passed
// over, as DOS callers pass over a failure of the stamp service.
int CloseHost(int fd, const std::optional<FileStamp>& stamp) {
  if (stamp) {
    const timespec times[2] = {{0, UTIME_OMIT}, HostTimeOfStamp(*stamp)};
    [[maybe_unused]] const int refused = ::futimens(fd, times);
  }
  return ::close(fd) != 0 ? errno : 0;
}

}  // namespace

Dos::OpenFile& Dos::FileOf(int number) const {
  auto it = files_.find(number);
  if (it == files_.end()) throw Failure(kIllegalFunctionCall);
  return *it->second;
}

Dos::OpenFile& Dos::FileByHandle(int handle) const {
  for (const auto& [number, file] : files_) {
    if (file->fd == handle) return *file;
  }
  throw Failure(kIllegalFunctionCall);
}

int Dos::FreeFileNumber() const {
  for (int number = kFirstNumber; number <= kLastNumber; ++number) {
    if (!files_.contains(number)) return number;
  }
  throw Failure(kIllegalFunctionCall);
}

Dos::HostFile Dos::OpenHostFile(const Text& path, OpenMode mode) {
  const HostPlace place = Paths().Place(path, Last::Name, Op::Open);
  // A file that is written is never written through a link: its last name
  // is opened without following one (a link there is refused). Opened
  // without waiting, too: a named pipe in place of a file would otherwise
  // hold the open until some other program writes to it. A pipe is no file
  // to copy and is refused; for everything else waiting is switched on again.
  const int flags = FlagsOf(mode) | O_NONBLOCK | (Writes(mode) ? O_NOFOLLOW : 0);
  HostFd fd = OpenBelow(place, place.relative, flags, 0666);
  if (!fd) FailErrno(errno, Op::Open);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode) ||
      ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK) != 0) {
    Fail(Cause::Denied, Op::Open);
  }
  return {std::move(fd), place.names.empty() ? Text() : place.names.back()};
}

Dos::HostFile Dos::OpenForReading(const Text& path) {
  HostFile file = OpenHostFile(path, OpenMode::BinaryRead);
  struct stat st;
  if (::fstat(file.fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) Fail(Cause::Denied, Op::Open);
  return file;
}

void Dos::Open(int number, const Text& path, OpenMode mode) {
  if (number < kFirstNumber || number > kLastNumber || files_.contains(number)) {
    throw Failure(kIllegalFunctionCall);
  }
  if (openHook_) openHook_(path, mode);
  HostFile host = OpenHostFile(path, mode);
  auto file = std::make_unique<OpenFile>();
  file->fd = host.fd.release();
  files_[number] = std::move(file);
}

int64_t Dos::Length(int number) {
  struct stat st;
  if (::fstat(FileOf(number).fd, &st) != 0) FailErrno(errno, Op::Transfer);
  return st.st_size;
}

Text Dos::Read(int number, std::size_t n) {
  const int fd = FileOf(number).fd;
  Text bytes(n, '\0');
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got = ::read(fd, bytes.data() + done, n - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) FailErrno(errno, Op::Transfer);
    if (got == 0) Fail(Cause::Device, Op::Transfer);  // the file ends before
    done += static_cast<std::size_t>(got);
  }
  return bytes;
}

void Dos::Write(int number, std::string_view bytes) {
  const int fd = FileOf(number).fd;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) FailErrno(errno, Op::Transfer);
    if (put == 0) Fail(Cause::NoSpace, Op::Transfer);
    done += static_cast<std::size_t>(put);
  }
}

void Dos::Close(int number) {
  auto it = files_.find(number);
  if (it == files_.end()) return;
  const std::unique_ptr<OpenFile> file = std::move(it->second);
  files_.erase(it);
  if (const int error = CloseHost(file->fd, file->stamp)) FailErrno(error, Op::Transfer);
}

void Dos::CloseAll() {
  int firstError = 0;
  for (auto& [number, file] : files_) {
    const int error = CloseHost(file->fd, file->stamp);
    if (firstError == 0) firstError = error;
  }
  files_.clear();
  if (firstError != 0) FailErrno(firstError, Op::Transfer);
}

int Dos::Handle(int number) const {
  return FileOf(number).fd;
}

FileStamp Dos::GetFileTime(int handle) {
  const OpenFile& file = FileByHandle(handle);
  if (file.stamp) return *file.stamp;
  struct stat st;
  if (::fstat(handle, &st) != 0) FailErrno(errno, Op::Transfer);
  return StampOf(st.st_mtim);
}

void Dos::SetFileTime(int handle, const FileStamp& stamp) {
  FileByHandle(handle).stamp = stamp;
}

}  // namespace kolm::dos
