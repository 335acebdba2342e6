// Self-extracting archives: a DOS program (MZ stub) with an archive behind
// it. This part recognises the payload by its signature; unpacking it is
// the work of the separate helper program kolminst-unpack
// (shell/unpack/), so that the installer itself never runs an archive
// parser on outside data nor loads the archive library.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace kolm::sfx {

enum class PayloadFormat {
  None,      // no archive behind the stub (or no MZ program at all)
  Zip,       // found by its end-of-central-directory record (and the ZIP64 records)
  Lha,       // an "-lh?-" / "-lz?-" header with a valid checksum
  Rar,       // "Rar!" 1A 07 00
  Rar5,      // "Rar!" 1A 07 01 00
  Cab,       // "MSCF"
  SevenZip,  // "7z" BC AF 27 1C
  Arj,       // 60 EA with a valid header checksum: recognised, but not readable
};

struct Payload {
  PayloadFormat format = PayloadFormat::None;
  // Where the archive starts in the file. For ZIP it is where the archive's
  // own offsets count from (0 when they count from the start of the file).
  uint64_t offset = 0;
};

class ArchiveFile;

// Whether the file starts with a DOS program header ("MZ" or "ZM").
bool IsDosProgram(const ArchiveFile& file);
bool IsDosProgram(const std::filesystem::path& file);

// The archive behind the MZ stub of a DOS program; None when the file is no
// DOS program, cannot be read or carries no archive that is recognised.
Payload FindPayload(const ArchiveFile& file);
Payload FindPayload(const std::filesystem::path& file);

// "ZIP", "LHA", "RAR", "CAB", "7-Zip", "ARJ".
std::string_view FormatName(PayloadFormat format);

// Whether the helper can unpack this format.
bool IsReadable(PayloadFormat format);

// A regular file opened for reading at any offset: what payloads are
// searched in and read from. Anything but a regular file (or a sealed
// memory file, which is one) is not opened.
class ArchiveFile {
 public:
  explicit ArchiveFile(const std::filesystem::path& path);
  // A file that is already open, such as one handed down by the installer:
  // the descriptor is duplicated, so the caller keeps its own. Reads never
  // move the descriptor's offset.
  static ArchiveFile FromDescriptor(int fd);
  ArchiveFile(ArchiveFile&& other) noexcept;
  ~ArchiveFile();
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;
  ArchiveFile& operator=(ArchiveFile&&) = delete;

  bool ok() const { return fd_ >= 0; }
  uint64_t size() const { return size_; }

  // Reads up to n bytes at `offset`; returns how many were read.
  std::size_t ReadAt(uint64_t offset, void* buffer, std::size_t n) const;
  std::vector<uint8_t> Bytes(uint64_t offset, std::size_t n) const;

 private:
  ArchiveFile() = default;
  // Keeps `fd` when it is a regular file, else closes it.
  void Adopt(int fd);

  int fd_ = -1;
  uint64_t size_ = 0;
};

}  // namespace kolm::sfx
