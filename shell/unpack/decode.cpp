#include "shell/unpack/extract.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/interpreter_output.h"
#include "shell/unpack/entry_names.h"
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

// An entry's name as the lines show it: CP437, "\\" between directories.
Text ShownName(const std::string& utf8) {
  Text name = Cp437Lossy(utf8);
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

// The name of a file as it is written, for its lines: without the empty
// and "." components the archive may have put in.
Text ShownName(const Components& path) {
  Text name;
  for (const std::string& part : path) name += (name.empty() ? "" : "\\") + Cp437Lossy(part);
  return name;
}

void Report(const std::function<void(const Text&)>& f, const Text& name) {
  if (f) f(name);
}

// Why an entry of this kind is skipped whatever its name, or nothing. DOS
// has no links: one that leads out of the directory is told as such.
std::optional<std::string_view> KindRefusal(struct archive_entry* entry, const std::string& name) {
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
    return LinkLeadsOut(from, target) ? "Verknüpfung nach außerhalb" : "Verknüpfung";
  }
  if (archive_entry_filetype(entry) == AE_IFREG || archive_entry_filetype(entry) == AE_IFDIR) {
    return std::nullopt;
  }
  return "Sonderdatei";
}

// Why an entry could not take its place.
std::string_view ObstacleReason(Obstacle obstacle) {
  constexpr struct {
    Obstacle obstacle;
    std::string_view reason;
  } kReasons[] = {
      {Obstacle::Link, "Verknüpfung im Weg"},
      {Obstacle::Directory, "Verzeichnis im Weg"},
      {Obstacle::File, "Datei im Weg"},
      {Obstacle::SpecialFile, "Sonderdatei im Weg"},
  };
  for (const auto& row : kReasons)
    if (row.obstacle == obstacle) return row.reason;
  return "kann nicht angelegt werden";
}

// The entry's access and modification times, for futimens and utimensat:
// the archive's where it has them, else left as they are.
struct Times {
  struct timespec at[2];
};
Times TimesOf(struct archive_entry* entry) {
  Times t{};
  t.at[0] = {0, UTIME_OMIT};
  t.at[1] = {0, UTIME_OMIT};
  if (archive_entry_atime_is_set(entry)) {
    t.at[0] = {archive_entry_atime(entry), archive_entry_atime_nsec(entry)};
  }
  if (archive_entry_mtime_is_set(entry)) {
    t.at[1] = {archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)};
  }
  return t;
}

// How the data of one file went.
enum class Written { Whole, Damaged, ArchiveBroken };

// Copies the entry's data into `file`.
Written CopyData(struct archive* in, NewFile& file) {
  for (;;) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    const int d = archive_read_data_block(in, &block, &size, &offset);
    if (d == ARCHIVE_EOF) return Written::Whole;
    // A warning here is a checksum that does not match.
    if (d != ARCHIVE_OK) return d == ARCHIVE_FATAL ? Written::ArchiveBroken : Written::Damaged;
    if (!file.Write(block, size, offset)) return Written::Damaged;
  }
}

// The directories of the archive, stamped when every file is in: a file
// written into a directory changes its time.
struct DirectoryStamp {
  Components path;
  Times times;
};

}  // namespace

ExtractResult Extract(const ArchiveFile& f, const Payload& payload,
                      const TargetDirectory& directory, const ExtractEvents& events) {
  ExtractResult result;
  const EnableReader enableReader = ReaderOf(payload.format);
  if (enableReader == nullptr) return result;
  if (!f.ok() || payload.offset > f.size() || !directory.ok()) return result;

  Utf8Names utf8;
  std::unique_ptr<struct archive, ReadDeleter> in(archive_read_new());
  if (!in) return result;
  enableReader(in.get());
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

  std::vector<DirectoryStamp> stamps;
  const auto skip = [&](const Text& shown, std::string_view reason) {
    ++result.skipped;
    if (events.skipped) events.skipped(shown, cp437(reason));
  };
  for (;;) {
    struct archive_entry* entry = nullptr;
    const int r = archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) {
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
    std::replace(name.begin(), name.end(), '\\', '/');
    Text shown = ShownName(name);

    const EntryName judged = JudgeEntryName(name);
    if (!judged.refusal.empty()) {
      skip(shown, judged.refusal);
      continue;
    }
    if (const auto refusal = KindRefusal(entry, name)) {
      skip(shown, *refusal);
      continue;
    }
    if (archive_entry_filetype(entry) == AE_IFDIR) {
      const Obstacle obstacle = directory.MakeDirectories(judged.components);
      if (obstacle != Obstacle::None) {
        skip(shown, ObstacleReason(obstacle));
      } else if (!judged.components.empty()) {
        stamps.push_back({judged.components, TimesOf(entry)});
      }
      continue;
    }
    if (judged.components.empty()) {
      skip(shown, "ohne Namen");
      continue;
    }
    shown = ShownName(judged.components);
    TargetDirectory::Started started = directory.StartFile(judged.components);
    if (!started.file) {
      skip(shown, ObstacleReason(started.obstacle));
      continue;
    }
    Report(events.extracting, shown);
    const Written written = CopyData(in.get(), *started.file);
    const Obstacle placed =
        written == Written::Whole ? started.file->Commit(TimesOf(entry).at) : Obstacle::None;
    if (written != Written::Whole || placed == Obstacle::Failure) {
      // The temporary file goes with `started`: a half-written file is no
      // use to anybody, and a file it was to replace stays as it was.
      ++result.damaged;
      Report(events.damaged, shown);
      if (written == Written::ArchiveBroken) {
        result.truncated = true;
        break;
      }
    } else if (placed != Obstacle::None) {
      skip(shown, ObstacleReason(placed));  // put in the way while it was written
    } else {
      ++result.files;
    }
  }
  for (const DirectoryStamp& stamp : stamps) directory.StampDirectory(stamp.path, stamp.times.at);
  return result;
}

bool UnpackProgram(const ArchiveFile& file, const Text& name, const TargetDirectory& directory,
                   const std::function<void(const Text& line)>& line) {
  if (!file.ok()) {
    line("Das Archiv in "_cp + name + " kann nicht gelesen werden");
    return false;
  }
  const Payload payload = FindPayload(file);
  if (payload.format == PayloadFormat::None) {
    line(name + cp437(" enthält kein Archiv"));
    return false;
  }
  if (!IsReadable(payload.format)) {
    line("Das Archiv in "_cp + name + " hat das Format " + Text(FormatName(payload.format)) +
         " und kann nicht entpackt werden");
    return false;
  }
  ExtractEvents events;
  events.extracting = [&](const Text& entry) { line("  Entpacke: "_cp + entry); };
  events.skipped = [&](const Text& entry, const Text& reason) {
    line(cp437("  Übersprungen: ") + entry + " (" + reason + ")");
  };
  events.damaged = [&](const Text& entry) {
    line(cp437("  Fehlerhaft, nicht entpackt: ") + entry);
  };
  const ExtractResult result = Extract(file, payload, directory, events);
  if (!result.opened) {
    line("Das Archiv in "_cp + name + " kann nicht gelesen werden");
    return false;
  }
  if (result.truncated) line("Das Archiv in "_cp + name + cp437(" ist beschädigt"));
  return !result.truncated && result.skipped == 0 && result.damaged == 0;
}

}  // namespace kolm::sfx
