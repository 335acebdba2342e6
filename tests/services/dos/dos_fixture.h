// A Dos over temporary folders. Drive A is <tmp>/a and C is <tmp>/c; drive D
// is listed but its folder is missing, drive E's root is a plain file (both
// not ready); B does not exist. The installer starts on C:\.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/failure.h"
#include "services/dos/dos.h"

namespace kolm::dos::testing {

namespace fs = std::filesystem;

// The failure number a statement throws, 0 when it succeeds.
template <typename Statement>
int FailureOf(Statement&& statement) {
  try {
    statement();
    return 0;
  } catch (const Failure& failure) {
    return failure.number();
  }
}

// A temporary folder, removed with everything in it at the end.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "kolm-dos-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(path_, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
      ::chmod(it->path().c_str(), 0700);  // what a test locked must go too
    }
    fs::remove_all(path_, error);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

class DosTest : public ::testing::Test {
 protected:
  DosTest() : dos_(Table()) {}

  DriveTable Table() const {
    fs::create_directories(tmp_.path() / "a");
    fs::create_directories(tmp_.path() / "c");
    std::ofstream(tmp_.path() / "e");
    DriveTable table;
    table.roots[0] = tmp_.path() / "a";
    table.roots[2] = tmp_.path() / "c";
    table.roots[3] = tmp_.path() / "d";
    table.roots[4] = tmp_.path() / "e";
    table.startDrive = 'C';
    table.startDirectory = "\\";
    return table;
  }

  // Host path below the root of drive A or C ("c/KOLM/DATA.TXT" style: the
  // drive folder comes first).
  fs::path Host(const std::string& relative) const { return tmp_.path() / relative; }
  void MakeHostDir(const std::string& relative) const { fs::create_directories(Host(relative)); }
  void MakeHostFile(const std::string& relative, const std::string& bytes = "") const {
    std::ofstream(Host(relative), std::ios::binary) << bytes;
  }
  std::string HostContent(const std::string& relative) const {
    std::ifstream in(Host(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  TempFolder tmp_;
  Dos dos_;
};

}  // namespace kolm::dos::testing
