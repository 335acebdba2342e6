#include "shell/unpack/decode.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dos/values.h"
#include "shell/interpreter_output.h"
#include "shell/unpack/host_data.h"

namespace kolm::sfx {
namespace {

// libarchive reads the archive through this view of the file: from the
// payload's start to the end of the file, seekable.
struct View {
  const ArchiveFile* file;
  uint64_t base;
  uint64_t pos = 0;
  std::vector<char> buffer = std::vector<char>(64 * 1024);
  uint64_t size() const { return file->size() - base; }
};

la_ssize_t ReadCallback(struct archive* a, void* data, const void** out) {
  auto* v = static_cast<View*>(data);
  const std::size_t want = static_cast<std::size_t>(
      std::min<uint64_t>(v->buffer.size(), v->size() - std::min(v->pos, v->size())));
  if (want == 0) return 0;
  const std::size_t got = v->file->ReadAt(v->base + v->pos, v->buffer.data(), want);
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
  v->pos = std::min<uint64_t>(static_cast<uint64_t>(target), v->size());
  return static_cast<la_int64_t>(v->pos);
}

la_int64_t SkipCallback(struct archive*, void* data, la_int64_t request) {
  auto* v = static_cast<View*>(data);
  if (request <= 0) return 0;
  const uint64_t to = std::min<uint64_t>(v->pos + static_cast<uint64_t>(request), v->size());
  const auto skipped = static_cast<la_int64_t>(to - v->pos);
  v->pos = to;
  return skipped;
}

// The reader of a format the helper can unpack; nullptr for the others.
using EnableReader = int (*)(struct archive*);
EnableReader ReaderOf(PayloadFormat format) {
  switch (format) {
    case PayloadFormat::Zip:
      return archive_read_support_format_zip_seekable;
    case PayloadFormat::Lha:
      return archive_read_support_format_lha;
    case PayloadFormat::Rar:
      return archive_read_support_format_rar;
    case PayloadFormat::Rar5:
      return archive_read_support_format_rar5;
    case PayloadFormat::Cab:
      return archive_read_support_format_cab;
    case PayloadFormat::SevenZip:
      return archive_read_support_format_7zip;
    case PayloadFormat::Arj:
    case PayloadFormat::None:
      return nullptr;
  }
  return nullptr;
}

struct ReadDeleter {
  void operator()(struct archive* a) const { archive_read_free(a); }
};

// The components of a name, empty ones included.
std::vector<std::string> SplitAtSlashes(const std::string& name) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = name.find('/', start);
    out.push_back(name.substr(start, end - start));
    if (end == std::string::npos) return out;
    start = end + 1;
  }
}

bool IsAbsolute(std::string_view name) {
  const bool drive = name.size() >= 2 && name[1] == ':' &&
                     ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
  return (!name.empty() && name.front() == '/') || drive;
}

// What the entry is. DOS has no links: one that leads out of the directory
// is told apart, for its line.
EntryKind KindOf(struct archive_entry* entry, const std::string& name) {
  // A hard link names its file from the top, a symbolic link from its own
  // directory.
  const char* target = archive_entry_hardlink(entry);
  std::string from;
  if (target == nullptr && archive_entry_filetype(entry) == AE_IFLNK) {
    target = archive_entry_symlink(entry);
    if (target == nullptr) target = "";
    from = name;
  }
  if (target != nullptr) {
    std::string slashed = target;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    return LinkLeadsOut(from, slashed) ? EntryKind::LinkOutside : EntryKind::Link;
  }
  switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
      return EntryKind::File;
    case AE_IFDIR:
      return EntryKind::Directory;
    default:
      return EntryKind::Special;
  }
}

// The entry's record: its name in CP437 (as stored where the thread could
// not be given UTF-8 names, which then are the archive's own CP437), its
// stamp in local time, its length.
EntryRecord RecordOf(struct archive_entry* entry, bool utf8Names) {
  EntryRecord record;
  const char* rawName = archive_entry_pathname(entry);
  const std::string name = rawName != nullptr ? rawName : "";
  record.name = utf8Names ? Cp437Lossy(name) : Text(name);
  // Only "/", "\\", "." and ".." count for a link's way: ASCII in both.
  std::string slashed = name;
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  record.kind = KindOf(entry, slashed);
  if (archive_entry_mtime_is_set(entry)) {
    const timespec exact{archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)};
    const dos::FileStamp stamp = dos::StampOf(exact);
    record.stamp = StampWords{stamp.time, stamp.date};
    if (exact.tv_nsec >= 0 && exact.tv_nsec < 1000000000) record.exact = exact;
  }
  if (archive_entry_size_is_set(entry) && archive_entry_size(entry) >= 0) {
    record.size = static_cast<uint64_t>(archive_entry_size(entry));
  }
  return record;
}

// How the data of one file went.
enum class Data { Whole, Damaged, ArchiveBroken, OutRefused };

// Zeros for the holes of a file.
bool PutZeros(RecordWriter& out, uint64_t count) {
  static const std::string zeros(kMaxPieceBytes, '\0');
  while (count > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(count, zeros.size()));
    if (!out.Piece(std::string_view(zeros).substr(0, n))) return false;
    count -= n;
  }
  return true;
}

// Sends the entry's bytes in order, a hole between two blocks as zeros,
// and no more than its length where it has one.
Data SendData(struct archive* in, const std::optional<uint64_t>& size, RecordWriter& out) {
  uint64_t at = 0;
  for (;;) {
    const void* block = nullptr;
    size_t length = 0;
    la_int64_t offset = 0;
    const int d = archive_read_data_block(in, &block, &length, &offset);
    // Data that ends before the length the entry gives is not whole: the
    // installer, which counts the bytes, takes it as damaged.
    if (d == ARCHIVE_EOF) return Data::Whole;
    // A warning here is a checksum that does not match.
    if (d != ARCHIVE_OK) return d == ARCHIVE_FATAL ? Data::ArchiveBroken : Data::Damaged;
    if (offset < 0 || static_cast<uint64_t>(offset) < at) return Data::Damaged;
    const uint64_t end = static_cast<uint64_t>(offset) + length;
    if (size && end > *size) return Data::Damaged;
    if (!PutZeros(out, static_cast<uint64_t>(offset) - at) ||
        !out.Piece(std::string_view(static_cast<const char*>(block), length))) {
      return Data::OutRefused;
    }
    at = end;
  }
}

// How the archive ends when the reader fails: a refused allocation (the
// address space is bounded) is an archive that cannot be read, wherever it
// happens.
Ending FailedEnding(struct archive* in, bool anyEntry) {
  if (archive_errno(in) == ENOMEM) return Ending::Unreadable;
  return anyEntry ? Ending::BrokenOff : Ending::Unreadable;
}

}  // namespace

bool LinkLeadsOut(const std::string& from, const std::string& target) {
  if (target.empty() || IsAbsolute(target)) return true;
  std::vector<std::string> dirs = SplitAtSlashes(from);
  dirs.pop_back();  // the link itself
  long depth = 0;
  for (const std::string& part : dirs)
    if (!part.empty() && part != ".") ++depth;
  for (const std::string& part : SplitAtSlashes(target)) {
    if (part.empty() || part == ".") continue;
    depth += part == ".." ? -1 : 1;
    if (depth < 0) return true;
  }
  return false;
}

Ending Decode(const ArchiveFile& f, const Payload& payload, RecordWriter& out) {
  const auto end = [&](Ending ending) {
    out.End(ending);
    return ending;
  };
  const EnableReader enableReader = ReaderOf(payload.format);
  if (enableReader == nullptr || !f.ok() || payload.offset > f.size()) {
    return end(Ending::Unreadable);
  }

  Utf8Names utf8;
  std::unique_ptr<struct archive, ReadDeleter> in(archive_read_new());
  if (!in) return end(Ending::Unreadable);
  enableReader(in.get());
  // Formats that store names in the DOS code page read them as CP437; the
  // others store Unicode names and ignore the option.
  if (utf8.active()) archive_read_set_options(in.get(), "hdrcharset=CP437");

  // The reader sees the file from where the archive's offsets count: for a
  // ZIP the start of the file or of the archive (FindPayload tells which;
  // a ZIP64 archive's locator names its end record by such an offset), for
  // the other formats their first header.
  View view{&f, payload.offset};
  archive_read_set_callback_data(in.get(), &view);
  archive_read_set_read_callback(in.get(), ReadCallback);
  archive_read_set_seek_callback(in.get(), SeekCallback);
  archive_read_set_skip_callback(in.get(), SkipCallback);
  if (archive_read_open1(in.get()) != ARCHIVE_OK) return end(Ending::Unreadable);

  bool anyEntry = false;
  for (;;) {
    struct archive_entry* entry = nullptr;
    const int r = archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) return end(Ending::Whole);
    // Not even the first entry: this is no archive the reader understands.
    if (r < ARCHIVE_WARN) return end(FailedEnding(in.get(), anyEntry));
    anyEntry = true;
    const EntryRecord record = RecordOf(entry, utf8.active());
    if (!out.Entry(record)) return Ending::Unreadable;
    if (record.kind != EntryKind::File) continue;
    switch (SendData(in.get(), record.size, out)) {
      case Data::Whole:
        break;
      case Data::Damaged:
        if (!out.Damaged()) return Ending::Unreadable;
        break;
      case Data::ArchiveBroken:
        if (!out.Damaged()) return Ending::Unreadable;
        return end(FailedEnding(in.get(), true));
      case Data::OutRefused:
        return Ending::Unreadable;
    }
  }
}

}  // namespace kolm::sfx
