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
//
// Options may follow an entry's path after a comma: ",rw" (write it),
// ",ro" (never write it), ",partition=N" (1 to 4: the partition of a
// hard-disk image), in any order and combination
// ("C=/srv/dos/hd.img,rw,partition=1"). The text after a comma is options
// only when every comma-separated word of it is one of them; else the
// comma belongs to the path ("C=/srv/a,b" is the folder "a,b"). A wrong
// option (rw with ro, one given twice, a partition out of 1 to 4, a
// partition of a folder or of an image that does not offer it as FAT12 or
// FAT16) is a configuration error. A folder with ",ro" is write-protected.
// A plain image entry is written where the user may write its file (as
// the emulators and mtools open images), except the image the installer
// starts on (A: started outside every listed folder): that one plays the
// distribution diskette and is only read, without a lock, unless its entry
// says ",rw". An image that is written is held under exclusive locks while
// the table lives (dos/image_lock.h); one that another program holds a
// lock on is a drive that is not ready, "in use".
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
  // usable (that drive is not ready), and for each drive that was to be
  // written and is write-protected: the drive, the file and why.
  std::vector<std::string> ImageProblems() const;

  // Makes a folder drive of every root that has no drive.
  void AddFolderDrives();
};

// What the options of an entry ask for.
struct DriveOptions {
  std::optional<bool> write;  // ",rw": true, ",ro": false; neither: as the kind goes
  int partition = 0;          // ",partition=N": 1 to 4; 0 where not given
};

// The drive a listed entry names, by what the entry is: an image drive for
// a regular file (links followed), else a folder drive (not ready unless
// the entry is a folder), as its options ask; `startDrive` where the
// installer starts on it (a plain image entry is then only read). The one
// place that knows the kinds of drive. Throws DriveConfigError (without
// the variable's name) where the options do not fit the entry.
std::shared_ptr<Drive> OpenDrive(const std::filesystem::path& entry,
                                 const DriveOptions& options = {}, bool startDrive = false);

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
