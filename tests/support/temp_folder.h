// A temporary folder for tests, and the failure number a statement throws.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "core/failure.h"

namespace kolm::test {

// The failure number a statement throws, 0 when it completes.
template <typename Statement>
int FailureOf(Statement&& statement) {
  try {
    statement();
    return 0;
  } catch (const Failure& failure) {
    return failure.number();
  }
}

// A temporary folder, removed with everything in it at the end (also what a
// test made unreadable or read-only); made in the system's temporary folder
// or in `parent`.
class TempFolder {
 public:
  TempFolder() : TempFolder(std::filesystem::temp_directory_path()) {}
  explicit TempFolder(const std::filesystem::path& parent) {
    std::string pattern = (parent / "kolm-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempFolder() {
    namespace fs = std::filesystem;
    std::error_code error;
    ::chmod(path_.c_str(), 0700);
    for (auto it = fs::recursive_directory_iterator(path_, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
      if (!it->is_symlink()) ::chmod(it->path().c_str(), 0700);
    }
    fs::remove_all(path_, error);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace kolm::test
