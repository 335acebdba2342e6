// The buffered file handle: read ahead, write behind, stamp at close.
#include "dos/open_file.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "core/failure.h"
#include "core/stop_point.h"
#include "dos/failures.h"

namespace kolm::dos {

Dos::OpenFile::OpenFile(std::unique_ptr<ByteSource> source, bool writable, std::size_t bufferBytes,
                        int handle)
    : source_(std::move(source)),
      handle_(handle),
      writable_(writable),
      capacity_(std::max<std::size_t>(bufferBytes, 1)) {}

Dos::OpenFile::~OpenFile() {
  if (buffer_ != nullptr) ::munmap(buffer_, capacity_);
}

void Dos::OpenFile::CheckUsable() const {
  if (failure_ != 0) throw Failure(failure_);
}

char* Dos::OpenFile::Buffer() {
  if (buffer_ == nullptr) {
    void* pages =
        ::mmap(nullptr, capacity_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) throw std::bad_alloc();
    buffer_ = static_cast<char*>(pages);
  }
  return buffer_;
}

void Dos::OpenFile::Read(std::span<char> into) {
  CheckUsable();
  if (direction_ == Direction::Writing) Flush();
  direction_ = Direction::Reading;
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
      begin_ = end_ = 0;
      end_ = source_->Read(Buffer(), capacity_);
      if (end_ == 0) Fail(Cause::Device, Op::Transfer);
    }
    const std::size_t n = std::min(wanted, end_ - begin_);
    std::memcpy(into.data() + done, buffer_ + begin_, n);
    begin_ += n;
    done += n;
  }
}

void Dos::OpenFile::Write(std::string_view bytes) {
  CheckUsable();
  if (!writable_) Fail(Cause::Other, Op::Transfer);
  if (direction_ == Direction::Reading) DropReadAhead();
  direction_ = Direction::Writing;
  while (!bytes.empty()) {
    // Nothing pending and a whole buffer's worth: straight to the source.
    if (end_ == 0 && bytes.size() >= capacity_) {
      WriteSource(bytes.data(), bytes.size());
      return;
    }
    const std::size_t n = std::min(bytes.size(), capacity_ - end_);
    std::memcpy(Buffer() + end_, bytes.data(), n);
    end_ += n;
    bytes.remove_prefix(n);
    if (end_ == capacity_) Flush();
  }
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
  if (direction_ != Direction::Writing || end_ == 0) return;
  const std::size_t n = end_;
  end_ = 0;
  WriteSource(buffer_, n);
}

void Dos::OpenFile::DropReadAhead() {
  if (direction_ != Direction::Reading) return;
  const std::size_t ahead = end_ - begin_;
  begin_ = end_ = 0;
  direction_ = Direction::None;
  source_->Back(ahead);
}

void Dos::OpenFile::WriteSource(const char* from, std::size_t n) {
  ReachStopPoint(StopEvent::Write);
  try {
    source_->Write(from, n);
  } catch (const Failure& f) {
    failure_ = f.number();
    end_ = 0;
    throw;
  }
}

}  // namespace kolm::dos
