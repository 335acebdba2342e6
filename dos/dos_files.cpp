// Numbered files, their handles and their stamps.
#include <algorithm>

#include "core/failure.h"
#include "dos/dos.h"
#include "dos/drive.h"
#include "dos/open_file.h"
#include "dos/paths.h"

namespace kolm::dos {

namespace {

// Keeps the open files in a table keyed by file number, each entry owning its OpenFile. Open has
// the path's drive supply the byte source and adds a handle; reads, writes and lengths then find
// the entry by number, the time stamps by handle. A number or handle that is not open fails with
// kIllegalFunctionCall, except in Close, which ignores it.
constexpr int kFirstNumber = 1;
constexpr int kLastNumber = 255;
// DOS keeps handles 0 to 4 for its standard devices.
constexpr int kFirstHandle = 5;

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

// Gives the lowest handle not in use: with 5 and 7 open it returns 6. The loop needs no upper
// bound, as the table holds at most 255 files.
int Dos::FreeHandle() const {
  for (int handle = kFirstHandle;; ++handle) {
    const bool taken = std::any_of(files_.begin(), files_.end(), [&](const auto& open) {
      return open.second->handle() == handle;
    });
    if (!taken) return handle;
  }
}

// Reserves nothing: until Open takes the number, a second call returns the same one.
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
  const DosLocation location = Locate(path, Op::Open);
  // The right side runs before files_[number] creates its entry, so a failed open leaves no null
  // entry for FreeHandle to trip over.
  files_[number] = std::make_unique<OpenFile>(DriveOf(location).Open(location.names, mode),
                                              Writes(mode), fileBufferBytes_, FreeHandle());
}

int64_t Dos::Length(int number) {
  return FileOf(number).Length();
}

void Dos::ExpectLength(int number, int64_t length) {
  FileOf(number).ExpectLength(length);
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

Window Dos::ReadWindow(int number, std::size_t n) {
  return FileOf(number).ReadWindow(n);
}

void Dos::Write(int number, std::string_view bytes) {
  FileOf(number).Write(bytes);
}

void Dos::Write(int number, const Window& window) {
  FileOf(number).Write(window);
}

void Dos::Close(int number) {
  auto it = files_.find(number);
  if (it == files_.end()) return;
  // Taken out of the table before closing, so number and handle are free again even when Close
  // reports a failure.
  const std::unique_ptr<OpenFile> file = std::move(it->second);
  files_.erase(it);
  if (const int failure = file->Close()) throw Failure(failure);
}

void Dos::CloseAll() {
  int firstFailure = 0;
  for (auto& [number, file] : files_) {
    const int failure = file->Close();
    // A failure code does not end the loop; the first nonzero one is thrown after the table is
    // emptied.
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
