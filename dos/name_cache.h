// What a folder drive keeps of the DOS names in the host directories it has
// read, so that a name not spelled as on the host (every new name, and every
// name typed in another case) is looked up without reading and sorting the
// whole directory again. A directory of 100,000 entries is read once by an
// installation into it, not once for every file.
//
// A directory is known by its device and inode. Its names are kept current
// in one of two ways, and trusted only then:
// - Watched: on a local file system, where every change goes through this
//   kernel, the kernel reports each name that appears or goes
//   (directory_watch.h), and the record takes the reports in before every
//   lookup. The installer's own new files are followed that way too.
// - By change time: elsewhere (a network or user-space file system, an
//   overlay, no inotify), the record holds while the directory's change time
//   is the one it had when it was read, and a directory is only kept when
//   that time lay further back than any file system's time granularity
//   (FAT's two seconds): a change within the same tick of a coarse clock
//   could keep the time and would go unseen. A directory that was just
//   changed, the installer's own new files included, is read again.
// A found name is a hint: the entry is looked up on the host at once, and
// where it is not there the directory is read afresh, so the cache never
// shows what is not there; what the cache does not know it never hides.
//
// The cache is bounded (so many names and directories per drive, the least
// recently used going first); a directory with more names than the bound is
// read for every lookup. One drive may be used from several threads.
#pragma once

#include <sys/stat.h>

#include <ctime>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/text.h"
#include "dos/directory_watch.h"
#include "dos/values.h"

namespace kolm::dos {

class NameCache {
 public:
  struct Options {
    std::size_t maxNames = std::size_t{1} << 18;  // about 40 bytes each
    std::size_t maxDirectories = 64;
    // Whether directories on local file systems are watched; without it
    // every directory follows the change-time rule.
    bool watch = true;
    // The host size from which a directory is watched; a smaller one (a
    // thousand names or so on the common file systems) follows the
    // change-time rule, since reading it again is cheaper than a watch: the
    // first watch makes an inotify instance, and the kernel waits out a
    // grace period of 10 to 15 ms when the process closes it at its end.
    off_t watchFromBytes = 32768;
    // The time the change-time rule measures against (the real time when
    // empty).
    std::function<timespec()> now;
  };

  NameCache() : NameCache(Options{}) {}
  explicit NameCache(Options options);
  ~NameCache();
  NameCache(const NameCache&) = delete;
  NameCache& operator=(const NameCache&) = delete;

  // The host name of the first visible entry (by upper-cased DOS name, then
  // by the name) of the directory `dir` (a descriptor; O_PATH will do)
  // whose upper-cased DOS name is `upper`; nothing when it holds none. Sets
  // `error` when the directory cannot be read.
  std::optional<std::string> Find(int dir, const Text& upper, std::error_code& error);

  // How many times a directory was read so far.
  std::size_t Reads() const;

  // Whether a directory (a descriptor) can be watched here: on a local file
  // system, with inotify at hand.
  static bool Watchable(int dir);

 private:
  struct Directory;

  void TakeReports();
  Directory* Known(const struct stat& st);
  void Drop(std::size_t index);
  void MakeRoom(std::size_t names);

  Options options_;
  mutable std::mutex mutex_;
  DirectoryWatch watch_;
  std::vector<Directory> directories_;
  std::size_t names_ = 0;  // in all directories
  std::size_t reads_ = 0;
  uint64_t uses_ = 0;  // a clock of lookups, for the least recently used
};

}  // namespace kolm::dos
