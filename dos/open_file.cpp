// The buffered file handle: read ahead, write behind, stamp at close.
#include "dos/open_file.h"

#include <sys/uio.h>

#include <algorithm>
#include <cstring>

#include "core/failure.h"
#include "core/stop_point.h"
#include "dos/failures.h"

namespace kolm::dos {
namespace {

// New read pages have room beyond the buffer's size for what is left ahead
// when a read runs past the end of the bytes read before: as much as the
// longest piece the copy engine reads (32,767 bytes), so that a copy keeps
// reading into the same two pages.
constexpr std::size_t kLongestPiece = 32768;

}  // namespace

Dos::OpenFile::OpenFile(std::unique_ptr<ByteSource> source, bool writable, std::size_t bufferBytes,
                        int handle)
    : source_(std::move(source)),
      handle_(handle),
      writable_(writable),
      capacity_(std::max<std::size_t>(bufferBytes, 1)) {}

Dos::OpenFile::~OpenFile() = default;

void Dos::OpenFile::CheckUsable() const {
  if (failure_ != 0) throw Failure(failure_);
}

// A write that fails leaves the handle failed with nothing pending.
template <typename HostWrite>
void Dos::OpenFile::WriteOrFail(HostWrite write) {
  try {
    write();
  } catch (const Failure& f) {
    failure_ = f.number();
    pending_.clear();
    pendingBytes_ = 0;
    copied_ = 0;
    throw;
  }
}

void Dos::OpenFile::TurnToReading() {
  if (direction_ == Direction::Writing) Flush();
  direction_ = Direction::Reading;
}

void Dos::OpenFile::TurnToWriting() {
  if (!writable_) Fail(Cause::Other, Op::Transfer);
  if (direction_ == Direction::Reading) DropReadAhead();
  direction_ = Direction::Writing;
}

void Dos::OpenFile::Read(std::span<char> into) {
  CheckUsable();
  TurnToReading();
  std::size_t done = 0;
  while (done < into.size()) {
    const std::size_t wanted = into.size() - done;
    if (begin_ == end_) {
      // A request as large as the buffer goes to the source directly:
      // reading it ahead would only copy it once more.
      if (wanted >= capacity_) {
        const std::size_t got = source_->Read(into.data() + done, wanted);
        if (got == 0) Fail(Cause::Device, Op::Transfer);  // the file ends before
        done += got;
        continue;
      }
      Refill(1);
    }
    const std::size_t n = std::min(wanted, end_ - begin_);
    std::memcpy(into.data() + done, readPages_->data() + begin_, n);
    begin_ += n;
    done += n;
  }
}

Window Dos::OpenFile::ReadWindow(std::size_t n) {
  CheckUsable();
  TurnToReading();
  if (n == 0) return {};
  if (end_ - begin_ < n) Refill(n);
  Window window(readPages_, begin_, n);
  begin_ += n;
  return window;
}

// Reads ahead until at least `wanted` bytes (more than are ahead now) lie
// one behind the other: those ahead, moved to the front of pages no window
// holds, then one read of the buffer's size, or of what is missing where
// that is more.
void Dos::OpenFile::Refill(std::size_t wanted) {
  const std::size_t ahead = end_ - begin_;
  const std::size_t room = ahead + std::max(capacity_, wanted - ahead);
  std::shared_ptr<BufferPages> pages = PagesForReading(room);
  if (ahead > 0) std::memmove(pages->data(), readPages_->data() + begin_, ahead);
  if (pages != readPages_) {
    sparePages_ = std::move(readPages_);
    readPages_ = std::move(pages);
  }
  begin_ = 0;
  end_ = ahead;
  while (end_ < wanted) {
    const std::size_t got = source_->Read(readPages_->data() + end_, room - end_);
    if (got == 0) {
      end_ = begin_ = 0;
      Fail(Cause::Device, Op::Transfer);  // the file ends before
    }
    end_ += got;
  }
}

// The read pages when no window holds them, else the spare ones when none
// holds those, else new ones: pages that can be read into. At least `bytes`
// large; new ones leave room for a piece moved to the front, so that they
// serve every later refill too.
std::shared_ptr<BufferPages> Dos::OpenFile::PagesForReading(std::size_t bytes) {
  for (const std::shared_ptr<BufferPages>* pages : {&readPages_, &sparePages_}) {
    if (*pages && pages->use_count() == 1 && (*pages)->size() >= bytes) return *pages;
  }
  return std::make_shared<BufferPages>(std::max(bytes, capacity_ + kLongestPiece));
}

void Dos::OpenFile::Write(std::string_view bytes) {
  CheckUsable();
  TurnToWriting();
  while (!bytes.empty()) {
    // Nothing pending and a whole buffer's worth: straight to the source.
    if (pendingBytes_ == 0 && bytes.size() >= capacity_) {
      ReachStopPoint(StopEvent::Write);
      WriteOrFail([&] { source_->Write(bytes.data(), bytes.size()); });
      return;
    }
    if (!writePages_) writePages_ = std::make_shared<BufferPages>(capacity_);
    const std::size_t n = std::min(bytes.size(), capacity_ - pendingBytes_);
    std::memcpy(writePages_->data() + copied_, bytes.data(), n);
    Hold(writePages_, copied_, n);
    copied_ += n;
    bytes.remove_prefix(n);
    if (pendingBytes_ == capacity_) Flush();
  }
}

void Dos::OpenFile::Write(const Window& window) {
  CheckUsable();
  TurnToWriting();
  if (window.size() == 0) return;
  const bool wasEmpty = pendingBytes_ == 0;
  Hold(window.pages(), window.offset(), window.size());
  WriteFullBuffer(wasEmpty);
}

// Adds bytes to those pending, joined to the last piece where they follow
// it in the same pages.
void Dos::OpenFile::Hold(const std::shared_ptr<const BufferPages>& pages, std::size_t offset,
                         std::size_t n) {
  if (!pending_.empty() && pending_.back().pages == pages &&
      pending_.back().offset + pending_.back().size == offset) {
    pending_.back().size += n;
  } else {
    pending_.push_back({pages, offset, n});
  }
  pendingBytes_ += n;
}

// Writes as a buffer of copies would: a window that finds nothing pending
// and fills the buffer goes to the source whole; else a full buffer's
// worth is written, and what is left after it too where it fills another.
void Dos::OpenFile::WriteFullBuffer(bool wasEmpty) {
  if (pendingBytes_ < capacity_) return;
  if (!wasEmpty) WritePending(capacity_);
  if (pendingBytes_ >= capacity_) WritePending(pendingBytes_);
}

void Dos::OpenFile::ExpectLength(int64_t length) noexcept {
  if (writable_ && failure_ == 0 && length > static_cast<int64_t>(capacity_))
    source_->ExpectLength(length);
}

int64_t Dos::OpenFile::Length() {
  CheckUsable();
  Flush();
  return source_->Length();
}

FileStamp Dos::OpenFile::Stamp() {
  if (stamp) return *stamp;
  CheckUsable();
  Flush();  // the time of the last write, pending bytes included
  return source_->Stamp();
}

int Dos::OpenFile::HostDescriptor() {
  Sync();
  return source_->HostDescriptor();
}

void Dos::OpenFile::Sync() {
  CheckUsable();
  Flush();
  DropReadAhead();
}

int Dos::OpenFile::Close() noexcept {
  int failure = failure_;
  if (failure == 0) {
    try {
      Flush();
    } catch (const Failure& f) {
      failure = f.number();
    }
  }
  if (failure == 0 && stamp) source_->ApplyStamp(*stamp);
  const int closing = source_->Close();
  return failure != 0 ? failure : closing;
}

void Dos::OpenFile::Flush() {
  if (direction_ != Direction::Writing || pendingBytes_ == 0) return;
  WritePending(pendingBytes_);
}

void Dos::OpenFile::DropReadAhead() {
  if (direction_ != Direction::Reading) return;
  const std::size_t ahead = end_ - begin_;
  begin_ = end_ = 0;
  direction_ = Direction::None;
  source_->Back(ahead);
}

// Writes the first n pending bytes in one call on the source and lets go
// of what held them.
void Dos::OpenFile::WritePending(std::size_t n) {
  std::vector<iovec> pieces;
  std::size_t taken = 0;
  std::size_t whole = 0;  // pieces written completely
  for (const Held& held : pending_) {
    if (taken == n) break;
    const std::size_t part = std::min(held.size, n - taken);
    pieces.push_back({const_cast<char*>(held.pages->data() + held.offset), part});
    taken += part;
    if (part == held.size) ++whole;
  }
  ReachStopPoint(StopEvent::Write);
  WriteOrFail([&] { source_->WriteGathered(pieces); });
  if (whole < pieces.size()) {
    Held& cut = pending_[whole];
    cut.offset += pieces.back().iov_len;
    cut.size -= pieces.back().iov_len;
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(whole));
  pendingBytes_ -= n;
  const bool copiesPending = std::any_of(pending_.begin(), pending_.end(), [&](const Held& held) {
    return held.pages == writePages_;
  });
  if (!copiesPending) copied_ = 0;
}

}  // namespace kolm::dos
