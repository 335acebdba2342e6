// The names of archive entries, judged before anything reaches the disk.
//
// First the rules of secure extraction: no empty name, no absolute name
// (nor one with a drive letter), no "..". Then every component must be a
// name that DOS can reach: an 8.3 name in CP437 that is none of the DOS
// device names. A DOS program could neither create nor open anything else,
// so an installed tree never holds such an entry.
#pragma once

#include <string>
#include <string_view>

#include "shell/unpack/target_directory.h"

namespace kolm::sfx {

struct EntryName {
  Components components;     // UTF-8 host names; "." and empty ones dropped
  std::string_view refusal;  // why the entry is skipped (UTF-8); empty when it is not
};

// Judges the UTF-8 name of an entry, with "/" between directories.
EntryName JudgeEntryName(const std::string& name);

// Whether a link to `target` leads out of the directory unpacked into,
// judged by the names alone (UTF-8, "/" between directories). `from` is
// the link's own name where the target counts from the link's directory
// (a symbolic link), empty where it counts from the top (a hard link).
bool LinkLeadsOut(const std::string& from, const std::string& target);

}  // namespace kolm::sfx
