#include "shell/unpack/target_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "dos/beneath.h"

namespace kolm::sfx {
namespace {

// Opens the single name `name` in `directory`, never through a link.
int OpenOne(int directory, const std::string& name, int flags, mode_t mode = 0) {
  return dos::OpenBeneath(directory, name, flags, mode, dos::LinkPolicy::FollowNone);
}

// What stands at `name` in `directory`, seen without following a link.
enum class Found { Nothing, Link, Directory, File, SpecialFile, Unknown };
Found WhatStandsAt(int directory, const std::string& name) {
  struct stat st {};
  if (::fstatat(directory, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? Found::Nothing : Found::Unknown;
  }
  if (S_ISLNK(st.st_mode)) return Found::Link;
  if (S_ISDIR(st.st_mode)) return Found::Directory;
  if (S_ISREG(st.st_mode)) return Found::File;
  return Found::SpecialFile;
}

// What is found in the way, as an obstacle.
Obstacle ObstacleOf(Found found) {
  switch (found) {
    case Found::Link:
      return Obstacle::Link;
    case Found::Directory:
      return Obstacle::Directory;
    case Found::File:
      return Obstacle::File;
    case Found::SpecialFile:
      return Obstacle::SpecialFile;
    case Found::Nothing:
    case Found::Unknown:
      break;
  }
  return Obstacle::Failure;
}

HostFd OpenDirectory(int parent, const std::string& name) {
  return HostFd(OpenOne(parent, name, O_PATH | O_DIRECTORY));
}

}  // namespace

TargetDirectory TargetDirectory::Open(const std::filesystem::path& directory) {
  return TargetDirectory(HostFd(::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)));
}

TargetDirectory::Reached TargetDirectory::Reach(const Components& path, std::size_t depth,
                                                bool create) const {
  Reached reached{HostFd(::fcntl(root_.get(), F_DUPFD_CLOEXEC, 0))};
  if (!reached.directory.ok()) reached.obstacle = Obstacle::Failure;
  for (std::size_t i = 0; i < depth && reached.obstacle == Obstacle::None; ++i) {
    const int parent = reached.directory.get();
    HostFd next = OpenDirectory(parent, path[i]);
    if (!next.ok() && errno == ENOENT && create) {
      // EEXIST: made meanwhile by someone else; opening it decides.
      if (::mkdirat(parent, path[i].c_str(), 0777) == 0 || errno == EEXIST) {
        next = OpenDirectory(parent, path[i]);
      }
    }
    if (next.ok()) {
      reached.directory = std::move(next);
      continue;
    }
    // A directory that cannot be opened is the host's refusal, not an obstacle.
    const Found there = WhatStandsAt(parent, path[i]);
    reached.obstacle = there == Found::Directory ? Obstacle::Failure : ObstacleOf(there);
  }
  if (reached.obstacle != Obstacle::None) reached.directory = HostFd();
  return reached;
}

Obstacle TargetDirectory::MakeDirectories(const Components& path) const {
  return Reach(path, path.size(), true).obstacle;
}

TargetDirectory::Started TargetDirectory::StartFile(const Components& path) const {
  Started started;
  if (path.empty()) {
    started.obstacle = Obstacle::Failure;
    return started;
  }
  Reached reached = Reach(path, path.size() - 1, true);
  if (reached.obstacle != Obstacle::None) {
    started.obstacle = reached.obstacle;
    return started;
  }
  const int directory = reached.directory.get();
  const std::string& name = path.back();
  const Found there = WhatStandsAt(directory, name);
  if (there != Found::Nothing && there != Found::File) {
    started.obstacle = ObstacleOf(there);
    return started;
  }
  // A name no DOS program can see (it starts with a full stop), unique
  // among the helper's own by the process number and a count.
  static unsigned count = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char temporary[64];
    std::snprintf(temporary, sizeof temporary, ".unpack-%ld-%u", static_cast<long>(::getpid()),
                  count++);
    HostFd file(OpenOne(directory, temporary, O_WRONLY | O_CREAT | O_EXCL, 0666));
    if (file.ok()) {
      started.file.emplace(NewFile(std::move(reached.directory), std::move(file), temporary, name));
      return started;
    }
    if (errno != EEXIST) break;
  }
  started.obstacle = Obstacle::Failure;
  return started;
}

void TargetDirectory::StampDirectory(const Components& path, const struct timespec times[2]) const {
  if (path.empty()) return;
  const Reached parent = Reach(path, path.size() - 1, false);
  if (parent.obstacle != Obstacle::None) return;
  if (WhatStandsAt(parent.directory.get(), path.back()) != Found::Directory) return;
  ::utimensat(parent.directory.get(), path.back().c_str(), times, AT_SYMLINK_NOFOLLOW);
}

bool NewFile::Write(const void* data, std::size_t size, int64_t offset) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::pwrite(file_.get(), bytes, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

Obstacle NewFile::Commit(const struct timespec times[2]) {
  if (::futimens(file_.get(), times) != 0 || ::close(file_.release()) != 0) {
    return Obstacle::Failure;
  }
  const int directory = directory_.get();
  const char* from = temporary_.c_str();
  const char* to = name_.c_str();
  if (::renameat2(directory, from, directory, to, RENAME_NOREPLACE) == 0) {
    temporary_.clear();
    return Obstacle::None;
  }
  // EINVAL: a file system that cannot promise not to replace; then what
  // stands there decides, as for an existing name.
  if (errno != EEXIST && errno != EINVAL) return Obstacle::Failure;
  const Found there = WhatStandsAt(directory, name_);
  if (there != Found::File && there != Found::Nothing) return ObstacleOf(there);
  // Replaces the name, never what it points to: the file written before
  // keeps its bytes wherever else it is linked.
  if (::renameat(directory, from, directory, to) != 0) return Obstacle::Failure;
  temporary_.clear();
  return Obstacle::None;
}

NewFile::~NewFile() {
  if (!temporary_.empty() && directory_.ok()) ::unlinkat(directory_.get(), temporary_.c_str(), 0);
}

}  // namespace kolm::sfx
