// The field's own tools for the tests of written images: fsck.fat (which
// checks a file system) and mkfs.fat from dosfstools, sfdisk from fdisk
// (which writes partition tables). Tests that need them skip where they
// are not installed.
//
//   if (!test::HaveFatTools()) GTEST_SKIP() << test::kNoFatTools;
//   test::MakeHardDiskImage(image, {.megabytes = 32});
//   const test::FsckReport report = test::CheckWithFsck(partitionCopy);
//   EXPECT_EQ(report.status, 0) << report.output;
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "support/mtools_images.h"

namespace kolm::test {

inline constexpr const char* kNoFatTools =
    "fsck.fat, mkfs.fat (Debian package dosfstools) or sfdisk (fdisk) is not installed; the "
    "tests of written images need them";

// A program of the system's administration folders, which PATH of a normal
// user may lack: its path, or nothing where it is not installed.
inline std::optional<std::string> SystemProgram(const std::string& name) {
  for (const char* folder : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
    const std::string path = folder + name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return std::nullopt;
}

inline bool HaveFatTools() {
  static const bool have =
      SystemProgram("fsck.fat") && SystemProgram("mkfs.fat") && SystemProgram("sfdisk");
  return have;
}

// The lines of fsck.fat's report that are none of the kinds an interrupted
// writer may leave: clusters that no entry reaches ("Reclaimed N unused
// clusters"), FAT copies that differ with the first intact ("FATs differ
// but appear to be intact" and "Using first FAT"), and a chain ahead of its
// file's length (the file's path, "File size is N bytes, cluster chain
// length is > M bytes" and "Truncating file to N bytes"). The banner, the
// summary and "Leaving filesystem unchanged." are no findings.
namespace fsck_lines {

inline bool StartsWith(std::string_view s, std::string_view p) {
  return s.substr(0, p.size()) == p;
}
inline bool EndsWith(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}
// The digits at the start of `s`, taken off it; empty where there are none.
inline std::string_view TakeDigits(std::string_view& s) {
  std::size_t n = 0;
  while (n < s.size() && s[n] >= '0' && s[n] <= '9') ++n;
  const std::string_view digits = s.substr(0, n);
  s.remove_prefix(n);
  return digits;
}
// Whether `s` is `before`, a number, `between`, a number and `after`;
// the first number in `first`.
inline bool TwoNumbers(std::string_view s, std::string_view before, std::string_view between,
                       std::string_view after, std::string_view* first) {
  if (!StartsWith(s, before)) return false;
  s.remove_prefix(before.size());
  *first = TakeDigits(s);
  if (first->empty() || !StartsWith(s, between)) return false;
  s.remove_prefix(between.size());
  return !TakeDigits(s).empty() && s == after;
}

}  // namespace fsck_lines

inline std::vector<std::string> UnexpectedFsckLines(const std::string& output) {
  using namespace fsck_lines;
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::vector<std::string> unexpected;
  std::string_view size;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const bool banner = StartsWith(line, "fsck.fat ") && EndsWith(line, ")");
    const bool summary = line.find(": ") != std::string::npos &&
                         line.find(" files, ") != std::string::npos && EndsWith(line, " clusters");
    const bool reclaimed =
        TwoNumbers(line, "Reclaimed ", " unused clusters (", " bytes).", &size) ||
        TwoNumbers(line, "Reclaimed ", " unused cluster (", " bytes).", &size);
    if (line.empty() || line == "Leaving filesystem unchanged." || banner || summary || reclaimed)
      continue;
    if (line == "FATs differ but appear to be intact." && i + 1 < lines.size() &&
        lines[i + 1] == "  Using first FAT.") {
      ++i;
      continue;
    }
    if (!line.empty() && line[0] == '/' && i + 2 < lines.size() &&
        TwoNumbers(lines[i + 1], "  File size is ", " bytes, cluster chain length is > ", " bytes.",
                   &size) &&
        lines[i + 2] == "  Truncating file to " + std::string(size) + " bytes.") {
      i += 2;
      continue;
    }
    unexpected.push_back(line);
  }
  return unexpected;
}

// What fsck.fat -n (look, change nothing) found in a file system.
struct FsckReport {
  int status = -1;  // 0 clean, 1 findings
  std::string output;
  std::vector<std::string> unexpected;  // UnexpectedFsckLines of the output
};

inline FsckReport CheckWithFsck(const std::filesystem::path& volume) {
  const std::optional<ProgramRun> run =
      RunProgramForStatus({*SystemProgram("fsck.fat"), "-n", volume.string()});
  if (!run) throw std::runtime_error("fsck.fat cannot be started");
  return {run->status, run->output, UnexpectedFsckLines(run->output)};
}

inline void RunOrThrow(const std::vector<std::string>& argv) {
  if (!RunProgram(argv)) {
    std::string command;
    for (const std::string& a : argv) command += " " + a;
    throw std::runtime_error("failed:" + command);
  }
}

// A hard-disk image: a partition table written by sfdisk with a primary
// partition from `startSector`, of `sectors` (0: to the image's end), and
// a FAT file system made in it by mkfs.fat (its `fatBits`, 12 or 16);
// `more` are further lines of sfdisk's script (further partitions, which
// stay empty).
struct HardDisk {
  uint64_t megabytes = 32;
  uint64_t startSector = 2048;
  const char* type = "6";
  int fatBits = 16;
  const char* label = "KOLMDISK";
  uint64_t sectors = 0;
  std::string more;
};

inline void MakeHardDiskImage(const std::filesystem::path& image, const HardDisk& disk) {
  std::ofstream(image, std::ios::binary | std::ios::trunc).close();
  std::filesystem::resize_file(image, disk.megabytes << 20);
  const std::filesystem::path script = image.string() + ".sfdisk";
  const uint64_t sectors =
      disk.sectors != 0 ? disk.sectors : (disk.megabytes << 20) / 512 - disk.startSector;
  std::ofstream(script) << "label: dos\nstart=" << disk.startSector << ", size=" << sectors
                        << ", type=" << disk.type << "\n"
                        << disk.more;
  const std::optional<ProgramRun> table =
      RunProgramForStatus({"sh", "-c", "\"$0\" -q --no-reread --no-tell-kernel \"$1\" <\"$2\"",
                           *SystemProgram("sfdisk"), image.string(), script.string()});
  std::filesystem::remove(script);
  if (!table || table->status != 0) throw std::runtime_error("sfdisk failed on " + image.string());
  const uint64_t kibibytes = sectors / 2;
  RunOrThrow({*SystemProgram("mkfs.fat"), "--offset", std::to_string(disk.startSector), "-F",
              std::to_string(disk.fatBits), "-n", disk.label, image.string(),
              std::to_string(kibibytes)});
}

// The bytes of a part of a file, and the part written back.
inline std::string FileBytes(const std::filesystem::path& path, uint64_t offset = 0,
                             uint64_t length = UINT64_MAX) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  std::string bytes;
  char buffer[65536];
  while (length > 0) {
    in.read(buffer, static_cast<std::streamsize>(std::min<uint64_t>(sizeof buffer, length)));
    if (in.gcount() <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
    length -= static_cast<uint64_t>(in.gcount());
  }
  return bytes;
}

// Copies a file from `offset` on into a file of its own (made anew), in the
// kernel.
inline void CopyFilePart(const std::filesystem::path& from, uint64_t offset,
                         const std::filesystem::path& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  auto inOffset = static_cast<off64_t>(offset);
  ssize_t copied = 0;
  while (in >= 0 && out >= 0 &&
         (copied = ::copy_file_range(in, &inOffset, out, nullptr, 1 << 30, 0)) > 0) {
  }
  if (in >= 0) ::close(in);
  if (out >= 0) ::close(out);
  if (in < 0 || out < 0 || copied < 0)
    throw std::runtime_error("cannot copy " + from.string() + " to " + to.string());
}

}  // namespace kolm::test
