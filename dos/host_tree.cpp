#include "dos/host_tree.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "dos/names.h"

namespace kolm::dos {
namespace {

namespace fs = std::filesystem;

bool StatOf(const fs::path& path, struct stat& st) {
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

bool IsHostDirectory(const fs::path& path) {
  struct stat st;
  return StatOf(path, st) && S_ISDIR(st.st_mode);
}

bool IsHostFile(const fs::path& path) {
  struct stat st;
  return StatOf(path, st) && S_ISREG(st.st_mode);
}

std::vector<HostEntry> VisibleEntries(const fs::path& dir, std::error_code& error) {
  std::vector<HostEntry> entries;
  std::unique_ptr<DIR, int (*)(DIR*)> stream(::opendir(dir.c_str()), ::closedir);
  if (!stream) {
    error.assign(errno, std::generic_category());
    return entries;
  }
  while (const dirent* entry = ::readdir(stream.get())) {
    std::string hostName = entry->d_name;
    if (auto name = VisibleNameOf(hostName)) entries.push_back({std::move(hostName), *name});
  }
  std::sort(entries.begin(), entries.end(), [](const HostEntry& a, const HostEntry& b) {
    const Text ua = DosUpper(a.name), ub = DosUpper(b.name);
    return ua != ub ? ua < ub : a.name < b.name;
  });
  return entries;
}

std::optional<std::string> FindEntry(const fs::path& dir, const Text& name,
                                     std::error_code& error) {
  if (!IsDosName(name)) return std::nullopt;
  const std::string exact = Utf8Of(name);
  struct stat st;
  if (::lstat((dir / exact).c_str(), &st) == 0) return exact;
  const Text wanted = DosUpper(name);
  for (HostEntry& entry : VisibleEntries(dir, error)) {
    if (DosUpper(entry.name) == wanted) return std::move(entry.hostName);
  }
  return std::nullopt;
}

fs::path ReadyRoot(const DriveTable& table, int drive, Op op) {
  if (drive < 0 || drive >= static_cast<int>(table.roots.size()) || !table.roots[drive]) {
    Fail(Cause::MissingDrive, op);
  }
  const fs::path& root = *table.roots[drive];
  std::unique_ptr<DIR, int (*)(DIR*)> stream(::opendir(root.c_str()), ::closedir);
  if (!stream) Fail(Cause::NotReady, op);
  return root;
}

HostPlace Walk(const fs::path& root, const std::vector<Text>& names, Last last, Op op) {
  HostPlace place{root, {}};
  for (std::size_t i = 0; i < names.size(); ++i) {
    const bool isLast = i + 1 == names.size();
    std::error_code error;
    std::optional<std::string> hostName = FindEntry(place.path, names[i], error);
    if (!hostName) {
      if (error) FailErrno(error.value(), op);
      if (!isLast) Fail(Cause::PathNotFound, op);
      if (last == Last::Directory) Fail(Cause::PathNotFound, op);
      if (last == Last::Entry) Fail(Cause::NotFound, op);
      hostName = Utf8Of(DosUpper(names[i]));
    }
    place.path /= *hostName;
    place.names.push_back(*TryCp437(*hostName));
    if ((!isLast || last == Last::Directory) && !IsHostDirectory(place.path)) {
      Fail(Cause::PathNotFound, op);
    }
  }
  return place;
}

}  // namespace kolm::dos
