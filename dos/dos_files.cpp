// Numbered files, their handles and their stamps.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/failure.h"
#include "dos/dos.h"
#include "dos/host_file.h"
#include "dos/host_tree.h"
#include "dos/image_file.h"
#include "dos/image_tree.h"
#include "dos/open_file.h"
#include "dos/resolver.h"

namespace kolm::dos {

namespace {

constexpr int kFirstNumber = 1;
constexpr int kLastNumber = 255;
// DOS keeps handles 0 to 4 for its standard devices.
constexpr int kFirstHandle = 5;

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

}  // namespace

Dos::OpenFile& Dos::FileOf(int number) const {
  auto it = files_.find(number);
  if (it == files_.end()) throw Failure(kIllegalFunctionCall);
  return *it->second;
}

Dos::OpenFile& Dos::FileByHandle(int handle) const {
  for (const auto& [number, file] : files_) {
    if (file->handle() == handle) return *file;
  }
  throw Failure(kIllegalFunctionCall);
}

int Dos::FreeHandle() const {
  for (int handle = kFirstHandle;; ++handle) {
    const bool taken = std::any_of(files_.begin(), files_.end(), [&](const auto& open) {
      return open.second->handle() == handle;
    });
    if (!taken) return handle;
  }
}

int Dos::FreeFileNumber() const {
  for (int number = kFirstNumber; number <= kLastNumber; ++number) {
    if (!files_.contains(number)) return number;
  }
  throw Failure(kIllegalFunctionCall);
}

std::unique_ptr<ByteSource> Dos::OpenSource(const Text& path, OpenMode mode) {
  const Resolver paths = Paths();
  const DosLocation location = paths.Locate(path, Op::Open);
  if (const FatImage* image = paths.Image(location.drive, Op::Open)) {
    const ImagePlace place = WalkImage(*image, location.names, Last::Name, Op::Open);
    if (place.IsRoot() || (place.entry && place.entry->IsDirectory()))
      Fail(Cause::Denied, Op::Open);
    if (Writes(mode)) Fail(Cause::WriteProtected, Op::Open);
    if (!place.entry) Fail(Cause::NotFound, Op::Open);
    return ImageFileSource(image->OpenFile(*place.entry), DirEntryOf(*place.entry).stamp);
  }

  const HostPlace place = paths.Place(location, Last::Name, Op::Open);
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
  return HostFileSource(std::move(fd));
}

void Dos::Open(int number, const Text& path, OpenMode mode) {
  if (number < kFirstNumber || number > kLastNumber || files_.contains(number)) {
    throw Failure(kIllegalFunctionCall);
  }
  if (openHook_) openHook_(path, mode);
  files_[number] = std::make_unique<OpenFile>(OpenSource(path, mode), Writes(mode),
                                              fileBufferBytes_, FreeHandle());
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

int Dos::Handle(int number) const {
  return FileOf(number).handle();
}

int Dos::HostDescriptor(int number) {
  return FileOf(number).HostDescriptor();
}

FileStamp Dos::GetFileTime(int handle) {
  return FileByHandle(handle).Stamp();
}

void Dos::SetFileTime(int handle, const FileStamp& stamp) {
  FileByHandle(handle).stamp = stamp;
}

}  // namespace kolm::dos
