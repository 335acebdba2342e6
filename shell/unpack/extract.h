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

#include <filesystem>
#include <functional>

#include "core/text.h"
#include "shell/sfx_archive.h"

namespace kolm::sfx {

// Reports made while unpacking. Names are CP437, with "\" between
// directories, as the archive stores them.
struct ExtractEvents {
  std::function<void(const Text& name)> extracting;                   // a file is written
  std::function<void(const Text& name, const Text& reason)> skipped;  // refused entry
  std::function<void(const Text& name)> damaged;                      // its data is broken
};

struct ExtractResult {
  bool opened = false;     // the archive could be read at all
  int files = 0;           // files written
  int skipped = 0;         // entries refused (leaving the directory, special files)
  int damaged = 0;         // entries whose data could not be read or written
  bool truncated = false;  // the archive broke off before its end
};

// Unpacks the payload into `directory`. Names are read as CP437 and stored
// as UTF-8. Nothing is written outside `directory`: absolute names, names
// with "..", links pointing out of it and entries through a symbolic link
// are skipped (and reported), the rest is unpacked. Last-write times are
// kept. The process's working directory is `directory` while unpacking and
// is restored afterwards.
ExtractResult Extract(const ArchiveFile& file, const Payload& payload,
                      const std::filesystem::path& directory, const ExtractEvents& events);
ExtractResult Extract(const std::filesystem::path& file, const Payload& payload,
                      const std::filesystem::path& directory, const ExtractEvents& events);

// Finds the payload of the DOS program `file` and unpacks it into
// `directory`, telling it in console lines (CP437, without line ends):
// "  Entpacke: NAME" for each file, the entries skipped and damaged, and
// what is wrong with the archive as a whole, `name` being the program's
// name as the user knows it ("KOLM-SPR.EXE"). Returns whether every entry
// was unpacked.
bool UnpackProgram(const ArchiveFile& file, const Text& name,
                   const std::filesystem::path& directory,
                   const std::function<void(const Text& line)>& line);

}  // namespace kolm::sfx
