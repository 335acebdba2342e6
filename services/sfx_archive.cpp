/*
 * Finds the archive carried in a DOS program and unpacks it through libarchive. FindPayload
 * requires the MZ mark, looks for a ZIP record from the end of the file, and failing that scans
 * forward from behind the stub for another format's header. Extract takes the resulting format and
 * offset, enables the matching reader from kFormats, feeds it through the View callbacks and
 * writes the entries relative to the working directory. Names and link targets are checked before
 * an entry reaches the disk writer. While Extract runs, the thread's locale and the process's
 * working directory are switched, and their guards switch them back.
 */
#include "services/sfx_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "services/interpreter_output.h"

namespace kolm::sfx {
namespace {

// --- Reading the file ---

class FileHandle {
 public:
  // Keeps the descriptor only for a regular file; otherwise fd_ ends at -1, which ok() reports.
  // The size is taken once here, and later bounds are reckoned from it.
  explicit FileHandle(const std::filesystem::path& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat st {};
    if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) {
      size_ = static_cast<uint64_t>(st.st_size);
    } else if (fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor a second time.
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  uint64_t size() const { return size_; }

  // Reads up to n bytes at `offset`; returns how many were read.
  std::size_t ReadAt(uint64_t offset, void* buffer, std::size_t n) const {
    std::size_t done = 0;
    // pread may deliver less than asked, so the loop goes on until n bytes, the end of the file or
    // an error. The last two look alike to the caller: a short count. The descriptor's own
    // position is not used, so reads may come in any order.
    while (done < n) {
      const ssize_t r = ::pread(fd_, static_cast<char*>(buffer) + done, n - done,
                                static_cast<off_t>(offset + done));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      done += static_cast<std::size_t>(r);
    }
    return done;
  }

  // The result is cut to what was really read, so callers check its size before they index into
  // it.
  std::vector<uint8_t> Bytes(uint64_t offset, std::size_t n) const {
    std::vector<uint8_t> out(n);
    out.resize(ReadAt(offset, out.data(), n));
    return out;
  }

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
};

uint32_t Le16(const uint8_t* p) {
  return p[0] | (p[1] << 8);
}
// The top byte is widened before its shift, because as a plain int a value of 0x80 or more would
// run into the sign bit.
uint32_t Le32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Reflected CRC-32, one table lookup per byte. The table is built on the first call, and
// IsArjHeader compares the result with the stored header checksum.
uint32_t Crc32(const uint8_t* data, std::size_t n) {
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// Where the program image described by the MZ header ends: the payload of a
// self-extracting archive starts behind it. 2 when the header says nothing
// usable.
uint64_t StubEnd(const FileHandle& file) {
  const auto h = file.Bytes(0, 28);
  if (h.size() < 6) return 2;
  const uint32_t lastPage = Le16(&h[2]);
  const uint32_t pages = Le16(&h[4]);
  if (pages == 0 || lastPage >= 512) return 2;
  // A page is 512 bytes and the last one holds lastPage bytes, where 0 means it is full: 3 pages
  // with lastPage 100 end at 1124, with lastPage 0 at 1536.
  const uint64_t end = (pages - 1) * 512ull + (lastPage == 0 ? 512 : lastPage);
  return end > file.size() ? 2 : end;
}

// The ZIP end-of-central-directory record at the end of the file: where the
// archive's offsets count from.
std::optional<uint64_t> FindZip(const FileHandle& file) {
  constexpr std::size_t kRecord = 22;
  if (file.size() < kRecord) return std::nullopt;
  // The record's comment length is a 16-bit field, so the record can start no further than 22 +
  // 65535 bytes before the end.
  const std::size_t tailSize =
      static_cast<std::size_t>(std::min<uint64_t>(file.size(), kRecord + 0xFFFF));
  const uint64_t tailStart = file.size() - tailSize;
  const auto tail = file.Bytes(tailStart, tailSize);
  if (tail.size() != tailSize) return std::nullopt;
  // Runs backwards from the last place where 22 bytes still fit, so the match nearest the end
  // wins. The decrement sits in the condition because i is unsigned and must also take the value
  // 0.
  for (std::size_t i = tailSize - kRecord + 1; i-- > 0;) {
    const uint8_t* p = &tail[i];
    if (!(p[0] == 'P' && p[1] == 'K' && p[2] == 5 && p[3] == 6)) continue;
    if (i + kRecord + Le16(p + 20) != tailSize) continue;  // comment must reach the end
    const uint64_t recordAt = tailStart + i;
    const uint32_t cdSize = Le32(p + 12);
    const uint32_t cdOffset = Le32(p + 16);
    if (cdOffset == 0xFFFFFFFFu || cdSize == 0xFFFFFFFFu) return 0;  // ZIP64: offsets as stored
    // The central directory is taken to end where this record begins, so its size cannot exceed
    // the record's position. The check also keeps the subtraction below from wrapping.
    if (cdSize > recordAt) continue;
    const uint64_t cdAt = recordAt - cdSize;
    // An empty archive has no directory entry whose signature could be tested.
    if (cdSize > 0) {
      const auto sig = file.Bytes(cdAt, 4);
      if (sig.size() != 4 || !(sig[0] == 'P' && sig[1] == 'K' && sig[2] == 1 && sig[3] == 2)) {
        continue;
      }
    }
    // The base is the directory's real position less the stored one: found at 60000 with a stored
    // offset of 10000, the archive starts at 50000. Offsets that already count from the start of
    // the file give 0.
    return cdAt >= cdOffset ? cdAt - cdOffset : 0;
  }
  return std::nullopt;
}

bool IsLhaHeader(const FileHandle& file, uint64_t at) {
  const auto h = file.Bytes(at, 22);
  if (h.size() < 22) return false;
  if (!(h[2] == '-' && h[3] == 'l' && h[6] == '-')) return false;
  // strchr also finds the terminating zero of its string, so a zero byte in h[5] has to be ruled
  // out separately.
  const bool methodOk = (h[4] == 'h' && std::strchr("01234567ds", h[5]) != nullptr && h[5]) ||
                        (h[4] == 'z' && std::strchr("s45", h[5]) != nullptr && h[5]);
  if (!methodOk) return false;
  const uint8_t level = h[20];
  if (level == 0 || level == 1) {
    // In levels 0 and 1 the first byte counts the header bytes after the first two, and the second
    // is their sum modulo 256. Checking that sum weeds out chance matches of the short method
    // mark.
    const std::size_t size = h[0];
    if (size < 20) return false;
    const auto all = file.Bytes(at, size + 2);
    if (all.size() != size + 2) return false;
    uint32_t sum = 0;
    for (std::size_t i = 2; i < size + 2; ++i) sum += all[i];
    return (sum & 0xFF) == h[1];
  }
  // Level 2 starts with a 16-bit header size instead and has no such byte sum, so only the size is
  // tested.
  if (level == 2) return Le16(&h[0]) >= 24;
  return false;
}

// The layout is a two-byte mark, a two-byte size, the header itself and its CRC-32, hence size + 8
// bytes in all. The cheap range tests come first, so the larger read and the checksum are spent on
// plausible candidates only.
bool IsArjHeader(const FileHandle& file, uint64_t at) {
  const auto h = file.Bytes(at, 5);
  if (h.size() < 5 || h[0] != 0x60 || h[1] != 0xEA) return false;
  const std::size_t size = Le16(&h[2]);
  if (size < 20 || size > 2600 || h[4] > size) return false;
  const auto all = file.Bytes(at, size + 8);
  if (all.size() < size + 8) return false;
  return Crc32(&all[4], size) == Le32(&all[4 + size]);
}

bool IsCabHeader(const FileHandle& file, uint64_t at) {
  const auto h = file.Bytes(at, 36);
  if (h.size() < 36) return false;
  const uint32_t cabinetSize = Le32(&h[8]);
  // The cabinet's stated size must cover its own 36-byte header and fit between here and the end
  // of the file.
  return cabinetSize >= 36 && cabinetSize <= file.size() - at && h[25] == 1;
}

// Looks for the header of an archive behind the stub, front to back.
Payload ScanForHeader(const FileHandle& file, uint64_t start) {
  constexpr std::size_t kChunk = 64 * 1024;
  // Eight bytes beyond the chunk are read along but not scanned as starting points in that round.
  // A signature that begins on the chunk's last byte is thus still compared whole, and pos
  // advances by the scanned part alone.
  constexpr std::size_t kLookahead = 8;
  std::vector<uint8_t> buf(kChunk + kLookahead);
  static const uint8_t kRar[] = {'R', 'a', 'r', '!', 0x1A, 0x07};
  static const uint8_t kSevenZip[] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
  static const uint8_t kCab[] = {'M', 'S', 'C', 'F', 0, 0, 0, 0};
  for (uint64_t pos = start; pos < file.size();) {
    const std::size_t n = file.ReadAt(pos, buf.data(), buf.size());
    if (n == 0) break;
    const std::size_t limit = std::min(n, kChunk);
    for (std::size_t i = 0; i < limit; ++i) {
      const uint8_t* p = &buf[i];
      const std::size_t left = n - i;
      const uint64_t at = pos + i;
      auto starts = [&](const uint8_t* sig, std::size_t len) {
        return left >= len && std::memcmp(p, sig, len) == 0;
      };
      // The mark is tested in the buffer first, because IsLhaHeader goes back to the file for
      // every candidate.
      if (left >= 7 && p[2] == '-' && p[3] == 'l' && p[6] == '-' && IsLhaHeader(file, at)) {
        return {PayloadFormat::Lha, at};
      }
      if (starts(kRar, sizeof kRar) && left >= 8) {
        // Both RAR generations share the first six bytes; a 0 next means the older format, 1
        // followed by 0 means RAR5.
        if (p[6] == 0x00) return {PayloadFormat::Rar, at};
        if (p[6] == 0x01 && p[7] == 0x00) return {PayloadFormat::Rar5, at};
      }
      if (starts(kSevenZip, sizeof kSevenZip) && left >= 7 && p[6] == 0) {
        return {PayloadFormat::SevenZip, at};
      }
      if (starts(kCab, sizeof kCab) && IsCabHeader(file, at)) return {PayloadFormat::Cab, at};
      if (p[0] == 0x60 && left >= 2 && p[1] == 0xEA && IsArjHeader(file, at)) {
        return {PayloadFormat::Arj, at};
      }
    }
    pos += limit;
  }
  return {};
}

// --- Unpacking ---

// libarchive reads the archive through this view of the file: from the
// payload's start to the end of the file, seekable.
struct View {
  const FileHandle* file;
  // Where the reader's position 0 lies in the file. The callbacks reckon in positions relative to
  // it and add it only when they read.
  uint64_t base;
  uint64_t pos = 0;
  // The read callback hands out a pointer into this buffer, so it has to outlive the call and is
  // overwritten by the next read.
  std::vector<char> buffer = std::vector<char>(64 * 1024);
  uint64_t size() const { return file->size() - base; }
};

la_ssize_t ReadCallback(struct archive* a, void* data, const void** out) {
  auto* v = static_cast<View*>(data);
  // Clamping pos to the size keeps the subtraction from wrapping. At the end `want` becomes 0, and
  // returning 0 tells libarchive that the data is finished.
  const std::size_t want = static_cast<std::size_t>(
      std::min<uint64_t>(v->buffer.size(), v->size() - std::min(v->pos, v->size())));
  if (want == 0) return 0;
  const std::size_t got = v->file->ReadAt(v->base + v->pos, v->buffer.data(), want);
  // Bytes were still due here, so reading none is an error and must not pass for the end of the
  // file.
  if (got == 0) {
    archive_set_error(a, EIO, "read error");
    return -1;
  }
  v->pos += got;
  *out = v->buffer.data();
  return static_cast<la_ssize_t>(got);
}

la_int64_t SeekCallback(struct archive*, void* data, la_int64_t offset, int whence) {
  auto* v = static_cast<View*>(data);
  la_int64_t target = offset;
  if (whence == SEEK_CUR) target += static_cast<la_int64_t>(v->pos);
  if (whence == SEEK_END) target += static_cast<la_int64_t>(v->size());
  if (target < 0) return ARCHIVE_FATAL;
  // A target behind the end is pulled back to it, and the position really reached is returned.
  v->pos = std::min<uint64_t>(static_cast<uint64_t>(target), v->size());
  return static_cast<la_int64_t>(v->pos);
}

la_int64_t SkipCallback(struct archive*, void* data, la_int64_t request) {
  auto* v = static_cast<View*>(data);
  if (request <= 0) return 0;
  // A skip may stop short at the end of the view; libarchive is told the number of bytes really
  // passed over.
  const uint64_t to = std::min<uint64_t>(v->pos + static_cast<uint64_t>(request), v->size());
  const auto skipped = static_cast<la_int64_t>(to - v->pos);
  v->pos = to;
  return skipped;
}

// Makes the calling thread's character set UTF-8 while it lives, so that
// libarchive converts the CP437 names of the archive into UTF-8 host names.
class Utf8Names {
 public:
  Utf8Names() {
    // The first of these locales that the host knows is taken. With none of them active() stays
    // false, and Extract converts the names itself.
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
      locale_ = ::newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr));
      if (locale_ != static_cast<locale_t>(nullptr)) break;
    }
    if (active()) previous_ = ::uselocale(locale_);
  }
  // The old locale goes back in before the new one is freed, since a locale still in use must not
  // be freed.
  ~Utf8Names() {
    if (active()) {
      ::uselocale(previous_);
      ::freelocale(locale_);
    }
  }
  Utf8Names(const Utf8Names&) = delete;
  Utf8Names& operator=(const Utf8Names&) = delete;
  bool active() const { return locale_ != static_cast<locale_t>(nullptr); }

 private:
  locale_t locale_ = static_cast<locale_t>(nullptr);
  locale_t previous_ = static_cast<locale_t>(nullptr);
};

// The process works in `dir` while it lives: libarchive's secure extraction
// checks relative names against the working directory.
class WorkIn {
 public:
  explicit WorkIn(const std::filesystem::path& dir)
      : saved_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
        entered_(::chdir(dir.c_str()) == 0) {}
  ~WorkIn() {
    if (saved_ >= 0) {
      if (entered_ && ::fchdir(saved_) != 0) {
        // Nothing sensible is left to do; the directory we came from is gone.
      }
      ::close(saved_);
    }
  }
  WorkIn(const WorkIn&) = delete;
  WorkIn& operator=(const WorkIn&) = delete;
  bool entered() const { return entered_; }

 private:
  // Has to stay declared before entered_: members are initialised in this order, and the old
  // directory must be open before chdir leaves it.
  int saved_;
  bool entered_;
};

// Each format's name and the reader that unpacks it; ARJ is recognised
// but has none.
struct FormatInfo {
  PayloadFormat format;
  std::string_view name;
  int (*enable_reader)(struct archive*);
};
constexpr FormatInfo kFormats[] = {
    {PayloadFormat::Zip, "ZIP", archive_read_support_format_zip_seekable},
    {PayloadFormat::Lha, "LHA", archive_read_support_format_lha},
    {PayloadFormat::Rar, "RAR", archive_read_support_format_rar},
    {PayloadFormat::Rar5, "RAR", archive_read_support_format_rar5},
    {PayloadFormat::Cab, "CAB", archive_read_support_format_cab},
    {PayloadFormat::SevenZip, "7-Zip", archive_read_support_format_7zip},
    {PayloadFormat::Arj, "ARJ", nullptr},
};

// The table's row for a format; nullptr for None.
const FormatInfo* InfoOf(PayloadFormat format) {
  for (const FormatInfo& info : kFormats)
    if (info.format == format) return &info;
  return nullptr;
}

struct ReadDeleter {
  void operator()(struct archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
  void operator()(struct archive* a) const { archive_write_free(a); }
};

bool HasDrivePrefix(const std::string& name) {
  return name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

// Splits at both kinds of slash and keeps empty parts: "a//b" gives "a", "" and "b". Even an empty
// path gives one empty part, so LinkStaysInside can always drop the last.
std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string::npos) end = path.size();
    out.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Goes by host and DOS rules together: "/x", "\x" and "C:x" all count as absolute.
bool IsAbsolute(const std::string& name) {
  return (!name.empty() && (name[0] == '/' || name[0] == '\\')) || HasDrivePrefix(name);
}

// Refuses a ".." component anywhere, even where "a/../b" would stay inside; a name such as "a..b"
// passes.
bool ClimbsUp(const std::string& name) {
  for (const auto& c : Components(name)) {
    if (c == "..") return true;
  }
  return false;
}

// Whether a symbolic link stored at `entry` that points to `target` stays
// inside the directory being unpacked into (judged by the names alone).
bool LinkStaysInside(const std::string& entry, const std::string& target) {
  if (target.empty() || IsAbsolute(target)) return false;
  auto dirs = Components(entry);
  dirs.pop_back();  // the link itself
  long depth = 0;
  for (const auto& c : dirs) {
    if (!c.empty() && c != ".") ++depth;
  }
  // The depth is tested at each step, so a target that leaves and comes back is refused too. For a
  // link at "a/b/l" the depth starts at 2: "../../c" goes 1, 0, 1 and is accepted, "../../../c"
  // reaches -1 and is not.
  for (const auto& c : Components(target)) {
    if (c.empty() || c == ".") continue;
    if (c == "..") {
      if (--depth < 0) return false;
    } else {
      ++depth;
    }
  }
  return true;
}

// This form is for display alone, as the conversion may lose characters; files are created under
// the UTF-8 name.
Text ShownName(const std::string& utf8) {
  Text name = Cp437Lossy(utf8);
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

void Report(const std::function<void(const Text&)>& f, const Text& name) {
  // Listeners are optional, and calling an empty std::function would throw.
  if (f) f(name);
}

void ReportSkip(const ExtractEvents& events, const Text& name, std::string_view reasonUtf8) {
  if (events.skipped) events.skipped(name, cp437(reasonUtf8));
}

// Why an entry is refused before it reaches the disk, or nothing.
std::optional<std::string_view> RefusalOf(struct archive_entry* entry, const std::string& name) {
  if (name.empty()) return "ohne Namen";
  if (IsAbsolute(name)) return "absoluter Pfad";
  if (ClimbsUp(name)) return "führt aus dem Verzeichnis hinaus";
  // A hard link names another entry counted from the top of the unpacked tree, not from its own
  // directory, so here any ".." is refused, unlike in a symbolic link.
  const char* hardlink = archive_entry_hardlink(entry);
  if (hardlink != nullptr) {
    const std::string target(hardlink);
    if (IsAbsolute(target) || ClimbsUp(target)) return "Verknüpfung nach außerhalb";
    return std::nullopt;
  }
  switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
    case AE_IFDIR:
      return std::nullopt;
    case AE_IFLNK: {
      const char* target = archive_entry_symlink(entry);
      if (target == nullptr || !LinkStaysInside(name, target)) return "Verknüpfung nach außerhalb";
      return std::nullopt;
    }
    default:
      return "Sonderdatei";
  }
}

}  // namespace

bool IsDosProgram(const std::filesystem::path& file) {
  FileHandle f(file);
  if (!f.ok()) return false;
  const auto h = f.Bytes(0, 2);
  // DOS takes the mark in either byte order.
  return h.size() == 2 && ((h[0] == 'M' && h[1] == 'Z') || (h[0] == 'Z' && h[1] == 'M'));
}

Payload FindPayload(const std::filesystem::path& file) {
  if (!IsDosProgram(file)) return {};
  FileHandle f(file);
  if (!f.ok()) return {};
  // ZIP is tried first: a forward scan could otherwise stop at an archive that is merely stored
  // inside the ZIP.
  if (const auto base = FindZip(f)) return {PayloadFormat::Zip, *base};
  return ScanForHeader(f, StubEnd(f));
}

std::string_view FormatName(PayloadFormat format) {
  const FormatInfo* info = InfoOf(format);
  return info != nullptr ? info->name : "";
}

bool IsReadable(PayloadFormat format) {
  const FormatInfo* info = InfoOf(format);
  return info != nullptr && info->enable_reader != nullptr;
}

ExtractResult Extract(const std::filesystem::path& file, const Payload& payload,
                      const std::filesystem::path& directory, const ExtractEvents& events) {
  ExtractResult result;
  if (!IsReadable(payload.format)) return result;
  FileHandle f(file);
  // An offset behind the end would make View::size() wrap around.
  if (!f.ok() || payload.offset > f.size()) return result;

  Utf8Names utf8;
  std::unique_ptr<struct archive, ReadDeleter> in(archive_read_new());
  if (!in) return result;
  InfoOf(payload.format)->enable_reader(in.get());  // readable: it has one
  // Formats that store names in the DOS code page read them as CP437; the
  // others store Unicode names and ignore the option.
  if (utf8.active()) archive_read_set_options(in.get(), "hdrcharset=CP437");

  // A ZIP's offsets may count from the start of the file or of the archive;
  // the seekable reader finds its central directory either way when it sees
  // the whole file. The other formats read from their header on.
  View view{&f, payload.format == PayloadFormat::Zip ? 0 : payload.offset};
  archive_read_set_callback_data(in.get(), &view);
  archive_read_set_read_callback(in.get(), ReadCallback);
  archive_read_set_seek_callback(in.get(), SeekCallback);
  archive_read_set_skip_callback(in.get(), SkipCallback);
  if (archive_read_open1(in.get()) != ARCHIVE_OK) return result;

  // Entered only now, because a relative path to the archive would no longer resolve after the
  // change of directory.
  WorkIn work(directory);
  if (!work.entered()) return result;

  std::unique_ptr<struct archive, WriteDeleter> out(archive_write_disk_new());
  // The secure options back up RefusalOf, which judges by names alone: they also catch a symbolic
  // link already on disk that an entry's path would pass through.
  archive_write_disk_set_options(
      out.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS |
                     ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_TIME);

  for (;;) {
    struct archive_entry* entry = nullptr;
    const int r = archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) {
      // An archive that ends without a single entry still counts as opened.
      result.opened = true;
      break;
    }
    if (r < ARCHIVE_WARN) {
      // Not even the first entry: this is no archive the reader understands.
      result.truncated = result.opened;
      break;
    }
    result.opened = true;
    const char* rawName = archive_entry_pathname(entry);
    std::string name = rawName ? rawName : "";
    if (!utf8.active()) {
      name = Utf8Of(name);  // names as stored: CP437
    }
    // Done before the checks, so that RefusalOf, the disk writer and the later unlink all work
    // with the same name.
    std::replace(name.begin(), name.end(), '\\', '/');
    archive_entry_copy_pathname(entry, name.c_str());
    const Text shown = ShownName(name);

    if (const auto refusal = RefusalOf(entry, name)) {
      ++result.skipped;
      ReportSkip(events, shown, *refusal);
      // The entry's data need not be read; libarchive passes over it when the next header is asked
      // for.
      continue;
    }
    const bool isDir = archive_entry_filetype(entry) == AE_IFDIR;
    // A hard link may carry the regular file type too. It is left out here, so that only files
    // with data of their own are removed when broken.
    const bool isRegular =
        archive_entry_filetype(entry) == AE_IFREG && archive_entry_hardlink(entry) == nullptr;
    if (archive_entry_filetype(entry) != AE_IFLNK) {
      // Drops the set-user, set-group and sticky bits and gives the owner access: a file stored as
      // 0444 becomes 0644, and a directory stored as 0555 becomes 0755, so later entries can still
      // be created in it.
      archive_entry_set_perm(entry, (archive_entry_perm(entry) & 0777) | (isDir ? 0700 : 0600));
    }

    const int w = archive_write_header(out.get(), entry);
    if (w < ARCHIVE_WARN) {
      ++result.skipped;
      ReportSkip(events, shown, "kann nicht angelegt werden");
      // Anything short of a fatal error costs only this entry; after a fatal one the writer cannot
      // go on.
      if (w == ARCHIVE_FATAL) {
        result.truncated = true;
        break;
      }
      continue;
    }
    if (isDir) {
      archive_write_finish_entry(out.get());
      continue;
    }
    Report(events.extracting, shown);

    bool broken = false;
    bool fatal = false;
    for (;;) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      const int d = archive_read_data_block(in.get(), &block, &size, &offset);
      if (d == ARCHIVE_EOF) break;
      if (d != ARCHIVE_OK) {  // a warning here is a checksum that does not match
        broken = true;
        // A failed checksum spoils one file and the next header can still be read, whereas a fatal
        // error ends the whole run below.
        fatal = d == ARCHIVE_FATAL;
        break;
      }
      if (archive_write_data_block(out.get(), block, size, offset) < ARCHIVE_WARN) {
        broken = true;
        break;
      }
    }
    // Finishing completes the file on disk, so a failure here counts as damage even when every
    // block was written.
    if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN) broken = true;
    if (broken) {
      ++result.damaged;
      // A half-written file is no use to anybody.
      if (isRegular) ::unlink(name.c_str());
      Report(events.damaged, shown);
      if (fatal) {
        result.truncated = true;
        break;
      }
    } else {
      // Links that were created are counted here as well; directories have already left the loop
      // body above.
      ++result.files;
    }
  }
  // Directory stamps are set on closing, while the names still resolve.
  archive_write_close(out.get());
  return result;
}

}  // namespace kolm::sfx
