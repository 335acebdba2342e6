#include "dos/host_listing.h"

#include <dirent.h>
#include <fcntl.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

#include "dos/host_fd.h"
#include "dos/names.h"

namespace kolm::dos {

void ForEachVisibleName(int dir, const VisitName& visit, std::error_code& error) {
  // A descriptor of its own, read with getdents64 itself: a directory
  // stream of the C library would first ask the descriptor's status and
  // flags and set them again, three calls for every listing.
  const HostFd fd(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) {
    error.assign(errno, std::generic_category());
    return;
  }
  alignas(dirent64) char buffer[32768];
  constexpr std::size_t kNameAt = offsetof(dirent64, d_name);
  for (;;) {
    const ssize_t got = ::getdents64(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error.assign(errno, std::generic_category());
      return;
    }
    if (got == 0) return;
    for (ssize_t at = 0; at < got;) {
      unsigned short length = 0;
      std::memcpy(&length, buffer + at + offsetof(dirent64, d_reclen), sizeof length);
      const char* name = buffer + at + kNameAt;
      const std::string hostName(name, ::strnlen(name, length - kNameAt));
      at += length;
      if (const auto visible = VisibleNameOf(hostName)) visit(hostName, *visible);
    }
  }
}

}  // namespace kolm::dos
