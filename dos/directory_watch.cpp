#include "dos/directory_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kolm::dos {
namespace {

constexpr uint32_t kWatched =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_ONLYDIR;

}  // namespace

int DirectoryWatch::Add(int dir) {
  if (failed_) return -1;
  if (!fd_) {
    fd_.Reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!fd_) {
      failed_ = true;
      return -1;
    }
  }
  // inotify takes a path; the descriptor's own entry in /proc names the
  // very directory it holds, whatever happened to its name meanwhile.
  const std::string path = "/proc/self/fd/" + std::to_string(dir);
  return ::inotify_add_watch(fd_.get(), path.c_str(), kWatched);
}

void DirectoryWatch::Remove(int watch) {
  if (fd_ && watch >= 0) ::inotify_rm_watch(fd_.get(), watch);
}

void DirectoryWatch::TakeReports(const std::function<void(const Report&)>& take) {
  if (!fd_) return;
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd_.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // Nothing more to read (EAGAIN), or the descriptor failed: then no
      // later change would be reported either.
      if (got < 0 && errno != EAGAIN) take({Report::Kind::Lost, -1, {}});
      return;
    }
    for (ssize_t at = 0; at < got;) {
      inotify_event event;
      std::memcpy(&event, buffer + at, sizeof event);
      const char* name = buffer + at + sizeof event;
      at += static_cast<ssize_t>(sizeof event + event.len);
      if ((event.mask & IN_Q_OVERFLOW) != 0) {
        take({Report::Kind::Lost, -1, {}});
      } else if ((event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_UNMOUNT)) != 0) {
        take({Report::Kind::Ended, event.wd, {}});
      } else if (event.len > 0) {
        const std::string entry(name, ::strnlen(name, event.len));
        const bool added = (event.mask & (IN_CREATE | IN_MOVED_TO)) != 0;
        take({added ? Report::Kind::Added : Report::Kind::Removed, event.wd, entry});
      }
    }
  }
}

}  // namespace kolm::dos
