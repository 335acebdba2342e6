// The host directories behind DOS paths: the visible entries of a host
// directory, the case-insensitive lookup of a DOS name, the walk from a
// drive's root along the names of a path.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/text.h"
#include "dos/drives.h"
#include "dos/failures.h"

namespace kolm::dos {

struct HostEntry {
  std::string hostName;  // as the host stores it (UTF-8)
  Text name;             // the same in CP437
};

// The entries of a host directory that DOS can see, sorted by their
// upper-cased DOS names (ties by the name itself). Sets `error` when the
// directory cannot be read.
std::vector<HostEntry> VisibleEntries(const std::filesystem::path& dir, std::error_code& error);

// The host name of the entry a DOS name denotes in a host directory: the
// exact name if such an entry exists, else the first visible entry whose
// upper-cased name equals the upper-cased DOS name. Sets `error` when the
// directory cannot be read for the second step.
std::optional<std::string> FindEntry(const std::filesystem::path& dir, const Text& name,
                                     std::error_code& error);

// The host root of a drive: missing from the table MissingDrive, a root that
// is missing, not a directory or unreadable NotReady.
std::filesystem::path ReadyRoot(const DriveTable& table, int drive, Op op);

// What the last name of a walk must be.
enum class Last {
  Directory,  // an existing directory
  Entry,      // an existing entry of any kind
  New,        // the place of a new entry: an existing case variant or the upper-cased name
};

struct HostPlace {
  std::filesystem::path path;  // host path of the entry
  std::vector<Text> names;     // the names as the host stores them, CP437
};

// Follows the names from a drive's host root; every name but the last must
// be an existing directory. Throws Failure: a missing directory on the way
// PathNotFound, a missing last entry NotFound (as a directory PathNotFound),
// a directory that cannot be read by its errno.
HostPlace Walk(const std::filesystem::path& root, const std::vector<Text>& names, Last last, Op op);

// Whether a host path is a directory or an ordinary file (symbolic links followed).
bool IsHostDirectory(const std::filesystem::path& path);
bool IsHostFile(const std::filesystem::path& path);

}  // namespace kolm::dos
