/*
 * Takes two locks on one open image without waiting, first the record lock over the whole file and
 * then the flock, and turns a refusal of either into UnusableImage. Nothing is released here: if
 * the second is refused, the first lasts until the open file description is closed.
 */
#include "dos/image_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "dos/fat_geometry.h"

namespace kolm::dos {
namespace {

[[noreturn]] void Refuse(const char* lock, int error) {
  if (error == EAGAIN || error == EACCES || error == EWOULDBLOCK)
    throw UnusableImage(std::string("the image is in use: another program holds ") + lock +
                        " on it");
  throw UnusableImage(std::string("the image cannot be locked for writing (") + lock +
                      "): " + std::error_code(error, std::generic_category()).message());
}

}  // namespace

void HoldImageExclusively(int fd) {
  // The braces also zero l_pid, which F_OFD_SETLK requires to be 0.
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  whole.l_start = 0;
  whole.l_len = 0;  // to the end, however far the file grows
  while (::fcntl(fd, F_OFD_SETLK, &whole) != 0) {
    if (errno != EINTR) Refuse("a lock", errno);
  }
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) Refuse("a whole-file lock (flock)", errno);
  }
}

}  // namespace kolm::dos
