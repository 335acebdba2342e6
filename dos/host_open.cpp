// The look, the open, the check and the replacement of a linked target.
//
// What is left open: a device or FIFO swapped in between the look and the
// open is opened (without blocking, never as a controlling terminal) before
// the check refuses it; nothing is read from it, written to it or cut.
#include "dos/host_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "dos/failures.h"
#include "dos/host_changes.h"
#include "dos/host_steps.h"
#include "dos/host_tree.h"

namespace kolm::dos {
namespace {

// Every open of a file: it cannot block (a FIFO without a writer would
// hold it) and cannot make a terminal the installer's.
constexpr int kOpenAlways = O_NONBLOCK | O_NOCTTY;

// What the look before an open saw: the entry itself (O_PATH) and its
// status.
struct Look {
  HostFd entry;
  struct stat st {};
};

// Looks at the entry the place names without opening it; nothing when
// there is none.
std::optional<Look> LookAt(const HostPlace& place, int flags) {
  Look look{OpenBelow(place, place.relative, O_PATH | flags)};
  if (!look.entry) {
    if (errno == ENOENT) return std::nullopt;
    FailErrno(errno, Op::Open);
  }
  if (::fstat(look.entry.get(), &look.st) != 0) FailErrno(errno, Op::Open);
  // Only a regular file is read or written: not a directory, a device, a
  // FIFO, a socket, nor (for writing, where links are not followed) a link.
  if (!S_ISREG(look.st.st_mode)) Fail(Cause::Denied, Op::Open);
  ReachHostStep(HostStep::Opening, place.relative);
  return look;
}

// Checks a descriptor opened for the place: a regular file, the one the
// look saw (when there was one), and with one link where `written`.
HostFd Checked(HostFd fd, const Look* look, bool written) {
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) FailErrno(errno, Op::Open);
  const bool same =
      look == nullptr || (st.st_dev == look->st.st_dev && st.st_ino == look->st.st_ino);
  if (!S_ISREG(st.st_mode) || !same || (written && st.st_nlink != 1)) {
    Fail(Cause::Denied, Op::Open);
  }
  return fd;
}

// Opens the place's path and checks the descriptor.
HostFd OpenChecked(const HostPlace& place, int flags, const Look* look, bool written) {
  HostFd fd = OpenBelow(place, place.relative, flags | kOpenAlways);
  if (!fd) FailErrno(errno, Op::Open);
  return Checked(std::move(fd), look, written);
}

// A new file under the place's name, which must not exist; made on the
// held parent and checked against the root (host_changes.h).
HostFd Create(const HostPlace& place, int access) {
  return Checked(CreateFileAt(place, access | kOpenAlways), nullptr, true);
}

void CopyAll(int from, int to) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(from, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) FailErrno(errno, Op::Open);
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(to, buffer + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) FailErrno(put < 0 ? errno : ENOSPC, Op::Open);
      done += put;
    }
  }
  if (::lseek(to, 0, SEEK_SET) != 0) FailErrno(errno, Op::Open);
}

// A file with further names is never opened for writing: its name is
// removed and a new file made in its place, so that the other names keep
// their bytes. That is done only where the file could be written under
// this name; a read-only one fails as its open would.
HostFd Replace(const HostPlace& place, const Look& look, OpenMode mode, int access) {
  if (::faccessat(look.entry.get(), "", W_OK, AT_EMPTY_PATH | AT_EACCESS) != 0) {
    FailErrno(errno, Op::Open);
  }
  HostFd old;
  if (mode == OpenMode::Binary) old = OpenChecked(place, O_RDONLY | O_NOFOLLOW, &look, false);
  RemoveEntryAt(place, 0, Op::Open);
  HostFd fd = Create(place, access);
  if (old) CopyAll(old.get(), fd.get());
  return fd;
}

HostFd OpenForWriting(const HostPlace& place, OpenMode mode) {
  const int access = mode == OpenMode::Output ? O_WRONLY : O_RDWR;
  const std::optional<Look> look = LookAt(place, O_NOFOLLOW);
  if (!look) return Create(place, access);
  if (look->st.st_nlink != 1) return Replace(place, *look, mode, access);
  HostFd fd = OpenChecked(place, access | O_NOFOLLOW, &*look, true);
  if (mode == OpenMode::Output && ::ftruncate(fd.get(), 0) != 0) FailErrno(errno, Op::Open);
  return fd;
}

}  // namespace

HostFd OpenHostFile(const HostPlace& place, OpenMode mode) {
  if (Writes(mode)) return OpenForWriting(place, mode);
  const std::optional<Look> look = LookAt(place, 0);
  if (!look) Fail(Cause::NotFound, Op::Open);
  return OpenChecked(place, O_RDONLY, &*look, false);
}

}  // namespace kolm::dos
