// The copy of one file on temporary drives: piece sizes, bytes, stamps, the
// names shown, the gauge and every way a copy can fail.
#include "services/copy_engine.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <limits>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/drives_fixture.h"
#include "support/harness.h"
#include "support/read_only.h"
#include "toolkit/screen_dump.h"

namespace kolm {
namespace {

using test::Harness;
using test::SizedMount;
using Step = CopyProgress::PieceStep;

const Text kName = "KOLM-DAT.EXE";

// What the engine showed and reported.
class RecordingProgress : public CopyProgress {
 public:
  void ShowSource(const Text& caption) override { sources.push_back(caption); }
  void ShowTarget(const Text& caption) override { targets.push_back(caption); }
  void Advance(int32_t bytes) override { advanced.push_back(bytes); }
  void Piece(PieceStep step, std::size_t bytes) override { pieces.emplace_back(step, bytes); }

  std::vector<Text> sources;
  std::vector<Text> targets;
  std::vector<int32_t> advanced;
  std::vector<std::pair<PieceStep, std::size_t>> pieces;
};

// Each piece read, then written: a first piece of `first` bytes (none for
// 0), then `count` pieces of 16384 bytes.
std::vector<std::pair<Step, std::size_t>> Pieces(std::size_t first, std::size_t count) {
  std::vector<std::pair<Step, std::size_t>> pieces;
  const auto add = [&](std::size_t n) {
    pieces.emplace_back(Step::Read, n);
    pieces.emplace_back(Step::Written, n);
  };
  if (first > 0) add(first);
  for (std::size_t i = 0; i < count; ++i) add(16384);
  return pieces;
}

std::string Bytes(std::size_t size) {
  std::mt19937 random(static_cast<unsigned>(size));
  std::string bytes(size, '\0');
  for (char& b : bytes) b = static_cast<char>(random());
  return bytes;
}

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

class TransferFileTest : public ::testing::Test {
 protected:
  TransferFileTest() : h_(test::StandardDrives()) {
    h_.ctx.manifest.DialogCaption = "Setup"_cp;
    // The installation copies while the main module's trap skips.
    h_.ctx.trap.SetMode(TrapMode::Skip);
    h_.MakeDir('C', "KOLM");
  }

  // Answers the next message box with Enter, keeping its screen.
  void AnswerMessage() {
    h_.terminal.Expect([this](const ui::Snapshot& screen) {
      messages_.push_back(ui::DumpText(screen.grid));
      return ui::InputEvent::Press(ui::Key::Enter);
    });
  }

  int16_t Transfer(const Text& sourceDir, const Text& targetDir, const Text& name = kName) {
    return TransferFile(h_.ctx, progress_, sourceDir, targetDir, name);
  }

  // Nothing is left open and the pointer is back to default.
  void ExpectClean() {
    EXPECT_EQ(h_.dos.FreeFileNumber(), 1) << "every file is closed";
    EXPECT_EQ(h_.ui.Screen().MousePointer(), 0);
    EXPECT_EQ(h_.terminal.Pending(), 0u);
  }

  const timespec stamp_ = test::LocalTime(1996, 5, 4, 12, 34, 57, 123456789);
  Harness h_;
  RecordingProgress progress_;
  std::vector<std::string> messages_;
};

struct SizeCase {
  std::size_t size;
  std::size_t first;  // the first piece: size modulo 32768
  std::size_t count;  // pieces of 16384 bytes
};

TEST_F(TransferFileTest, CopiesInTheFixedPiecesWithBytesAndStamp) {
  const std::vector<SizeCase> cases = {
      {0, 0, 0},
      {32767, 32767, 0},
      {32768, 0, 2},
      {100000, 1696, 6},
      {5 * 1048576 + 12345, 12345, 320},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size));
    progress_ = RecordingProgress();
    const std::string bytes = Bytes(c.size);
    h_.WriteFile('A', "SRC/KOLM-DAT.EXE", bytes, stamp_);
    std::filesystem::remove(h_.Host('C', "KOLM/KOLM-DAT.EXE"));

    EXPECT_EQ(Transfer("A:\\SRC", "C:\\KOLM\\"), kTrue);
    EXPECT_EQ(h_.ReadFile('C', "KOLM/KOLM-DAT.EXE"), bytes);
    EXPECT_TRUE(SameTime(Harness::StampOf(h_.Host('C', "KOLM/KOLM-DAT.EXE")), stamp_));
    EXPECT_EQ(progress_.pieces, Pieces(c.first, c.count));
    EXPECT_EQ(progress_.advanced, std::vector<int32_t>{static_cast<int32_t>(c.size)});
    ExpectClean();
  }
}

TEST_F(TransferFileTest, ShowsBothFullPathsUpperCasedOnTwoLines) {
  h_.WriteFile('A', "MÜLL/KOLM-DAT.EXE", "MZ");
  EXPECT_EQ(Transfer("a:\\müll"_cp, "c:\\kolm", "kolm-dat.exe"), kTrue);
  EXPECT_EQ(progress_.sources, std::vector<Text>{"Quelldatei: \n\rA:\\MÜLL\\KOLM-DAT.EXE"_cp});
  EXPECT_EQ(progress_.targets, std::vector<Text>{"Zieldatei: \n\rC:\\KOLM\\KOLM-DAT.EXE"_cp});
  EXPECT_EQ(h_.ReadFile('C', "KOLM/KOLM-DAT.EXE"), "MZ");
}

TEST_F(TransferFileTest, ReplacesALongerTargetCompletely) {
  const std::string bytes = Bytes(100000);
  h_.WriteFile('A', "KOLM-DAT.EXE", bytes, stamp_);
  h_.WriteFile('C', "KOLM/KOLM-DAT.EXE", std::string(250000, 'x'));
  EXPECT_EQ(Transfer("A:\\", "C:\\KOLM\\"), kTrue);
  EXPECT_EQ(h_.ReadFile('C', "KOLM/KOLM-DAT.EXE"), bytes);
  ExpectClean();
}

TEST_F(TransferFileTest, ASourceThatCannotBeReadIsReportedAndNothingIsWritten) {
  struct Case {
    const char* what;
    Text sourceDir;
    std::string shown;  // the path as composed, not upper-cased
  };
  const std::vector<Case> cases = {
      {"missing file", "a:\\src", "a:\\src\\KOLM-DAT.EXE"},
      {"missing drive", "B:", "B:\\KOLM-DAT.EXE"},
      {"drive not ready", "D:\\", "D:\\KOLM-DAT.EXE"},
  };
  h_.MakeDir('A', "SRC");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    progress_ = RecordingProgress();
    messages_.clear();
    AnswerMessage();
    EXPECT_EQ(Transfer(c.sourceDir, "C:\\KOLM\\"), kFalse);
    ASSERT_EQ(messages_.size(), 1u);
    const std::string text = "Pfad/Datei-Zugriffsfehler: \"" + c.shown + "\"";
    EXPECT_NE(messages_[0].find(text), std::string::npos) << messages_[0];
    EXPECT_FALSE(h_.Exists('C', "KOLM/KOLM-DAT.EXE"));
    EXPECT_TRUE(progress_.advanced.empty());
    EXPECT_TRUE(progress_.pieces.empty());
    ExpectClean();
  }
}

TEST_F(TransferFileTest, ALaterFailureEndsTheCopyWithoutAMessage) {
  struct Case {
    const char* what;
    Text targetDir;
  };
  const std::vector<Case> cases = {
      {"target directory missing", "C:\\NONE\\"},
      {"target drive not ready", "D:\\"},
      {"target name is a directory", "C:\\KOLM\\"},
  };
  h_.WriteFile('A', "KOLM-DAT.EXE", Bytes(1000), stamp_);
  h_.MakeDir('C', "KOLM/KOLM-DAT.EXE");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    progress_ = RecordingProgress();
    // No message: the empty script fails the test if one appears.
    EXPECT_EQ(Transfer("A:\\", c.targetDir), kFalse);
    EXPECT_TRUE(progress_.advanced.empty());
    EXPECT_EQ(h_.ReadFile('A', "KOLM-DAT.EXE"), Bytes(1000));
    ExpectClean();
  }
}

TEST_F(TransferFileTest, AStampThatCannotBeCarriedOverFailsTheCopyAfterTheBytes) {
  // The source goes away when the stamp is taken from it: its bytes are in
  // the target and the gauge has moved, yet the copy counts as failed,
  // without a message.
  const std::string bytes = Bytes(40000);
  h_.WriteFile('A', "KOLM-DAT.EXE", bytes, stamp_);
  int readOpens = 0;
  h_.dos.SetOpenHook([&](const Text& path, dos::OpenMode mode) {
    if (mode == dos::OpenMode::Input && path == "A:\\KOLM-DAT.EXE" && ++readOpens == 2)
      std::filesystem::remove(h_.Host('A', "KOLM-DAT.EXE"));
  });
  EXPECT_EQ(Transfer("A:\\", "C:\\KOLM\\"), kFalse);
  EXPECT_EQ(readOpens, 2) << "the probe, then the stamp";
  EXPECT_EQ(h_.ReadFile('C', "KOLM/KOLM-DAT.EXE"), bytes);
  EXPECT_FALSE(SameTime(Harness::StampOf(h_.Host('C', "KOLM/KOLM-DAT.EXE")), stamp_));
  EXPECT_EQ(progress_.advanced, std::vector<int32_t>{40000});
  ExpectClean();
}

// The target is a true beginning of `bytes`, shorter than them.
void ExpectTrueBeginning(const std::optional<std::string>& target, const std::string& bytes) {
  ASSERT_TRUE(target.has_value());
  EXPECT_LT(target->size(), bytes.size());
  EXPECT_EQ(*target, bytes.substr(0, target->size()));
}

TEST_F(TransferFileTest, AFullDiskLeavesThePartialFile) {
  SizedMount disk(h_.Host('C', "KOLM"), "64k");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a small tmpfs needs root";
  const std::string bytes = Bytes(300000);
  h_.WriteFile('A', "KOLM-DAT.EXE", bytes, stamp_);
  EXPECT_EQ(Transfer("A:\\", "C:\\KOLM\\"), kFalse);
  const auto partial = h_.ReadFile('C', "KOLM/KOLM-DAT.EXE");
  ExpectTrueBeginning(partial, bytes);
  EXPECT_GT(partial->size(), 0u);
  EXPECT_TRUE(progress_.advanced.empty()) << "the gauge is not advanced";
  ASSERT_FALSE(progress_.pieces.empty());
  EXPECT_EQ(progress_.pieces.back().first, Step::Read) << "the last piece was not written";
  ExpectClean();
}

// The target file's buffer takes the pieces and writes them later: a disk
// that fills up fails the copy at the piece whose write finds no room, or at
// the close when all pieces fit the buffer.
TEST_F(TransferFileTest, ADelayedWriteThatFailsFailsTheCopyAtTheNextPieceOrAtTheClose) {
  struct Case {
    const char* what;
    std::size_t bufferBytes;
    std::vector<std::pair<Step, std::size_t>> pieces;
    std::size_t landedAtLeast;  // bytes of the writes before the failing one
  };
  // 100,000 bytes: 1696, then six pieces of 16384. Buffers of 40,000 bytes:
  // the first 40,000 land while the fourth piece is written; the second
  // 40,000, made full by the sixth piece, meet the end of the 64 KiB disk.
  std::vector<std::pair<Step, std::size_t>> atSixth = Pieces(1696, 4);
  atSixth.emplace_back(Step::Read, 16384);
  const std::vector<Case> cases = {
      {"at the next piece", 40000, atSixth, 40000},
      {"at the close", dos::kFileBufferBytes, Pieces(1696, 6), 0},
  };
  const std::string bytes = Bytes(100000);
  h_.WriteFile('A', "KOLM-DAT.EXE", bytes, stamp_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    progress_ = RecordingProgress();
    SizedMount disk(h_.Host('C', "KOLM"), "64k");
    if (!disk.mounted()) GTEST_SKIP() << "mounting a small tmpfs needs root";
    h_.dos.SetFileBufferBytes(c.bufferBytes);
    EXPECT_EQ(Transfer("A:\\", "C:\\KOLM\\"), kFalse);
    EXPECT_EQ(progress_.pieces, c.pieces);
    EXPECT_TRUE(progress_.advanced.empty()) << "the gauge is not advanced";
    const auto target = h_.ReadFile('C', "KOLM/KOLM-DAT.EXE");
    ExpectTrueBeginning(target, bytes);
    EXPECT_GE(target->size(), c.landedAtLeast);
    EXPECT_FALSE(SameTime(Harness::StampOf(h_.Host('C', "KOLM/KOLM-DAT.EXE")), stamp_));
    ExpectClean();
  }
}

TEST_F(TransferFileTest, AReadOnlyTargetIsNotReplaced) {
  h_.WriteFile('A', "KOLM-DAT.EXE", Bytes(1000), stamp_);
  h_.WriteFile('C', "KOLM/KOLM-DAT.EXE", "old bytes");
  const test::ReadOnly locked(h_.Host('C', "KOLM/KOLM-DAT.EXE"));
  if (!locked.applied()) GTEST_SKIP() << test::kNoImmutable;
  EXPECT_EQ(Transfer("A:\\", "C:\\KOLM\\"), kFalse);
  EXPECT_EQ(h_.ReadFile('C', "KOLM/KOLM-DAT.EXE"), "old bytes");
  EXPECT_TRUE(progress_.advanced.empty());
  ExpectClean();
}

TEST_F(TransferFileTest, SourceAndTargetBeingOneFileCountsAsCopiedAndKeepsTheSource) {
  const std::string bytes = Bytes(100000);
  h_.WriteFile('A', "SRC/KOLM-DAT.EXE", bytes, stamp_);
  std::filesystem::create_directory_symlink("SRC", h_.Host('A', "ALIAS"));  // a link inside A:
  const std::vector<Text> spellings = {"A:\\SRC\\", "a:\\src", "A:\\SRC\\..\\SRC\\", "A:\\ALIAS\\"};
  for (const Text& targetDir : spellings) {
    SCOPED_TRACE(Utf8Of(targetDir));
    progress_ = RecordingProgress();
    EXPECT_EQ(Transfer("A:\\SRC\\", targetDir), kTrue);
    EXPECT_EQ(h_.ReadFile('A', "SRC/KOLM-DAT.EXE"), bytes);
    EXPECT_TRUE(SameTime(Harness::StampOf(h_.Host('A', "SRC/KOLM-DAT.EXE")), stamp_));
    EXPECT_EQ(progress_.advanced, std::vector<int32_t>{100000});
    EXPECT_TRUE(progress_.pieces.empty()) << "nothing is read or written";
    ExpectClean();
  }
}

TEST_F(TransferFileTest, AFileOverTwoGibibytesIsCopiedWhole) {
  struct statvfs host {};
  ASSERT_EQ(::statvfs(h_.Root().c_str(), &host), 0);
  if (uint64_t{host.f_bavail} * host.f_frsize < (uint64_t{6} << 30)) {
    GTEST_SKIP() << "the temporary folder has less than 6 GiB free";
  }
  // A sparse source: 2 GiB and 40,000 bytes, marked at both ends.
  const int64_t length = (int64_t{1} << 31) + 40000;
  const auto source = h_.Host('A', "KOLM-DAT.EXE");
  {
    const int fd = ::open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, length), 0);
    ASSERT_EQ(::pwrite(fd, "HEAD", 4, 0), 4);
    ASSERT_EQ(::pwrite(fd, "TAIL", 4, length - 4), 4);
    ::close(fd);
  }
  EXPECT_EQ(Transfer("A:\\", "C:\\KOLM\\"), kTrue);
  const auto target = h_.Host('C', "KOLM/KOLM-DAT.EXE");
  EXPECT_EQ(std::filesystem::file_size(target), static_cast<uintmax_t>(length));
  const int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  char head[4] = {};
  char tail[4] = {};
  EXPECT_EQ(::pread(fd, head, 4, 0), 4);
  EXPECT_EQ(::pread(fd, tail, 4, length - 4), 4);
  ::close(fd);
  EXPECT_EQ(std::string(head, 4), "HEAD");
  EXPECT_EQ(std::string(tail, 4), "TAIL");
  // 40,000 mod 32,768 first, then two pieces for each of the 65,537 blocks.
  EXPECT_EQ(progress_.pieces, Pieces(7232, 131074));
  EXPECT_EQ(progress_.advanced, std::vector<int32_t>{std::numeric_limits<int32_t>::max()});
  ExpectClean();
}

}  // namespace
}  // namespace kolm
