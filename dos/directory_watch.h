// The changes the kernel reports in host directories (inotify): names that
// appeared and names that went, so that a record of a directory's names can
// follow them without reading the directory again. A change is reported
// before the call that made it returns, whoever made it, so a record that
// has taken every report in is the directory as it is.
#pragma once

#include <functional>
#include <string>

#include "dos/host_fd.h"

namespace kolm::dos {

class DirectoryWatch {
 public:
  DirectoryWatch() = default;
  DirectoryWatch(const DirectoryWatch&) = delete;
  DirectoryWatch& operator=(const DirectoryWatch&) = delete;

  // Starts watching the directory an open descriptor (O_PATH will do)
  // denotes; the watch's number, or -1 where it cannot be watched (no
  // inotify, no /proc, the host's limit of watches reached).
  int Add(int dir);
  void Remove(int watch);

  struct Report {
    enum class Kind {
      Added,    // `name` appeared in the watched directory
      Removed,  // `name` went from it
      Ended,    // the watch is over (the directory is gone or unmounted)
      Lost,     // the kernel dropped reports: no watched directory is known
    };
    Kind kind;
    int watch;         // -1 for Lost
    std::string name;  // Added and Removed: the host name
  };
  // Hands every report that came since the last call to `take`, in order.
  void TakeReports(const std::function<void(const Report&)>& take);

 private:
  HostFd fd_;
  bool failed_ = false;  // inotify cannot be had here
};

}  // namespace kolm::dos
