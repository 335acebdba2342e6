#include "shell/interpreter_context.h"

#include "core/failure.h"
#include "dos/names.h"

namespace kolm {

std::pair<Text, Text> SplitPath(const Text& path) {
  std::size_t cut = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '\\' || path[i] == '/' || (i == 1 && path[i] == ':')) cut = i + 1;
  }
  return {path.substr(0, cut), path.substr(cut)};
}

bool HasWildcards(const Text& name) {
  return name.find_first_of("*?") != Text::npos;
}

bool IsDriveOnly(const Text& path) {
  return path.size() == 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// Whether the pattern matches every name. A place of a name's 8.3 form
// that holds no wildcard matches one character only, so a pattern that
// matches two names differing in each of their eleven places has a
// wildcard in all of them.
bool MatchesEverything(const Text& pattern) {
  return dos::MatchesPattern(pattern, "AAAAAAAA.AAA") &&
         dos::MatchesPattern(pattern, "BBBBBBBB.BBB");
}

bool IsDeviceFailure(int number) {
  return number == kDeviceUnavailable || number == kDiskNotReady || number == kPermissionDenied ||
         number == kDiskMediaError || number == kDeviceIoError;
}

CommandContext::CommandContext(dos::Dos& dos, Console& console,
                               std::function<void(const Text&)> call)
    : dos_(dos), console_(console), call_(std::move(call)) {}

bool CommandContext::Exists(const Text& path) const {
  return dos_.EntryOf(path).has_value();
}

bool CommandContext::IsDirectory(const Text& path) const {
  const auto entry = dos_.EntryOf(path);
  return entry && entry->directory;
}

Text CommandContext::DirectoryOf(const Text& directoryPart) const {
  if (directoryPart.empty()) return dos_.CurrentDirectory();
  if (IsDriveOnly(directoryPart)) return dos_.CurrentDirectoryOf(directoryPart[0]);
  Text dir = directoryPart;
  // "SUB\" names SUB; "\" and "C:\" are roots and keep their backslash.
  if (dir.size() > 1 && (dir.back() == '\\' || dir.back() == '/') &&
      !(dir.size() == 3 && dir[1] == ':')) {
    dir.pop_back();
  }
  return dos_.AbsolutePath(dir);
}

void CommandContext::Line(const Text& text) const {
  console_.Write(text + "\r\n");
}

void CommandContext::Say(std::string_view utf8) const {
  Line(Cp437(utf8));
}

void CommandContext::SayFailure(int number) const {
  if (number == kDeviceUnavailable) return Say("Ungültige Laufwerksangabe");
  Line(FailureText(number));
}

}  // namespace kolm
