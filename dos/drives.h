// The drive table: which DOS drive letters exist and which host directory is
// each drive's root, or which image file holds the drive.
//
// Without a setting, A: is the directory the installer is started in and C:
// the user's home directory (HOME, else the account's entry in the password
// database; without either the installer refuses to start), and the
// installer starts on A:\. The variable
// KOLMINST_DRIVES ("A=/media/floppy;C=/srv/dos/c") replaces the table: then
// exactly the listed letters exist, and the start drive and directory are
// those of the deepest listed root that contains the working directory. A
// working directory outside every listed root becomes A:\ when A: is not
// listed, and A:\ when A: is an image; when A: is a folder listed
// elsewhere, that is a configuration error. Each listed entry is opened as
// the drive of its kind when the table is made (OpenDrive): a regular file
// is an image drive (dos/image_drive.h), anything else a folder drive
// (dos/folder_drive.h).
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/text.h"

namespace kolm::dos {

// A malformed drive setting; what() is one line for standard error.
class DriveConfigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Drive;

struct DriveTable {
  // Host root directory of each drive, A = index 0, or the image file of an
  // image drive; empty: no such drive.
  std::array<std::optional<std::filesystem::path>, 26> roots;
  // The drive each root was opened as; copies of the table share it. A root
  // listed without a drive (as tables made by hand list folders) is a
  // folder drive once AddFolderDrives has run, which Dos does.
  std::array<std::shared_ptr<Drive>, 26> drives;
  char startDrive = 'A';  // upper-case letter
  Text startDirectory;    // DOS path below the root, "\" or "\SUB\DIR" (CP437)

  // Builds the table from the value of KOLMINST_DRIVES (nullptr when the
  // variable is not set), the working directory and the home directory
  // (empty when there is none, which only a setting can make up for).
  // Throws DriveConfigError.
  static DriveTable FromSetting(const char* setting, const std::filesystem::path& workingDirectory,
                                const std::filesystem::path& homeDirectory);

  // One line for standard error for each image drive whose image is not
  // usable (that drive is not ready): the drive, the file and why.
  std::vector<std::string> ImageProblems() const;

  // Makes a folder drive of every root that has no drive.
  void AddFolderDrives();
};

// The drive a listed entry names, by what the entry is: an image drive for
// a regular file (links followed), else a folder drive (not ready unless
// the entry is a folder). The one place that knows the kinds of drive.
std::shared_ptr<Drive> OpenDrive(const std::filesystem::path& entry);

// The home directory of the account the installer runs as, from the
// password database; nothing when the account has no entry there or the
// entry names no absolute directory.
std::optional<std::filesystem::path> AccountHomeDirectory();

// The home directory that becomes C: without a drive setting: the value of
// HOME (`home`, nullptr when unset) when it is not empty, else what
// `account` finds; empty when neither has one.
std::filesystem::path HomeDirectory(
    const char* home,
    const std::function<std::optional<std::filesystem::path>()>& account = AccountHomeDirectory);

}  // namespace kolm::dos
