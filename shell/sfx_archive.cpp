#include "shell/sfx_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace kolm::sfx {
namespace {

uint32_t Le16(const uint8_t* p) {
  return p[0] | (p[1] << 8);
}
uint32_t Le32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint64_t Le64(const uint8_t* p) {
  return Le32(p) | (static_cast<uint64_t>(Le32(p + 4)) << 32);
}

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
uint64_t StubEnd(const ArchiveFile& file) {
  const auto h = file.Bytes(0, 28);
  if (h.size() < 6) return 2;
  const uint32_t lastPage = Le16(&h[2]);
  const uint32_t pages = Le16(&h[4]);
  if (pages == 0 || lastPage >= 512) return 2;
  const uint64_t end = (pages - 1) * 512ull + (lastPage == 0 ? 512 : lastPage);
  return end > file.size() ? 2 : end;
}

bool IsCentralDirectoryAt(const ArchiveFile& file, uint64_t at) {
  const auto sig = file.Bytes(at, 4);
  return sig.size() == 4 && sig[0] == 'P' && sig[1] == 'K' && sig[2] == 1 && sig[3] == 2;
}

// Where the offsets of a ZIP archive count from, given where its central
// directory ends (`end`, where the next record starts) and its size and
// offset as stored; nothing when no central directory starts there.
std::optional<uint64_t> BaseOf(const ArchiveFile& file, uint64_t end, uint64_t cdSize,
                               uint64_t cdOffset) {
  if (cdSize > end) return std::nullopt;
  const uint64_t cdAt = end - cdSize;
  if (cdSize > 0 && !IsCentralDirectoryAt(file, cdAt)) return std::nullopt;
  return cdAt >= cdOffset ? cdAt - cdOffset : 0;
}

// The ZIP64 end of central directory of an archive whose locator lies at
// `locatorAt`: where the archive's offsets count from. The record is
// looked for right before the locator, where archivers put it (44 bytes
// after its size field, no extensible data), and then where the locator
// says, counted from the start of the file.
std::optional<uint64_t> FindZip64(const ArchiveFile& file, uint64_t locatorAt) {
  constexpr uint64_t kRecord = 56;
  const auto locator = file.Bytes(locatorAt, 20);
  if (locator.size() != 20) return std::nullopt;
  const uint64_t stored = Le64(&locator[8]);
  for (const uint64_t at : {locatorAt >= kRecord ? locatorAt - kRecord : locatorAt, stored}) {
    if (at >= locatorAt) continue;
    const auto r = file.Bytes(at, kRecord);
    if (r.size() != kRecord || !(r[0] == 'P' && r[1] == 'K' && r[2] == 6 && r[3] == 6)) continue;
    // The record must end where the locator begins.
    const uint64_t size = Le64(&r[4]);
    if (size > locatorAt || at + 12 + size != locatorAt) continue;
    if (const auto base = BaseOf(file, at, Le64(&r[40]), Le64(&r[48]))) return base;
  }
  return std::nullopt;
}

// The ZIP end-of-central-directory record at the end of the file (and the
// ZIP64 records before it, where the archive has them): where the
// archive's offsets count from.
std::optional<uint64_t> FindZip(const ArchiveFile& file) {
  constexpr std::size_t kRecord = 22;
  if (file.size() < kRecord) return std::nullopt;
  const std::size_t tailSize =
      static_cast<std::size_t>(std::min<uint64_t>(file.size(), kRecord + 0xFFFF));
  const uint64_t tailStart = file.size() - tailSize;
  const auto tail = file.Bytes(tailStart, tailSize);
  if (tail.size() != tailSize) return std::nullopt;
  for (std::size_t i = tailSize - kRecord + 1; i-- > 0;) {
    const uint8_t* p = &tail[i];
    if (!(p[0] == 'P' && p[1] == 'K' && p[2] == 5 && p[3] == 6)) continue;
    if (i + kRecord + Le16(p + 20) != tailSize) continue;  // comment must reach the end
    const uint64_t recordAt = tailStart + i;
    // A ZIP64 locator right before the record: the ZIP64 end record holds
    // the true sizes and offsets, and lies between the central directory
    // and the locator.
    constexpr uint64_t kLocator = 20;
    if (recordAt >= kLocator) {
      const auto sig = file.Bytes(recordAt - kLocator, 4);
      if (sig.size() == 4 && sig[0] == 'P' && sig[1] == 'K' && sig[2] == 6 && sig[3] == 7) {
        if (const auto base = FindZip64(file, recordAt - kLocator)) return base;
      }
    }
    if (const auto base = BaseOf(file, recordAt, Le32(p + 12), Le32(p + 16))) return base;
  }
  return std::nullopt;
}

bool IsLhaHeader(const ArchiveFile& file, uint64_t at) {
  const auto h = file.Bytes(at, 22);
  if (h.size() < 22) return false;
  if (!(h[2] == '-' && h[3] == 'l' && h[6] == '-')) return false;
  const bool methodOk = (h[4] == 'h' && std::strchr("01234567ds", h[5]) != nullptr && h[5]) ||
                        (h[4] == 'z' && std::strchr("s45", h[5]) != nullptr && h[5]);
  if (!methodOk) return false;
  const uint8_t level = h[20];
  if (level == 0 || level == 1) {
    const std::size_t size = h[0];
    if (size < 20) return false;
    const auto all = file.Bytes(at, size + 2);
    if (all.size() != size + 2) return false;
    uint32_t sum = 0;
    for (std::size_t i = 2; i < size + 2; ++i) sum += all[i];
    return (sum & 0xFF) == h[1];
  }
  if (level == 2) return Le16(&h[0]) >= 24;
  return false;
}

bool IsArjHeader(const ArchiveFile& file, uint64_t at) {
  const auto h = file.Bytes(at, 5);
  if (h.size() < 5 || h[0] != 0x60 || h[1] != 0xEA) return false;
  const std::size_t size = Le16(&h[2]);
  if (size < 20 || size > 2600 || h[4] > size) return false;
  const auto all = file.Bytes(at, size + 8);
  if (all.size() < size + 8) return false;
  return Crc32(&all[4], size) == Le32(&all[4 + size]);
}

bool IsCabHeader(const ArchiveFile& file, uint64_t at) {
  const auto h = file.Bytes(at, 36);
  if (h.size() < 36) return false;
  const uint32_t cabinetSize = Le32(&h[8]);
  return cabinetSize >= 36 && cabinetSize <= file.size() - at && h[25] == 1;
}

// Looks for the header of an archive behind the stub, front to back.
Payload ScanForHeader(const ArchiveFile& file, uint64_t start) {
  constexpr std::size_t kChunk = 64 * 1024;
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
      if (left >= 7 && p[2] == '-' && p[3] == 'l' && p[6] == '-' && IsLhaHeader(file, at)) {
        return {PayloadFormat::Lha, at};
      }
      if (starts(kRar, sizeof kRar) && left >= 8) {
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

// Each format's name and whether the helper can read it; ARJ is
// recognised but not readable.
struct FormatInfo {
  PayloadFormat format;
  std::string_view name;
  bool readable;
};
constexpr FormatInfo kFormats[] = {
    {PayloadFormat::Zip, "ZIP", true},  {PayloadFormat::Lha, "LHA", true},
    {PayloadFormat::Rar, "RAR", true},  {PayloadFormat::Rar5, "RAR", true},
    {PayloadFormat::Cab, "CAB", true},  {PayloadFormat::SevenZip, "7-Zip", true},
    {PayloadFormat::Arj, "ARJ", false},
};

// The table's row for a format; nullptr for None.
const FormatInfo* InfoOf(PayloadFormat format) {
  for (const FormatInfo& info : kFormats)
    if (info.format == format) return &info;
  return nullptr;
}

}  // namespace

ArchiveFile::ArchiveFile(const std::filesystem::path& path) {
  Adopt(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
}

ArchiveFile ArchiveFile::FromDescriptor(int fd) {
  ArchiveFile f;
  if (fd >= 0) f.Adopt(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  return f;
}

ArchiveFile::ArchiveFile(ArchiveFile&& other) noexcept : fd_(other.fd_), size_(other.size_) {
  other.fd_ = -1;
  other.size_ = 0;
}

void ArchiveFile::Adopt(int fd) {
  struct stat st {};
  if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    fd_ = fd;
    size_ = static_cast<uint64_t>(st.st_size);
  } else if (fd >= 0) {
    ::close(fd);
  }
}

ArchiveFile::~ArchiveFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t ArchiveFile::ReadAt(uint64_t offset, void* buffer, std::size_t n) const {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t r = ::pread(fd_, static_cast<char*>(buffer) + done, n - done,
                              static_cast<off_t>(offset + done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += static_cast<std::size_t>(r);
  }
  return done;
}

std::vector<uint8_t> ArchiveFile::Bytes(uint64_t offset, std::size_t n) const {
  std::vector<uint8_t> out(n);
  out.resize(ReadAt(offset, out.data(), n));
  return out;
}

bool IsDosProgram(const ArchiveFile& f) {
  if (!f.ok()) return false;
  const auto h = f.Bytes(0, 2);
  return h.size() == 2 && ((h[0] == 'M' && h[1] == 'Z') || (h[0] == 'Z' && h[1] == 'M'));
}

bool IsDosProgram(const std::filesystem::path& file) {
  return IsDosProgram(ArchiveFile(file));
}

Payload FindPayload(const ArchiveFile& f) {
  if (!IsDosProgram(f)) return {};
  if (const auto base = FindZip(f)) return {PayloadFormat::Zip, *base};
  return ScanForHeader(f, StubEnd(f));
}

Payload FindPayload(const std::filesystem::path& file) {
  return FindPayload(ArchiveFile(file));
}

std::string_view FormatName(PayloadFormat format) {
  const FormatInfo* info = InfoOf(format);
  return info != nullptr ? info->name : "";
}

bool IsReadable(PayloadFormat format) {
  const FormatInfo* info = InfoOf(format);
  return info != nullptr && info->readable;
}

}  // namespace kolm::sfx
