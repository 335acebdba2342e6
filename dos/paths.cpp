/*
 * Turns a DOS path into a drive number and a list of names, by text alone. LocateDosPath first
 * joins the path to the current directory of its drive, then splits the result at the separators,
 * keeping the names as a stack that .. pops. DosPathText goes the other way and builds text from
 * such a pair.
 */
#include "dos/paths.h"

#include "dos/names.h"

namespace kolm::dos {
namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

}  // namespace

int DriveIndexOf(char letter) {
  if (letter >= 'A' && letter <= 'Z') return letter - 'A';
  if (letter >= 'a' && letter <= 'z') return letter - 'a';
  return -1;
}

Text DosPathText(int drive, const std::vector<Text>& names) {
  Text text{static_cast<char>('A' + drive), ':'};
  if (names.empty()) return text + '\\';
  for (const Text& name : names) text += '\\' + name;
  return text;
}

DosLocation LocateDosPath(const Text& path, int currentDrive,
                          const std::array<Text, 26>& currentDirectories, Op op) {
  DosLocation location;
  location.drive = currentDrive;
  std::string_view rest = path;
  if (rest.size() >= 2 && rest[1] == ':') {
    location.drive = DriveIndexOf(rest[0]);
    if (location.drive < 0) Fail(Cause::MissingDrive, op);
    rest.remove_prefix(2);
  }

  // The path below the drive as DOS makes it absolute, for the length limit.
  Text below;
  // Without a leading separator the path continues from that drive's own directory: C:X in \SUB
  // becomes \SUB\X. The root already ends in its separator and gets no second one.
  if (rest.empty() || !IsSeparator(rest.front())) {
    below = currentDirectories[location.drive];
    if (below != "\\" && !rest.empty()) below += '\\';
  }
  below += rest;
  // The 2 counts the drive letter and colon, so below may hold 127 characters.
  if (below.size() + 2 > kMaxAbsolutePath) Fail(Cause::PathNotFound, op);

  std::string_view lastComponent;
  std::size_t start = 0;
  while (start <= below.size()) {
    std::size_t end = start;
    while (end < below.size() && !IsSeparator(below[end])) ++end;
    const std::string_view component = std::string_view(below).substr(start, end - start);
    start = end + 1;
    lastComponent = component;
    if (component.empty() || component == ".") continue;
    if (IsRefusedInListing(component)) Fail(Cause::Malformed, op);
    if (component == "..") {
      if (location.names.empty()) Fail(Cause::PathNotFound, op);
      location.names.pop_back();
      continue;
    }
    Text name = CutTo83(component);
    if (op != Op::Listing && !IsDosName(name)) Fail(Cause::Malformed, op);
    location.names.push_back(std::move(name));
  }
  location.endsInName = !lastComponent.empty() && lastComponent != "." && lastComponent != "..";
  return location;
}

}  // namespace kolm::dos
