// The names of archive entries, judged by the installer before anything
// reaches a drive. The helper hands them over as the archive holds them
// (converted to CP437), and it may have been taken over by the archive it
// parses: the installer judges every name itself.
//
// First the rules of secure extraction: no empty name, no absolute name
// (nor one with a drive letter), no "..". Then every component must be a
// name that DOS can reach: an 8.3 name in CP437 that is none of the DOS
// device names. A DOS program could neither create nor open anything else,
// so an installed tree never holds such an entry. The names that pass are
// upper-cased as DOS upper-cases them: two names of the archive that DOS
// sees as one are one file.
#pragma once

#include <string_view>
#include <vector>

#include "core/text.h"

namespace kolm::sfx {

struct EntryName {
  // DOS names, upper-cased; empty and "." components dropped. Empty for a
  // name that refers to the directory unpacked into itself ("./").
  std::vector<Text> components;
  std::string_view refusal;  // why the entry is skipped (UTF-8); empty when it is not
};

// Judges a name as the archive holds it (CP437), "/" or "\" between
// directories.
EntryName JudgeEntryName(const Text& name);

// The DOS path of the components, relative: "SUB\NAME.EXT".
Text RelativePath(const std::vector<Text>& components, std::size_t count);
inline Text RelativePath(const std::vector<Text>& components) {
  return RelativePath(components, components.size());
}

// A name as the archive holds it, for its line: "/" shown as "\".
Text ShownEntryName(const Text& name);

}  // namespace kolm::sfx
