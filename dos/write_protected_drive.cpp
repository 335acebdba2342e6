// A drive kept from being written.
#include "dos/write_protected_drive.h"

#include "core/failure.h"

namespace kolm::dos {

// Takes any Failure for a missing entry, so callers run Resolve first, whose failures pass out
// with their own cause.
std::optional<DirEntry> WriteProtectedDrive::Existing(const std::vector<Text>& names) {
  try {
    return wrapped().EntryOf(names);
  } catch (const Failure&) {
    return std::nullopt;  // the path was walked already: the last name is missing
  }
}

std::unique_ptr<ByteSource> WriteProtectedDrive::Open(const std::vector<Text>& names,
                                                      OpenMode mode) {
  if (!Writes(mode)) return wrapped().Open(names, mode);
  // Last::Name accepts a missing last name, so a new file in an existing directory ends in
  // WriteProtected, as an existing file does.
  const std::vector<Text> stored = wrapped().Resolve(names, Last::Name, Op::Open);
  if (stored.empty()) Fail(Cause::Denied, Op::Open);  // the root
  const std::optional<DirEntry> entry = Existing(names);
  if (entry && entry->directory) Fail(Cause::Denied, Op::Open);
  Fail(Cause::WriteProtected, Op::Open);
}

void WriteProtectedDrive::MakeDirectory(const std::vector<Text>& names) {
  const std::vector<Text> stored = wrapped().Resolve(names, Last::Name, Op::Directory);
  // An existing file of that name gives Denied as well, not only a directory.
  if (stored.empty() || Existing(names)) Fail(Cause::Denied, Op::Directory);
  Fail(Cause::WriteProtected, Op::Directory);
}

void WriteProtectedDrive::RemoveDirectory(const std::vector<Text>& names,
                                          const KeptDirectory& kept) {
  // The callback is asked about the names Resolve returns, not the caller's spelling, and before
  // the write refusal so that Denied wins.
  if (kept(wrapped().Resolve(names, Last::Directory, Op::Directory)))
    Fail(Cause::Denied, Op::Directory);
  Fail(Cause::WriteProtected, Op::Directory);
}

void WriteProtectedDrive::DeleteFile(const std::vector<Text>& names) {
  // Last::Entry requires an existing entry, so a missing file fails here and never reaches
  // WriteProtected.
  const std::vector<Text> stored = wrapped().Resolve(names, Last::Entry, Op::Directory);
  const std::optional<DirEntry> entry = wrapped().EntryOf(names);
  if (stored.empty() || (entry && entry->directory)) Fail(Cause::Denied, Op::Directory);
  Fail(Cause::WriteProtected, Op::Directory);
}

}  // namespace kolm::dos
