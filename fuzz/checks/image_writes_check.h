// Property check of the image writer: random DOS operations on small
// images, each followed by an independent reading of the whole volume.
//
// Input: byte 0 picks a blank volume (FAT12 with a 16-entry root and few
// clusters, FAT12 with clusters of two sectors and one FAT, FAT12 of
// 1024-byte sectors whose root is no whole number of sectors, FAT12 of
// 4096-byte sectors, FAT16 at its fewest clusters); then every 5 bytes are
// one operation and its 4 arguments: make a directory, remove one, write a
// file as the copy does (made or cut to 0, then written in pieces), append
// to one, overwrite a part of one (and write on past its end), delete one,
// give one a stamp, open the image anew, open a file twice, write two files
// at once. Directories, names (valid ones in either case, a device name, a
// name DOS refuses) and lengths are taken from the arguments.
//
// Properties: after each operation the independent reading
// (fuzz/checks/fat_reference.h) finds the volume consistent (no lost
// cluster, no broken, shared or overlong chain, FAT copies alike, right dot
// entries, upper-case names) and its tree of files is the model's: every
// file with its bytes, its stamp and the archive attribute, every
// directory; the writer's free space is the reading's. An operation fails
// only as DOS fails it, with the number DOS gives: an existing name, a
// device name or no room for an entry (a full root; a full subdirectory and
// no cluster to grow by) 75, a name DOS refuses 76 or 64, a full disk 57
// (the file then holds what fit, whole clusters of it), a directory that is
// not empty 75, a file opened twice for writing 75. An image opened anew is
// writable: nothing the writer leaves counts as damage. Only Failure is
// thrown. The work per input is bounded (48 operations, files of 64 KiB).
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.h"
#include "core/text.h"
#include "dos/fat_image.h"
#include "dos/fat_writer.h"
#include "dos/names.h"
#include "fuzz/checks/fat_reference.h"
#include "fuzz/checks/findings.h"
#include "support/hand_made_image.h"

namespace kolm::fuzz {

namespace writes_check {

constexpr std::size_t kMostOperations = 48;
constexpr std::size_t kMostFileBytes = 65536;

inline const std::vector<test::HandMadeLayout>& Blanks() {
  static const std::vector<test::HandMadeLayout> blanks = {
      {.rootEntries = 16, .totalSectors = 120},
      {.sectorsPerCluster = 2, .fats = 1, .rootEntries = 32, .totalSectors = 720, .media = 0xF9},
      {.bytesPerSector = 1024, .rootEntries = 20, .totalSectors = 100},
      {.bytesPerSector = 4096, .rootEntries = 128, .totalSectors = 40, .media = 0xF0},
      {.rootEntries = 32, .totalSectors = 4130},
  };
  return blanks;
}

// Names to choose from: DOS names in either case, one starting with E5,
// a device name and names DOS refuses.
inline const std::vector<Text>& Names() {
  static const std::vector<Text> names = {
      "A",   "B.TXT", "c.d", "DATEI.DAT", "LANGNAME.EXT",   "x.y", "\xE5X.Y", "SUB", "ordner",
      "E.1", "Z",     "NUL", "A+B.C",     "ZU-LANGER.NAME", "F0",  "F1",      "F2",  "F3",
      "F4",  "F5",    "F6",  "F7",
  };
  return names;
}

inline std::string Content(std::size_t n, uint8_t seed) {
  std::string bytes(n, '\0');
  uint32_t x = seed * 2654435761u + 7;
  for (char& c : bytes) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  return bytes;
}

struct ModelEntry {
  bool directory = false;
  std::string bytes;
  dos::FatStamp stamp;
};

class Run {
 public:
  Run(int fd, Findings& f) : fd_(fd), f_(f) { Open(); }

  void Operation(std::size_t number, const uint8_t* a) {
    now_ = {static_cast<uint16_t>(number << 5 | 7), static_cast<uint16_t>(20 << 9 | 6 << 5 | 1)};
    shown_ = " (operation " + std::to_string(number) + ", code " + std::to_string(a[0] % 10) + ")";
    try {
      switch (a[0] % 10) {
        case 0:
          return MakeDirectory(a);
        case 1:
          return RemoveDirectory(a);
        case 2:
          return WriteFile(a);
        case 3:
          return Append(a);
        case 4:
          return Overwrite(a);
        case 5:
          return Delete(a);
        case 6:
          return Stamp(a);
        case 7:
          return Reopen();
        case 8:
          return OpenTwice(a);
        case 9:
          return TwoAtOnce(a);
      }
    } catch (const Failure& failure) {
      f_.Fail("an unexpected failure " + std::to_string(failure.number()) + shown_);
    }
  }

  // The volume as the independent reading finds it, against the model.
  bool Check() {
    std::string bytes(static_cast<std::size_t>(::lseek(fd_, 0, SEEK_END)), '\0');
    if (::pread(fd_, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
      f_.Fail("the memory file cannot be read");
      return false;
    }
    reading_ = reference::ReadVolume(bytes);
    bool ok = f_.Expect(reading_.problems.empty(), "the volume is not consistent" + shown_ + ":\n" +
                                                       reference::ProblemsOf(reading_));
    ok &= f_.Expect(image_->GetFreeSpace().availableUnits == reading_.freeClusters,
                    std::to_string(image_->GetFreeSpace().availableUnits) +
                        " free clusters, the reading finds " +
                        std::to_string(reading_.freeClusters) + shown_);
    for (const auto& [path, node] : reading_.tree) {
      const auto it = model_.find(path);
      if (!f_.Expect(it != model_.end(), Escaped(path) + " is there" + shown_)) {
        ok = false;
        continue;
      }
      const ModelEntry& m = it->second;
      const uint8_t attributes = m.directory ? dos::kFatDirectory : dos::kFatArchive;
      ok &= f_.Expect(
          node.directory == m.directory && node.attributes == attributes,
          Escaped(path) + " has the attributes " + std::to_string(node.attributes) + shown_);
      ok &= f_.Expect(m.directory || node.bytes == m.bytes,
                      Escaped(path) + " holds " + std::to_string(node.bytes.size()) +
                          " bytes that are not the " + std::to_string(m.bytes.size()) + " written" +
                          shown_);
      ok &= f_.Expect(m.directory || (node.time == m.stamp.time && node.date == m.stamp.date),
                      Escaped(path) + " has another stamp" + shown_);
    }
    for (const auto& [path, m] : model_)
      ok &= f_.Expect(reading_.tree.contains(path), Escaped(path) + " is missing" + shown_);
    return ok;
  }

 private:
  void Open() {
    writer_.reset();
    image_.reset();
    try {
      image_.emplace(fd_, dos::ImageOpening{.writable = true});
    } catch (const dos::UnusableImage& refused) {
      f_.Fail("the image cannot be opened again: " + refused.reason() + shown_);
      throw;
    }
    f_.Expect(image_->Writable(), "the image is not writable: " + image_->WriteRefusal() + shown_);
    writer_.emplace(*image_, [this] { return now_; });
  }

  std::vector<std::string> Paths(bool directories) const {
    std::vector<std::string> paths;
    if (directories) paths.push_back("");
    for (const auto& [path, m] : model_)
      if (m.directory == directories) paths.push_back(path);
    return paths;
  }

  // The directory of the image at a model path ("" the root).
  dos::FatDirectory DirectoryAt(const std::string& path) const {
    dos::FatDirectory dir = dos::FatDirectory::Root();
    std::size_t at = 1;
    while (at <= path.size() && !path.empty()) {
      const std::size_t end = std::min(path.find('\\', at), path.size());
      dir = dos::FatDirectory::Of(*image_->Find(dir, path.substr(at, end - at)));
      at = end + 1;
    }
    return dir;
  }

  struct Place {
    std::string parent;  // model path of the directory
    std::string name;    // the last name
    dos::FatDirectory directory;
    std::optional<dos::FatEntry> entry;
  };

  Place PlaceOf(const std::string& path) const {
    const std::size_t slash = path.rfind('\\');
    Place p{path.substr(0, slash), path.substr(slash + 1), {}, {}};
    p.directory = DirectoryAt(p.parent);
    p.entry = image_->Find(p.directory, p.name);
    return p;
  }

  // Children of a model directory.
  std::size_t ChildrenOf(const std::string& dir) const {
    return static_cast<std::size_t>(std::count_if(model_.begin(), model_.end(), [&](auto& e) {
      return e.first.rfind('\\') == dir.size() && e.first.compare(0, dir.size(), dir) == 0;
    }));
  }

  // Whether a new entry in `dir` may find no room: a full root, or a full
  // subdirectory with no cluster left to grow by; `cluster`: the entry
  // needs one more cluster of its own.
  bool MayLackRoom(const std::string& dir, bool cluster) const {
    const std::size_t children = ChildrenOf(dir);
    const uint32_t free = image_->GetFreeSpace().availableUnits;
    if (cluster && free == 0) return true;
    if (dir.empty()) return children >= reading_.rootEntries;
    const std::size_t perCluster = reading_.clusterBytes / 32;
    return (children + 2) % perCluster == 0 && free <= (cluster ? 1u : 0u);
  }

  void ExpectFailure(int failure, bool allowed, const std::string& what) {
    f_.Expect(allowed, what + " failed with " + std::to_string(failure) + shown_);
  }

  void MakeDirectory(const uint8_t* a) {
    const std::vector<std::string> dirs = Paths(true);
    const std::string parent = dirs[a[1] % dirs.size()];
    const Text name = Names()[a[2] % Names().size()];
    const std::string path = parent + "\\" + DosUpper(name);
    try {
      writer_->MakeDirectory(DirectoryAt(parent), name);
      f_.Expect(!model_.contains(path) && dos::IsDosName(name) && !dos::IsDeviceName(name),
                "made the directory " + Escaped(path) + shown_);
      model_[path] = {true, "", now_};
    } catch (const Failure& failure) {
      const bool exists = model_.contains(path);
      const int n = failure.number();
      ExpectFailure(n,
                    (!dos::IsDosName(name) && n == kPathNotFound) ||
                        ((exists || dos::IsDeviceName(name) || MayLackRoom(parent, true)) &&
                         n == kPathFileAccessError),
                    "making " + Escaped(path));
    }
  }

  void RemoveDirectory(const uint8_t* a) {
    const std::vector<std::string> dirs = Paths(true);
    if (dirs.size() < 2) return;
    const std::string path = dirs[1 + a[1] % (dirs.size() - 1)];
    const Place p = PlaceOf(path);
    try {
      writer_->RemoveDirectory(p.directory, *p.entry);
      f_.Expect(ChildrenOf(path) == 0, "removed the directory " + Escaped(path) + " with files");
      model_.erase(path);
    } catch (const Failure& failure) {
      ExpectFailure(failure.number(),
                    ChildrenOf(path) > 0 && failure.number() == kPathFileAccessError,
                    "removing " + Escaped(path));
    }
  }

  // Writes bytes from `offset` in pieces, and the same into the model;
  // whether a byte was written, the failure of a full disk passed on.
  bool WriteAlong(dos::FatWriteFile& file, std::string& model, std::size_t offset,
                  const std::string& bytes, uint8_t piece, bool* wrote) {
    const std::size_t step = 1 + piece * 97u;
    for (std::size_t at = 0; at < bytes.size(); at += step) {
      const std::string_view part = std::string_view(bytes).substr(at, step);
      try {
        file.Write(offset + at, part);
      } catch (const Failure& failure) {
        // A full disk: what fit stays, whole clusters of it.
        const std::size_t kept = file.size();
        f_.Expect(failure.number() == kDeviceIoError && kept % reading_.clusterBytes == 0 &&
                      kept >= offset + at && kept < offset + at + part.size(),
                  "a write failed with " + std::to_string(failure.number()) + " keeping " +
                      std::to_string(kept) + " bytes" + shown_);
        const std::size_t fit = kept - offset - at;
        model.resize(std::max(model.size(), kept));
        model.replace(offset + at, fit, part.substr(0, fit));
        if (fit > 0) *wrote = true;
        return false;
      }
      model.resize(std::max(model.size(), offset + at + part.size()));
      model.replace(offset + at, part.size(), part);
      *wrote = true;
    }
    return true;
  }

  std::unique_ptr<dos::FatWriteFile> Opened(const std::string& path, bool truncate) {
    const Place p = PlaceOf(path);
    return writer_->OpenFile(p.directory, *p.entry, truncate);
  }

  void WriteFile(const uint8_t* a) {
    const std::vector<std::string> dirs = Paths(true);
    const std::string parent = dirs[a[1] % dirs.size()];
    const Text name = Names()[a[2] % Names().size()];
    const std::string path = parent + "\\" + DosUpper(name);
    const std::string bytes = Content((a[3] * 257u) % kMostFileBytes, a[4]);
    std::unique_ptr<dos::FatWriteFile> file;
    try {
      const Place p = PlaceOf(path);
      file = p.entry ? writer_->OpenFile(p.directory, *p.entry, true)
                     : writer_->CreateFile(p.directory, name);
    } catch (const Failure& failure) {
      const auto it = model_.find(path);
      const int n = failure.number();
      ExpectFailure(n,
                    (!dos::IsDosName(name) && n == kBadFileName) ||
                        (((it != model_.end() && it->second.directory) || path == open_ ||
                          dos::IsDeviceName(name) || MayLackRoom(parent, false)) &&
                         n == kPathFileAccessError),
                    "writing " + Escaped(path));
      return;
    }
    f_.Expect(dos::IsDosName(name) && !dos::IsDeviceName(name), "wrote " + Escaped(path));
    ModelEntry& m = model_[path];
    m = {false, "", now_};
    bool wrote = false;
    WriteAlong(*file, m.bytes, 0, bytes, a[4], &wrote);
    file->Close();
  }

  std::optional<std::string> AFile(uint8_t pick) const {
    const std::vector<std::string> files = Paths(false);
    if (files.empty()) return std::nullopt;
    return files[pick % files.size()];
  }

  void Append(const uint8_t* a) {
    const std::optional<std::string> path = AFile(a[1]);
    if (!path) return;
    ModelEntry& m = model_[*path];
    auto file = Opened(*path, false);
    bool wrote = false;
    WriteAlong(*file, m.bytes, m.bytes.size(), Content(a[2] * 61u, a[3]), a[4], &wrote);
    if (wrote) m.stamp = now_;
    file->Close();
  }

  void Overwrite(const uint8_t* a) {
    const std::optional<std::string> path = AFile(a[1]);
    if (!path) return;
    ModelEntry& m = model_[*path];
    const std::size_t offset = m.bytes.empty() ? 0 : m.bytes.size() * a[2] / 256;
    const std::string bytes = Content(a[3] * 131u, a[4]);
    auto file = Opened(*path, false);
    std::string read(m.bytes.size(), '\0');
    std::size_t got = 0;
    while (got < read.size()) got += file->Read(got, std::span(read).subspan(got));
    f_.Expect(read == m.bytes, "a file open for writing reads other bytes" + shown_);
    bool wrote = false;
    WriteAlong(*file, m.bytes, offset, bytes, a[4], &wrote);
    if (wrote) m.stamp = now_;
    file->Close();
  }

  void Delete(const uint8_t* a) {
    const std::optional<std::string> path = AFile(a[1]);
    if (!path) return;
    const Place p = PlaceOf(*path);
    writer_->DeleteFile(p.directory, *p.entry);
    model_.erase(*path);
  }

  void Stamp(const uint8_t* a) {
    const std::optional<std::string> path = AFile(a[1]);
    if (!path) return;
    const Place p = PlaceOf(*path);
    const dos::FatStamp stamp{static_cast<uint16_t>(a[2] | a[3] << 8),
                              static_cast<uint16_t>(a[4] << 8 | 0x21)};
    writer_->SetStamp(p.directory, *p.entry, stamp);
    model_[*path].stamp = stamp;
  }

  void Reopen() { Open(); }

  void OpenTwice(const uint8_t* a) {
    const std::optional<std::string> path = AFile(a[1]);
    if (!path) return;
    auto first = Opened(*path, false);
    int failure = 0;
    try {
      Opened(*path, a[2] % 2 == 0);
    } catch (const Failure& f) {
      failure = f.number();
    }
    f_.Expect(failure == kPathFileAccessError,
              "a file open for writing opened again: " + std::to_string(failure) + shown_);
    first->Close();
  }

  // A file grows while another is made and written: the clusters of the
  // first, detached until its close, are none of the second's.
  void TwoAtOnce(const uint8_t* a) {
    const std::optional<std::string> path = AFile(a[1]);
    if (!path) return;
    ModelEntry& m = model_[*path];
    auto first = Opened(*path, false);
    open_ = *path;
    const std::string more = Content(a[2] * 67u, a[4]);
    bool wrote = false;
    const bool fit =
        WriteAlong(*first, m.bytes, m.bytes.size(), more.substr(0, more.size() / 2), a[3], &wrote);
    const uint8_t second[5] = {2, a[1], static_cast<uint8_t>(a[2] + 1), a[3], a[4]};
    WriteFile(second);
    if (fit)
      WriteAlong(*first, m.bytes, m.bytes.size(), more.substr(more.size() / 2), a[3], &wrote);
    if (wrote) m.stamp = now_;
    first->Close();
    open_.clear();
  }

  int fd_;
  Findings& f_;
  std::optional<dos::FatImage> image_;
  std::optional<dos::FatWriter> writer_;
  std::map<std::string, ModelEntry> model_;
  std::string open_;  // the file open for writing across another operation
  reference::Reading reading_;
  dos::FatStamp now_;
  std::string shown_;
};

}  // namespace writes_check

inline Findings CheckImageWrites(std::string_view data) {
  Findings f;
  const auto& blanks = writes_check::Blanks();
  const test::HandMadeImage blank(
      blanks[data.empty() ? 0 : static_cast<uint8_t>(data[0]) % blanks.size()]);
  const int fd = ::memfd_create("image", MFD_CLOEXEC);
  struct Closer {
    int fd;
    ~Closer() {
      if (fd >= 0) ::close(fd);
    }
  } closer{fd};
  if (fd < 0 || ::write(fd, blank.bytes().data(), blank.bytes().size()) !=
                    static_cast<ssize_t>(blank.bytes().size())) {
    f.Fail("no memory file for the image");
    return f;
  }
  try {
    writes_check::Run run(fd, f);
    if (!run.Check()) return f;
    const std::string_view ops = data.substr(data.empty() ? 0 : 1);
    for (std::size_t i = 0; i + 5 <= ops.size() && i / 5 < writes_check::kMostOperations; i += 5) {
      run.Operation(i / 5, reinterpret_cast<const uint8_t*>(ops.data() + i));
      if (!run.Check()) break;
    }
  } catch (const dos::UnusableImage&) {
    // Reported where it happened.
  } catch (const std::exception& e) {
    f.Fail(std::string("an exception escaped: ") + e.what());
  }
  return f;
}

}  // namespace kolm::fuzz
