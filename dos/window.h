// The pages of an open file's buffer, and windows on bytes that a file has
// read into them.
//
// A window lets bytes that one file has read ahead be handed on without
// copying them: the copy engine reads each piece as a window on the
// source's buffer and writes it to the target from there, and the target
// holds on to the window until it writes the bytes to its host file. The
// pages live as long as anything holds them, so the bytes of a window stay
// as they were read, also after their file has been closed; a file never
// reads into pages that a window still holds.
#pragma once

#include <cstddef>
#include <memory>
#include <span>

namespace kolm::dos {

// Pages taken from the system for a file's buffer (not from the heap, so
// that they go back to the system when they are let go; a few are kept for
// the next file's buffer, window.cpp).
class BufferPages {
 public:
  explicit BufferPages(std::size_t bytes);
  ~BufferPages();
  BufferPages(const BufferPages&) = delete;
  BufferPages& operator=(const BufferPages&) = delete;

  char* data() { return data_; }
  const char* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  char* data_;
  std::size_t size_;
};

// `size` bytes at `offset` in the pages, which stay unchanged while the
// window lives.
class Window {
 public:
  Window() = default;
  Window(std::shared_ptr<const BufferPages> pages, std::size_t offset, std::size_t size)
      : pages_(std::move(pages)), offset_(offset), size_(size) {}

  std::span<const char> bytes() const {
    return pages_ ? std::span<const char>(pages_->data() + offset_, size_)
                  : std::span<const char>();
  }
  std::size_t size() const { return size_; }
  std::size_t offset() const { return offset_; }
  const std::shared_ptr<const BufferPages>& pages() const { return pages_; }

 private:
  std::shared_ptr<const BufferPages> pages_;
  std::size_t offset_ = 0;
  std::size_t size_ = 0;
};

}  // namespace kolm::dos
