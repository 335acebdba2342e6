// Numbered files, their handles and their stamps.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/failure.h"
#include "dos/dos.h"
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

bool Creates(OpenMode mode) {
  return (FlagsOf(mode) & O_CREAT) != 0;
}

}  // namespace

Dos::OpenFile& Dos::FileOf(int number) const {
  auto it = files_.find(number);
  if (it == files_.end()) throw Failure(kIllegalFunctionCall);
  return *it->second;
}

Dos::OpenFile& Dos::FileByHandle(int handle) const {
  for (const auto& [number, file] : files_) {
    if (file->fd() == handle) return *file;
  }
  throw Failure(kIllegalFunctionCall);
}

int Dos::FreeFileNumber() const {
  for (int number = kFirstNumber; number <= kLastNumber; ++number) {
    if (!files_.contains(number)) return number;
  }
  throw Failure(kIllegalFunctionCall);
}

void Dos::Open(int number, const Text& path, OpenMode mode) {
  if (number < kFirstNumber || number > kLastNumber || files_.contains(number)) {
    throw Failure(kIllegalFunctionCall);
  }
  if (openHook_) openHook_(path, mode);
  const HostPlace place = Paths().Place(path, Creates(mode) ? Last::New : Last::Entry, Op::Open);
  if (IsHostDirectory(place.path)) Fail(Cause::Denied, Op::Open);
  // Opened without waiting: a named pipe in place of a file would otherwise
  // hold the open until some other program writes to it. A pipe is no file
  // to copy and is refused; for everything else waiting is switched on again.
  const int fd = ::open(place.path.c_str(), FlagsOf(mode) | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) FailErrno(errno, Op::Open);
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISFIFO(st.st_mode) ||
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    ::close(fd);
    Fail(Cause::Denied, Op::Open);
  }
  const bool writable = (FlagsOf(mode) & O_ACCMODE) != O_RDONLY;
  files_[number] = std::make_unique<OpenFile>(fd, writable, fileBufferBytes_);
}

int64_t Dos::Length(int number) {
  return FileOf(number).Length();
}

void Dos::Read(int number, std::span<char> into) {
  FileOf(number).Read(into);
}

Text Dos::Read(int number, std::size_t n) {
  OpenFile& file = FileOf(number);
  Text bytes(n, '\0');
  file.Read(bytes);
  return bytes;
}

void Dos::Write(int number, std::string_view bytes) {
  FileOf(number).Write(bytes);
}

void Dos::Close(int number) {
  auto it = files_.find(number);
  if (it == files_.end()) return;
  const std::unique_ptr<OpenFile> file = std::move(it->second);
  files_.erase(it);
  if (const int failure = file->Close()) throw Failure(failure);
}

void Dos::CloseAll() {
  int firstFailure = 0;
  for (auto& [number, file] : files_) {
    const int failure = file->Close();
    if (firstFailure == 0) firstFailure = failure;
  }
  files_.clear();
  if (firstFailure != 0) throw Failure(firstFailure);
}

int Dos::Handle(int number) {
  OpenFile& file = FileOf(number);
  file.Sync();
  return file.fd();
}

FileStamp Dos::GetFileTime(int handle) {
  OpenFile& file = FileByHandle(handle);
  if (file.stamp) return *file.stamp;
  file.Sync();  // the time of the last write, pending bytes included
  struct stat st;
  if (::fstat(handle, &st) != 0) FailErrno(errno, Op::Transfer);
  return StampOf(st.st_mtim);
}

void Dos::SetFileTime(int handle, const FileStamp& stamp) {
  FileByHandle(handle).stamp = stamp;
}

}  // namespace kolm::dos
