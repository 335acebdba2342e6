#include "shell/unpack/entry_names.h"

#include <algorithm>
#include <optional>

#include "core/text.h"
#include "dos/names.h"

namespace kolm::sfx {
namespace {

bool HasDrivePrefix(std::string_view name) {
  return name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

// The components of a name, empty ones included.
std::vector<std::string> SplitAtSlashes(const std::string& name) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = name.find('/', start);
    out.push_back(name.substr(start, end - start));
    if (end == std::string::npos) return out;
    start = end + 1;
  }
}

bool IsAbsolute(std::string_view name) {
  return (!name.empty() && name.front() == '/') || HasDrivePrefix(name);
}

// Why DOS cannot reach the host name, or nothing.
// A device name is told apart from other names DOS cannot see, since DOS
// would open the device for it.
std::optional<std::string_view> UnreachableBecause(const std::string& hostName) {
  const std::optional<Text> name = TryCp437(hostName);
  if (name && dos::IsDeviceName(*name)) return "DOS-Gerätename";
  if (!dos::VisibleNameOf(hostName)) return "kein DOS-Name";
  return std::nullopt;
}

}  // namespace

bool LinkLeadsOut(const std::string& from, const std::string& target) {
  if (target.empty() || IsAbsolute(target)) return true;
  std::vector<std::string> dirs = SplitAtSlashes(from);
  dirs.pop_back();  // the link itself
  long depth = 0;
  for (const std::string& part : dirs)
    if (!part.empty() && part != ".") ++depth;
  for (const std::string& part : SplitAtSlashes(target)) {
    if (part.empty() || part == ".") continue;
    depth += part == ".." ? -1 : 1;
    if (depth < 0) return true;
  }
  return false;
}

EntryName JudgeEntryName(const std::string& name) {
  EntryName judged;
  if (name.empty()) {
    judged.refusal = "ohne Namen";
    return judged;
  }
  if (IsAbsolute(name)) {
    judged.refusal = "absoluter Pfad";
    return judged;
  }
  const std::vector<std::string> parts = SplitAtSlashes(name);
  if (std::find(parts.begin(), parts.end(), "..") != parts.end()) {
    judged.refusal = "führt aus dem Verzeichnis hinaus";
    return judged;
  }
  for (const std::string& part : parts) {
    if (part.empty() || part == ".") continue;
    if (const auto because = UnreachableBecause(part)) {
      judged.refusal = *because;
      judged.components.clear();
      return judged;
    }
    judged.components.push_back(part);
  }
  return judged;
}

}  // namespace kolm::sfx
