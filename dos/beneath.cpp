#include "dos/beneath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#if __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#endif

#include <atomic>
#include <cerrno>
#include <deque>
#include <string>
#include <vector>

#include "dos/host_fd.h"

namespace kolm::dos {
namespace {

// The most links one path may pass through, as the kernel counts them.
constexpr int kMaxLinks = 40;
// openat2 may ask to be called again when a rename raced with a "..".
constexpr int kMaxRetries = 8;

std::atomic<bool> forceWalk{false};

#if defined(SYS_openat2) && defined(RESOLVE_BENEATH)
constexpr bool kHasOpenat2 = true;

int KernelOpen(int dir, const char* path, int flags, mode_t mode) {
  open_how how{};
  how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
  // openat2 refuses a mode where nothing is created. O_TMPFILE holds the
  // bit of O_DIRECTORY, so it counts only as a whole.
  const bool creates = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
  how.mode = creates ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  for (int attempt = 0;; ++attempt) {
    const long fd = ::syscall(SYS_openat2, dir, path, &how, sizeof how);
    if (fd >= 0 || errno != EAGAIN || attempt == kMaxRetries) return static_cast<int>(fd);
  }
}
#else
constexpr bool kHasOpenat2 = false;

int KernelOpen(int, const char*, int, mode_t) {
  errno = ENOSYS;
  return -1;
}
#endif

// Whether openat2 answers at all: a missing system call gives ENOSYS, a
// container's filter usually EPERM. Asked once.
bool ProbeKernel() {
  if (!kHasOpenat2) return false;
  const int fd = KernelOpen(AT_FDCWD, ".", O_PATH | O_DIRECTORY, 0);
  if (fd >= 0) {
    ::close(fd);
    return true;
  }
  return errno != ENOSYS && errno != EPERM;
}

std::deque<std::string> NamesOf(std::string_view path) {
  std::deque<std::string> names;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) names.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

int Refuse(int error) {
  errno = error;
  return -1;
}

// The walk: `open` holds the directories entered below `dir`, innermost
// last, so that ".." goes back without asking the host and can never climb
// above `dir`.
int WalkOpen(int dir, std::string_view relative, int flags, mode_t mode) {
  if (relative.starts_with('/')) return Refuse(EXDEV);
  // "name/" names a directory, and a link there is followed to it.
  if (relative.ends_with('/')) flags = (flags | O_DIRECTORY) & ~O_NOFOLLOW;
  const bool exclusive = (flags & O_CREAT) != 0 && (flags & O_EXCL) != 0;
  std::vector<HostFd> open;
  const auto here = [&] { return open.empty() ? dir : open.back().get(); };
  std::deque<std::string> rest = NamesOf(relative);
  int followed = 0;
  while (!rest.empty()) {
    const std::string name = std::move(rest.front());
    rest.pop_front();
    if (name == ".") continue;
    if (name == "..") {
      if (open.empty()) return Refuse(EXDEV);
      open.pop_back();
      continue;
    }
    const bool last = rest.empty();
    HostFd entry(::openat(here(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!entry) {
      // A missing last name may be created.
      if (last && errno == ENOENT && (flags & O_CREAT) != 0) {
        return ::openat(here(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
      }
      return -1;
    }
    // Whatever stands there, a link included, is not made anew.
    if (last && exclusive) return Refuse(EEXIST);
    struct stat st {};
    if (::fstat(entry.get(), &st) != 0) return -1;
    if (S_ISLNK(st.st_mode)) {
      if (last && (flags & O_NOFOLLOW) != 0) {
        if ((flags & O_DIRECTORY) != 0) return Refuse(ENOTDIR);
        if ((flags & O_PATH) != 0) return entry.release();
        return Refuse(ELOOP);
      }
      if (++followed > kMaxLinks) return Refuse(ELOOP);
      // The link just opened is read, not the name again.
      std::string target(4096, '\0');
      const ssize_t n = ::readlinkat(entry.get(), "", target.data(), target.size());
      if (n < 0) return -1;
      if (static_cast<std::size_t>(n) >= target.size()) return Refuse(ENAMETOOLONG);
      target.resize(static_cast<std::size_t>(n));
      if (target.empty()) return Refuse(ENOENT);
      if (target.front() == '/') return Refuse(EXDEV);
      std::deque<std::string> through = NamesOf(target);
      // "link/" or "link/." must still end in a directory.
      if (last && (target.back() == '/' || through.empty())) flags |= O_DIRECTORY;
      rest.insert(rest.begin(), through.begin(), through.end());
      continue;
    }
    if (last) {
      // It was no link a moment ago; should it have become one since, the
      // open refuses it rather than follow it.
      return ::openat(here(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    }
    if (!S_ISDIR(st.st_mode)) return Refuse(ENOTDIR);
    open.push_back(std::move(entry));
  }
  // The path ended in the directory itself ("", "." or "..").
  return ::openat(here(), ".", (flags & ~O_NOFOLLOW) | O_CLOEXEC, mode);
}

}  // namespace

bool KernelResolutionAvailable() {
  static const bool available = ProbeKernel();
  return available;
}

Resolution ActiveResolution() {
  return !forceWalk.load() && KernelResolutionAvailable() ? Resolution::Kernel : Resolution::Walk;
}

void ForceWalk(bool walk) {
  forceWalk.store(walk);
}

int OpenBeneath(int dir, std::string_view relative, int flags, mode_t mode) {
  if (ActiveResolution() == Resolution::Kernel) {
    const std::string path = relative.empty() ? std::string(".") : std::string(relative);
    return KernelOpen(dir, path.c_str(), flags, mode);
  }
  return WalkOpen(dir, relative, flags, mode);
}

}  // namespace kolm::dos
