// Records every open of a host entry (a file, a device node, a FIFO) while
// it lives, through inotify, which reports each open and each close with
// whether the entry was open for writing. A look with O_PATH is no open and
// is not reported.
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

namespace kolm::test {

class OpenWatch {
 public:
  explicit OpenWatch(const std::filesystem::path& entry)
      : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0) {
      watching_ = ::inotify_add_watch(
                      fd_, entry.c_str(),
                      IN_OPEN | IN_ACCESS | IN_MODIFY | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) >= 0;
    }
  }
  ~OpenWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;

  bool watching() const { return watching_; }

  // What happened to the entry since the watch began (or since the last
  // call): "open", "read", "written", "closed after writing", "closed",
  // joined by blanks; empty when nothing opened it.
  std::string Seen() {
    std::string seen;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got <= 0) break;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        const auto add = [&](uint32_t bit, const char* what) {
          if ((event->mask & bit) != 0) seen += (seen.empty() ? "" : " ") + std::string(what);
        };
        add(IN_OPEN, "open");
        add(IN_ACCESS, "read");
        add(IN_MODIFY, "written");
        add(IN_CLOSE_WRITE, "closed after writing");
        add(IN_CLOSE_NOWRITE, "closed");
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return seen;
  }

 private:
  int fd_ = -1;
  bool watching_ = false;
};

}  // namespace kolm::test
