/*
 * Turns the names of a DOS path into host entries, working one directory at a time. Walk looks
 * each name up with FindEntry in the directory reached so far, appends the host name found to a
 * relative path, and opens that whole path afresh from the root through OpenBelow. The directory
 * opened then becomes the parent in which the next name is looked up. Walk reports failures by
 * throwing, while the smaller helpers return an empty result and leave the choice of DOS error to
 * their caller.
 */
#include "dos/host_tree.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "dos/beneath.h"
#include "dos/host_listing.h"
#include "dos/names.h"

namespace kolm::dos {
namespace {

std::string Joined(const std::string& relative, const std::string& name) {
  return relative.empty() ? name : relative + '/' + name;
}

// Errors that mean "no such entry" for DOS: missing, a dangling link, a
// link that leads out of the root, a loop of links.
bool IsMissing(int error) {
  return error == ENOENT || error == EXDEV || error == ELOOP;
}

}  // namespace

std::vector<HostEntry> VisibleEntries(int dir, std::error_code& error) {
  std::vector<HostEntry> entries;
  // Each entry with its upper-cased name, cased once and not at every
  // comparison of the sort.
  std::vector<std::pair<Text, HostEntry>> keyed;
  ForEachVisibleName(
      dir,
      [&](std::string_view hostName, const Text& name) {
        keyed.emplace_back(DosUpper(name), HostEntry{std::string(hostName), name});
      },
      error);
  // Names gathered before a failed read are dropped, so a caller gets either the full listing or
  // an empty one.
  if (error) return entries;
  // Host names such as "a.txt" and "A.TXT" share one key; the second comparison keeps their order
  // independent of the directory's.
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : a.second.name < b.second.name;
  });
  entries.reserve(keyed.size());
  for (auto& [upper, entry] : keyed) entries.push_back(std::move(entry));
  return entries;
}

std::optional<std::string> FindEntry(int dir, const Text& name, NameCache& names,
                                     std::error_code& error) {
  if (!IsDosName(name) || IsDeviceName(name)) return std::nullopt;
  const std::string exact = Utf8Of(name);
  struct stat st;
  // A link counts as found even when it dangles; whether its target can be reached shows when the
  // path is opened.
  if (::fstatat(dir, exact.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return exact;
  return names.Find(dir, DosUpper(name), error);
}

HostFd OpenBelow(const HostPlace& place, const std::string& relative, int flags, mode_t mode) {
  return HostFd(OpenBeneath(place.root.get(), relative, flags, mode));
}

std::string ParentRelative(const HostPlace& place) {
  const std::size_t slash = place.relative.rfind('/');
  // "A/B/C" gives "A/B", and "C" gives "".
  return slash == std::string::npos ? std::string() : place.relative.substr(0, slash);
}

std::optional<FileId> HostIdentity(int fd) {
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino, 0};
}

std::optional<struct stat> StatBelow(const HostPlace& place, int dir, const std::string& relative,
                                     const std::string& hostName) {
  struct stat st;
  if (::fstatat(dir, hostName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  if (!S_ISLNK(st.st_mode)) return st;
  // The target is opened from the root and not from `dir`, so `relative` must be the path of `dir`
  // itself.
  const HostFd target = OpenBelow(place, Joined(relative, hostName), O_PATH);
  if (!target || ::fstat(target.get(), &st) != 0) return std::nullopt;
  return st;
}

HostPlace Walk(HostFd root, const std::vector<Text>& names, Last last, Op op, NameCache& cache) {
  HostPlace place;
  place.root = std::move(root);
  if (names.empty()) {
    if (last == Last::Directory || last == Last::Entry) {
      // A duplicate, because `root` and `entry` each close their own descriptor.
      place.entry = HostFd(::fcntl(place.root.get(), F_DUPFD_CLOEXEC, 0));
      if (!place.entry) FailErrno(errno, op);
    }
    return place;
  }

  for (std::size_t i = 0; i < names.size(); ++i) {
    const bool isLast = i + 1 == names.size();
    std::error_code error;
    std::optional<std::string> hostName = FindEntry(place.parent(), names[i], cache, error);
    if (!hostName) {
      // Comes first because FindEntry also returns nothing when the directory could not be read,
      // which must not pass for a missing name.
      if (error) FailErrno(error.value(), op);
      if (!isLast || last == Last::Directory) Fail(Cause::PathNotFound, op);
      if (last == Last::Entry) Fail(Cause::NotFound, op);
      if (IsDeviceName(names[i])) Fail(Cause::Denied, op);
      // A name still to be made is stored in upper case: "readme.txt" becomes "README.TXT".
      hostName = Utf8Of(DosUpper(names[i]));
    }
    place.relative = Joined(place.relative, *hostName);
    place.names.push_back(*TryCp437(*hostName));
    place.hostName = *hostName;
    // Stops before the open, as the entry may not exist yet; `entry` stays empty and parent() is
    // the directory to work in.
    if (isLast && last == Last::Name) break;

    const bool directory = !isLast || last == Last::Directory;
    HostFd entry = OpenBelow(place, place.relative, O_PATH | (directory ? O_DIRECTORY : 0));
    if (!entry) {
      const int cause = errno;
      // A plain file in the middle of a path gives ENOTDIR, hence PathNotFound; a dangling link as
      // the last entry gives NotFound.
      if (cause == ENOTDIR || (directory && IsMissing(cause))) Fail(Cause::PathNotFound, op);
      if (IsMissing(cause)) Fail(Cause::NotFound, op);
      FailErrno(cause, op);
    }
    if (isLast) {
      place.entry = std::move(entry);
    } else {
      place.below = std::move(entry);
    }
  }
  return place;
}

}  // namespace kolm::dos
