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
#include "dos/dos.h"
#include "support/temp_folder.h"

namespace kolm::dos::testing {

namespace fs = std::filesystem;

using test::FailureOf;
using test::TempFolder;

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
  // Whether an open descriptor is the host entry at a path.
  bool IsHostEntry(int fd, const std::string& relative) const {
    struct stat a, b;
    return ::fstat(fd, &a) == 0 && ::stat(Host(relative).c_str(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  }

  TempFolder tmp_;
  Dos dos_;
};

}  // namespace kolm::dos::testing
