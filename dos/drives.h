// The drive table: which DOS drive letters exist and which host directory is
// each drive's root.
//
// Without a setting, A: is the directory the installer is started in and C:
// the user's home directory, and the installer starts on A:\. The variable
// KOLMINST_DRIVES ("A=/media/floppy;C=/srv/dos/c") replaces the table: then
// exactly the listed letters exist, and the start drive and directory are
// those of the deepest listed root that contains the working directory. A
// working directory outside every listed root becomes A:\ when A: is not
// listed; when A: is listed elsewhere, that is a configuration error.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/text.h"

namespace kolm::dos {

// A malformed drive setting; what() is one line for standard error.
class DriveConfigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct DriveTable {
  // Host root directory of each drive, A = index 0; empty: no such drive.
  std::array<std::optional<std::filesystem::path>, 26> roots;
  char startDrive = 'A';  // upper-case letter
  Text startDirectory;    // DOS path below the root, "\" or "\SUB\DIR" (CP437)

  // Builds the table from the value of KOLMINST_DRIVES (nullptr when the
  // variable is not set), the working directory and the home directory.
  // Throws DriveConfigError.
  static DriveTable FromSetting(const char* setting, const std::filesystem::path& workingDirectory,
                                const std::filesystem::path& homeDirectory);
};

}  // namespace kolm::dos
