// Drives, current directories and directory entries.
#include "dos/dos.h"

#include "core/failure.h"
#include "dos/drive.h"
#include "dos/open_file.h"
#include "dos/paths.h"

namespace kolm::dos {
namespace {

// The form currentDirectory_ keeps: the path is written for drive 0 and its two leading characters
// are cut off, so "A:\KOLM" becomes "\KOLM".
Text DirectoryText(const std::vector<Text>& names) {
  return DosPathText(0, names).substr(2);
}

}  // namespace

Dos::Dos(DriveTable table) : table_(std::move(table)) {
  table_.AddFolderDrives();
  currentDirectory_.fill("\\");
  const int start = DriveIndexOf(table_.startDrive);
  // A start drive that is no letter falls back to index 0; whether a drive stands there is not
  // checked here.
  currentDrive_ = start < 0 ? 0 : start;
  if (!table_.startDirectory.empty()) currentDirectory_[currentDrive_] = table_.startDirectory;
}

Dos::~Dos() {
  // An exception leaving a destructor would end the program, so a failing last write must be
  // caught here.
  try {
    CloseAll();
  } catch (const Failure&) {
    // Nobody is left to tell; the descriptors are closed all the same.
  }
}

// Gives nullptr both for an index outside the table and for a letter without a drive.
Drive* Dos::DriveAt(int index) const {
  return index >= 0 && index < static_cast<int>(table_.drives.size()) ? table_.drives[index].get()
                                                                      : nullptr;
}

// Checks that the drive exists, which is what allows DriveOf to dereference without a test of its
// own.
DosLocation Dos::Locate(const Text& path, Op op) const {
  DosLocation location = LocateDosPath(path, currentDrive_, currentDirectory_, op);
  if (DriveAt(location.drive) == nullptr) Fail(Cause::MissingDrive, op);
  return location;
}

// Takes only a location that came from Locate.
Drive& Dos::DriveOf(const DosLocation& location) const {
  return *DriveAt(location.drive);
}

void Dos::SelectDrive(const Text& drive) {
  if (drive.empty()) return;
  const int index = DriveIndexOf(drive.front());
  if (index < 0) throw Failure(kIllegalFunctionCall);
  if (!table_.drives[index]) throw Failure(kDeviceUnavailable);
  // Reached only after both checks, so a refused letter leaves the current drive as it was.
  currentDrive_ = index;
}

int Dos::CurrentDriveIndex() const {
  return currentDrive_;
}

Text Dos::CurrentDirectory() const {
  return CurrentDirectoryOf('A' + currentDrive_);
}

Text Dos::CurrentDirectoryOf(char drive) const {
  // This check comes first because it also proves the index valid for the array below.
  if (!DriveExists(drive)) throw Failure(kDeviceUnavailable);
  const int index = DriveIndexOf(drive);
  return Text{static_cast<char>('A' + index), ':'} + currentDirectory_[index];
}

bool Dos::DriveExists(char drive) const {
  const int index = DriveIndexOf(drive);
  return index >= 0 && table_.drives[index] != nullptr;
}

// Records the names as the drive's Resolve returns them, not as typed. When Resolve throws,
// nothing is assigned and the old directory stays. With C current, "D:SUB" changes the directory
// of D alone.
void Dos::ChangeDirectory(const Text& path) {
  const DosLocation location = Locate(path, Op::Directory);
  currentDirectory_[location.drive] =
      DirectoryText(DriveOf(location).Resolve(location.names, Last::Directory, Op::Directory));
}

void Dos::MakeDirectory(const Text& path) {
  const DosLocation location = Locate(path, Op::Directory);
  DriveOf(location).MakeDirectory(location.names);
}

void Dos::RemoveDirectory(const Text& path) {
  const DosLocation location = Locate(path, Op::Directory);
  // DOS keeps the root and every drive's current directory.
  DriveOf(location).RemoveDirectory(location.names, [&](const std::vector<Text>& stored) {
    // No names means the root. The other test compares texts, so it relies on the drive passing
    // names spelt as ChangeDirectory recorded them.
    return stored.empty() || DirectoryText(stored) == currentDirectory_[location.drive];
  });
}

void Dos::DeleteFile(const Text& path) {
  const DosLocation location = Locate(path, Op::Directory);
  DriveOf(location).DeleteFile(location.names);
}

std::optional<FileId> Dos::FileIdentity(const Text& path) {
  try {
    const DosLocation location = Locate(path, Op::Directory);
    return DriveOf(location).IdentityOf(location.names);
  } catch (const Failure&) {
    // A malformed path or a missing drive also ends here, so a caller cannot tell these from a
    // file that is not there.
    return std::nullopt;
  }
}

std::optional<DirEntry> Dos::EntryOf(const Text& path) {
  try {
    const DosLocation location = Locate(path, Op::Directory);
    return DriveOf(location).EntryOf(location.names);
  } catch (const Failure&) {
    return std::nullopt;
  }
}

// The current directory goes through Locate as a full path with its letter, so the drive receives
// names counted from its root.
HostFd Dos::OpenCurrentDirectory() {
  const DosLocation location = Locate(CurrentDirectory(), Op::Directory);
  return DriveOf(location).OpenWorkingDirectory(location.names);
}

void Dos::Bell() {
  if (bell_) bell_();
}

// The drive has to exist, but the names below it need not.
Text Dos::AbsolutePath(const Text& path) const {
  const DosLocation location = Locate(path, Op::Directory);
  return DosPathText(location.drive, location.names);
}

}  // namespace kolm::dos
