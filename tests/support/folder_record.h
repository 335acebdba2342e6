// A host folder written down as text, so that a test can tell whether
// anything in it changed: every entry (the folder itself included) with its
// kind, size, last-write time to the nanosecond and, for files, its bytes.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace kolm::test {

inline std::string FolderRecord(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::vector<fs::path> paths{folder};
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    paths.push_back(it->path());
  }
  std::vector<std::string> entries;
  for (const fs::path& path : paths) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    std::string entry = path.string() + " " + std::to_string(st.st_mode) + " " +
                        std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                        std::to_string(st.st_mtim.tv_nsec);
    if (S_ISREG(st.st_mode)) {
      std::ifstream in(path, std::ios::binary);
      entry += " " + std::string(std::istreambuf_iterator<char>(in), {});
    }
    entries.push_back(std::move(entry));
  }
  std::sort(entries.begin(), entries.end());
  std::string out;
  for (const std::string& e : entries) out += e + "\n";
  return out;
}

}  // namespace kolm::test
