// A tmpfs of a given size on a folder for the length of a test; mounting
// needs root, so `mounted()` may be false (the test then skips).
#pragma once

#include <sys/mount.h>

#include <filesystem>
#include <string>

namespace kolm::test {

class SizedMount {
 public:
  // `size` as the tmpfs option takes it: bytes ("700416", rounded up to
  // whole pages) or with a unit ("320k").
  SizedMount(const std::filesystem::path& where, const std::string& size) : where_(where) {
    mounted_ = ::mount("tmpfs", where.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
  }
  ~SizedMount() {
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
  }
  SizedMount(const SizedMount&) = delete;
  SizedMount& operator=(const SizedMount&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::filesystem::path where_;
  bool mounted_ = false;
};

}  // namespace kolm::test
