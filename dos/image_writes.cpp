/*
 * Sends writes and flushes to the host after showing each to one observer shared by the whole
 * process; an exception from the observer leaves the image file untouched by that call.
 */
#include "dos/image_writes.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "core/failure.h"
#include "core/stop_point.h"

namespace kolm::dos {
namespace {

ImageWriteObserver& Observer() {
  static ImageWriteObserver observer;
  return observer;
}

}  // namespace

ImageWriteObserver SetImageWriteObserver(ImageWriteObserver observer) {
  return std::exchange(Observer(), std::move(observer));
}

void WriteImage(int fd, uint64_t offset, std::string_view bytes) {
  ReachStopPoint(StopEvent::ImageWrite);
  if (Observer()) Observer()({fd, offset, bytes, false});
  std::size_t done = 0;
  while (done < bytes.size()) {
    // The host may take only part: after 200 of 512 bytes, the next turn puts the other 312 at
    // offset + 200.
    const ssize_t put =
        ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (put < 0 && errno == EINTR) continue;
    // A result of 0 fails too, or the loop could spin without end.
    if (put <= 0) throw Failure(kDeviceIoError);
    done += static_cast<std::size_t>(put);
  }
}

void SyncImage(int fd) {
  if (Observer()) Observer()({fd, 0, {}, true});
  while (::fdatasync(fd) != 0) {
    if (errno != EINTR) throw Failure(kDeviceIoError);
  }
}

}  // namespace kolm::dos
