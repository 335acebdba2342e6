// One file the installer has open under a file number: its DOS handle,
// where its bytes come from (a host file or a file of an image), the buffer
// through which it reads ahead and writes behind in large calls, and the
// stamp it gets at its close.
//
// The buffer serves one direction at a time. Reading fills it with one
// read of the source and hands out what the caller asks for; writing
// collects the caller's bytes and hands them to the source in one write
// when it is full, when the handle turns to reading, is measured or is
// closed. A write that fails leaves the handle failed: the failure is thrown by that call
// and by every later call on the handle, its close included, and nothing
// more reaches the file, so the file holds a true beginning of what was
// written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "dos/byte_source.h"
#include "dos/dos.h"

namespace kolm::dos {

struct Dos::OpenFile {
 public:
  // Takes over the source, opened for writing or not, under a DOS handle;
  // `bufferBytes` (at least 1) is the size of the calls on the source. The
  // buffer is mapped from the system at the first read or write, so a file
  // that is only opened for its stamp or its length costs none, and unmapped
  // with the handle, so that it never stays behind in the heap.
  OpenFile(std::unique_ptr<ByteSource> source, bool writable, std::size_t bufferBytes, int handle);
  // Lets a source go that Close has not closed, dropping unwritten bytes,
  // and gives the buffer back to the system.
  ~OpenFile();
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  int handle() const { return handle_; }

  // Fills `into` exactly from the current position; 57 when the file ends
  // before.
  void Read(std::span<char> into);
  // 57 at once for a file not opened for writing.
  void Write(std::string_view bytes);
  int64_t Length();
  // The last-write stamp: the one recorded for the close, else the
  // source's, with every byte written so far.
  FileStamp Stamp();
  // Writes what is pending and gives back what was read ahead, so that the
  // host descriptor stands where the handle does, with every byte written;
  // -1 for a file of an image, which has no host descriptor.
  int HostDescriptor();

  // Writes what is pending, then applies the recorded stamp, then closes the
  // source, which is closed whatever fails. A file whose bytes could not
  // all be written does not get the stamp: it is not the file the stamp
  // belongs to. Returns the failure number of the first step that failed,
  // or 0.
  int Close() noexcept;

  std::optional<FileStamp> stamp;  // recorded by SetFileTime, applied at close

 private:
  enum class Direction { None, Reading, Writing };

  void CheckUsable() const;
  char* Buffer();
  void Sync();
  void Flush();
  void DropReadAhead();
  void WriteSource(const char* from, std::size_t n);

  std::unique_ptr<ByteSource> source_;
  int handle_;
  bool writable_;
  std::size_t capacity_;
  char* buffer_ = nullptr;  // mapped at the first read or write
  Direction direction_ = Direction::None;
  std::size_t begin_ = 0;  // reading: the bytes read ahead are [begin_, end_)
  std::size_t end_ = 0;    // writing: the bytes pending are [0, end_)
  int failure_ = 0;        // the failure of a write; sticks to the handle
};

}  // namespace kolm::dos
