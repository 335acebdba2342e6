// The changes a write-protected drive refuses, each with the failure DOS
// gives: 70 where the drive would be written, and the failure of its own
// check first where DOS checks before it writes (an existing name, the
// root, a missing path, a device name). Filled in for a drive's root, one
// directory and one file it holds, so that a folder and an image are held
// to the same list.
//
//   for (const auto& c : test::WriteProtectedChanges(dos, {"C:\\", "SUB", "DATEI.TXT"}))
//     EXPECT_EQ(test::FailureOf(c.change), c.failure) << c.what;
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "dos/dos.h"

namespace kolm::test {

struct ProtectedDrive {
  std::string root;       // "C:\"
  std::string directory;  // a directory in the root
  std::string file;       // a file in the root
};

struct ProtectedChange {
  std::string what;
  int failure;
  std::function<void()> change;
};

inline std::vector<ProtectedChange> WriteProtectedChanges(dos::Dos& dos,
                                                          const ProtectedDrive& drive) {
  const std::string r = drive.root;
  const std::string directory = r + drive.directory;
  const std::string file = r + drive.file;
  using dos::OpenMode;
  return {
      {"MD of a new name", 70, [&dos, r] { dos.MakeDirectory(r + "NEU"); }},
      {"MD of an existing directory", 75, [&dos, directory] { dos.MakeDirectory(directory); }},
      {"MD of an existing file", 75, [&dos, file] { dos.MakeDirectory(file); }},
      {"MD of the root", 75, [&dos, r] { dos.MakeDirectory(r); }},
      {"MD below a missing directory", 76, [&dos, r] { dos.MakeDirectory(r + "FEHLT\\NEU"); }},
      {"MD of a device name", 75, [&dos, r] { dos.MakeDirectory(r + "CON"); }},
      {"RD of a directory", 70, [&dos, directory] { dos.RemoveDirectory(directory); }},
      {"RD of the root", 75, [&dos, r] { dos.RemoveDirectory(r); }},
      {"RD of a missing directory", 76, [&dos, r] { dos.RemoveDirectory(r + "FEHLT"); }},
      {"DEL of a file", 70, [&dos, file] { dos.DeleteFile(file); }},
      {"DEL of a directory", 75, [&dos, directory] { dos.DeleteFile(directory); }},
      {"DEL of a missing file", 76, [&dos, r] { dos.DeleteFile(r + "FEHLT.TXT"); }},
      {"creating a file", 70, [&dos, r] { dos.Open(1, r + "NEU.TXT", OpenMode::Output); }},
      {"truncating a file", 70, [&dos, file] { dos.Open(1, file, OpenMode::Output); }},
      {"opening for writing", 70, [&dos, file] { dos.Open(1, file, OpenMode::Binary); }},
      {"opening a directory for writing", 75,
       [&dos, directory] { dos.Open(1, directory, OpenMode::Output); }},
      {"writing a device name", 75, [&dos, r] { dos.Open(1, r + "AUX", OpenMode::Output); }},
      {"writing below a missing directory", 75,
       [&dos, r] { dos.Open(1, r + "FEHLT\\NEU.TXT", OpenMode::Output); }},
      {"reading a file", 0, [&dos, file] { dos.Open(1, file, OpenMode::Input); }},
      {"reading a missing file", 75, [&dos, r] { dos.Open(1, r + "FEHLT.TXT", OpenMode::Input); }},
  };
}

}  // namespace kolm::test
