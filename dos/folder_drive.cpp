// A host folder as a drive.
#include "dos/folder_drive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "dos/host_changes.h"
#include "dos/host_file.h"
#include "dos/host_open.h"
#include "dos/host_tree.h"

namespace kolm::dos {
namespace {

// The visible entries of a walked directory with their status; entries
// that lead out of the drive or nowhere are left out, as DOS cannot see
// them.
template <typename Visit>
void ForEachEntry(const HostPlace& place, Visit&& visit) {
  std::error_code error;
  const std::vector<HostEntry> entries = VisibleEntries(place.entry.get(), error);
  if (error) FailErrno(error.value(), Op::Listing);
  for (const HostEntry& entry : entries) {
    const auto st = StatBelow(place, place.entry.get(), place.relative, entry.hostName);
    if (st && visit(entry, *st)) return;
  }
}

uint64_t Product(uint64_t count, uint64_t size) {
  return size != 0 && count > UINT64_MAX / size ? UINT64_MAX : count * size;
}

}  // namespace

HostFd FolderDrive::OpenRoot(Op op) const {
  // The configured folder itself is the user's choice and is opened by its
  // name; nothing below it is.
  HostFd root(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root) Fail(Cause::NotReady, op);
  return root;
}

HostPlace FolderDrive::Walk(const std::vector<Text>& names, Last last, Op op) const {
  return dos::Walk(OpenRoot(op), names, last, op, names_);
}

void FolderDrive::CheckReady(Op op) {
  OpenRoot(op);
}

std::vector<Text> FolderDrive::Resolve(const std::vector<Text>& names, Last last, Op op) {
  return Walk(names, last, op).names;
}

std::optional<DirEntry> FolderDrive::EntryOf(const std::vector<Text>& names) {
  const HostPlace place = Walk(names, Last::Entry, Op::Directory);
  struct stat st;
  if (::fstat(place.entry.get(), &st) != 0) return std::nullopt;
  const Text name = place.names.empty() ? Text() : place.names.back();
  return DirEntry{name, S_ISDIR(st.st_mode), st.st_size, StampOf(st.st_mtim)};
}

std::optional<FileId> FolderDrive::IdentityOf(const std::vector<Text>& names) {
  const HostPlace place = Walk(names, Last::Entry, Op::Directory);
  struct stat st;
  if (::fstat(place.entry.get(), &st) != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino, 0};
}

HostFd FolderDrive::OpenWorkingDirectory(const std::vector<Text>& names) {
  return Walk(names, Last::Directory, Op::Directory).entry;
}

// The entries of a folder in the order of their upper-cased names; of the
// host's kinds of entry, DOS sees files and directories (links followed).
void FolderDrive::List(const std::vector<Text>& directory, const Visit& visit) {
  const HostPlace place = Walk(directory, Last::Directory, Op::Listing);
  ForEachEntry(place, [&](const HostEntry& entry, const struct stat& st) {
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return false;
    return visit(DirEntry{entry.name, S_ISDIR(st.st_mode), st.st_size, StampOf(st.st_mtim)});
  });
}

std::optional<Text> FolderDrive::VolumeLabel() {
  OpenRoot(Op::Listing);  // a folder that is not there is not ready
  return std::nullopt;
}

FreeSpace FolderDrive::GetFreeSpace(const VolumeProbe& probe) {
  const HostFd root = OpenRoot(Op::Transfer);
  if (probe) return FreeSpaceOf(probe(root_));
  struct statvfs fs;
  if (::fstatvfs(root.get(), &fs) != 0) FailErrno(errno, Op::Transfer);
  return FreeSpaceOf({Product(fs.f_blocks, fs.f_frsize), Product(fs.f_bavail, fs.f_frsize)});
}

std::unique_ptr<ByteSource> FolderDrive::Open(const std::vector<Text>& names, OpenMode mode) {
  const HostPlace place = Walk(names, Last::Name, Op::Open);
  HostFd fd = OpenHostFile(place, mode);
  // Opened without waiting; the file it proved to be waits as files do. Of
  // the flags F_SETFL sets (append, async, direct, no-atime, non-blocking)
  // the open gave it only the last, so all of them are cleared without
  // asking for them first.
  if (::fcntl(fd.get(), F_SETFL, 0) != 0) FailErrno(errno, Op::Open);
  return HostFileSource(std::move(fd));
}

void FolderDrive::MakeDirectory(const std::vector<Text>& names) {
  const HostPlace place = Walk(names, Last::Name, Op::Directory);
  if (place.names.empty()) Fail(Cause::Denied, Op::Directory);  // the root exists
  MakeDirectoryAt(place);
}

void FolderDrive::RemoveDirectory(const std::vector<Text>& names, const KeptDirectory& kept) {
  const HostPlace place = Walk(names, Last::Directory, Op::Directory);
  if (kept(place.names)) Fail(Cause::Denied, Op::Directory);
  RemoveEntryAt(place, AT_REMOVEDIR, Op::Directory);
}

void FolderDrive::DeleteFile(const std::vector<Text>& names) {
  const HostPlace place = Walk(names, Last::Entry, Op::Directory);
  struct stat st;
  if (place.names.empty() || ::fstat(place.entry.get(), &st) != 0 || S_ISDIR(st.st_mode)) {
    Fail(Cause::Denied, Op::Directory);
  }
  RemoveEntryAt(place, 0, Op::Directory);
}

}  // namespace kolm::dos
