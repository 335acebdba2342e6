/*
 * Turns the name of an archive entry into upper-cased DOS components or a refusal. The rules for
 * the whole name run first; then the components are tested from left to right, and the first that
 * DOS cannot reach gives the reason. "SUB//./A.TXT" splits into "SUB", "", "." and "A.TXT" and
 * comes out as SUB and A.TXT.
 */
#include "shell/unpack_names.h"

#include <algorithm>

#include "dos/names.h"

namespace kolm::sfx {
namespace {

bool IsSeparator(char c) {
  return c == '/' || c == '\\';
}

bool HasDrivePrefix(std::string_view name) {
  // The length is tested before name[1] is read. "C:X" counts too, though no separator follows the
  // colon.
  return name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

bool IsAbsolute(std::string_view name) {
  return (!name.empty() && IsSeparator(name.front())) || HasDrivePrefix(name);
}

// The components of a name, empty ones included.
std::vector<Text> SplitAtSeparators(const Text& name) {
  // Starting with one empty component keeps out.back() valid from the first character on.
  std::vector<Text> out(1);
  for (const char c : name) {
    if (IsSeparator(c)) {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  return out;
}

// Why DOS cannot reach the name, or nothing. A device name is told apart
// from other names DOS cannot see, since DOS would open the device for it.
std::string_view UnreachableBecause(const Text& name) {
  if (dos::IsDeviceName(name)) return "DOS-Gerätename";
  if (!dos::IsDosName(name)) return "kein DOS-Name";
  return {};
}

}  // namespace

EntryName JudgeEntryName(const Text& name) {
  EntryName judged;
  if (name.empty()) {
    judged.refusal = "ohne Namen";
    return judged;
  }
  if (IsAbsolute(name)) {
    judged.refusal = "absoluter Pfad";
    return judged;
  }
  const std::vector<Text> parts = SplitAtSeparators(name);
  // Compares whole components: "A/../B" is refused although it would stay inside, while "A..B"
  // passes this test.
  if (std::find(parts.begin(), parts.end(), "..") != parts.end()) {
    judged.refusal = "führt aus dem Verzeichnis hinaus";
    return judged;
  }
  for (const Text& part : parts) {
    if (part.empty() || part == ".") continue;
    if (const std::string_view because = UnreachableBecause(part); !because.empty()) {
      judged.refusal = because;
      // Drops the components accepted before this one, so a refused name never carries part of a
      // path.
      judged.components.clear();
      return judged;
    }
    judged.components.push_back(DosUpper(part));
  }
  return judged;
}

Text RelativePath(const std::vector<Text>& components, std::size_t count) {
  Text path;
  for (std::size_t i = 0; i < count && i < components.size(); ++i)
    path += (i == 0 ? "" : "\\") + components[i];
  return path;
}

Text ShownEntryName(const Text& name) {
  Text shown = name;
  std::replace(shown.begin(), shown.end(), '/', '\\');
  return shown;
}

}  // namespace kolm::sfx
