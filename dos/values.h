// The values the DOS layer hands out and takes: how a file is opened, its
// stamp and identity, an entry of a listing, the size and free space of a
// volume. Every kind of drive and the FAT reader use them without the Dos
// facade (dos.h).
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>

#include "core/text.h"

namespace kolm::dos {

enum class OpenMode {
  Input,       // sequential input: read only, the file must exist
  Output,      // sequential output: creates or truncates, write only
  BinaryRead,  // raw bytes, read only, the file must exist
  Binary,      // raw bytes, read and write, created if missing, not truncated
};

// Whether a file opened in the mode may be written (and so is created when
// it is missing).
constexpr bool Writes(OpenMode mode) {
  return mode == OpenMode::Output || mode == OpenMode::Binary;
}

// A file's last-write stamp: the FAT time and date words (local time, two
// seconds resolution) and the exact host time they were taken from.
struct FileStamp {
  uint16_t time = 0;              // hour << 11 | minute << 5 | second / 2
  uint16_t date = 0;              // (year - 1980) << 9 | month << 5 | day
  std::optional<timespec> exact;  // set when read from a host file
};

// What tells two paths that name the same file: the host file's device and
// inode, and for an entry of an image also where its record lies.
struct FileId {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t entry = 0;  // 0 for a host file; 1 + the record's offset in an image
  bool operator==(const FileId&) const = default;
};

// The DOS triple of the free-space query.
struct FreeSpace {
  uint16_t availableUnits = 0;
  int16_t sectorsPerUnit = 0;
  int16_t bytesPerSector = 0;
};

// One entry of a directory listing.
struct DirEntry {
  Text name;  // as stored on the host, converted to CP437, or in the image
  bool directory = false;
  int64_t size = 0;
  FileStamp stamp;
};

// Resolves the FAT words of a host time (local time) and back. Times before
// 1980 give 1980-01-01 00:00:00, times after 2107 2107-12-31 23:59:58.
FileStamp StampOf(const timespec& hostTime);
timespec HostTimeOf(uint16_t time, uint16_t date);

// The size of a host volume and what of it is free for the user, in bytes.
struct VolumeSize {
  uint64_t totalBytes = 0;
  uint64_t freeBytes = 0;
};

// How the size of the volume of a folder drive's root is measured (statvfs
// when none is given): lets tests stand in for a full, a small or a huge
// disk.
using VolumeProbe = std::function<VolumeSize(const std::filesystem::path& root)>;

// The DOS triple of a volume: 512 bytes per sector; as many sectors per unit
// as a DOS format would choose, the smallest of 1, 2, 4, ... 64 with which
// the volume's units fit in 65,535; min(free / unit bytes, 65535) units. A
// small volume thus reports its free space to the sector, and the product
// never leaves the signed 32-bit range (at most 2,147,450,880 bytes).
FreeSpace FreeSpaceOf(const VolumeSize& volume);

}  // namespace kolm::dos
