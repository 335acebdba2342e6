#include "shell/unpack_target.h"

#include <sys/stat.h>

#include "core/failure.h"
#include "shell/unpack_names.h"

namespace kolm::sfx {
namespace {

Outcome RefusedWith(const Failure& failure) {
  return {Placed::Refused, failure.number()};
}

}  // namespace

std::optional<dos::FileId> IdentityOfOpenFile(dos::Dos& dos, int number, const Text& path) {
  // A host file tells what was opened itself; its path may name another
  // file by now.
  const int host = dos.HostDescriptor(number);
  struct stat st {};
  if (host >= 0) {
    if (::fstat(host, &st) != 0) return std::nullopt;
    return dos::FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), 0};
  }
  return dos.FileIdentity(path);
}

DosDirectoryTarget::~DosDirectoryTarget() {
  AbandonFile();
}

Outcome DosDirectoryTarget::MakeDirectories(const std::vector<Text>& path) {
  return MakeDirectories(path, path.size());
}

Outcome DosDirectoryTarget::MakeDirectories(const std::vector<Text>& path, std::size_t count) {
  for (std::size_t depth = 1; depth <= count; ++depth) {
    const Text directory = RelativePath(path, depth);
    std::optional<dos::DirEntry> entry = dos_.EntryOf(directory);
    if (!entry) {
      try {
        dos_.MakeDirectory(directory);
        continue;
      } catch (const Failure& failure) {
        // Made meanwhile by someone else, or refused: what stands there
        // now decides.
        entry = dos_.EntryOf(directory);
        if (!entry) return RefusedWith(failure);
      }
    }
    if (!entry->directory) return {Placed::FileInTheWay};
  }
  return {};
}

Outcome DosDirectoryTarget::StartFile(const std::vector<Text>& path) {
  AbandonFile();
  if (path.empty()) return {Placed::Refused, kBadFileName};
  if (const Outcome made = MakeDirectories(path, path.size() - 1); !made.ok()) return made;
  const Text file = RelativePath(path);
  const std::optional<dos::DirEntry> entry = dos_.EntryOf(file);
  if (entry && entry->directory) return {Placed::DirectoryInTheWay};
  // Only a file that is there can be the archive; a new name is not looked
  // up a second time.
  if (entry && archive_ && dos_.FileIdentity(file) == archive_) return {Placed::IsTheArchive};
  try {
    const int number = dos_.FreeFileNumber();
    dos_.Open(number, file, dos::OpenMode::Output);
    number_ = number;
    path_ = file;
    written_ = IdentityOfOpenFile(dos_, number, file);
  } catch (const Failure& failure) {
    return RefusedWith(failure);
  }
  return {};
}

Outcome DosDirectoryTarget::Write(std::string_view bytes) {
  if (number_ == 0) return {Placed::Refused, kIllegalFunctionCall};
  try {
    dos_.Write(number_, bytes);
  } catch (const Failure& failure) {
    return RefusedWith(failure);
  }
  return {};
}

int DosDirectoryTarget::CloseFile() noexcept {
  if (number_ == 0) return 0;
  const int number = number_;
  number_ = 0;
  try {
    dos_.Close(number);
  } catch (const Failure& failure) {
    return failure.number();
  } catch (...) {
    return kDeviceIoError;
  }
  return 0;
}

Outcome DosDirectoryTarget::FinishFile(const std::optional<dos::FileStamp>& stamp) {
  if (number_ == 0) return {Placed::Refused, kIllegalFunctionCall};
  if (stamp) {
    try {
      dos_.SetFileTime(dos_.Handle(number_), *stamp);
    } catch (const Failure&) {
      // A stamp that cannot be set is passed over, as for a copy.
    }
  }
  if (const int failure = CloseFile(); failure != 0) {
    RemoveWritten();
    return {Placed::Refused, failure};
  }
  written_.reset();
  return {};
}

void DosDirectoryTarget::AbandonFile() {
  if (number_ == 0) return;
  CloseFile();
  RemoveWritten();
}

void DosDirectoryTarget::RemoveWritten() noexcept {
  // Only the file this wrote: the name may name another file by now (a
  // folder renamed away and made anew meanwhile).
  try {
    if (written_ && dos_.FileIdentity(path_) == written_) dos_.DeleteFile(path_);
  } catch (...) {
    // Nothing more can be done about it; its line names it.
  }
  written_.reset();
}

}  // namespace kolm::sfx
