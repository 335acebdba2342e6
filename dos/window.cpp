// Buffer pages mapped from the system.
#include "dos/window.h"

#include <sys/mman.h>

#include <new>

namespace kolm::dos {

BufferPages::BufferPages(std::size_t bytes) : data_(nullptr), size_(bytes) {
  void* pages = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<char*>(pages);
}

BufferPages::~BufferPages() {
  ::munmap(data_, size_);
}

}  // namespace kolm::dos
