// A file told the length it is about to reach gets its blocks reserved
// beyond its end on a file system that writes faster that way, and nowhere
// else; its length and bytes stay what the writes make them, and what the
// writes leave unused goes back at the close, before the stamp.
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/failure.h"
#include "dos/dos.h"
#include "support/file_size_cap.h"
#include "support/pattern.h"
#include "support/temp_folder.h"

namespace kolm::dos::testing {
namespace {

namespace fs = std::filesystem;
using test::FailureOf;
using test::TempFolder;

constexpr int64_t kMiB = int64_t{1} << 20;
// Room the file system may take beside the bytes (an extent block).
constexpr int64_t kMetadataSlack = 64 << 10;

using test::Pattern;

int64_t AllocatedBytes(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_blocks) * 512;
}

int64_t RoundedUp(int64_t bytes) {
  return (bytes + 4095) / 4096 * 4096;
}

std::string Content(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool IsExt4(const fs::path& path) {
  struct statfs info {};
  return ::statfs(path.c_str(), &info) == 0 && info.f_type == EXT4_SUPER_MAGIC;
}

using test::FileSizeCap;

struct Case {
  const char* name;
  int64_t expected;               // the length the file is told
  int64_t written;                // what is given to it
  std::optional<rlim_t> sizeCap;  // a disk that fills at this length
  bool stamped = false;           // a stamp recorded for the close
};

// A Dos whose drive C: is a new folder below `parent`.
class ExpectedLength {
 public:
  explicit ExpectedLength(const fs::path& parent) : folder_(parent), dos_(Table()) {}
  Dos& dos() { return dos_; }
  fs::path file() const { return folder_.path() / "c" / "OUT.BIN"; }
  fs::path root() const { return folder_.path() / "c"; }

 private:
  DriveTable Table() const {
    fs::create_directories(folder_.path() / "c");
    DriveTable table;
    table.roots[2] = folder_.path() / "c";
    table.startDrive = 'C';
    table.startDirectory = "\\";
    return table;
  }

  TempFolder folder_;
  Dos dos_;
};

void RunCase(const fs::path& parent, const Case& c) {
  SCOPED_TRACE(std::string(c.name) + " in " + parent.string());
  ExpectedLength place(parent);
  Dos& dos = place.dos();
  const bool reserves = IsExt4(place.root());
  const std::string bytes = Pattern(static_cast<std::size_t>(c.written));
  const FileStamp stamp = StampOf(timespec{820'000'000, 0});

  dos.Open(1, "C:\\OUT.BIN", OpenMode::Output);
  if (c.stamped) dos.SetFileTime(dos.Handle(1), stamp);
  dos.ExpectLength(1, c.expected);
  EXPECT_EQ(fs::file_size(place.file()), 0u) << "the length stays what the writes make it";
  if (reserves) {
    EXPECT_GE(AllocatedBytes(place.file()), c.expected);
  } else {
    EXPECT_LE(AllocatedBytes(place.file()), kMetadataSlack);
  }

  int failure = 0;
  {
    std::optional<FileSizeCap> cap;
    if (c.sizeCap) {
      cap.emplace(*c.sizeCap);
      if (!cap->applied()) GTEST_SKIP() << "cannot cap the file size";
    }
    constexpr std::size_t kPiece = 16384;
    for (std::size_t at = 0; at < bytes.size() && failure == 0; at += kPiece)
      failure = FailureOf([&] { dos.Write(1, std::string_view(bytes).substr(at, kPiece)); });
    if (failure == 0) {
      failure = FailureOf([&] { dos.Close(1); });
    } else {
      EXPECT_EQ(FailureOf([&] { dos.Close(1); }), failure) << "the close fails alike";
    }
  }
  EXPECT_EQ(dos.FreeFileNumber(), 1);

  const int64_t kept = c.sizeCap ? std::min<int64_t>(c.written, *c.sizeCap) : c.written;
  EXPECT_EQ(failure, c.sizeCap && *c.sizeCap < static_cast<rlim_t>(c.written) ? 57 : 0);
  EXPECT_EQ(Content(place.file()), bytes.substr(0, static_cast<std::size_t>(kept)));
  EXPECT_LE(AllocatedBytes(place.file()), RoundedUp(kept) + kMetadataSlack)
      << "what the writes left unused is given back";
  if (c.stamped) {
    struct stat st {};
    ASSERT_EQ(::stat(place.file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 820'000'000) << "the stamp comes after the reserve went back";
  }
}

TEST(ExpectedLengthTest, IsReservedBeyondTheEndAndWhatIsLeftOverGoesBackAtTheClose) {
  const std::vector<Case> cases = {
      {"reaches the length", 4 * kMiB + 5, 4 * kMiB + 5, std::nullopt},
      {"cut short", 8 * kMiB, 1 * kMiB + 7, std::nullopt},
      {"cut short, stamped", 8 * kMiB, 1 * kMiB + 7, std::nullopt, true},
      {"the disk fills", 8 * kMiB, 4 * kMiB, rlim_t{2 * kMiB + 100}},
  };
  std::vector<fs::path> parents = {fs::temp_directory_path()};
  if (fs::is_directory("/dev/shm")) parents.emplace_back("/dev/shm");  // tmpfs: never reserved
  for (const fs::path& parent : parents)
    for (const Case& c : cases) RunCase(parent, c);
}

// No more than the file takes in one host write, or a file opened only for
// reading: nothing is reserved.
TEST(ExpectedLengthTest, AFileOfOneHostWriteOrOneOnlyReadGetsNoReserve) {
  ExpectedLength place(fs::temp_directory_path());
  Dos& dos = place.dos();
  dos.Open(1, "C:\\OUT.BIN", OpenMode::Output);
  dos.ExpectLength(1, static_cast<int64_t>(kFileBufferBytes));
  EXPECT_LE(AllocatedBytes(place.file()), kMetadataSlack);
  dos.Close(1);
  dos.Open(1, "C:\\OUT.BIN", OpenMode::BinaryRead);
  dos.ExpectLength(1, 8 * kMiB);
  EXPECT_LE(AllocatedBytes(place.file()), kMetadataSlack);
  dos.Close(1);
  EXPECT_EQ(FailureOf([&] { dos.ExpectLength(1, 8 * kMiB); }), 5) << "a number not open";
}

}  // namespace
}  // namespace kolm::dos::testing
