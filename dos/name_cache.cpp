// The names of host directories, read once and followed.
#include "dos/name_cache.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>

#include "dos/host_listing.h"
#include "dos/names.h"

namespace kolm::dos {
namespace {

// How far back a change time must lie before a directory is kept by it:
// the coarsest time granularity of the file systems a drive may be on.
constexpr time_t kSettleSeconds = 2;

// File systems whose every change goes through this kernel, so that a watch
// sees it. Network and user-space file systems, and overlays (whose layers
// may change beneath them), are not among them.
constexpr std::array<unsigned long, 9> kLocalFileSystems = {
    EXT4_SUPER_MAGIC,  // ext2, ext3 and ext4
    XFS_SUPER_MAGIC,   BTRFS_SUPER_MAGIC, TMPFS_MAGIC, F2FS_SUPER_MAGIC,
    MSDOS_SUPER_MAGIC,                                 // vfat and msdos
    EXFAT_SUPER_MAGIC, RAMFS_MAGIC,       0x5346544e,  // ntfs3
};

bool OnLocalFileSystem(int dir) {
  struct statfs fs;
  if (::fstatfs(dir, &fs) != 0) return false;
  const auto type = static_cast<unsigned long>(fs.f_type);
  return std::find(kLocalFileSystems.begin(), kLocalFileSystems.end(), type) !=
         kLocalFileSystems.end();
}

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Whether a change time lies far enough back to be relied on at `now`. A
// time of 0 (a file system that keeps none) and a time ahead of the clock
// never are.
bool Settled(const timespec& changed, const timespec& now) {
  if (changed.tv_sec == 0 && changed.tv_nsec == 0) return false;
  return changed.tv_sec + kSettleSeconds < now.tv_sec;
}

timespec RealTime() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

// One name as the records hold it: "UPPER\0NAME\0HOST\0". The upper-cased
// name leads and a NUL (below every byte of a name) ends each part, so the
// records sort as (upper-cased name, name) pairs, and all the spellings of
// one name stand together, the first by name foremost.
std::string RecordOf(const Text& name, std::string_view hostName) {
  std::string record = DosUpper(name);
  record += '\0';
  record += name;
  record += '\0';
  record += hostName;
  record += '\0';
  return record;
}

std::string KeyOf(const Text& upper) {
  return upper + '\0';
}

}  // namespace

struct NameCache::Directory {
  FileId id;
  timespec changed{};  // the change time it was read at
  int watch = -1;      // its watch, or -1 where it follows the change time
  uint64_t used = 0;
  std::string records;          // one record after another, each after its length
  std::vector<uint32_t> order;  // where each record starts, sorted
  std::size_t garbage = 0;      // bytes of records removed

  std::string_view RecordAt(uint32_t at) const {
    const auto high = static_cast<uint8_t>(records[at]);
    const auto low = static_cast<uint8_t>(records[at + 1]);
    return std::string_view(records).substr(at + 2, std::size_t{high} << 8 | low);
  }
  // Appends a record (a DOS name's is far shorter than 64 KiB); where it
  // starts.
  static uint32_t Append(std::string& to, std::string_view record) {
    const auto at = static_cast<uint32_t>(to.size());
    to += static_cast<char>(record.size() >> 8 & 0xFF);
    to += static_cast<char>(record.size() & 0xFF);
    to += record;
    return at;
  }
  std::vector<uint32_t>::const_iterator LowerBound(std::string_view key) const {
    return std::lower_bound(order.begin(), order.end(), key,
                            [&](uint32_t at, std::string_view k) { return RecordAt(at) < k; });
  }
  // The host name of the first record of the upper-cased name.
  std::optional<std::string> Find(const Text& upper) const {
    const std::string key = KeyOf(upper);
    const auto it = LowerBound(key);
    if (it == order.end() || !RecordAt(*it).starts_with(key)) return std::nullopt;
    return HostNameOf(RecordAt(*it));
  }
  static std::string HostNameOf(std::string_view record) {
    record.remove_suffix(1);
    return std::string(record.substr(record.rfind('\0') + 1));
  }
  bool Add(const std::string& record) {
    const auto it = LowerBound(record);
    if (it != order.end() && RecordAt(*it) == record) return false;
    const uint32_t at = Append(records, record);
    order.insert(order.begin() + (it - order.begin()), at);
    return true;
  }
  bool Remove(const std::string& record) {
    const auto it = LowerBound(record);
    if (it == order.end() || RecordAt(*it) != record) return false;
    order.erase(order.begin() + (it - order.begin()));
    garbage += 2 + record.size();
    if (garbage > records.size() / 2) Compact();
    return true;
  }
  // Reads the visible names of the directory `dir`, in the directory's
  // order. Sets `error` when it cannot be read.
  void Read(int dir, std::error_code& error) {
    ForEachVisibleName(
        dir,
        [&](std::string_view hostName, const Text& name) {
          order.push_back(Append(records, RecordOf(name, hostName)));
        },
        error);
  }
  void Sort() {
    std::sort(order.begin(), order.end(),
              [&](uint32_t a, uint32_t b) { return RecordAt(a) < RecordAt(b); });
  }
  // As Find, on records not sorted: a directory read for one lookup.
  std::optional<std::string> FindUnsorted(const Text& upper) const {
    const std::string key = KeyOf(upper);
    std::optional<std::string_view> first;
    for (const uint32_t at : order) {
      const std::string_view record = RecordAt(at);
      if (record.starts_with(key) && (!first || record < *first)) first = record;
    }
    if (!first) return std::nullopt;
    return HostNameOf(*first);
  }
  void Compact() {
    std::string kept;
    kept.reserve(records.size() - garbage);
    for (uint32_t& at : order) {
      at = Append(kept, RecordAt(at));
    }
    records = std::move(kept);
    garbage = 0;
  }
};

NameCache::NameCache(Options options) : options_(std::move(options)) {}
NameCache::~NameCache() = default;

bool NameCache::Watchable(int dir) {
  if (!OnLocalFileSystem(dir)) return false;
  const HostFd probe(::inotify_init1(IN_CLOEXEC));
  return probe.ok();
}

std::size_t NameCache::Reads() const {
  const std::lock_guard lock(mutex_);
  return reads_;
}

void NameCache::Drop(std::size_t index) {
  Directory& directory = directories_[index];
  watch_.Remove(directory.watch);
  names_ -= directory.order.size();
  directories_.erase(directories_.begin() + static_cast<std::ptrdiff_t>(index));
}

void NameCache::TakeReports() {
  watch_.TakeReports([&](const DirectoryWatch::Report& report) {
    if (report.kind == DirectoryWatch::Report::Kind::Lost) {
      while (!directories_.empty()) Drop(directories_.size() - 1);
      return;
    }
    const auto it = std::find_if(directories_.begin(), directories_.end(),
                                 [&](const Directory& d) { return d.watch == report.watch; });
    if (it == directories_.end()) return;
    const auto index = static_cast<std::size_t>(it - directories_.begin());
    if (report.kind == DirectoryWatch::Report::Kind::Ended) return Drop(index);
    const std::optional<Text> name = VisibleNameOf(report.name);
    if (!name) return;
    const std::string record = RecordOf(*name, report.name);
    if (report.kind == DirectoryWatch::Report::Kind::Added) {
      if (it->Add(record)) ++names_;
      if (names_ > options_.maxNames) Drop(index);
    } else if (it->Remove(record)) {
      --names_;
    }
  });
}

// The record of the directory, where it can be trusted now.
NameCache::Directory* NameCache::Known(const struct stat& st) {
  const FileId id{st.st_dev, st.st_ino, 0};
  for (std::size_t i = 0; i < directories_.size(); ++i) {
    Directory& directory = directories_[i];
    if (directory.id != id) continue;
    if (directory.watch < 0 && !SameTime(directory.changed, st.st_ctim)) {
      Drop(i);
      return nullptr;
    }
    return &directory;
  }
  return nullptr;
}

void NameCache::MakeRoom(std::size_t names) {
  while (!directories_.empty() &&
         (directories_.size() >= options_.maxDirectories || names_ + names > options_.maxNames)) {
    const auto oldest =
        std::min_element(directories_.begin(), directories_.end(),
                         [](const Directory& a, const Directory& b) { return a.used < b.used; });
    Drop(static_cast<std::size_t>(oldest - directories_.begin()));
  }
}

std::optional<std::string> NameCache::Find(int dir, const Text& upper, std::error_code& error) {
  const std::lock_guard lock(mutex_);
  ++uses_;
  TakeReports();
  struct stat st;
  if (::fstat(dir, &st) != 0) {
    error.assign(errno, std::generic_category());
    return std::nullopt;
  }
  if (Directory* known = Known(st)) {
    known->used = uses_;
    std::optional<std::string> found = known->Find(upper);
    // A name found is looked up on the host; one that is not there after
    // all sends the lookup to the directory itself.
    struct stat entry;
    if (!found || ::fstatat(dir, found->c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0) return found;
    Drop(static_cast<std::size_t>(known - directories_.data()));
  }

  // A watch set before the read sees every change made while it reads.
  const bool watched =
      options_.watch && st.st_size >= options_.watchFromBytes && OnLocalFileSystem(dir);
  Directory fresh;
  fresh.id = FileId{st.st_dev, st.st_ino, 0};
  fresh.changed = st.st_ctim;
  fresh.used = uses_;
  fresh.watch = watched ? watch_.Add(dir) : -1;
  ++reads_;
  fresh.Read(dir, error);
  if (error) {
    watch_.Remove(fresh.watch);
    return std::nullopt;
  }

  bool keep = fresh.order.size() <= options_.maxNames;
  if (fresh.watch < 0) {
    // By the change time: one that lay far enough back, and did not move
    // while the directory was read.
    struct stat after;
    keep = keep && Settled(st.st_ctim, options_.now ? options_.now() : RealTime()) &&
           ::fstat(dir, &after) == 0 && SameTime(after.st_ctim, st.st_ctim);
  }
  if (!keep) {
    watch_.Remove(fresh.watch);
    return fresh.FindUnsorted(upper);
  }
  fresh.Sort();
  std::optional<std::string> found = fresh.Find(upper);
  MakeRoom(fresh.order.size());
  names_ += fresh.order.size();
  directories_.push_back(std::move(fresh));
  // What changed while it was read, and since, is taken in now.
  TakeReports();
  return found;
}

}  // namespace kolm::dos
