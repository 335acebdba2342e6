// One drive of the DOS layer: what DOS does on a drive, whatever holds the
// drive's files. Each kind of drive is one class (folder_drive.h: a host
// folder; image_drive.h: a FAT image file); the drive table holds one per
// letter, made by OpenDrive (drives.h) from the table's entry.
//
// Dos resolves a path to its drive letter and the names from that drive's
// root as text (cut to 8.3, . and .. applied, case as written: paths.h) and
// hands the names to the drive, which finds them as it stores them and
// carries the operation out. Every operation first checks that the drive is
// ready (Cause::NotReady when it is not) and fails through Fail and
// FailErrno (failures.h), so every kind gives the same DOS numbers for the
// same refusals.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/text.h"
#include "dos/byte_source.h"
#include "dos/failures.h"
#include "dos/host_fd.h"
#include "dos/paths.h"
#include "dos/values.h"

namespace kolm::dos {

class Drive {
 public:
  Drive() = default;
  virtual ~Drive() = default;
  Drive(const Drive&) = delete;
  Drive& operator=(const Drive&) = delete;

  // Why the drive can never be used, one line of English; empty when it can
  // (whether it is ready is asked afresh by every operation).
  virtual std::string Problem() const = 0;
  // Why a drive that was to be written is not (one line of English, such
  // as an image whose file cannot be opened for writing); empty when it is
  // written as asked, or was never to be.
  virtual std::string WriteProblem() const { return {}; }
  // The host folder that is the drive's root, in which the installer may
  // have been started; nothing for a drive whose files lie in no host
  // folder.
  virtual std::optional<std::filesystem::path> HostFolder() const = 0;

  // Fails with Cause::NotReady, in the failure numbers of `op`, when the
  // drive cannot be used now.
  virtual void CheckReady(Op op) = 0;

  // --- Paths: `names` lead from the root, as Dos located them ---

  // Walks the names: every one but the last must be a directory, the last
  // what `last` asks (paths.h). Returns the names as the drive stores them
  // (a new name upper-cased). Fails with PathNotFound for a directory on the
  // way that is missing or no directory, NotFound for a missing last entry
  // (PathNotFound when it must be a directory), Denied for a device name as
  // a new name, and as the drive's device fails.
  virtual std::vector<Text> Resolve(const std::vector<Text>& names, Last last, Op op) = 0;

  // The entry the names denote as a listing shows it (the root as a
  // directory without a name); nothing where the drive cannot say. Fails as
  // Resolve to an entry does.
  virtual std::optional<DirEntry> EntryOf(const std::vector<Text>& names) = 0;

  // What tells the entry the names denote from every other file; nothing
  // where the drive cannot say. Fails as Resolve to an entry does.
  virtual std::optional<FileId> IdentityOf(const std::vector<Text>& names) = 0;

  // The directory the names denote, open (O_PATH, close-on-exec) for a
  // started program to work in. A drive whose directories are none on the
  // host (an image) fails with Denied: no host program can work there.
  virtual HostFd OpenWorkingDirectory(const std::vector<Text>& names) = 0;

  // --- Listings ---

  // Calls `visit` with each entry DOS sees in the directory the names
  // denote (files and directories with a DOS name that are not hidden,
  // never . and ..), in the drive's order, until it returns true. Fails as Resolve to a directory
  // does, and where the directory cannot be read.
  using Visit = std::function<bool(const DirEntry& entry)>;
  virtual void List(const std::vector<Text>& directory, const Visit& visit) = 0;

  // The volume label; nothing for a drive that has none. Fails only when
  // the drive is not ready.
  virtual std::optional<Text> VolumeLabel() = 0;

  // The free space as the DOS triple. `probe`, when set, measures a host
  // volume in place of the host's own figures; a drive that counts its own
  // space passes it over.
  virtual FreeSpace GetFreeSpace(const VolumeProbe& probe) = 0;

  // --- Files ---

  // The file the names denote, opened in the mode as the source of an open
  // file (byte_source.h). The root, a directory, a device name and anything
  // but a regular file are Denied, a missing file that is read NotFound; a
  // mode that writes creates a missing file. A drive that cannot be written refuses every mode that
  // writes with WriteProtected, after those checks.
  virtual std::unique_ptr<ByteSource> Open(const std::vector<Text>& names, OpenMode mode) = 0;

  // --- Changes ---
  //
  // Each refuses first what DOS refuses before it writes, with the same
  // numbers on every kind of drive: a missing path, an existing name for MD,
  // a directory for DEL. A drive that cannot be written then refuses the
  // change itself with WriteProtected, as a write-protected diskette does.

  // Makes the directory the names denote; the root and an existing entry
  // are Denied.
  virtual void MakeDirectory(const std::vector<Text>& names) = 0;

  // Whether DOS keeps a directory, given by its names as the drive stores
  // them, from being removed (the root and the current directory of its
  // drive).
  using KeptDirectory = std::function<bool(const std::vector<Text>& stored)>;
  // Removes the directory the names denote; one that `kept` keeps is Denied.
  virtual void RemoveDirectory(const std::vector<Text>& names, const KeptDirectory& kept) = 0;

  // Deletes the file the names denote; the root and a directory are Denied.
  virtual void DeleteFile(const std::vector<Text>& names) = 0;
};

}  // namespace kolm::dos
