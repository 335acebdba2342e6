// Writing beneath one directory that is given as an open descriptor.
//
// Every name is resolved from that descriptor one component at a time and
// never through a symbolic link: each step opens a single name with the DOS
// layer's beneath primitive and its FollowNone policy (dos/beneath.h). A
// directory once opened is held by its descriptor, so a link planted or
// swapped in while unpacking cannot redirect what follows.
//
// A file is written under a temporary name in its directory (created with
// O_CREAT | O_EXCL | O_NOFOLLOW, so never through a link) and takes its
// name only when it is whole: a file that breaks off leaves nothing behind,
// and an existing regular file of that name is replaced, not written into.
// A link, a directory or a special file standing where the file belongs is
// left alone.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "dos/host_fd.h"

namespace kolm::sfx {

using dos::HostFd;

// What keeps an entry from its place.
enum class Obstacle {
  None,
  Link,         // a symbolic link stands there or on the way
  Directory,    // a directory where a file belongs
  File,         // a file where a directory belongs
  SpecialFile,  // a device, a pipe or a socket
  Failure,      // the host refused (no space, no permission, ...)
};

// A path below the directory: host names (UTF-8), none of them empty, "."
// or "..".
using Components = std::vector<std::string>;

// A file being written under a temporary name beside its place.
class NewFile {
 public:
  NewFile(NewFile&& other) noexcept = default;
  NewFile& operator=(NewFile&&) = delete;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  // Removes the temporary file unless it took its name.
  ~NewFile();

  // Writes `size` bytes at `offset`; false when the host refuses.
  bool Write(const void* data, std::size_t size, int64_t offset);
  // Gives the file its access and modification times (times[0], times[1],
  // as futimens takes them) and its name, replacing a regular file of that
  // name. Anything else found there now is left alone and reported.
  Obstacle Commit(const struct timespec times[2]);

 private:
  friend class TargetDirectory;
  NewFile(HostFd directory, HostFd file, std::string temporary, std::string name)
      : directory_(std::move(directory)),
        file_(std::move(file)),
        temporary_(std::move(temporary)),
        name_(std::move(name)) {}

  HostFd directory_;
  HostFd file_;
  std::string temporary_;  // empty once the file has its name
  std::string name_;
};

// The directory that entries are written beneath.
class TargetDirectory {
 public:
  explicit TargetDirectory(HostFd root) : root_(std::move(root)) {}
  // Opens `directory` itself (following links up to it: it is where the
  // caller wants to write); not ok() when that fails.
  static TargetDirectory Open(const std::filesystem::path& directory);

  bool ok() const { return root_.ok(); }
  int fd() const { return root_.get(); }

  // Creates the directories of `path` that are missing, one at a time
  // (0777 less the umask, as any new directory).
  Obstacle MakeDirectories(const Components& path) const;

  // Starts the file `path` (its directories created as needed), new with
  // 0666 less the umask whatever it replaces. Nothing when something stands
  // in the way, which `obstacle` then names.
  struct Started {
    std::optional<NewFile> file;
    Obstacle obstacle = Obstacle::None;
  };
  Started StartFile(const Components& path) const;

  // Sets the times of the directory `path` if it is one; links are never
  // followed.
  void StampDirectory(const Components& path, const struct timespec times[2]) const;

 private:
  // The directory of the first `depth` components of `path`, created where
  // `create` says so.
  struct Reached {
    HostFd directory;
    Obstacle obstacle = Obstacle::None;
  };
  Reached Reach(const Components& path, std::size_t depth, bool create) const;

  HostFd root_;
};

}  // namespace kolm::sfx
