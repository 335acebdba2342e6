// Decoding the archive of a self-extracting DOS program with libarchive,
// into the records of shell/unpack_records.h.
//
// Only the helper program kolminst-unpack (main.cpp beside this file), the
// tests and the fuzz targets link this: the installer starts the helper
// for each archive instead of parsing it in its own process. An archive is
// data from outside, and its parser is the largest body of code that such
// data reaches; in a process of its own, with no rights on the file system
// (confine.h), a crash or a hostile archive ends that process and reaches
// nothing else. The installer also never loads libarchive and the
// libraries it brings along.
#pragma once

#include "shell/sfx_archive.h"
#include "shell/unpack_records.h"

namespace kolm::sfx {

// Decodes the payload of `file` and writes a record for each entry, in the
// archive's order: its kind and name, its DOS stamp, its length, and for a
// file its bytes (a hole between blocks filled with zeros) or the record
// that they are damaged; then the End record, which it also returns. Names are read as
// CP437 where the format stores no Unicode and written as CP437. Nothing is
// judged here but what only the archive shows (the kind of an entry, and
// whether a link leads out of the directory); the installer judges the
// names. Stops early (and returns Unreadable) when `out` refuses a record.
Ending Decode(const ArchiveFile& file, const Payload& payload, RecordWriter& out);

// Whether a link to `target` leads out of the directory unpacked into,
// judged by the names alone ("/" between directories). `from` is the
// link's own name where the target counts from the link's directory (a
// symbolic link), empty where it counts from the top (a hard link).
bool LinkLeadsOut(const std::string& from, const std::string& target);

}  // namespace kolm::sfx
