// Property check of the FAT image reader.
//
// Input: the bytes of an image file (held in a memory file).
//
// Properties: opening succeeds or refuses with UnusableImage (71 and a
// reason of one printable line), and nothing else is thrown. Of an opened
// image, the geometry keeps the rules (512 to 4096 bytes per sector, FAT12
// below 4085 clusters, FAT16 below 65525, the data area inside the image)
// and the free space lies within the volume; the label, if any, is 1 to 11
// printable characters. The walk lists the root and the subdirectories
// below it (each directory once, eight levels deep at most): every listed
// entry has a DOS name, is neither hidden, system nor a label, is found
// again by its name in lower case, and no listing exceeds 65,536 entries.
// Each file is read twice, in small pieces and in large ones: both give the
// bytes that an independent walk of its cluster chain finds, to the file's
// size or up to the first damage (a loop, a value that is no cluster, the
// image's end), where the reading fails with 57; a read at the end gives
// nothing. Listings fail with 57 only. The same image as drive A: of the
// DOS layer gives each file (that its path reaches) with the entry's length
// and stamp, and through a numbered file in the copy's pieces the same
// bytes, up to the piece that meets the damage, which fails with 57. The
// work per input is bounded (64 directories, 64 files).
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.h"
#include "dos/dos.h"
#include "dos/fat_image.h"
#include "dos/image_drive.h"
#include "dos/names.h"
#include "fuzz/checks/findings.h"

namespace kolm::fuzz {

namespace fat_check {

constexpr int kMostDirectories = 64;
constexpr int kMostFiles = 64;
constexpr int kDeepest = 8;

// A file read from start to end in pieces of one size: the bytes, and the
// failure number that ended the reading early (0 when none did).
struct Reading {
  std::string bytes;
  int failure = 0;
};

inline Reading ReadInPieces(dos::FatFile file, std::size_t piece, Findings& f,
                            const std::string& shown) {
  Reading r;
  std::string buffer(piece, '\0');
  try {
    while (r.bytes.size() < file.size()) {
      const std::size_t got = file.Read(r.bytes.size(), buffer);
      if (!f.Expect(got > 0 && got <= piece, "a read of " + std::to_string(piece) + " gave " +
                                                 std::to_string(got) + " bytes" + shown))
        break;
      r.bytes.append(buffer, 0, got);
    }
    f.Expect(file.Read(file.size(), buffer) == 0, "a read at the end gave bytes" + shown);
  } catch (const Failure& failure) {
    r.failure = failure.number();
  }
  return r;
}

inline uint32_t FatEntryOf(std::string_view image, const dos::FatGeometry& g, uint32_t cluster) {
  auto byte = [&](uint64_t at) { return uint32_t{static_cast<uint8_t>(image[at])}; };
  if (g.kind == dos::FatKind::Fat16) {
    const uint64_t at = g.fatOffset + uint64_t{cluster} * 2;
    return byte(at) | byte(at + 1) << 8;
  }
  const uint64_t at = g.fatOffset + uint64_t{cluster} * 3 / 2;
  const uint32_t pair = byte(at) | byte(at + 1) << 8;
  return cluster % 2 == 0 ? pair & 0xFFF : pair >> 4;
}

// The bytes the reads of a file must give, found independently of the
// reader: its clusters along the FAT from the first, up to the file's size,
// stopping at a value that is no cluster of the volume (free, reserved, bad,
// end of chain or too large), at a cluster met before and at the image's end.
inline std::string ExpectedBytes(std::string_view image, const dos::FatGeometry& g,
                                 const dos::FatEntry& e) {
  std::string bytes;
  std::vector<bool> met(std::size_t{g.LastCluster()} + 1);
  uint32_t cluster = e.firstCluster;
  while (bytes.size() < e.size && cluster >= 2 && cluster <= g.LastCluster() && !met[cluster]) {
    met[cluster] = true;
    const uint64_t at = g.ClusterOffset(cluster);
    const uint64_t want = std::min<uint64_t>(g.ClusterBytes(), e.size - bytes.size());
    if (at >= image.size()) break;
    const uint64_t have = std::min<uint64_t>(want, image.size() - at);
    bytes.append(image.substr(at, have));
    if (have < want) break;
    cluster = FatEntryOf(image, g, cluster);
  }
  return bytes;
}

// A file read through the DOS layer as the copy reads it: the length
// modulo 32768 first, then pieces of 16384.
inline Reading ReadThroughDos(dos::Dos& dos, const Text& path, Findings& f, const dos::FatEntry& e,
                              const std::string& shown) {
  Reading r;
  try {
    dos.Open(1, path, dos::OpenMode::BinaryRead);
    const int64_t length = dos.Length(1);
    f.Expect(length == e.size, "the DOS length is " + std::to_string(length) + shown);
    const dos::FileStamp stamp = dos.GetFileTime(dos.Handle(1));
    f.Expect(stamp.time == e.time && stamp.date == e.date,
             "the DOS stamp is not the entry's" + shown);
    for (int64_t left = length; left > 0;) {
      const int64_t n = left == length && left % 32768 != 0 ? left % 32768 : 16384;
      r.bytes += dos.Read(1, static_cast<std::size_t>(n));
      left -= n;
    }
  } catch (const Failure& failure) {
    r.failure = failure.number();
  }
  dos.CloseAll();
  return r;
}

class Walk {
 public:
  Walk(const dos::FatImage& image, std::string_view data, Findings& f, dos::Dos& dos)
      : image_(image), imageData_(data), f_(f), dos_(dos) {}

  void Directory(const dos::FatDirectory& directory, const std::string& path, int depth) {
    if (++directories_ > kMostDirectories) return;
    const std::string shown = " (in " + Escaped(path) + ")";
    std::vector<dos::FatEntry> entries;
    try {
      entries = image_.List(directory);
    } catch (const Failure& failure) {
      f_.Expect(failure.number() == kDeviceIoError,
                "a listing failed with " + std::to_string(failure.number()) + shown);
      return;
    }
    f_.Expect(entries.size() <= 65536,
              "a listing of " + std::to_string(entries.size()) + " entries" + shown);
    for (const dos::FatEntry& e : entries) {
      const std::string name = path + "\\" + e.name;
      f_.Expect(dos::IsDosName(e.name),
                "the listed name " + Escaped(e.name) + " is no DOS name" + shown);
      f_.Expect(!e.Has(dos::kFatHidden | dos::kFatSystem | dos::kFatVolumeLabel),
                "a hidden, system or label entry is listed: " + Escaped(name));
      Refound(directory, e, name);
      if (e.IsDirectory()) {
        if (depth < kDeepest && seen_.insert(e.firstCluster).second)
          Directory(dos::FatDirectory::Of(e), name, depth + 1);
      } else if (++files_ <= kMostFiles) {
        File(e, name);
      }
    }
  }

 private:
  // The name, written in lower case, finds an entry of that name.
  void Refound(const dos::FatDirectory& directory, const dos::FatEntry& e,
               const std::string& name) {
    std::string lower = e.name;
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    try {
      const std::optional<dos::FatEntry> found = image_.Find(directory, lower);
      f_.Expect(found && DosUpper(found->name) == DosUpper(e.name),
                "the listed " + Escaped(name) + " is not found");
    } catch (const Failure& failure) {
      f_.Fail("looking up the listed " + Escaped(name) + " failed with " +
              std::to_string(failure.number()));
    }
  }

  void File(const dos::FatEntry& e, const std::string& name) {
    const std::string shown = " (" + Escaped(name) + ", " + std::to_string(e.size) + " bytes)";
    const std::string expected = ExpectedBytes(imageData_, image_.geometry(), e);
    const int failure = expected.size() < e.size ? kDeviceIoError : 0;
    for (std::size_t piece : {std::size_t{700}, std::size_t{1} << 16}) {
      const Reading r = ReadInPieces(image_.OpenFile(e), piece, f_, shown);
      const std::string how = " in pieces of " + std::to_string(piece) + shown;
      f_.Expect(r.failure == failure, "the reading ended with " + std::to_string(r.failure) +
                                          ", not " + std::to_string(failure) + how);
      f_.Expect(r.bytes.size() == expected.size(), std::to_string(r.bytes.size()) +
                                                       " bytes read, not " +
                                                       std::to_string(expected.size()) + how);
      f_.Expect(r.bytes == expected, "bytes read that are not the file's" + how);
    }
    // Through the drive, where the path reaches this very entry (the first
    // of its name in each directory on the way).
    const std::optional<dos::FileId> id = dos_.FileIdentity("A:" + name);
    if (!id || id->entry != 1 + e.record) return;
    const Reading r = ReadThroughDos(dos_, "A:" + name, f_, e, shown);
    const std::string how = " through the DOS layer" + shown;
    f_.Expect(r.failure == failure, "the reading ended with " + std::to_string(r.failure) +
                                        ", not " + std::to_string(failure) + how);
    f_.Expect(expected.compare(0, r.bytes.size(), r.bytes) == 0 &&
                  (failure != 0 || r.bytes.size() == expected.size()),
              "bytes read that are not the file's" + how);
  }

  const dos::FatImage& image_;
  std::string_view imageData_;
  Findings& f_;
  dos::Dos& dos_;
  std::set<uint32_t> seen_;  // first clusters of the subdirectories walked
  int directories_ = 0;
  int files_ = 0;
};

inline void CheckGeometry(const dos::FatImage& image, uint64_t size, Findings& f) {
  const dos::FatGeometry& g = image.geometry();
  const uint32_t bps = g.bytesPerSector;
  f.Expect(bps >= 512 && bps <= 4096 && (bps & (bps - 1)) == 0,
           std::to_string(bps) + " bytes per sector");
  f.Expect(g.sectorsPerCluster >= 1 && g.sectorsPerCluster <= 128,
           "sectors per cluster out of range");
  f.Expect(g.clusterCount >= 1 && g.clusterCount < 65525,
           std::to_string(g.clusterCount) + " clusters");
  f.Expect((g.kind == dos::FatKind::Fat12) == (g.clusterCount < 4085),
           "FAT12 and FAT16 told apart wrongly");
  f.Expect(g.fatOffset < g.rootOffset && g.rootOffset < g.dataOffset && g.dataOffset <= size,
           "the system area does not lie in the image");
  const dos::FreeSpace space = image.GetFreeSpace();
  f.Expect(space.availableUnits <= g.clusterCount, "more free clusters than clusters");
  f.Expect(uint32_t(space.sectorsPerUnit) * uint32_t(space.bytesPerSector) == g.ClusterBytes(),
           "the free space's unit is not a cluster");
  f.Expect(image.FreeBytes() <= image.TotalBytes(), "more free bytes than bytes");
  f.Expect(image.TotalBytes() == uint64_t{g.clusterCount} * g.ClusterBytes(),
           "the total is not the clusters'");
  try {
    if (const std::optional<Text> label = image.VolumeLabel()) {
      const bool printable = std::none_of(label->begin(), label->end(), [](char c) {
        return static_cast<uint8_t>(c) < 0x20 || c == 0x7F;
      });
      f.Expect(!label->empty() && label->size() <= 11 && printable, "the label " + Escaped(*label));
    }
  } catch (const Failure& failure) {
    f.Fail("reading the label failed with " + std::to_string(failure.number()));
  }
}

// A memory file holding the bytes; -1 when it cannot be made.
inline int MemoryFileOf(std::string_view bytes) {
  const int fd = ::memfd_create("image", MFD_CLOEXEC);
  if (fd < 0) return -1;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      ::close(fd);
      return -1;
    }
    done += static_cast<std::size_t>(n);
  }
  return fd;
}

}  // namespace fat_check

inline Findings CheckFatImage(std::string_view data) {
  Findings f;
  struct Descriptor {
    int fd;
    ~Descriptor() {
      if (fd >= 0) ::close(fd);
    }
  } memory{fat_check::MemoryFileOf(data)};
  if (memory.fd < 0) {
    f.Fail("no memory file for the image");
    return f;
  }
  try {
    const dos::FatImage image(memory.fd);
    fat_check::CheckGeometry(image, data.size(), f);
    dos::DriveTable table;
    table.roots[0] = "/image";
    table.drives[0] = std::make_shared<dos::ImageDrive>(memory.fd);
    dos::Dos dos(table);
    fat_check::Walk(image, data, f, dos).Directory(dos::FatDirectory::Root(), "", 0);
  } catch (const dos::UnusableImage& refused) {
    const std::string& why = refused.reason();
    f.Expect(refused.number() == kDiskNotReady,
             "a refusal with " + std::to_string(refused.number()));
    f.Expect(!why.empty() &&
                 std::none_of(why.begin(), why.end(),
                              [](char c) { return static_cast<uint8_t>(c) < 0x20 || c == 0x7F; }),
             "a refusal that is not one printable line: " + Escaped(why));
  } catch (const std::exception& e) {
    f.Fail(std::string("an exception escaped: ") + e.what());
  }
  return f;
}

}  // namespace kolm::fuzz
