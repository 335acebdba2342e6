// The host directories behind DOS paths: the visible entries of a host
// directory, the case-insensitive lookup of a DOS name, the walk from a
// drive's root along the names of a path.
//
// Every step works on descriptors. A folder drive opens its root afresh for
// each operation (folder_drive.h), and every entry below it is reached with
// OpenBeneath from that root, so a symbolic link leading out of the drive is
// never followed: it is an entry that is not there.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/text.h"
#include "dos/failures.h"
#include "dos/host_fd.h"
#include "dos/name_cache.h"
#include "dos/paths.h"
#include "dos/values.h"

namespace kolm::dos {

struct HostEntry {
  std::string hostName;  // as the host stores it (UTF-8)
  Text name;             // the same in CP437
};

// The entries of a host directory (a descriptor) that DOS can see by their
// names, sorted by their upper-cased DOS names (ties by the name itself).
// Sets `error` when the directory cannot be read.
std::vector<HostEntry> VisibleEntries(int dir, std::error_code& error);

// The host name of the entry a DOS name denotes in a host directory: the
// exact name if such an entry exists, else the first visible entry whose
// upper-cased name equals the upper-cased DOS name, which `names` knows or
// reads. A device name denotes no entry. Sets `error` when the directory
// cannot be read for the second step.
std::optional<std::string> FindEntry(int dir, const Text& name, NameCache& names,
                                     std::error_code& error);

struct HostPlace {
  HostFd root;              // the drive's root, opened for this operation
  HostFd below;             // the directory below the root that holds the entry, if any
  HostFd entry;             // Directory and Entry: the entry itself (O_PATH, links followed)
  std::string relative;     // host path of the entry below the root, "" for the root
  std::string hostName;     // the entry's host name in `parent`, "" for the root
  std::vector<Text> names;  // the names as the host stores them, CP437

  // The directory that holds the entry: `below`, or the root itself for an
  // entry of the root (and for the root).
  int parent() const { return below ? below.get() : root.get(); }
};

// Follows the names from a drive's root, looking names up through `cache`;
// every name but the last must be an existing directory. Throws Failure: a missing directory on the
// way PathNotFound, a missing last entry NotFound (as a directory PathNotFound), a directory that
// cannot be read by its errno. A link that leads out of the root counts as missing.
HostPlace Walk(HostFd root, const std::vector<Text>& names, Last last, Op op, NameCache& cache);

// Opens a path below the root of a place (links followed beneath it).
HostFd OpenBelow(const HostPlace& place, const std::string& relative, int flags, mode_t mode = 0);

// The host path below the root of the directory that holds the entry of a
// place ("" for an entry of the root).
std::string ParentRelative(const HostPlace& place);

// The device and inode of an open descriptor; nothing when it cannot be
// asked.
std::optional<FileId> HostIdentity(int fd);

// The status of an entry in a directory of a place, links followed beneath
// the root; nothing for a link that leads out of it or nowhere.
std::optional<struct stat> StatBelow(const HostPlace& place, int dir, const std::string& relative,
                                     const std::string& hostName);

}  // namespace kolm::dos
