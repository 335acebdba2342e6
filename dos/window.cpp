// Buffer pages mapped from the system.
#include "dos/window.h"

#include <sys/mman.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

namespace kolm::dos {
namespace {

// Mappings let go are kept for the next buffer of their size, a few of
// them: a file opened after another (every file of an installation) gets
// pages that are already there, instead of a new mapping whose every page
// faults in at its first use and is unmapped again at the close. Beyond
// this many, pages go back to the system.
constexpr std::size_t kKeptMappings = 4;

struct Mapping {
  void* data;
  std::size_t size;
};

class KeptMappings {
 public:
  // A kept mapping of exactly `size` bytes, or nullptr.
  void* Take(std::size_t size) {
    const std::lock_guard lock(mutex_);
    const auto it = std::find_if(mappings_.begin(), mappings_.end(),
                                 [&](const Mapping& m) { return m.size == size; });
    if (it == mappings_.end()) return nullptr;
    void* data = it->data;
    mappings_.erase(it);
    return data;
  }
  // Keeps the mapping, or unmaps it where enough are kept.
  void Give(void* data, std::size_t size) {
    {
      const std::lock_guard lock(mutex_);
      if (mappings_.size() < kKeptMappings) {
        mappings_.push_back({data, size});
        return;
      }
    }
    ::munmap(data, size);
  }

 private:
  std::mutex mutex_;
  std::vector<Mapping> mappings_;
};

// Never destroyed: pages may be let go while the program ends.
KeptMappings& Kept() {
  static auto* kept = new KeptMappings;
  return *kept;
}

}  // namespace

BufferPages::BufferPages(std::size_t bytes) : data_(nullptr), size_(bytes) {
  void* pages = Kept().Take(size_);
  if (pages == nullptr) {
    pages = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) throw std::bad_alloc();
  }
  data_ = static_cast<char*>(pages);
}

BufferPages::~BufferPages() {
  Kept().Give(data_, size_);
}

}  // namespace kolm::dos
