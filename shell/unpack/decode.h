// Unpacking the archive of a self-extracting DOS program with libarchive.
//
// Only the helper program kolminst-unpack (main.cpp beside this file) and
// the tests link this: the installer starts the helper for each archive
// instead of unpacking in its own process. An archive is data from outside,
// and its parser is the largest body of code that such data reaches; in a
// process of its own a crash or a hostile archive ends that process and
// leaves the installer and its terminal as they were. The installer also
// never loads libarchive and the libraries it brings along, which it would
// need only for the moment of unpacking.
#pragma once

#include <functional>

#include "core/text.h"
#include "shell/sfx_archive.h"
#include "shell/unpack/target_directory.h"

namespace kolm::sfx {

// Reports made while unpacking. Names are CP437, with "\" between
// directories: a file's as it is written, a refused entry's as the archive
// stores it.
struct ExtractEvents {
  std::function<void(const Text& name)> extracting;                   // a file is written
  std::function<void(const Text& name, const Text& reason)> skipped;  // refused entry
  std::function<void(const Text& name)> damaged;                      // its data is broken
};

struct ExtractResult {
  bool opened = false;     // the archive could be read at all
  int files = 0;           // files written
  int skipped = 0;         // entries refused (see Extract)
  int damaged = 0;         // entries whose data could not be read or written
  bool truncated = false;  // the archive broke off before its end
};

// Unpacks the payload beneath `directory`, each entry written by
// TargetDirectory (target_directory.h), so nothing lands outside it. Entries are
// skipped (and reported) when their names fail JudgeEntryName
// (entry_names.h: leaving the directory, or names DOS cannot reach), when
// they are links or special files (DOS has neither), and when something
// else stands where they belong or a link stands on the way. A file of the
// archive that exists already is replaced. Files get the mode of any new
// file (0666 less the umask), not the archive's; files and directories
// keep the archive's times. Names are read as CP437 where the format
// stores no Unicode, and written as UTF-8.
ExtractResult Extract(const ArchiveFile& file, const Payload& payload,
                      const TargetDirectory& directory, const ExtractEvents& events);

// Finds the payload of the DOS program `file` and unpacks it beneath
// `directory`, telling it in console lines (CP437, without line ends):
// "  Entpacke: NAME" for each file, the entries skipped and damaged, and
// what is wrong with the archive as a whole, `name` being the program's
// name as the user knows it ("KOLM-SPR.EXE"). Returns whether every entry
// was unpacked.
bool UnpackProgram(const ArchiveFile& file, const Text& name, const TargetDirectory& directory,
                   const std::function<void(const Text& line)>& line);

}  // namespace kolm::sfx
