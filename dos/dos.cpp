// Drives, current directories and directory entries.
#include "dos/dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/failure.h"
#include "dos/open_file.h"
#include "dos/resolver.h"

namespace kolm::dos {
namespace {

Text DirectoryText(const std::vector<Text>& names) {
  return DosPathText(0, names).substr(2);
}

}  // namespace

Dos::Dos(DriveTable table) : table_(std::move(table)) {
  currentDirectory_.fill("\\");
  const int start = DriveIndexOf(table_.startDrive);
  currentDrive_ = start < 0 ? 0 : start;
  if (!table_.startDirectory.empty()) currentDirectory_[currentDrive_] = table_.startDirectory;
}

Dos::~Dos() {
  try {
    CloseAll();
  } catch (const Failure&) {
    // Nobody is left to tell; the descriptors are closed all the same.
  }
}

Resolver Dos::Paths() const {
  return Resolver(table_, currentDrive_, currentDirectory_);
}

void Dos::SelectDrive(const Text& drive) {
  if (drive.empty()) return;
  const int index = DriveIndexOf(drive.front());
  if (index < 0) throw Failure(kIllegalFunctionCall);
  if (!table_.roots[index]) throw Failure(kDeviceUnavailable);
  currentDrive_ = index;
}

int Dos::CurrentDriveIndex() const {
  return currentDrive_;
}

Text Dos::CurrentDirectory() const {
  return CurrentDirectoryOf('A' + currentDrive_);
}

Text Dos::CurrentDirectoryOf(char drive) const {
  if (!DriveExists(drive)) throw Failure(kDeviceUnavailable);
  const int index = DriveIndexOf(drive);
  return Text{static_cast<char>('A' + index), ':'} + currentDirectory_[index];
}

bool Dos::DriveExists(char drive) const {
  const int index = DriveIndexOf(drive);
  return index >= 0 && table_.roots[index].has_value();
}

void Dos::ChangeDirectory(const Text& path) {
  const Resolver paths = Paths();
  const DosLocation location = paths.Locate(path, Op::Directory);
  const HostPlace place = paths.Place(location, Last::Directory, Op::Directory);
  currentDirectory_[location.drive] = DirectoryText(place.names);
}

void Dos::MakeDirectory(const Text& path) {
  const HostPlace place = Paths().Place(path, Last::Name, Op::Directory);
  if (place.names.empty()) Fail(Cause::Denied, Op::Directory);  // the root exists
  if (::mkdirat(place.parent.get(), place.hostName.c_str(), 0777) != 0) {
    FailErrno(errno, Op::Directory);
  }
}

void Dos::RemoveDirectory(const Text& path) {
  const Resolver paths = Paths();
  const DosLocation location = paths.Locate(path, Op::Directory);
  const HostPlace place = paths.Place(location, Last::Directory, Op::Directory);
  // DOS keeps the root and every drive's current directory.
  if (place.names.empty() || DirectoryText(place.names) == currentDirectory_[location.drive]) {
    Fail(Cause::Denied, Op::Directory);
  }
  if (::unlinkat(place.parent.get(), place.hostName.c_str(), AT_REMOVEDIR) != 0) {
    FailErrno(errno, Op::Directory);
  }
}

void Dos::DeleteFile(const Text& path) {
  const HostPlace place = Paths().Place(path, Last::Entry, Op::Directory);
  struct stat st;
  if (place.names.empty() || ::fstat(place.entry.get(), &st) != 0 || S_ISDIR(st.st_mode)) {
    Fail(Cause::Denied, Op::Directory);
  }
  if (::unlinkat(place.parent.get(), place.hostName.c_str(), 0) != 0) {
    FailErrno(errno, Op::Directory);
  }
}

std::optional<std::pair<uint64_t, uint64_t>> Dos::FileIdentity(const Text& path) {
  try {
    const HostPlace place = Paths().Place(path, Last::Entry, Op::Directory);
    struct stat st;
    if (::fstat(place.entry.get(), &st) != 0) return std::nullopt;
    return std::pair<uint64_t, uint64_t>(st.st_dev, st.st_ino);
  } catch (const Failure&) {
    return std::nullopt;
  }
}

std::optional<DirEntry> Dos::EntryOf(const Text& path) {
  try {
    const HostPlace place = Paths().Place(path, Last::Entry, Op::Directory);
    struct stat st;
    if (::fstat(place.entry.get(), &st) != 0) return std::nullopt;
    const Text name = place.names.empty() ? Text() : place.names.back();
    return DirEntry{name, S_ISDIR(st.st_mode), st.st_size, StampOf(st.st_mtim)};
  } catch (const Failure&) {
    return std::nullopt;
  }
}

HostFd Dos::OpenCurrentDirectory() {
  return Paths().Place(CurrentDirectory(), Last::Directory, Op::Directory).entry;
}

void Dos::Bell() {
  if (bell_) bell_();
}

Text Dos::AbsolutePath(const Text& path) const {
  const DosLocation location = Paths().Locate(path, Op::Directory);
  return DosPathText(location.drive, location.names);
}

}  // namespace kolm::dos
