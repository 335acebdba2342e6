// One file the installer has open under a file number: its DOS handle,
// where its bytes come from (a host file or a file of an image), the buffer
// through which it reads ahead and writes behind in large calls, and the
// stamp it gets at its close.
//
// The buffer serves one direction at a time. Reading fills it with one
// read of the source and hands out what the caller asks for, copied into
// the caller's memory or as a window on the buffer (window.h); writing
// collects the caller's bytes (copies of them, or the windows it is given,
// held as they are) and hands them to the source in one write when they
// fill the buffer, when the handle turns to reading, is measured or is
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
#include <vector>

#include "dos/byte_source.h"
#include "dos/dos.h"
#include "dos/window.h"

namespace kolm::dos {

struct Dos::OpenFile {
 public:
  // Takes over the source, opened for writing or not, under a DOS handle;
  // `bufferBytes` (at least 1) is the size of the calls on the source. The
  // buffer's pages are mapped from the system at the first read or write, so
  // a file that is only opened for its stamp or its length costs none, and
  // unmapped when neither the handle nor a window holds them any more.
  OpenFile(std::unique_ptr<ByteSource> source, bool writable, std::size_t bufferBytes, int handle);
  // Lets a source go that Close has not closed, dropping unwritten bytes,
  // and gives back the pages no window holds.
  ~OpenFile();
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  int handle() const { return handle_; }

  // Fills `into` exactly from the current position; 57 when the file ends
  // before.
  void Read(std::span<char> into);
  // Reads as Read does, into the buffer, and returns a window on the bytes.
  Window ReadWindow(std::size_t n);
  // 57 at once for a file not opened for writing.
  void Write(std::string_view bytes);
  // Writes the window's bytes as Write does, holding the window instead of
  // copying them.
  void Write(const Window& window);
  int64_t Length();
  // Passes the length the writes that follow will make on to the source
  // (ByteSource::ExpectLength), for a writable file that takes more than one
  // host write to get there.
  void ExpectLength(int64_t length) noexcept;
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
  void TurnToReading();
  void TurnToWriting();
  void Refill(std::size_t wanted);
  std::shared_ptr<BufferPages> PagesForReading(std::size_t bytes);
  void Hold(const std::shared_ptr<const BufferPages>& pages, std::size_t offset, std::size_t n);
  void WriteFullBuffer(bool wasEmpty);
  void Sync();
  void Flush();
  void DropReadAhead();
  void WritePending(std::size_t n);
  template <typename HostWrite>
  void WriteOrFail(HostWrite write);

  std::unique_ptr<ByteSource> source_;
  int handle_;
  bool writable_;
  std::size_t capacity_;
  Direction direction_ = Direction::None;

  // Reading: the bytes read ahead are [begin_, end_) of readPages_. The
  // pages of the previous read are kept in sparePages_ for the next one,
  // once no window holds them.
  std::shared_ptr<BufferPages> readPages_;
  std::shared_ptr<BufferPages> sparePages_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;

  // Writing: the bytes pending, in order, pendingBytes_ of them; each piece
  // lies in writePages_ (copies of the caller's bytes, the first copied_
  // bytes of it in use) or in the pages of a window.
  struct Held {
    std::shared_ptr<const BufferPages> pages;
    std::size_t offset;
    std::size_t size;
  };
  std::vector<Held> pending_;
  std::size_t pendingBytes_ = 0;
  std::shared_ptr<BufferPages> writePages_;
  std::size_t copied_ = 0;

  int failure_ = 0;  // the failure of a write; sticks to the handle
};

}  // namespace kolm::dos
