// The one way bytes reach an image file: every write the DOS layer makes to
// an image, and every flush of those writes to the storage below, goes
// through WriteImage and SyncImage. A test can stand in between (an
// observer sees each call before the host does), to record the order of the
// writes, to stop the program at a chosen one or to make one fail. Each
// write is also the stop point image-write (core/stop_point.h), by which a
// test stops the real program right before its Nth write to an image.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace kolm::dos {

// One call on an image file: a write of bytes at an offset of the file, or
// a flush of what was written before to the storage (sync, no bytes).
struct ImageWrite {
  int fd = -1;
  uint64_t offset = 0;
  std::string_view bytes;
  bool sync = false;
};

// Called with each write and flush before it reaches the host. Throwing
// kolm::Failure from it makes that call fail as a failing host call would.
using ImageWriteObserver = std::function<void(const ImageWrite&)>;

// Sets the observer of every image of the process (nothing: none); returns
// the one before. A seam for tests.
ImageWriteObserver SetImageWriteObserver(ImageWriteObserver observer);

// Writes all the bytes at the offset of the image file open on `fd`; a
// refusal of the host (a full disk below the image included) fails with 57.
void WriteImage(int fd, uint64_t offset, std::string_view bytes);

// Makes every write before it reach the storage before any write after it
// (fdatasync); a refusal fails with 57.
void SyncImage(int fd);

}  // namespace kolm::dos
