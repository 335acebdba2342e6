// DOS path text: the drive, the names from the root, . and .. applied.
// Pure text work; the host is not consulted.
#pragma once

#include <array>
#include <vector>

#include "core/text.h"
#include "dos/failures.h"

namespace kolm::dos {

// The longest absolute path ("C:\..." with every name) DOS works with.
inline constexpr std::size_t kMaxAbsolutePath = 129;

struct DosLocation {
  int drive = 0;            // 0 for A
  std::vector<Text> names;  // from the root, cut to 8.3, case as written
  bool endsInName = false;  // the last component is a name, not ., .. or a separator
};

// Resolves a path (absolute, drive-relative, root-relative or relative) with
// the current drive and the current directories ("\" or "\SUB\DIR" per
// drive). Both \ and / separate names. Throws Failure: a drive that is not a
// letter (MissingDrive), an absolute path over 129 characters or .. above the
// root (PathNotFound), a name a listing refuses (Malformed) and, except for
// listings, a name that is no complete DOS name after cutting to 8.3, such as
// one with wildcards or blanks (Malformed). Whether the drive exists is not
// checked here.
DosLocation LocateDosPath(const Text& path, int currentDrive,
                          const std::array<Text, 26>& currentDirectories, Op op);

// What the last name of a path must be where it is walked on a drive.
enum class Last {
  Directory,  // an existing directory
  Entry,      // an existing entry of any kind
  Name,       // any name: an existing entry, its case variant, or the upper-cased
              // name of a new one; a device name is refused (Denied)
};

// "C:\" or "C:\A\B".
Text DosPathText(int drive, const std::vector<Text>& names);

// The drive index of a letter in either case, or -1.
int DriveIndexOf(char letter);

}  // namespace kolm::dos
