// Drives made of another drive. ForwardingDrive hands every operation to
// the drive it wraps, for a drive that changes some of them.
// WriteProtectedDrive is a drive that the drive table keeps from being
// written (an entry with ",ro"): it reads as the drive it wraps, and
// refuses every change and every open that writes as a write-protected
// diskette does (70), after the checks DOS makes before it writes, so that
// it gives the same numbers as every other drive for a missing path, an
// existing name for MD, a directory for DEL, the root and the current
// directory for RD.
#pragma once

#include <memory>

#include "dos/drive.h"

namespace kolm::dos {

// A drive that hands every operation to the drive it wraps: the base of a
// drive that changes some of them.
class ForwardingDrive : public Drive {
 public:
  explicit ForwardingDrive(std::shared_ptr<Drive> drive) : drive_(std::move(drive)) {}

  std::string Problem() const override { return drive_->Problem(); }
  std::string WriteProblem() const override { return drive_->WriteProblem(); }
  std::optional<std::filesystem::path> HostFolder() const override { return drive_->HostFolder(); }
  void CheckReady(Op op) override { drive_->CheckReady(op); }

  std::vector<Text> Resolve(const std::vector<Text>& names, Last last, Op op) override {
    return drive_->Resolve(names, last, op);
  }
  std::optional<DirEntry> EntryOf(const std::vector<Text>& names) override {
    return drive_->EntryOf(names);
  }
  std::optional<FileId> IdentityOf(const std::vector<Text>& names) override {
    return drive_->IdentityOf(names);
  }
  HostFd OpenWorkingDirectory(const std::vector<Text>& names) override {
    return drive_->OpenWorkingDirectory(names);
  }

  void List(const std::vector<Text>& directory, const Visit& visit) override {
    drive_->List(directory, visit);
  }
  std::optional<Text> VolumeLabel() override { return drive_->VolumeLabel(); }
  FreeSpace GetFreeSpace(const VolumeProbe& probe) override { return drive_->GetFreeSpace(probe); }

  std::unique_ptr<ByteSource> Open(const std::vector<Text>& names, OpenMode mode) override {
    return drive_->Open(names, mode);
  }

  void MakeDirectory(const std::vector<Text>& names) override { drive_->MakeDirectory(names); }
  void RemoveDirectory(const std::vector<Text>& names, const KeptDirectory& kept) override {
    drive_->RemoveDirectory(names, kept);
  }
  void DeleteFile(const std::vector<Text>& names) override { drive_->DeleteFile(names); }

 protected:
  Drive& wrapped() const { return *drive_; }

 private:
  std::shared_ptr<Drive> drive_;
};

class WriteProtectedDrive final : public ForwardingDrive {
 public:
  using ForwardingDrive::ForwardingDrive;

  std::unique_ptr<ByteSource> Open(const std::vector<Text>& names, OpenMode mode) override;

  void MakeDirectory(const std::vector<Text>& names) override;
  void RemoveDirectory(const std::vector<Text>& names, const KeptDirectory& kept) override;
  void DeleteFile(const std::vector<Text>& names) override;

 private:
  // The entry the names denote, below a path that was walked already;
  // nothing where the last name is missing.
  std::optional<DirEntry> Existing(const std::vector<Text>& names);
};

}  // namespace kolm::dos
