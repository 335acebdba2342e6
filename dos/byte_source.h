// What an open file reads its bytes from and writes them to. Each kind of
// drive has its own (a host file by its descriptor, host_file.h; a file of
// an image by its cluster chain, image_file.h); the buffered file handle
// (open_file.h) works on every one the same way.
#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "dos/values.h"

namespace kolm::dos {

class ByteSource {
 public:
  virtual ~ByteSource() = default;

  // Reads up to n bytes at the current position and moves behind them;
  // returns how many, 0 at the end. A failing read throws Failure (57).
  virtual std::size_t Read(char* into, std::size_t n) = 0;
  // Writes all n bytes at the current position; throws Failure with the
  // number of the refusal (a full disk 57).
  virtual void Write(const char* from, std::size_t n) = 0;
  // Writes the pieces one behind the other as Write does, the first bytes
  // first, so that a failure leaves a true beginning of them written. A
  // source whose host can take them in one call (writev) does so.
  virtual void WriteGathered(std::span<const iovec> pieces) {
    for (const iovec& piece : pieces)
      Write(static_cast<const char*>(piece.iov_base), piece.iov_len);
  }
  // The length the file will have once the writes that follow are made, as
  // a hint: a source whose host writes faster into room reserved ahead
  // reserves it, beyond the file's end, so that the file's length and bytes
  // stay what the writes make them; what the writes leave unused is given
  // back before the stamp is applied and at the close. Nothing fails.
  virtual void ExpectLength(int64_t /*length*/) noexcept {}
  // Moves the position back by n bytes: what was read ahead and not used.
  virtual void Back(std::size_t n) = 0;
  virtual int64_t Length() = 0;
  // The last-write stamp.
  virtual FileStamp Stamp() = 0;
  // Gives the file a last-write stamp; a refusal is passed over.
  virtual void ApplyStamp(const FileStamp& stamp) noexcept = 0;
  // Lets the file go; returns the failure number of that, or 0.
  virtual int Close() noexcept = 0;
  // The host descriptor behind the file, or -1 for a file of an image.
  virtual int HostDescriptor() const = 0;
};

}  // namespace kolm::dos
