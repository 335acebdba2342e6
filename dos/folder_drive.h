// A drive whose root is a host folder. It holds nothing open: every
// operation opens the root afresh (a diskette changed since the last one is
// seen as it is now) and reaches what lies below it only beneath that
// descriptor (host_tree.h, beneath.h), so a link that leads out of the drive
// is an entry that is not there, and a file that is written is never
// written through a link.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "dos/drive.h"
#include "dos/host_fd.h"
#include "dos/name_cache.h"

namespace kolm::dos {

struct HostPlace;

class FolderDrive final : public Drive {
 public:
  // The folder need not exist: a root that is missing, no folder or
  // unreadable is a drive that is not ready. `names` bounds and tunes what
  // the drive keeps of the names in its directories (name_cache.h).
  explicit FolderDrive(std::filesystem::path root, NameCache::Options names = {})
      : root_(std::move(root)), names_(std::move(names)) {}

  std::string Problem() const override { return {}; }
  std::optional<std::filesystem::path> HostFolder() const override { return root_; }
  void CheckReady(Op op) override;

  std::vector<Text> Resolve(const std::vector<Text>& names, Last last, Op op) override;
  std::optional<DirEntry> EntryOf(const std::vector<Text>& names) override;
  std::optional<FileId> IdentityOf(const std::vector<Text>& names) override;
  HostFd OpenWorkingDirectory(const std::vector<Text>& names) override;

  void List(const std::vector<Text>& directory, const Visit& visit) override;
  std::optional<Text> VolumeLabel() override;
  FreeSpace GetFreeSpace(const VolumeProbe& probe) override;

  std::unique_ptr<ByteSource> Open(const std::vector<Text>& names, OpenMode mode) override;

  void MakeDirectory(const std::vector<Text>& names) override;
  void RemoveDirectory(const std::vector<Text>& names, const KeptDirectory& kept) override;
  void DeleteFile(const std::vector<Text>& names) override;

  // How many times a directory of the drive was read to look a name up.
  std::size_t DirectoryReads() const { return names_.Reads(); }

 private:
  // The root, opened for reading for one operation.
  HostFd OpenRoot(Op op) const;
  // The names walked beneath the root opened for this operation.
  HostPlace Walk(const std::vector<Text>& names, Last last, Op op) const;

  std::filesystem::path root_;
  // Shared by every copy of the drive table, as the drive itself is.
  mutable NameCache names_;
};

}  // namespace kolm::dos
