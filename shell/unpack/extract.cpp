#include "shell/unpack/extract.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/interpreter_output.h"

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

// Makes the calling thread's character set UTF-8 while it lives, so that
// libarchive converts the CP437 names of the archive into UTF-8 host names.
class Utf8Names {
 public:
  Utf8Names() {
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
      locale_ = ::newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr));
      if (locale_ != static_cast<locale_t>(nullptr)) break;
    }
    if (active()) previous_ = ::uselocale(locale_);
  }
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
  int saved_;
  bool entered_;
};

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
struct WriteDeleter {
  void operator()(struct archive* a) const { archive_write_free(a); }
};

bool HasDrivePrefix(const std::string& name) {
  return name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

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

bool IsAbsolute(const std::string& name) {
  return (!name.empty() && (name[0] == '/' || name[0] == '\\')) || HasDrivePrefix(name);
}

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

Text ShownName(const std::string& utf8) {
  Text name = Cp437Lossy(utf8);
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

void Report(const std::function<void(const Text&)>& f, const Text& name) {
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

ExtractResult Extract(const std::filesystem::path& file, const Payload& payload,
                      const std::filesystem::path& directory, const ExtractEvents& events) {
  return Extract(ArchiveFile(file), payload, directory, events);
}

ExtractResult Extract(const ArchiveFile& f, const Payload& payload,
                      const std::filesystem::path& directory, const ExtractEvents& events) {
  ExtractResult result;
  const EnableReader enableReader = ReaderOf(payload.format);
  if (enableReader == nullptr) return result;
  if (!f.ok() || payload.offset > f.size()) return result;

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

  WorkIn work(directory);
  if (!work.entered()) return result;

  std::unique_ptr<struct archive, WriteDeleter> out(archive_write_disk_new());
  archive_write_disk_set_options(
      out.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS |
                     ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_TIME);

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
    archive_entry_copy_pathname(entry, name.c_str());
    const Text shown = ShownName(name);

    if (const auto refusal = RefusalOf(entry, name)) {
      ++result.skipped;
      ReportSkip(events, shown, *refusal);
      continue;
    }
    const bool isDir = archive_entry_filetype(entry) == AE_IFDIR;
    const bool isRegular =
        archive_entry_filetype(entry) == AE_IFREG && archive_entry_hardlink(entry) == nullptr;
    if (archive_entry_filetype(entry) != AE_IFLNK) {
      archive_entry_set_perm(entry, (archive_entry_perm(entry) & 0777) | (isDir ? 0700 : 0600));
    }

    const int w = archive_write_header(out.get(), entry);
    if (w < ARCHIVE_WARN) {
      ++result.skipped;
      ReportSkip(events, shown, "kann nicht angelegt werden");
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
        fatal = d == ARCHIVE_FATAL;
        break;
      }
      if (archive_write_data_block(out.get(), block, size, offset) < ARCHIVE_WARN) {
        broken = true;
        break;
      }
    }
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
      ++result.files;
    }
  }
  // Directory stamps are set on closing, while the names still resolve.
  archive_write_close(out.get());
  return result;
}

bool UnpackProgram(const ArchiveFile& file, const Text& name,
                   const std::filesystem::path& directory,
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
