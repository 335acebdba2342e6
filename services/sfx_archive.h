// Self-extracting archives: a DOS program (MZ stub) with an archive behind
// it. The payload is recognised by its signature and unpacked natively.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "core/text.h"

namespace kolm::sfx {

enum class PayloadFormat {
  None,      // no archive behind the stub (or no MZ program at all)
  Zip,       // found by its end-of-central-directory record
  Lha,       // an "-lh?-" / "-lz?-" header with a valid checksum
  Rar,       // "Rar!" 1A 07 00
  Rar5,      // "Rar!" 1A 07 01 00
  Cab,       // "MSCF"
  SevenZip,  // "7z" BC AF 27 1C
  Arj,       // 60 EA with a valid header checksum: recognised, but not readable
};

struct Payload {
  PayloadFormat format = PayloadFormat::None;
  // Where the archive starts in the file. For ZIP it is where the archive's
  // own offsets count from (0 when they count from the start of the file).
  uint64_t offset = 0;
};

// Whether the file starts with a DOS program header ("MZ" or "ZM").
bool IsDosProgram(const std::filesystem::path& file);

// The archive behind the MZ stub of a DOS program; None when the file is no
// DOS program, cannot be read or carries no archive that is recognised.
Payload FindPayload(const std::filesystem::path& file);

// "ZIP", "LHA", "RAR", "CAB", "7-Zip", "ARJ".
std::string_view FormatName(PayloadFormat format);

// Whether Extract can unpack this format.
bool IsReadable(PayloadFormat format);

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
ExtractResult Extract(const std::filesystem::path& file, const Payload& payload,
                      const std::filesystem::path& directory, const ExtractEvents& events);

}  // namespace kolm::sfx
